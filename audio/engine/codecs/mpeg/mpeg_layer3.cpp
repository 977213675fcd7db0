// Layer III: side information, the bit reservoir, scale factors, Huffman decoding and
// dequantisation, mid/side and intensity stereo, alias reduction and the hybrid filter bank.
#include <xmmintrin.h>

#include <cmath>
#include <cstring>

#include "audio/engine/codecs/mpeg/mpeg_decoder.h"
#include "audio/engine/codecs/mpeg/mpeg_band_tables.h"
#include "audio/engine/codecs/mpeg/mpeg_huffman_tables.h"
#include "audio/engine/codecs/mpeg/mpeg_synthesis_avx.h"
#include "audio/engine/core/audio_result.h"

namespace {

constexpr int32_t kLines = static_cast<int32_t>(kMpegGranuleSamples);
// Room behind a channel's 576 values for the last quadruple a granule may start.
constexpr int32_t kLineSlack = 8;
constexpr int32_t kGainEntries = 378;
constexpr int32_t kPowerEntries = 8207;

const uint8_t kPreEmphasis[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
const uint8_t kSlen[2][16] = {{0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
                              {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3}};
// The lower sampling frequencies' band counts of the four scale-factor groups: row, block kind
// (long, short, mixed).
const uint8_t kGroupCounts[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},     {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}}, {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},   {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}}};
const double kAliasCoefficients[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};

constexpr int32_t kFastBits = 8;

struct HuffmanTree {
  // Children of each node; a negative child is a leaf holding -(symbol + 1).
  int16_t child[512][2];
  // The walk of every kFastBits-bit prefix at once: symbol + 1 of a code within the prefix, 0 for a
  // prefix no code begins with, or -(node) where a longer code continues; and the bits it takes.
  int16_t fastEntry[1 << kFastBits];
  uint8_t fastLength[1 << kFastBits];
  // The pair of every symbol, x in the high nibble and y in the low (no division per pair).
  uint8_t pair[256];
  // For the tables without escapes, every kFastBits-bit prefix that holds a whole code and its sign
  // bits: the signed pair and the bits both take (0 where the prefix holds less).
  int8_t signedX[1 << kFastBits];
  int8_t signedY[1 << kFastBits];
  uint8_t signedLength[1 << kFastBits];
};

struct Layer3Tables {
  float gainPowers[kGainEntries];
  float powers[kPowerEntries];
  float aliasCs[8];
  float aliasCa[8];
  // [odd sub-band][block type][36] (type 2 unused), and the 12-sample short window.
  float windows[2][4][36];
  float shortWindow[2][12];
  // The IMDCT cosines by input line, then output sample: each line adds its column into all the
  // outputs at once (a loop the compiler vectorises, with every output's sum in the same order).
  // The long block's outputs 0..8 and 18..26 only (padded to 20): output 17 - i is the negation of
  // output i, and output 35 - i equals output i.
  alignas(16) float cos36[18][20];
  alignas(16) float cos12[6][12];
  // [mid/side][position][left, right]
  float intensity1[2][16][2];
  // [mid/side][low bit of scalefac_compress][position][left, right]
  float intensity2[2][2][16][2];
  // The lower sampling frequencies' length codes: four 3-bit lengths, row in bits 12-14, preflag bit 15.
  uint16_t lengthCodes[512];
  uint16_t lengthCodesIntensity[256];
  HuffmanTree trees[17];  // 0..15 the pair tables by number, 16 the quadruple table
  int8_t treeOf[32];
};
Layer3Tables g_l3;

void BuildTree(HuffmanTree& tree, const MpegHuffmanCode& code, int32_t symbols) {
  std::memset(&tree, 0, sizeof tree);
  int32_t nodes = 1;
  for (int32_t s = 0; s < symbols; ++s) {
    const int32_t length = code.lengths[s];
    int32_t node = 0;
    for (int32_t b = length - 1; b >= 0; --b) {
      const int32_t bit = (code.codes[s] >> b) & 1;
      if (b == 0) {
        tree.child[node][bit] = static_cast<int16_t>(-(s + 1));
      } else {
        if (tree.child[node][bit] == 0) tree.child[node][bit] = static_cast<int16_t>(nodes++);
        node = tree.child[node][bit];
      }
    }
  }
  for (int32_t sym = 0; sym < 256; ++sym)
    tree.pair[sym] = static_cast<uint8_t>(sym < symbols && code.size > 0 ? (sym / code.size) << 4 | sym % code.size : 0);
  for (int32_t prefix = 0; prefix < (1 << kFastBits); ++prefix) {
    int32_t at = 0;
    int32_t taken = 0;
    int16_t entry = 0;
    while (taken < kFastBits) {
      const int32_t next = tree.child[at][(prefix >> (kFastBits - 1 - taken)) & 1];
      ++taken;
      if (next <= 0) {
        entry = static_cast<int16_t>(-next);
        break;
      }
      at = next;
      entry = static_cast<int16_t>(-at);
    }
    tree.fastEntry[prefix] = entry;
    tree.fastLength[prefix] = static_cast<uint8_t>(taken);
  }
  if (code.escapeBits != 0 || code.size <= 0) return;
  for (int32_t prefix = 0; prefix < (1 << kFastBits); ++prefix) {
    const int32_t entry = tree.fastEntry[prefix];
    if (entry <= 0) continue;
    const int32_t x = tree.pair[entry - 1] >> 4;
    const int32_t y = tree.pair[entry - 1] & 15;
    int32_t length = tree.fastLength[prefix];
    const int32_t signs = (x != 0) + (y != 0);
    if (length + signs > kFastBits) continue;
    const int32_t after = kFastBits - length - signs;
    const int32_t bits = (prefix >> after) & ((1 << signs) - 1);
    const bool xNegative = x != 0 && ((bits >> (signs - 1)) & 1) != 0;
    const bool yNegative = y != 0 && (bits & 1) != 0;
    length += signs;
    tree.signedX[prefix] = static_cast<int8_t>(xNegative ? -x : x);
    tree.signedY[prefix] = static_cast<int8_t>(yNegative ? -y : y);
    tree.signedLength[prefix] = static_cast<uint8_t>(length);
  }
}

