// A small MPEG audio encoder for the decoder's tests: the polyphase analysis filter bank, a layer II
// bit allocation that spends the frame on the loudest sub-bands, and a layer III coder (hybrid
// filter bank with long or short blocks, one global gain, no scale factors, no reservoir, Huffman
// tables chosen per region), plus a bit writer and header builder for hand-built frames. It writes
// what the formats define; the tests judge the decoder against the source signal.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/engine/codecs/mpeg/mpeg_band_tables.h"
#include "audio/engine/codecs/mpeg/mpeg_huffman_tables.h"
#include "audio/engine/codecs/mpeg/mpeg_synthesis_window.h"

namespace mpeg_test {

class BitWriter {
 public:
  void Put(uint32_t value, int bits) {
    for (int b = bits - 1; b >= 0; --b) {
      if (bit_ == 0) bytes_.push_back(0);
      if ((value >> b) & 1) bytes_.back() |= static_cast<unsigned char>(0x80 >> bit_);
      bit_ = (bit_ + 1) & 7;
      ++count_;
    }
  }
  size_t Count() const { return count_; }
  std::vector<unsigned char>& Bytes() { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
  int bit_ = 0;
  size_t count_ = 0;
};

struct HeaderFields {
  int version = 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG 2.5, 1 reserved
  int layer = 2;    // 1..3 (0 reserved)
  bool crc = false;
  int bitRateIndex = 10;
  int rateField = 1;
  int padding = 0;
  int mode = 0;
  int modeExtension = 0;
};

inline uint32_t HeaderWord(const HeaderFields& h) {
  const uint32_t layerBits = h.layer == 0 ? 0 : static_cast<uint32_t>(4 - h.layer);
  return 0xFFE00000u | static_cast<uint32_t>(h.version) << 19 | layerBits << 17 | (h.crc ? 0u : 1u) << 16 |
         static_cast<uint32_t>(h.bitRateIndex) << 12 | static_cast<uint32_t>(h.rateField) << 10 |
         static_cast<uint32_t>(h.padding) << 9 | static_cast<uint32_t>(h.mode) << 6 |
         static_cast<uint32_t>(h.modeExtension) << 4;
}

inline std::vector<unsigned char> HeaderBytes(const HeaderFields& h) {
  const uint32_t w = HeaderWord(h);
  return {static_cast<unsigned char>(w >> 24), static_cast<unsigned char>(w >> 16), static_cast<unsigned char>(w >> 8),
          static_cast<unsigned char>(w)};
}

inline int SampleRateOf(const HeaderFields& h) {
  static const int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  return kRates[h.version == 3 ? 0 : h.version == 2 ? 1 : 2][h.rateField];
}

inline int BitRateOf(const HeaderFields& h) {
  static const int kLayer2[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
  static const int kLayer3[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static const int kLow[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
  if (h.version != 3) return kLow[h.bitRateIndex];
  return h.layer == 2 ? kLayer2[h.bitRateIndex] : kLayer3[h.bitRateIndex];
}

// Whole frame length in bytes.
inline int FrameBytes(const HeaderFields& h) {
  const int lsf = h.version == 3 ? 0 : 1;
  const int shift = h.layer == 3 ? lsf : 0;
  return BitRateOf(h) * 144000 / (SampleRateOf(h) << shift) + h.padding;
}

// The ISO analysis filter bank: 32 new input samples give one sample per sub-band.
class Analysis {
 public:
  Analysis() {
    for (int i = 0; i < 512; ++i) {
      double d = i < kMpegWindowHalf ? kMpegSynthesisWindowHalf[i]
                                     : (i % 64 == 0 ? 1.0 : -1.0) * kMpegSynthesisWindowHalf[512 - i];
      c_[i] = d / 32.0;
    }
    for (int k = 0; k < 32; ++k)
      for (int i = 0; i < 64; ++i) m_[k][i] = std::cos((2 * k + 1) * (i - 16) * M_PI / 64.0);
  }
  void Run(const double* in, double* out) {
    for (int i = 511; i >= 32; --i) x_[i] = x_[i - 32];
    for (int i = 31; i >= 0; --i) x_[i] = in[31 - i];
    double y[64] = {};
    for (int i = 0; i < 64; ++i)
      for (int j = 0; j < 8; ++j) y[i] += c_[i + 64 * j] * x_[i + 64 * j];
    for (int k = 0; k < 32; ++k) {
      double s = 0;
      for (int i = 0; i < 64; ++i) s += m_[k][i] * y[i];
      out[k] = s;
    }
  }

 private:
  double c_[512];
  double m_[32][64];
  double x_[512] = {};
};

// Source signals are given per channel as doubles in -1..1.
using Signal = std::vector<std::vector<double>>;

inline Signal Sine(int channels, int rate, double frequency, double amplitude, size_t frames) {
  Signal s(static_cast<size_t>(channels), std::vector<double>(frames));
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) s[c][i] = amplitude * std::sin(2 * M_PI * frequency * static_cast<double>(i) / rate);
  return s;
}

// ---- Layer II ----

struct Layer2Class {
  int levels;
};
// Allocation table 3-B.2a (27 sub-bands), the one for 48 kHz at 192 kbit/s and above 56 kbit/s per
// channel.
inline const std::vector<std::vector<int>>& TableALevels() {
  static const std::vector<std::vector<int>> rows = [] {
    std::vector<std::vector<int>> r;
    const std::vector<int> a = {0, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};
    const std::vector<int> b = {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535};
    const std::vector<int> c = {0, 3, 5, 7, 9, 15, 31, 65535};
    const std::vector<int> d = {0, 3, 5, 65535};
    for (int i = 0; i < 3; ++i) r.push_back(a);
    for (int i = 0; i < 8; ++i) r.push_back(b);
    for (int i = 0; i < 12; ++i) r.push_back(c);
    for (int i = 0; i < 4; ++i) r.push_back(d);
    return r;
  }();
  return rows;
}

inline int AllocationBits(size_t entries) { return entries == 16 ? 4 : entries == 8 ? 3 : 2; }
inline int SampleBits(int levels) {
  if (levels == 3) return 5;
  if (levels == 5) return 7;
  if (levels == 9) return 10;
  int bits = 0;
  while ((1 << bits) - 1 < levels) ++bits;
  return bits;
}
inline bool Grouped(int levels) { return levels == 3 || levels == 5 || levels == 9; }

// Stereo (mode 0) or mono layer II at 48 kHz, bit-rate index given (table A must apply).
inline std::vector<unsigned char> EncodeLayer2(const Signal& source, int bitRateIndex) {
  const int channels = static_cast<int>(source.size());
  HeaderFields h;
  h.version = 3;
  h.layer = 2;
  h.rateField = 1;
  h.bitRateIndex = bitRateIndex;
  h.mode = channels == 1 ? 3 : 0;
  const int frameBytes = FrameBytes(h);
  const auto& table = TableALevels();
  const int limit = static_cast<int>(table.size());
  Analysis analysis[2];
  std::vector<unsigned char> out;
  const size_t frames = source[0].size() / 1152;
  for (size_t f = 0; f < frames; ++f) {
    double sb[2][36][32];
    for (int ch = 0; ch < channels; ++ch)
      for (int t = 0; t < 36; ++t) {
        double in[32];
        for (int i = 0; i < 32; ++i) in[i] = source[ch][f * 1152 + t * 32 + i];
        analysis[ch].Run(in, sb[ch][t]);
      }
    int scf[2][32][3] = {};
    double peak[2][32] = {};
    for (int ch = 0; ch < channels; ++ch)
      for (int s = 0; s < limit; ++s)
        for (int part = 0; part < 3; ++part) {
          double m = 0;
          for (int t = part * 12; t < part * 12 + 12; ++t) m = std::fmax(m, std::fabs(sb[ch][t][s]));
          int j = 62;
          while (j > 0 && std::pow(2.0, (3 - j) / 3.0) < m) --j;
          scf[ch][s][part] = j;
          peak[ch][s] = std::fmax(peak[ch][s], m);
        }
    // Greedy allocation: the sub-band whose quantisation step is largest against its level gets more.
    int alloc[2][32] = {};
    int bits = 32;
    for (int s = 0; s < limit; ++s) bits += channels * AllocationBits(table[s].size());
    const int budget = frameBytes * 8;
    for (;;) {
      int bestCh = -1;
      int bestSb = -1;
      double bestNoise = 0;
      int bestCost = 0;
      for (int ch = 0; ch < channels; ++ch)
        for (int s = 0; s < limit; ++s) {
          const auto& row = table[s];
          if (alloc[ch][s] + 1 >= static_cast<int>(row.size()) || peak[ch][s] < 1e-6) continue;
          const int levels = row[alloc[ch][s]];
          const double noise = levels == 0 ? peak[ch][s] : peak[ch][s] / levels;
          const int next = row[alloc[ch][s] + 1];
          const int nb = SampleBits(next);
          int cost = Grouped(next) ? 12 * nb : 36 * nb;
          if (levels != 0) cost -= Grouped(levels) ? 12 * SampleBits(levels) : 36 * SampleBits(levels);
          else cost += 2 + 18;
          if (noise > bestNoise && bits + cost <= budget) {
            bestNoise = noise;
            bestCh = ch;
            bestSb = s;
            bestCost = cost;
          }
        }
      if (bestCh < 0) break;
      ++alloc[bestCh][bestSb];
      bits += bestCost;
    }
    BitWriter w;
    w.Put(HeaderWord(h), 32);
    for (int s = 0; s < limit; ++s)
      for (int ch = 0; ch < channels; ++ch) w.Put(static_cast<uint32_t>(alloc[ch][s]), AllocationBits(table[s].size()));
    for (int s = 0; s < limit; ++s)
      for (int ch = 0; ch < channels; ++ch)
        if (alloc[ch][s] != 0) w.Put(0, 2);
    for (int s = 0; s < limit; ++s)
      for (int ch = 0; ch < channels; ++ch)
        if (alloc[ch][s] != 0)
          for (int part = 0; part < 3; ++part) w.Put(static_cast<uint32_t>(scf[ch][s][part]), 6);
    for (int group = 0; group < 12; ++group)
      for (int s = 0; s < limit; ++s)
        for (int ch = 0; ch < channels; ++ch) {
          if (alloc[ch][s] == 0) continue;
          const int levels = table[s][alloc[ch][s]];
          const double scale = std::pow(2.0, (3 - scf[ch][s][group / 4]) / 3.0);
          int codes[3];
          for (int i = 0; i < 3; ++i) {
            const double x = sb[ch][group * 3 + i][s] / scale;
            int c = static_cast<int>(std::lround(x * levels / 2.0 + (levels - 1) / 2.0));
            codes[i] = c < 0 ? 0 : c > levels - 1 ? levels - 1 : c;
          }
          if (Grouped(levels)) w.Put(static_cast<uint32_t>(codes[0] + levels * (codes[1] + levels * codes[2])), SampleBits(levels));
          else
            for (int i = 0; i < 3; ++i) w.Put(static_cast<uint32_t>(codes[i]), SampleBits(levels));
        }
    std::vector<unsigned char>& bytes = w.Bytes();
    bytes.resize(static_cast<size_t>(frameBytes), 0);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

// ---- Layer III ----

struct Layer3Options {
  int bitRateIndex = 11;  // 192 kbit/s
  int version = 3;
  int rateField = 1;
  bool shortBlocks = false;
  // Joint stereo: mid/side for every line, or intensity for every band (channel 1 coded empty with
  // position 3 in every band: both channels get half of channel 0).
  bool midSide = false;
  bool intensity = false;
};

// Bits of a pair region under one table (-1 when the table cannot hold the values).
inline int PairBits(const std::vector<int>& q, int from, int to, int table, BitWriter* w) {
  const MpegHuffmanCode& code = kMpegPairTables[table];
  if (code.codes == nullptr) {
    for (int i = from; i < to; ++i)
      if (q[i] != 0) return -1;
    return 0;
  }
  int bits = 0;
  for (int i = from; i < to; i += 2) {
    int x = std::abs(q[i]);
    int y = std::abs(q[i + 1]);
    int ex = 0;
    int ey = 0;
    if (code.escapeBits != 0) {
      if (x >= 15) { ex = x - 15; x = 15; if (ex >= (1 << code.escapeBits)) return -1; }
      if (y >= 15) { ey = y - 15; y = 15; if (ey >= (1 << code.escapeBits)) return -1; }
    } else if (x >= code.size || y >= code.size) {
      return -1;
    }
    const int index = x * code.size + y;
    bits += code.lengths[index];
    if (w != nullptr) w->Put(code.codes[index], code.lengths[index]);
    if (code.escapeBits != 0 && x == 15) { bits += code.escapeBits; if (w) w->Put(static_cast<uint32_t>(ex), code.escapeBits); }
    if (x != 0) { ++bits; if (w) w->Put(q[i] < 0 ? 1 : 0, 1); }
    if (code.escapeBits != 0 && y == 15) { bits += code.escapeBits; if (w) w->Put(static_cast<uint32_t>(ey), code.escapeBits); }
    if (y != 0) { ++bits; if (w) w->Put(q[i + 1] < 0 ? 1 : 0, 1); }
  }
  return bits;
}

inline int BestTable(const std::vector<int>& q, int from, int to, int* bits) {
  int best = -1;
  int bestBits = 1 << 30;
  for (int t = 0; t < 32; ++t) {
    const int b = PairBits(q, from, to, t, nullptr);
    if (b >= 0 && b < bestBits) {
      best = t;
      bestBits = b;
    }
  }
  *bits = bestBits;
  return best;
}

struct CodedGranule {
  int part23 = 0;
  int bigValues = 0;
  int globalGain = 0;
  int tables[3] = {0, 0, 0};
  int region0 = 7;
  int region1 = 7;
  int scalefacCompress = 0;
  std::vector<unsigned char> bits;  // main data
  int bitCount = 0;
};

// Huffman-codes quantised lines (bitstream order) with regions at long bands 8 and 16 (or, for
// short blocks, at line 36); every value goes into the big-values region.
inline CodedGranule CodeLines(const std::vector<int>& q, int rateIndex, bool shortBlocks) {
  CodedGranule g;
  int last = 575;
  while (last >= 0 && q[last] == 0) --last;
  g.bigValues = (last + 2) / 2;
  const int end = g.bigValues * 2;
  const int16_t* bands = kMpegLongBands[rateIndex];
  int r1 = shortBlocks ? 36 : bands[g.region0 + 1];
  int r2 = shortBlocks ? 576 : bands[g.region0 + g.region1 + 2];
  r1 = r1 < end ? r1 : end;
  r2 = r2 < end ? r2 : end;
  int b0 = 0, b1 = 0, b2 = 0;
  g.tables[0] = BestTable(q, 0, r1, &b0);
  g.tables[1] = BestTable(q, r1, r2, &b1);
  g.tables[2] = shortBlocks ? 0 : BestTable(q, r2, end, &b2);
  BitWriter w;
  PairBits(q, 0, r1, g.tables[0], &w);
  PairBits(q, r1, r2, g.tables[1], &w);
  if (!shortBlocks) PairBits(q, r2, end, g.tables[2], &w);
  g.bitCount = static_cast<int>(w.Count());
  g.bits = w.Bytes();
  return g;
}

struct Layer3Encoder {
  explicit Layer3Encoder(const Layer3Options& o) : options(o) {
    for (int i = 0; i < 36; ++i) longWindow[i] = std::sin(M_PI / 36 * (i + 0.5));
    for (int i = 0; i < 12; ++i) shortWindow[i] = std::sin(M_PI / 12 * (i + 0.5));
    const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    for (int i = 0; i < 8; ++i) {
      cs[i] = 1.0 / std::sqrt(1.0 + c[i] * c[i]);
      ca[i] = c[i] / std::sqrt(1.0 + c[i] * c[i]);
    }
  }

  // 576 spectral lines of one granule of a channel (bitstream order) from 18 new sub-band slots.
  void Spectrum(int ch, const double (*slots)[32], double* lines) {
    double xr[576];
    for (int sb = 0; sb < 32; ++sb) {
      double x[36];
      for (int t = 0; t < 18; ++t) {
        x[t] = previous[ch][sb][t];
        double v = slots[t][sb];
        // Odd sub-bands are frequency-inverted.
        if ((sb & 1) != 0 && (t & 1) != 0) v = -v;
        x[18 + t] = v;
        previous[ch][sb][t] = v;
      }
      if (!options.shortBlocks) {
        for (int k = 0; k < 18; ++k) {
          double s = 0;
          for (int i = 0; i < 36; ++i) s += longWindow[i] * x[i] * std::cos(M_PI / 72 * (2 * i + 1 + 18) * (2 * k + 1));
          xr[sb * 18 + k] = s / 9.0;
        }
      } else {
        for (int win = 0; win < 3; ++win)
          for (int k = 0; k < 6; ++k) {
            double s = 0;
            for (int i = 0; i < 12; ++i)
              s += shortWindow[i] * x[6 + 6 * win + i] * std::cos(M_PI / 24 * (2 * i + 1 + 6) * (2 * k + 1));
            xr[sb * 18 + win * 6 + k] = s / 3.0;
          }
      }
    }
    if (!options.shortBlocks) {
      for (int sb = 0; sb < 31; ++sb)
        for (int i = 0; i < 8; ++i) {
          const double bu = xr[sb * 18 + 17 - i];
          const double bd = xr[(sb + 1) * 18 + i];
          xr[sb * 18 + 17 - i] = bu * cs[i] + bd * ca[i];
          xr[(sb + 1) * 18 + i] = bd * cs[i] - bu * ca[i];
        }
      std::memcpy(lines, xr, sizeof xr);
      return;
    }
    // Short blocks go out band by band, window by window.
    const int16_t* bands = kMpegShortBands[RateIndex()];
    int n = 0;
    for (int sfb = 0; sfb < 13; ++sfb)
      for (int win = 0; win < 3; ++win)
        for (int f = bands[sfb]; f < bands[sfb + 1]; ++f) lines[n++] = xr[(f / 6) * 18 + win * 6 + f % 6];
  }

  int RateIndex() const { return options.version == 3 ? options.rateField : 3 + options.rateField; }

  // The code at one global gain (tables[0] < 0 when some value cannot be coded).
  CodedGranule AtGain(const double* lines, int gain) {
    // The decoder's factor 2^((gain - 210) / 4); under mid/side it divides the sum and difference
    // of the two channels by sqrt(2) itself.
    const double step = std::pow(2.0, (gain - 210) / 4.0);
    std::vector<int> q(576, 0);
    for (int i = 0; i < 576; ++i) {
      const int m = static_cast<int>(std::lround(std::pow(std::fabs(lines[i]) / step, 0.75)));
      if (m > 8191 + 15) {
        CodedGranule none;
        none.tables[0] = -1;
        return none;
      }
      q[i] = lines[i] < 0 ? -m : m;
    }
    CodedGranule g = CodeLines(q, RateIndex(), options.shortBlocks);
    g.globalGain = gain;
    g.part23 = g.bitCount;
    return g;
  }

  // The smallest global gain whose code fits the bits (the bits fall as the gain grows).
  CodedGranule Quantise(const double* lines, int budget) {
    auto fits = [&](const CodedGranule& g) {
      return g.tables[0] >= 0 && g.tables[1] >= 0 && g.tables[2] >= 0 && g.bitCount <= budget;
    };
    int low = 100;
    int high = 255;
    CodedGranule best = AtGain(lines, high);
    while (low < high) {
      const int middle = (low + high) / 2;
      CodedGranule g = AtGain(lines, middle);
      if (fits(g)) {
        best = g;
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    return best;
  }

  std::vector<unsigned char> Encode(const Signal& source) {
    const int channels = static_cast<int>(source.size());
    HeaderFields h;
    h.version = options.version;
    h.layer = 3;
    h.rateField = options.rateField;
    h.bitRateIndex = options.bitRateIndex;
    const bool joint = options.midSide || options.intensity;
    h.mode = channels == 1 ? 3 : joint ? 1 : 0;
    h.modeExtension = (options.midSide ? 2 : 0) | (options.intensity ? 1 : 0);
    const bool lsf = options.version != 3;
    const int granules = lsf ? 1 : 2;
    const int frameBytes = FrameBytes(h);
    const int sideBytes = lsf ? (channels == 1 ? 9 : 17) : (channels == 1 ? 17 : 32);
    const int mainBits = (frameBytes - 4 - sideBytes) * 8;
    const size_t perFrame = static_cast<size_t>(granules) * 576;
    const size_t frames = source[0].size() / perFrame;
    std::vector<unsigned char> out;
    for (size_t f = 0; f < frames; ++f) {
      CodedGranule coded[2][2];
      for (int gr = 0; gr < granules; ++gr) {
        double lines[2][576];
        for (int ch = 0; ch < channels; ++ch) {
          double slots[18][32];
          for (int t = 0; t < 18; ++t) {
            double in[32];
            for (int i = 0; i < 32; ++i) in[i] = source[ch][f * perFrame + gr * 576 + t * 32 + i];
            analysis[ch].Run(in, slots[t]);
          }
          Spectrum(ch, slots, lines[ch]);
        }
        if (channels == 2 && options.intensity) {
          // Channel 0 carries the sum; with position 3 each side gets half of it.
          for (int i = 0; i < 576; ++i) lines[0][i] = lines[0][i] + lines[1][i];
        } else if (channels == 2 && options.midSide) {
          for (int i = 0; i < 576; ++i) {
            const double l = lines[0][i];
            const double r = lines[1][i];
            lines[0][i] = (l + r) / std::sqrt(2.0);
            lines[1][i] = (l - r) / std::sqrt(2.0);
          }
        }
        const int budget = mainBits / granules / channels;
        for (int ch = 0; ch < channels; ++ch) {
          if (ch == 1 && options.intensity) {
            // Scale factors 3 in every band (lengths 2 and 2: scalefac_compress 9).
            CodedGranule g;
            g.scalefacCompress = lsf ? 0 : 9;
            BitWriter w;
            const int count = options.shortBlocks ? 36 : 21;
            for (int i = 0; i < count; ++i) w.Put(3, 2);
            g.bits = w.Bytes();
            g.bitCount = static_cast<int>(w.Count());
            g.part23 = g.bitCount;
            g.globalGain = 210;
            coded[gr][ch] = g;
            continue;
          }
          coded[gr][ch] = Quantise(lines[ch], budget);
        }
      }
      BitWriter w;
      w.Put(HeaderWord(h), 32);
      w.Put(0, lsf ? 8 : 9);
      w.Put(0, lsf ? (channels == 1 ? 1 : 2) : (channels == 1 ? 5 : 3));
      if (!lsf)
        for (int ch = 0; ch < channels; ++ch) w.Put(0, 4);
      for (int gr = 0; gr < granules; ++gr)
        for (int ch = 0; ch < channels; ++ch) {
          const CodedGranule& g = coded[gr][ch];
          w.Put(static_cast<uint32_t>(g.part23), 12);
          w.Put(static_cast<uint32_t>(g.bigValues), 9);
          w.Put(static_cast<uint32_t>(g.globalGain), 8);
          w.Put(static_cast<uint32_t>(g.scalefacCompress), lsf ? 9 : 4);
          if (options.shortBlocks) {
            w.Put(1, 1);
            w.Put(2, 2);
            w.Put(0, 1);
            w.Put(static_cast<uint32_t>(g.tables[0]), 5);
            w.Put(static_cast<uint32_t>(g.tables[1]), 5);
            w.Put(0, 9);
          } else {
            w.Put(0, 1);
            for (int r = 0; r < 3; ++r) w.Put(static_cast<uint32_t>(g.tables[r]), 5);
            w.Put(static_cast<uint32_t>(g.region0), 4);
            w.Put(static_cast<uint32_t>(g.region1), 3);
          }
          if (!lsf) w.Put(0, 1);
          w.Put(0, 1);
          w.Put(0, 1);
        }
      for (int gr = 0; gr < granules; ++gr)
        for (int ch = 0; ch < channels; ++ch) {
          const CodedGranule& g = coded[gr][ch];
          for (int b = 0; b < g.bitCount; ++b) w.Put((g.bits[b / 8] >> (7 - b % 8)) & 1, 1);
        }
      std::vector<unsigned char>& bytes = w.Bytes();
      bytes.resize(static_cast<size_t>(frameBytes), 0);
      out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
  }

  Layer3Options options;
  Analysis analysis[2];
  double previous[2][32][18] = {};
  double longWindow[36];
  double shortWindow[12];
  double cs[8];
  double ca[8];
};

inline std::vector<unsigned char> EncodeLayer3(const Signal& source, const Layer3Options& options) {
  Layer3Encoder encoder(options);
  return encoder.Encode(source);
}

// Signal to noise of decoded 16-bit interleaved samples against a source channel, at the best delay
// in 0..maxDelay; skip leading decoded frames that hold the filter banks' start-up.
inline double SnrDb(const std::vector<int16_t>& decoded, int channels, int channel, const std::vector<double>& source,
                    int maxDelay, int* bestDelay, size_t skip = 2304, double gain = 32768.0) {
  const size_t decodedFrames = decoded.size() / static_cast<size_t>(channels);
  double best = -1e9;
  for (int d = 0; d <= maxDelay; ++d) {
    double signal = 0;
    double noise = 0;
    for (size_t i = skip; i + static_cast<size_t>(d) < decodedFrames && i < source.size(); ++i) {
      const double s = source[i] * gain;
      const double e = decoded[(i + static_cast<size_t>(d)) * static_cast<size_t>(channels) + static_cast<size_t>(channel)] - s;
      signal += s * s;
      noise += e * e;
    }
    const double snr = 10.0 * std::log10(signal / (noise + 1e-9));
    if (snr > best) {
      best = snr;
      if (bestDelay != nullptr) *bestDelay = d;
    }
  }
  return best;
}

}  // namespace mpeg_test