// 0 or a negative value for a broken stream; else symbol + 1.
template <class Reader>
inline int32_t DecodeSymbol(Reader& state, const HuffmanTree& tree) {
  const uint32_t prefix = MpegDecoder::PeekBits(state, kFastBits);
  const int32_t entry = tree.fastEntry[prefix];
  MpegDecoder::SkipBits(state, tree.fastLength[prefix]);
  if (entry >= 0) return entry;
  int32_t node = -entry;
  for (int depth = kFastBits; depth < 20; ++depth) {
    const int32_t next = tree.child[node][MpegDecoder::GetBit(state)];
    if (next < 0) return -next;
    if (next == 0) return 0;
    node = next;
  }
  return 0;
}

struct GranuleInfo {
  int32_t part23;
  int32_t bigValues;
  int32_t scalefacCompress;
  int32_t windowSwitching;
  int32_t blockType;
  int32_t mixed;
  int32_t table[3];
  int32_t region1;
  int32_t region2;
  int32_t gain;
  int32_t subGain[3];
  int32_t preflag;
  int32_t scale;
  int32_t count1Table;
  int32_t used;
};

struct SideInfo {
  int32_t mainDataBegin;
  int32_t scfsi[2];
  GranuleInfo gr[2][2];
};

struct ScaleFactors {
  uint8_t longs[23];
  uint8_t shorts[13][3];
};

template <class Reader>
inline int32_t BitPosition(const Reader& state) {
  return state.bytePosition * 8 + state.bitPosition;
}

int32_t ReadGranule(MpegDecoderState& state, GranuleInfo& gi, bool lsf, bool midSide) {
  gi.part23 = static_cast<int32_t>(MpegDecoder::GetBits(state, 12));
  gi.bigValues = static_cast<int32_t>(MpegDecoder::GetBits(state, 9));
  if (gi.bigValues > 288) return kAudioReadFailed;
  if (!lsf && gi.part23 > 4096) return kAudioReadFailed;
  gi.gain = 256 - static_cast<int32_t>(MpegDecoder::GetBits(state, 8)) + (midSide ? 2 : 0);
  gi.scalefacCompress = static_cast<int32_t>(MpegDecoder::GetBits(state, lsf ? 9 : 4));
  gi.windowSwitching = static_cast<int32_t>(MpegDecoder::GetBit(state));
  const int32_t rate = state.sampleRateIndex;
  if (gi.windowSwitching != 0) {
    gi.blockType = static_cast<int32_t>(MpegDecoder::GetBits(state, 2));
    if (gi.blockType == 0) return kAudioReadFailed;
    gi.mixed = static_cast<int32_t>(MpegDecoder::GetBit(state));
    gi.table[0] = static_cast<int32_t>(MpegDecoder::GetBits(state, 5));
    gi.table[1] = static_cast<int32_t>(MpegDecoder::GetBits(state, 5));
    gi.table[2] = 0;
    for (int w = 0; w < 3; ++w) gi.subGain[w] = 8 * static_cast<int32_t>(MpegDecoder::GetBits(state, 3));
    if (!lsf || gi.blockType == 2) gi.region1 = 36;
    else gi.region1 = rate == 8 ? 108 : 54;
    gi.region2 = kLines;
  } else {
    gi.blockType = 0;
    gi.mixed = 0;
    for (int r = 0; r < 3; ++r) gi.table[r] = static_cast<int32_t>(MpegDecoder::GetBits(state, 5));
    const int32_t r0 = static_cast<int32_t>(MpegDecoder::GetBits(state, 4));
    const int32_t r1 = static_cast<int32_t>(MpegDecoder::GetBits(state, 3));
    gi.region1 = kMpegLongBands[rate][r0 + 1];
    // A boundary past the last band (MPEG-2 does not forbid it) puts region 2 at the end.
    const int32_t boundary = r0 + r1 + 2;
    gi.region2 = boundary > 22 ? kLines : kMpegLongBands[rate][boundary];
  }
  gi.preflag = lsf ? 0 : static_cast<int32_t>(MpegDecoder::GetBit(state));
  gi.scale = static_cast<int32_t>(MpegDecoder::GetBit(state));
  gi.count1Table = static_cast<int32_t>(MpegDecoder::GetBit(state));
  return kAudioOk;
}

int32_t ReadSideInfo(MpegDecoderState& state, SideInfo& side, bool midSide) {
  const bool lsf = state.lowSampleRate != 0;
  const int32_t channels = state.channels;
  if (!lsf) {
    side.mainDataBegin = static_cast<int32_t>(MpegDecoder::GetBits(state, 9));
    MpegDecoder::GetBits(state, channels == 1 ? 5 : 3);
    for (int ch = 0; ch < channels; ++ch) side.scfsi[ch] = static_cast<int32_t>(MpegDecoder::GetBits(state, 4));
  } else {
    side.mainDataBegin = static_cast<int32_t>(MpegDecoder::GetBits(state, 8));
    MpegDecoder::GetBits(state, channels == 1 ? 1 : 2);
  }
  const int32_t granules = lsf ? 1 : 2;
  for (int gr = 0; gr < granules; ++gr)
    for (int ch = 0; ch < channels; ++ch) {
      const int32_t result = ReadGranule(state, side.gr[gr][ch], lsf, midSide);
      if (result != kAudioOk) return result;
    }
  return kAudioOk;
}

void ReadScaleFactorsMpeg1(MpegDecoderState& state, const GranuleInfo& gi, int32_t scfsi, int32_t granule,
                           ScaleFactors& sf) {
  const int32_t slen1 = kSlen[0][gi.scalefacCompress];
  const int32_t slen2 = kSlen[1][gi.scalefacCompress];
  if (gi.blockType == 2) {
    int32_t sfb = 0;
    if (gi.mixed != 0) {
      for (; sfb < 8; ++sfb) sf.longs[sfb] = static_cast<uint8_t>(MpegDecoder::GetBits(state, slen1));
      sfb = 3;
    }
    for (; sfb < 6; ++sfb)
      for (int w = 0; w < 3; ++w) sf.shorts[sfb][w] = static_cast<uint8_t>(MpegDecoder::GetBits(state, slen1));
    for (; sfb < 12; ++sfb)
      for (int w = 0; w < 3; ++w) sf.shorts[sfb][w] = static_cast<uint8_t>(MpegDecoder::GetBits(state, slen2));
    sf.shorts[12][0] = sf.shorts[12][1] = sf.shorts[12][2] = 0;
    return;
  }
  static const int32_t kGroupStart[5] = {0, 6, 11, 16, 21};
  for (int g = 0; g < 4; ++g) {
    if (granule == 1 && (scfsi & (8 >> g)) != 0) continue;
    const int32_t bits = g < 2 ? slen1 : slen2;
    for (int sfb = kGroupStart[g]; sfb < kGroupStart[g + 1]; ++sfb)
      sf.longs[sfb] = static_cast<uint8_t>(MpegDecoder::GetBits(state, bits));
  }
  sf.longs[21] = sf.longs[22] = 0;
}

// Returns the preflag of the length code; for intensity right channels the largest value of each band
// is what the position 7 stands for in this decoder.
int32_t ReadScaleFactorsMpeg2(MpegDecoderState& state, const GranuleInfo& gi, bool intensityRight, ScaleFactors& sf) {
  const uint16_t code = intensityRight ? g_l3.lengthCodesIntensity[(gi.scalefacCompress >> 1) & 255]
                                       : g_l3.lengthCodes[gi.scalefacCompress & 511];
  const int32_t row = (code >> 12) & 7;
  const int32_t kind = gi.blockType == 2 ? (gi.mixed != 0 ? 2 : 1) : 0;
  uint8_t values[54] = {};
  int32_t n = 0;
  for (int g = 0; g < 4; ++g) {
    const int32_t length = (code >> (3 * g)) & 7;
    for (int i = 0; i < kGroupCounts[row][kind][g]; ++i, ++n)
      values[n] = static_cast<uint8_t>(length == 0 ? 0 : MpegDecoder::GetBits(state, length));
  }
  std::memset(&sf, 0, sizeof sf);
  int32_t k = 0;
  if (kind == 0) {
    for (int sfb = 0; sfb < 21 && k < n; ++sfb) sf.longs[sfb] = values[k++];
  } else {
    int32_t sfb = 0;
    if (kind == 2) {
      for (; sfb < 6; ++sfb) sf.longs[sfb] = values[k++];
      sfb = 3;
    }
    for (; sfb < 12 && k + 2 < 54; ++sfb)
      for (int w = 0; w < 3; ++w) sf.shorts[sfb][w] = values[k++];
  }
  return (code >> 15) & 1;
}

// Decodes one channel's Huffman data into values (bitstream order) and dequantises them. Returns 0 or
// 19; last receives the last line written with a non-zero value (-1 none).
int32_t DequantizeLines(MpegDecoderState& owner, MpegDecoder::BitCursor& state, const GranuleInfo& gi,
                        const ScaleFactors& sf, int32_t endBit, float* xr) {
  const int32_t rate = owner.sampleRateIndex;
  const int16_t* longBands = kMpegLongBands[rate];
  const int16_t* shortBands = kMpegShortBands[rate];
  const int32_t shift = gi.scale + 1;
  // The band walk: the gain of every line from the band it falls into.
  int32_t line = 0;
  int32_t bandEnd = 0;
  int32_t longBand = 0;
  int32_t shortBand = gi.mixed != 0 ? 3 : 0;
  int32_t window = 0;
  bool inShort = gi.blockType == 2 && gi.mixed == 0;
  const int32_t mixedEnd = gi.mixed != 0 ? (owner.lowSampleRate != 0 ? longBands[6] : longBands[8]) : 0;
  float factor = 0.0f;
  auto nextBand = [&]() {
    if (!inShort && gi.blockType == 2 && line >= mixedEnd) inShort = true;
    int32_t g = gi.gain;
    if (!inShort) {
      const int32_t sfb = longBand < 22 ? longBand : 21;
      g += (sf.longs[sfb] + (gi.preflag != 0 ? kPreEmphasis[sfb] : 0)) << shift;
      bandEnd = longBand < 22 ? longBands[longBand + 1] : kLines + kLineSlack;
      ++longBand;
    } else {
      const int32_t sfb = shortBand < 13 ? shortBand : 12;
      const int32_t width = shortBand < 13 ? shortBands[sfb + 1] - shortBands[sfb] : kLineSlack;
      g += gi.subGain[window] + (sf.shorts[sfb][window] << shift);
      bandEnd = line + width;
      if (++window == 3) {
        window = 0;
        ++shortBand;
      }
    }
    if (g < 0) g = 0;
    if (g >= kGainEntries) g = kGainEntries - 1;
    factor = g_l3.gainPowers[g];
  };
  auto put = [&](int32_t value) {
    while (line >= bandEnd) nextBand();
    xr[line] = value == 0 ? 0.0f : (value > 0 ? g_l3.powers[value] : -g_l3.powers[-value]) * factor;
    ++line;
  };
  const int32_t bigEnd = gi.bigValues * 2;
  for (int32_t region = 0; region < 3; ++region) {
    const int32_t regionEnd =
        region == 0 ? (gi.region1 < bigEnd ? gi.region1 : bigEnd) : region == 1 ? (gi.region2 < bigEnd ? gi.region2 : bigEnd) : bigEnd;
    const MpegHuffmanCode& code = kMpegPairTables[gi.table[region]];
    const int32_t tree = g_l3.treeOf[gi.table[region]];
    while (line < regionEnd) {
      int32_t x = 0;
      int32_t y = 0;
      if (tree >= 0 && code.escapeBits == 0 && g_l3.trees[tree].signedLength[MpegDecoder::PeekBits(state, kFastBits)] != 0) {
        // The code and its signs in one look-up.
        const HuffmanTree& walked = g_l3.trees[tree];
        const uint32_t prefix = MpegDecoder::PeekBits(state, kFastBits);
        x = walked.signedX[prefix];
        y = walked.signedY[prefix];
        MpegDecoder::SkipBits(state, walked.signedLength[prefix]);
      } else if (tree >= 0) {
        const HuffmanTree& walked = g_l3.trees[tree];
        const int32_t symbol = DecodeSymbol(state, walked) - 1;
        if (symbol < 0) return kAudioReadFailed;
        x = walked.pair[symbol] >> 4;
        y = walked.pair[symbol] & 15;
        if (code.escapeBits == 0) {
          // No escapes: both sign bits (x's first) in one read.
          const int32_t signs = (x != 0) + (y != 0);
          const uint32_t bits = MpegDecoder::GetBits(state, signs);
          if (y != 0 && (bits & 1) != 0) y = -y;
          if (x != 0 && (bits >> (signs - 1)) != 0) x = -x;
        } else {
          if (x == 15) x += static_cast<int32_t>(MpegDecoder::GetBits(state, code.escapeBits));
          if (x != 0 && MpegDecoder::GetBit(state) != 0) x = -x;
          if (y == 15) y += static_cast<int32_t>(MpegDecoder::GetBits(state, code.escapeBits));
          if (y != 0 && MpegDecoder::GetBit(state) != 0) y = -y;
        }
      }
      put(x);
      put(y);
    }
    if (BitPosition(state) > endBit) return kAudioReadFailed;
  }
  // The count-1 region: quadruples while bits are left.
  while (BitPosition(state) < endBit) {
    if (line + 4 > kLines + 5) return kAudioReadFailed;
    int32_t v = 0;
    if (gi.count1Table != 0) {
      v = 15 - static_cast<int32_t>(MpegDecoder::GetBits(state, 4));
    } else {
      v = DecodeSymbol(state, g_l3.trees[16]) - 1;
      if (v < 0) return kAudioReadFailed;
    }
    int32_t q[4];
    for (int i = 0; i < 4; ++i) {
      q[i] = (v >> (3 - i)) & 1;
      if (q[i] != 0 && MpegDecoder::GetBit(state) != 0) q[i] = -1;
    }
    if (BitPosition(state) > endBit) return kAudioReadFailed;
    for (int i = 0; i < 4; ++i) put(q[i]);
  }
  for (; line < kLines; ++line) xr[line] = 0.0f;
  return kAudioOk;
}

// The Huffman data read through a cursor in registers, its position written back at the end.
int32_t DequantizeChannel(MpegDecoderState& owner, const GranuleInfo& gi, const ScaleFactors& sf, int32_t endBit,
                          float* xr) {
  MpegDecoder::BitCursor cursor{owner.readBuffer, owner.bytePosition, owner.bitPosition};
  const int32_t result = DequantizeLines(owner, cursor, gi, sf, endBit, xr);
  owner.bytePosition = cursor.bytePosition;
  owner.bitPosition = cursor.bitPosition;
  return result;
}

// The bands above the last one in which channel 1 was coded with a value (per window for short
// blocks) take both channels from channel 0 by the band's position. Lines are in bitstream order.
void IntensityStereo(const MpegDecoderState& state, const GranuleInfo& gi, const ScaleFactors& sf, bool midSide,
                     float* left, float* right, const float* coded) {
  const int32_t rate = state.sampleRateIndex;
  const int16_t* longBands = kMpegLongBands[rate];
  const int16_t* shortBands = kMpegShortBands[rate];
  const bool lsf = state.lowSampleRate != 0;
  const int32_t ms = midSide ? 1 : 0;
  auto apply = [&](int32_t start, int32_t count, int32_t position) {
    if (position == 7 || position > 15) return;
    const float* ratio = lsf ? g_l3.intensity2[ms][gi.scalefacCompress & 1][position] : g_l3.intensity1[ms][position];
    for (int32_t i = start; i < start + count && i < kLines; ++i) {
      const float x = left[i];
      left[i] = x * ratio[0];
      right[i] = x * ratio[1];
    }
  };
  if (gi.blockType == 2) {
    const int32_t firstShort = gi.mixed != 0 ? 3 : 0;
    const int32_t base = gi.mixed != 0 ? (lsf ? longBands[6] : longBands[8]) : 0;
    for (int w = 0; w < 3; ++w) {
      int32_t last = firstShort - 1;
      for (int sfb = firstShort; sfb < 13; ++sfb) {
        const int32_t width = shortBands[sfb + 1] - shortBands[sfb];
        const int32_t start = base + 3 * (shortBands[sfb] - shortBands[firstShort]) + w * width;
        for (int i = 0; i < width; ++i)
          if (start + i < kLines && coded[start + i] != 0.0f) last = sfb;
      }
      for (int sfb = last + 1; sfb < 13; ++sfb) {
        const int32_t width = shortBands[sfb + 1] - shortBands[sfb];
        const int32_t start = base + 3 * (shortBands[sfb] - shortBands[firstShort]) + w * width;
        apply(start, width, sf.shorts[sfb < 12 ? sfb : 11][w]);
      }
    }
    return;
  }
  int32_t lastLine = -1;
  for (int i = kLines - 1; i >= 0; --i)
    if (coded[i] != 0.0f) {
      lastLine = i;
      break;
    }
  int32_t sfb = 0;
  while (sfb < 22 && longBands[sfb + 1] <= lastLine) ++sfb;
  for (sfb = lastLine < 0 ? 0 : sfb + 1; sfb < 22; ++sfb)
    apply(longBands[sfb], longBands[sfb + 1] - longBands[sfb], sf.longs[sfb < 21 ? sfb : 20]);
}

// Short blocks are stored band by band and window by window; the filter bank takes each sub-band's
// 18 values as three windows of 6.
void ReorderShort(const MpegDecoderState& state, const GranuleInfo& gi, float* xr) {
  if (gi.blockType != 2) return;
  const int16_t* shortBands = kMpegShortBands[state.sampleRateIndex];
  const int32_t firstShort = gi.mixed != 0 ? 3 : 0;
  const int32_t base = 3 * shortBands[firstShort];
  float copy[kLines];
  std::memcpy(copy, xr, sizeof copy);
  for (int sfb = firstShort; sfb < 13; ++sfb) {
    const int32_t width = shortBands[sfb + 1] - shortBands[sfb];
    const int32_t start = 3 * shortBands[sfb];
    for (int w = 0; w < 3; ++w)
      for (int i = 0; i < width; ++i) {
        const int32_t f = shortBands[sfb] + i;
        const int32_t to = (f / 6) * 18 + w * 6 + f % 6;
        const int32_t from = start + w * width + i;
        if (to >= base && to < kLines && from < kLines) xr[to] = copy[from];
      }
  }
}

int32_t UsedSubbands(const float* xr) {
  // A subband's 18 lines at once: any bit but a sign bit marks a value other than zero.
  for (int sb = kLines / 18 - 1; sb >= 0; --sb) {
    uint32_t any = 0;
    for (int i = 0; i < 18; ++i) {
      uint32_t bits;
      std::memcpy(&bits, xr + sb * 18 + i, sizeof bits);
      any |= bits & 0x7FFFFFFFu;
    }
    if (any != 0) return sb + 1;
  }
  return 0;
}

// The butterflies across one subband boundary: upper ends at the last line below it, lower starts
// at the first above it.
void AntialiasBoundary(float* upper, float* lower) {
  for (int i = 0; i < 8; ++i) {
    const float bu = upper[-i];
    const float bd = lower[i];
    upper[-i] = bu * g_l3.aliasCs[i] - bd * g_l3.aliasCa[i];
    lower[i] = bd * g_l3.aliasCs[i] + bu * g_l3.aliasCa[i];
  }
}

void Antialias(const GranuleInfo& gi, float* xr, int32_t used) {
  if (gi.blockType == 2 && gi.mixed == 0) return;
  const int32_t boundaries = gi.blockType == 2 ? 1 : (used < 31 ? used : 31);
  for (int sb = 0; sb < boundaries; ++sb) AntialiasBoundary(xr + sb * 18 + 17, xr + (sb + 1) * 18);
}

// The sums are held in registers through the whole column walk: kept in an array, every line's
// add waits on the store of the one before it.
void Imdct36SumsSse2(const float* in, const float (*cosines)[20], float* sum) {
  __m128 s0 = _mm_setzero_ps(), s1 = s0, s2 = s0, s3 = s0, s4 = s0;
  for (int k = 0; k < 18; ++k) {
    const __m128 x = _mm_set1_ps(in[k]);
    const float* c = cosines[k];
    s0 = _mm_add_ps(s0, _mm_mul_ps(x, _mm_load_ps(c)));
    s1 = _mm_add_ps(s1, _mm_mul_ps(x, _mm_load_ps(c + 4)));
    s2 = _mm_add_ps(s2, _mm_mul_ps(x, _mm_load_ps(c + 8)));
    s3 = _mm_add_ps(s3, _mm_mul_ps(x, _mm_load_ps(c + 12)));
    s4 = _mm_add_ps(s4, _mm_mul_ps(x, _mm_load_ps(c + 16)));
  }
  _mm_store_ps(sum, s0);
  _mm_store_ps(sum + 4, s1);
  _mm_store_ps(sum + 8, s2);
  _mm_store_ps(sum + 12, s3);
  _mm_store_ps(sum + 16, s4);
}

// The 256-bit form where the processor has it (the same operations per sum, the same values).
using ImdctSums = void (*)(const float*, const float (*)[20], float*);
ImdctSums g_imdctSums = Imdct36SumsSse2;

void Imdct36(const float* in, const float* window, float* out) {
  alignas(16) float sum[20];
  g_imdctSums(in, g_l3.cos36, sum);
  for (int i = 0; i < 9; ++i) {
    out[i] = sum[i] * window[i];
    out[17 - i] = -sum[i] * window[17 - i];
    out[18 + i] = sum[9 + i] * window[18 + i];
    out[35 - i] = sum[9 + i] * window[35 - i];
  }
}

void Imdct12(const float* in, const float* window, float* out) {
  std::memset(out, 0, 36 * sizeof(float));
  for (int w = 0; w < 3; ++w) {
    __m128 s0 = _mm_setzero_ps(), s1 = s0, s2 = s0;
    for (int k = 0; k < 6; ++k) {
      const __m128 x = _mm_set1_ps(in[w * 6 + k]);
      const float* c = g_l3.cos12[k];
      s0 = _mm_add_ps(s0, _mm_mul_ps(x, _mm_load_ps(c)));
      s1 = _mm_add_ps(s1, _mm_mul_ps(x, _mm_load_ps(c + 4)));
      s2 = _mm_add_ps(s2, _mm_mul_ps(x, _mm_load_ps(c + 8)));
    }
    alignas(16) float sum[12];
    _mm_store_ps(sum, s0);
    _mm_store_ps(sum + 4, s1);
    _mm_store_ps(sum + 8, s2);
    for (int i = 0; i < 12; ++i) out[6 + 6 * w + i] += sum[i] * window[i];
  }
}

// One subband's 18 output samples: its transform's first half over the previous granule's overlap,
// the second half kept as the next overlap; a subband without transform (y null) passes the overlap
// on alone.
void OverlapSubband(const float* y, const float* previous, float* next, float (*out)[2][32], int32_t ch,
                    int32_t sb) {
  if (y == nullptr) {
    for (int t = 0; t < 18; ++t) {
      out[t][ch][sb] = previous[t];
      next[t] = 0.0f;
    }
    return;
  }
  for (int t = 0; t < 18; ++t) {
    out[t][ch][sb] = y[t] + previous[t];
    next[t] = y[18 + t];
  }
}

void Hybrid(MpegDecoderState& state, int32_t ch, const GranuleInfo& gi, const float* xr, int32_t used,
            float (*out)[2][32]) {
  const int32_t old = state.overlapSelector[ch];
  state.overlapSelector[ch] ^= 1;
  const float* previous = state.overlap[old][ch];
  float* next = state.overlap[old ^ 1][ch];
  float y[36];
  for (int sb = 0; sb < 32; ++sb) {
    const int32_t odd = sb & 1;
    if (sb >= used) {
      OverlapSubband(nullptr, previous + sb * 18, next + sb * 18, out, ch, sb);
      continue;
    }
    const bool longHere = gi.blockType != 2 || (gi.mixed != 0 && sb < 2);
    if (longHere) Imdct36(xr + sb * 18, g_l3.windows[odd][gi.mixed != 0 && sb < 2 ? 0 : gi.blockType], y);
    else Imdct12(xr + sb * 18, g_l3.shortWindow[odd], y);
    OverlapSubband(y, previous + sb * 18, next + sb * 18, out, ch, sb);
  }
}

}  // namespace

namespace MpegDecoder {

void SetLayer3WideVectors(bool on) { g_imdctSums = on ? MpegSynthesisAvx::ImdctSums : Imdct36SumsSse2; }

void InitLayer3Tables(int32_t bandLimit) {
  (void)bandLimit;
  for (int i = 0; i < kGainEntries; ++i) g_l3.gainPowers[i] = static_cast<float>(std::pow(2.0, -0.25 * (i - 256 + 210)));
  for (int i = 0; i < kPowerEntries; ++i) g_l3.powers[i] = static_cast<float>(std::pow(static_cast<double>(i), 4.0 / 3.0));
  for (int i = 0; i < 8; ++i) {
    const double c = kAliasCoefficients[i];
    g_l3.aliasCs[i] = static_cast<float>(1.0 / std::sqrt(1.0 + c * c));
    g_l3.aliasCa[i] = static_cast<float>(c / std::sqrt(1.0 + c * c));
  }
  double windows[4][36] = {};
  for (int i = 0; i < 36; ++i) windows[0][i] = std::sin(M_PI / 36 * (i + 0.5));
  for (int i = 0; i < 18; ++i) windows[1][i] = windows[0][i];
  for (int i = 18; i < 24; ++i) windows[1][i] = 1.0;
  for (int i = 24; i < 30; ++i) windows[1][i] = std::sin(M_PI / 12 * (i - 18 + 0.5));
  for (int i = 6; i < 12; ++i) windows[3][i] = std::sin(M_PI / 12 * (i - 6 + 0.5));
  for (int i = 12; i < 18; ++i) windows[3][i] = 1.0;
  for (int i = 18; i < 36; ++i) windows[3][i] = windows[0][i];
  // A short block's place in the 36 samples is even, so its odd samples are the odd ones there too.
  for (int i = 0; i < 12; ++i) {
    const double w = std::sin(M_PI / 12 * (i + 0.5));
    g_l3.shortWindow[0][i] = static_cast<float>(w);
    g_l3.shortWindow[1][i] = static_cast<float>((i & 1) != 0 ? -w : w);
  }
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 36; ++i) {
      g_l3.windows[0][t][i] = static_cast<float>(windows[t][i]);
      g_l3.windows[1][t][i] = static_cast<float>((i & 1) != 0 ? -windows[t][i] : windows[t][i]);
    }
  for (int k = 0; k < 18; ++k)
    for (int j = 0; j < 20; ++j) {
      const int i = j < 9 ? j : 9 + j;
      g_l3.cos36[k][j] = j < 18 ? static_cast<float>(std::cos(M_PI / 72 * (2 * i + 1 + 18) * (2 * k + 1))) : 0.0f;
    }
  for (int i = 0; i < 12; ++i)
    for (int k = 0; k < 6; ++k) g_l3.cos12[k][i] = static_cast<float>(std::cos(M_PI / 24 * (2 * i + 1 + 6) * (2 * k + 1)));
  for (int ms = 0; ms < 2; ++ms) {
    const double scale = ms != 0 ? std::sqrt(2.0) : 1.0;
    for (int p = 0; p < 16; ++p) {
      const double t = std::tan(p * M_PI / 12);
      double l = 1.0;
      double r = 0.0;
      if (1.0 + t != 0.0 && p != 6) {
        l = t / (1.0 + t);
        r = 1.0 / (1.0 + t);
      }
      g_l3.intensity1[ms][p][0] = static_cast<float>(l * scale);
      g_l3.intensity1[ms][p][1] = static_cast<float>(r * scale);
      for (int low = 0; low < 2; ++low) {
        const double io = low != 0 ? std::pow(2.0, -0.5) : std::pow(2.0, -0.25);
        double kl = 1.0;
        double kr = 1.0;
        if (p != 0) {
          if ((p & 1) != 0) kl = std::pow(io, (p + 1) / 2);
          else kr = std::pow(io, p / 2);
        }
        g_l3.intensity2[ms][low][p][0] = static_cast<float>(kl * scale);
        g_l3.intensity2[ms][low][p][1] = static_cast<float>(kr * scale);
      }
    }
  }
  auto pack = [](int a, int b, int c, int d, int row, int pre) {
    return static_cast<uint16_t>(a | b << 3 | c << 6 | d << 9 | row << 12 | pre << 15);
  };
  for (int s = 0; s < 512; ++s) {
    if (s < 400) g_l3.lengthCodes[s] = pack((s >> 4) / 5, (s >> 4) % 5, (s & 15) >> 2, s & 3, 0, 0);
    else if (s < 500) {
      const int v = s - 400;
      g_l3.lengthCodes[s] = pack((v >> 2) / 5, (v >> 2) % 5, v & 3, 0, 1, 0);
    } else {
      const int v = s - 500;
      g_l3.lengthCodes[s] = pack(v / 3, v % 3, 0, 0, 2, 1);
    }
  }
  for (int s = 0; s < 256; ++s) {
    if (s < 180) g_l3.lengthCodesIntensity[s] = pack(s / 36, (s % 36) / 6, (s % 36) % 6, 0, 3, 0);
    else if (s < 244) {
      const int v = s - 180;
      g_l3.lengthCodesIntensity[s] = pack((v % 64) >> 4, (v % 16) >> 2, v % 4, 0, 4, 0);
    } else {
      const int v = s - 244;
      g_l3.lengthCodesIntensity[s] = pack(v / 3, v % 3, 0, 0, 5, 0);
    }
  }
  for (int t = 0; t < 32; ++t) {
    const MpegHuffmanCode& code = kMpegPairTables[t];
    g_l3.treeOf[t] = static_cast<int8_t>(code.codes == nullptr ? -1 : t);
  }
  // Trees by table number; the shared codes of 16..23 and 24..31 take the unused slots 4 and 14.
  for (int t = 1; t < 16; ++t)
    if (kMpegPairTables[t].codes != nullptr) BuildTree(g_l3.trees[t], kMpegPairTables[t], kMpegPairTables[t].size * kMpegPairTables[t].size);
  BuildTree(g_l3.trees[16], kMpegQuadTableA, 16);
  BuildTree(g_l3.trees[4], kMpegPairTables[16], 256);
  BuildTree(g_l3.trees[14], kMpegPairTables[24], 256);
  for (int t = 16; t < 32; ++t) g_l3.treeOf[t] = static_cast<int8_t>(t < 24 ? 4 : 14);
}

int32_t DecodeLayer3(MpegCodecRecord* record, int16_t* pcm, uint32_t* byteCount) {
  MpegDecoderState& state = *record->fields.current;
  const int32_t channels = state.channels;
  const bool lsf = state.lowSampleRate != 0;
  const bool joint = state.channelMode == 1;
  const bool midSide = joint && (state.modeExtension & 2) != 0;
  const bool intensity = joint && (state.modeExtension & 1) != 0;
  SideInfo side;
  std::memset(&side, 0, sizeof side);
  int32_t result = ReadSideInfo(state, side, midSide);
  if (result != kAudioOk) return result;
  // The reservoir: the bytes the frame's main data begins with lie at the end of the previous buffer.
  const int32_t sideEnd = state.bytePosition;
  unsigned char* buffer = state.frameBuffers[state.bufferSelector ^ 1];
  const unsigned char* previous = state.frameBuffers[state.bufferSelector];
  int32_t copied = 0;
  if (state.previousFrameSize >= 0) {
    const int32_t previousEnd = static_cast<int32_t>(kMpegReservoirBytes) + state.previousFrameSize;
    copied = state.reservoirBytes < sideEnd ? state.reservoirBytes : sideEnd;
    if (copied > previousEnd) copied = previousEnd;
    std::memmove(buffer + sideEnd - copied, previous + previousEnd - copied, static_cast<size_t>(copied));
    if (side.mainDataBegin > copied) {
      state.reservoirBytes = static_cast<int32_t>(kMpegReservoirBytes) + state.pendingFrameSize - sideEnd;
      return kAudioReadFailed;
    }
    state.bytePosition = sideEnd - side.mainDataBegin;
    state.bitPosition = 0;
  }
  state.reservoirBytes = copied + static_cast<int32_t>(kMpegReservoirBytes) + state.pendingFrameSize - sideEnd;
  if (state.reservoirBytes > static_cast<int32_t>(kMpegReservoirBytes) - 1)
    state.reservoirBytes = static_cast<int32_t>(kMpegReservoirBytes) - 1;

  const int32_t granules = lsf ? 1 : 2;
  const int32_t step = OutputStep(record, state);
  const WaveFormatRecord* format = record->instance.state.waveFormats;
  const int32_t advance = 32 * (format != nullptr && format->channels > 0 ? format->channels : channels);
  ScaleFactors scale[2];
  std::memset(scale, 0, sizeof scale);
  int16_t* out = pcm;
  for (int gr = 0; gr < granules; ++gr) {
    alignas(16) float xr[2][kLines + kLineSlack];
    std::memset(xr, 0, sizeof xr);
    for (int ch = 0; ch < channels; ++ch) {
      GranuleInfo& gi = side.gr[gr][ch];
      const int32_t start = BitPosition(state);
      const int32_t endBit = start + gi.part23;
      if (lsf) {
        const int32_t pre = ReadScaleFactorsMpeg2(state, gi, intensity && ch == 1, scale[ch]);
        gi.preflag = pre;
      } else {
        ReadScaleFactorsMpeg1(state, gi, side.scfsi[ch], gr, scale[ch]);
      }
      int32_t channelResult = kAudioOk;
      if (BitPosition(state) > endBit) channelResult = kAudioReadFailed;
      else channelResult = DequantizeChannel(state, gi, scale[ch], endBit, xr[ch]);
      if (channelResult != kAudioOk && ch == 0) return channelResult;
      // Whatever a channel left unread belongs to no one; the next channel starts at its end.
      state.bytePosition = endBit >> 3;
      state.bitPosition = endBit & 7;
    }
    if (channels == 2) {
      float right1[kLines];
      if (intensity) std::memcpy(right1, xr[1], sizeof right1);
      if (midSide) {
        for (int i = 0; i < kLines; ++i) {
          const float m = xr[0][i];
          const float s = xr[1][i];
          xr[0][i] = m + s;
          xr[1][i] = m - s;
        }
      }
      if (intensity) IntensityStereo(state, side.gr[gr][1], scale[1], midSide, xr[0], xr[1], right1);
    }
    float slots[18][2][32];
    for (int ch = 0; ch < channels; ++ch) {
      const GranuleInfo& gi = side.gr[gr][ch];
      ReorderShort(state, gi, xr[ch]);
    }
    int32_t used[2] = {UsedSubbands(xr[0]), channels == 2 ? UsedSubbands(xr[1]) : 0};
    if (channels == 2 && (midSide || intensity)) used[0] = used[1] = used[0] > used[1] ? used[0] : used[1];
    for (int ch = 0; ch < channels; ++ch) {
      const GranuleInfo& gi = side.gr[gr][ch];
      Antialias(gi, xr[ch], used[ch]);
      const int32_t bands = used[ch] < 32 ? used[ch] + (gi.blockType == 2 && gi.mixed == 0 ? 0 : 1) : 32;
      Hybrid(state, ch, gi, xr[ch], bands > 32 ? 32 : bands, slots);
    }
    SynthesizeSlots(state, slots, 18, channels, out, step, advance);
    if (out != nullptr) out += 18 * advance;
  }
  if (byteCount != nullptr) *byteCount = static_cast<uint32_t>(granules * channels) * 1152u;
  return kAudioOk;
}

}  // namespace MpegDecoder
