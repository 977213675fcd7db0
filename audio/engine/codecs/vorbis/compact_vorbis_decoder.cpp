/*
 * Decodes Vorbis audio packets into interleaved 16-bit PCM, using the stream's setup record for
 * codebooks, floors, residues and mappings. After Reset, a caller repeats DecodePacket, ReadPcm16
 * and Consume. DecodePacket reads the floors and then the residues, undoes channel coupling,
 * multiplies in the floor curves and transforms each spectrum in place. The windowing and overlap
 * with the previous block wait until ReadPcm16, which works from the current transform output and
 * a saved part of the one before. Each new packet replaces both, so frames not yet read are lost
 * when the next one is decoded.
 */
#include "audio/engine/codecs/vorbis/compact_vorbis_decoder.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Trigonometric tables of one transform size: pre/post twiddles, FFT roots, bit reversal.
struct TransformTables {
  int32_t m = 0;
  float preRe[512];  // e^(-i pi k / m)
  float preIm[512];
  float postRe[512];  // e^(-i pi (k + 1/4) / m)
  float postIm[512];
  float rootRe[256];
  float rootIm[256];
  uint16_t reverse[512];
  float slope[1024];  // window slope of width m

  // The size has to be a power of two, for the bit reversal and the FFT, and at most 1024, which
  // is what the arrays hold.
  void Build(int32_t size) {
    m = size;
    int32_t half = m / 2;
    for (int32_t k = 0; k < half; ++k) {
      double a = -kPi * k / m;
      preRe[k] = static_cast<float>(std::cos(a));
      preIm[k] = static_cast<float>(std::sin(a));
      double b = -kPi * (k + 0.25) / m;
      postRe[k] = static_cast<float>(std::cos(b));
      postIm[k] = static_cast<float>(std::sin(b));
    }
    for (int32_t k = 0; k < half / 2; ++k) {
      double a = -2.0 * kPi * k / half;
      rootRe[k] = static_cast<float>(std::cos(a));
      rootIm[k] = static_cast<float>(std::sin(a));
    }
    int32_t bits = 0;
    while ((1 << bits) < half) ++bits;
    // Each index with its bits mirrored: with half at 64 there are 6 bits, and 1 maps to 32.
    for (int32_t i = 0; i < half; ++i) {
      int32_t r = 0;
      for (int32_t b = 0; b < bits; ++b)
        if (i & (1 << b)) r |= 1 << (bits - 1 - b);
      reverse[i] = static_cast<uint16_t>(r);
    }
    // The squares of slope[i] and slope[m - 1 - i] add up to 1, the condition for overlapped
    // blocks to cancel their aliasing and keep their level.
    for (int32_t i = 0; i < m; ++i) {
      double s = std::sin((i + 0.5) / m * kPi / 2.0);
      slope[i] = static_cast<float>(std::sin(kPi / 2.0 * s * s));
    }
  }
};

// A size other than half the short block gets the long tables without a check, so callers may pass
// only half of one of the two block sizes. Both sets are built on first use.
const TransformTables& Tables(int32_t m) {
  static const struct All {
    TransformTables shortTables, longTables;
    All() {
      shortTables.Build(kVorbisShortBlock / 2);
      longTables.Build(kVorbisLongBlock / 2);
    }
  } all;
  return m == kVorbisShortBlock / 2 ? all.shortTables : all.longTables;
}

// The floor 1 inverse dB scale: 256 steps of 140/256 dB below 1.
const float* InverseDb() {
  static const struct Table {
    float v[256];
    Table() {
      for (int32_t i = 0; i < 256; ++i) v[i] = static_cast<float>(std::pow(10.0, (i - 255) * (140.0 / 256.0) / 20.0));
    }
  } table;
  return table.v;
}

// Integer interpolation that rounds towards y0, because the division works on the magnitude of the
// slope. From (0,10) to (8,5) at x = 3 the offset is 15 / 8 = 1, giving 9. The encoder predicts
// with the same rounding, so floating point would shift the floor posts. x1 must differ from x0.
int32_t RenderPoint(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x) {
  int32_t dy = y1 - y0;
  int32_t adx = x1 - x0;
  int32_t ady = dy < 0 ? -dy : dy;
  int32_t off = ady * (x - x0) / adx;
  return dy < 0 ? y0 - off : y0 + off;
}

// Steps y in whole numbers and carries the remainder in err. From (0,0) to (4,6) base is 1, sy is
// 2 and the remainder 2, so y runs 0, 1, 3, 4. The point at x1 is left out because the next
// segment starts there and would scale it a second time. x1 must be greater than x0.
void RenderLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, float* v, int32_t n) {
  const float* db = InverseDb();
  int32_t dy = y1 - y0;
  int32_t adx = x1 - x0;
  int32_t ady = dy < 0 ? -dy : dy;
  int32_t base = dy / adx;
  int32_t sy = dy < 0 ? base - 1 : base + 1;
  int32_t absBase = base < 0 ? -base : base;
  ady -= absBase * adx;
  int32_t y = y0, err = 0;
  auto put = [&](int32_t x) {
    // Posts may lie beyond the end of the spectrum, so segments are cut here and not by the
    // caller.
    if (x >= n) return;
    int32_t c = y < 0 ? 0 : (y > 255 ? 255 : y);
    v[x] *= db[c];
  };
  put(x0);
  for (int32_t x = x0 + 1; x < x1; ++x) {
    err += ady;
    if (err >= adx) {
      err -= adx;
      y += sy;
    } else {
      y += base;
    }
    put(x);
  }
}

// Floor 1 packet values of one channel into y; false when the channel has no floor this block.
bool DecodeFloor(const VorbisSetupRecord* setup, const VorbisFloor1* f, VorbisBitReader* r, int32_t* y) {
  int64_t nonzero = VorbisBitReader::Read(r, 1);
  // A packet that ends here gives a negative value and also counts as having no floor.
  if (nonzero != 1) return false;
  static const int32_t kRanges[4] = {256, 128, 86, 64};
  int32_t range = kRanges[f->multiplier - 1];
  int32_t bits = VorbisIlog(static_cast<uint32_t>(range - 1));
  int64_t a = VorbisBitReader::Read(r, bits);
  int64_t b = VorbisBitReader::Read(r, bits);
  if (a < 0 || b < 0) return false;
  y[0] = static_cast<int32_t>(a);
  y[1] = static_cast<int32_t>(b);
  int32_t offset = 2;
  for (int32_t i = 0; i < f->partitions; ++i) {
    const VorbisFloorClass& c = f->classes[f->partitionClass[i]];
    int32_t cbits = c.subclassBits;
    int32_t csub = (1 << cbits) - 1;
    int32_t cval = 0;
    if (cbits > 0) {
      // One master entry holds the subclass choice of each dimension, lowest bits first. With 2
      // subclass bits, 9 selects subclass 1 for the first value and 2 for the second.
      cval = VorbisDecodeEntry(&setup->books[c.masterBook], r);
      if (cval < 0) return false;
    }
    for (int32_t j = 0; j < c.dimensions; ++j) {
      uint8_t book = c.subBooks[cval & csub];
      cval >>= cbits;
      int32_t v = 0;
      // A subclass without a book takes no bits from the packet and leaves the value 0, which
      // ApplyFloor reads as "keep the prediction".
      if (book != kVorbisNoBook) {
        v = VorbisDecodeEntry(&setup->books[book], r);
        if (v < 0) return false;
      }
      y[offset + j] = v;
    }
    offset += c.dimensions;
  }
  return true;
}

// The floor curve from the packet values, multiplied into the channel's residue vector of n values.
void ApplyFloor(const VorbisFloor1* f, const int32_t* y, float* v, int32_t n) {
  static const int32_t kRanges[4] = {256, 128, 86, 64};
  int32_t range = kRanges[f->multiplier - 1];
  int32_t finalY[2 + 31 * 8];
  bool step2[2 + 31 * 8];
  finalY[0] = y[0];
  finalY[1] = y[1];
  step2[0] = step2[1] = true;
  for (int32_t i = 2; i < f->postCount; ++i) {
    int32_t lo = f->low[i], hi = f->high[i];
    // The neighbours low and high must come earlier in the packet order than post i, since their
    // final heights are needed here.
    int32_t predicted = RenderPoint(f->x[lo], finalY[lo], f->x[hi], finalY[hi], f->x[i]);
    int32_t val = y[i];
    int32_t highroom = range - predicted;
    int32_t lowroom = predicted;
    // Within room, odd values go down and even ones up; past it only the roomier side is left.
    // With range 128 and prediction 20, room is 40: 5 gives 17, 6 gives 23 and 50 gives 50.
    int32_t room = (highroom < lowroom ? highroom : lowroom) * 2;
    if (val != 0) {
      // A coded post also makes its two neighbours corners of the curve, even if those were only
      // predicted.
      step2[lo] = step2[hi] = step2[i] = true;
      if (val >= room)
        finalY[i] = highroom > lowroom ? val - lowroom + predicted : predicted - val + highroom - 1;
      else
        finalY[i] = (val & 1) ? predicted - (val + 1) / 2 : predicted + val / 2;
    } else {
      step2[i] = false;
      finalY[i] = predicted;
    }
  }
  // The curve is drawn left to right through the posts in order of x, passing over those that were
  // only predicted. Heights are scaled by the multiplier to index the 256-step dB table.
  int32_t lx = 0, hx = 0;
  int32_t ly = finalY[f->order[0]] * f->multiplier, hy = ly;
  for (int32_t k = 1; k < f->postCount; ++k) {
    int32_t idx = f->order[k];
    if (!step2[idx]) continue;
    hy = finalY[idx] * f->multiplier;
    hx = f->x[idx];
    RenderLine(lx, ly, hx, hy, v, n);
    lx = hx;
    ly = hy;
  }
  // Beyond the last post the curve stays level up to the end of the spectrum.
  if (hx < n) RenderLine(hx, hy, n, hy, v, n);
}

// Residue decoding of the channels in ch (vectors of n values each; skip marks do-not-decode).
void DecodeResidue(const VorbisSetupRecord* setup, const VorbisResidue* res, VorbisBitReader* r, float** vectors,
                   const bool* skip, int32_t channels, int32_t n) {
  // Decoding adds to the vectors, so they are cleared first, and before any early return: skipped
  // channels must hold zeros too.
  for (int32_t c = 0; c < channels; ++c) std::memset(vectors[c], 0, sizeof(float) * static_cast<size_t>(n));
  int32_t decodeChannels = res->type == 2 ? 1 : channels;
  int32_t actual = res->type == 2 ? n * channels : n;
  if (res->type == 2) {
    bool any = false;
    for (int32_t c = 0; c < channels; ++c) any = any || !skip[c];
    // Type 2 stores all channels in one vector, so a single channel in use means the whole vector
    // has to be decoded.
    if (!any) return;
  }
  int32_t begin = static_cast<int32_t>(res->begin < static_cast<uint32_t>(actual) ? res->begin : actual);
  int32_t end = static_cast<int32_t>(res->end < static_cast<uint32_t>(actual) ? res->end : actual);
  int32_t psize = static_cast<int32_t>(res->partitionSize);
  int32_t partitions = (end - begin) / psize;
  if (partitions <= 0) return;
  const VorbisCodebook* classbook = &setup->books[res->classbook];
  int32_t classwords = classbook->dimensions;
  // With zero classwords the partition loop below would never advance.
  if (classwords == 0) return;
  // Classifications per decoded vector (one for the interleaved type), with room for a last word.
  // At most 1024 partitions per channel (or 1024 x channels for the one interleaved vector).
  uint8_t classes[kVorbisPcmFloats * kVorbisMaxChannels];
  auto add = [&](int32_t vector, int32_t position, float value) {
    // In the interleaved vector of a stereo pair, position 7 is value 3 of channel 1.
    if (res->type == 2)
      vectors[position % channels][position / channels] += value;
    else
      vectors[vector][position] += value;
  };
  for (int32_t pass = 0; pass < res->highestStage; ++pass) {
    int32_t count = 0;
    while (count < partitions) {
      if (pass == 0) {
        for (int32_t j = 0; j < decodeChannels; ++j) {
          if (res->type != 2 && skip[j]) continue;
          int32_t temp = VorbisDecodeEntry(classbook, r);
          // Running out of packet is not an error here: what has been added so far stands, and the
          // caller goes on with it.
          if (temp < 0) return;
          // The entry is a number in base classifications, first partition in the highest digit.
          // With 10 classifications and 2 classwords, 37 puts partition count in class 3 and the
          // next in class 7. Digits past the last partition are dropped.
          for (int32_t i = classwords - 1; i >= 0; --i) {
            if (count + i < partitions) classes[j * partitions + count + i] = static_cast<uint8_t>(temp % res->classifications);
            temp /= res->classifications;
          }
        }
      }
      for (int32_t i = 0; i < classwords && count < partitions; ++i, ++count) {
        for (int32_t j = 0; j < decodeChannels; ++j) {
          if (res->type != 2 && skip[j]) continue;
          // Classes are read in pass 0 only; later passes reuse them to pick another book per
          // partition and add finer values on top.
          uint8_t bookNumber = res->books[classes[j * partitions + count] * 8 + pass];
          if (bookNumber == kVorbisNoBook) continue;
          const VorbisCodebook* book = &setup->books[bookNumber];
          int32_t dims = book->dimensions;
          if (book->lookupType != 1 || dims == 0) return;
          int32_t offset = begin + count * psize;
          if (res->type == 0) {
            // Type 0 spreads the values of an entry across the partition. With size 8 and 2
            // dimensions the step is 4, so entry 1 lands on offsets 1 and 5. The other types place
            // them side by side.
            int32_t step = psize / dims;
            for (int32_t k = 0; k < step; ++k) {
              int32_t e = VorbisDecodeEntry(book, r);
              if (e < 0) return;
              for (int32_t d = 0; d < dims; ++d) add(j, offset + k + d * step, VorbisBookValue(book, e, d));
            }
          } else {
            for (int32_t k = 0; k < psize;) {
              int32_t e = VorbisDecodeEntry(book, r);
              if (e < 0) return;
              for (int32_t d = 0; d < dims && k < psize; ++d, ++k) add(j, offset + k, VorbisBookValue(book, e, d));
            }
          }
        }
      }
    }
  }
}

}  // namespace

float VorbisWindowSlope(int32_t w, int32_t i) { return Tables(w).slope[i]; }

// Computes an unscaled DCT-IV of m values through a complex FFT of m / 2 points. Each point pairs
// an even-numbered value from the front with its mirror from the back, and the twiddles before and
// after the FFT make up for the half-sample shifts. Applying it twice gives the input times m / 2.
void VorbisDctIv(float* data, int32_t m) {
  const TransformTables& t = Tables(m);
  int32_t half = m / 2;
  float re[512], im[512];
  for (int32_t k = 0; k < half; ++k) {
    float a = data[2 * k], b = data[m - 1 - 2 * k];
    // Storing in bit-reversed order lets the butterflies below work in place and finish in natural
    // order.
    int32_t j = t.reverse[k];
    re[j] = a * t.preRe[k] - b * t.preIm[k];
    im[j] = a * t.preIm[k] + b * t.preRe[k];
  }
  for (int32_t len = 2; len <= half; len *= 2) {
    int32_t stride = half / len;
    for (int32_t s = 0; s < half; s += len) {
      for (int32_t k = 0; k < len / 2; ++k) {
        float wr = t.rootRe[k * stride], wi = t.rootIm[k * stride];
        int32_t p = s + k, q = s + k + len / 2;
        float xr = re[q] * wr - im[q] * wi;
        float xi = re[q] * wi + im[q] * wr;
        re[q] = re[p] - xr;
        im[q] = im[p] - xi;
        re[p] += xr;
        im[p] += xi;
      }
    }
  }
  for (int32_t k = 0; k < half; ++k) {
    float yr = re[k] * t.postRe[k] - im[k] * t.postIm[k];
    float yi = re[k] * t.postIm[k] + im[k] * t.postRe[k];
    data[2 * k] = yr;
    data[m - 1 - 2 * k] = -yi;
  }
}

// The value -1 in pcmReturned marks that no block has been decoded, so the first packet afterwards
// yields no frames.
int32_t CompactVorbisDecoder::Reset(CompactVorbisDecoder* d) {
  if (d == nullptr || d->info == nullptr || d->info->setup == nullptr) return -1;
  d->pcmReturned = d->pcmCurrent = -1;
  d->granule = d->packetNumber = d->sampleCount = -1;
  d->previousBlockFlag = 0;
  d->blockFlag = 0;
  d->halfLongBlock = d->info->setup->blockSizes[1] / 2;
  return 0;
}

int32_t CompactVorbisDecoder::PacketBlockSize(const VorbisStreamInfo* info, VorbisBitReader* r) {
  if (info == nullptr || info->setup == nullptr || info->setup->modeCount <= 0) return kVorbisBadPacket;
  int64_t type = VorbisBitReader::Read(r, 1);
  if (type != 0) return type < 0 ? kVorbisBadPacket : kVorbisNotAudio;
  const VorbisSetupRecord* s = info->setup;
  int32_t bits = 0;
  while ((1 << (bits + 1)) <= s->modeCount) ++bits;
  int64_t mode = VorbisBitReader::Read(r, bits);
  if (mode < 0 || mode >= s->modeCount) return kVorbisBadPacket;
  // The modes array holds pairs of block flag and mapping index, hence the factor 2.
  return s->blockSizes[s->modes[2 * mode]];
}

int32_t CompactVorbisDecoder::DecodePacket(CompactVorbisDecoder* d, VorbisBitReader* r, int32_t synthesize) {
  if (d == nullptr || d->info == nullptr || d->info->setup == nullptr) return kVorbisBadPacket;
  const VorbisSetupRecord* s = d->info->setup;
  int32_t channels = d->info->channels;
  if (channels <= 0 || channels > kVorbisMaxChannels) return kVorbisBadPacket;
  int64_t type = VorbisBitReader::Read(r, 1);
  if (type != 0) return type < 0 ? kVorbisBadPacket : kVorbisNotAudio;
  int64_t mode = VorbisBitReader::Read(r, VorbisIlog(static_cast<uint32_t>(s->modeCount - 1)));
  if (mode < 0 || mode >= s->modeCount) return kVorbisBadPacket;
  // The neighbour-window flags go unused (the block size pair is known from the packets), but a
  // packet cut inside them is refused before the decoder's state changes.
  if (s->modes[2 * mode] && VorbisBitReader::Read(r, 2) < 0) return kVorbisBadPacket;
  d->previousBlockFlag = d->blockFlag;
  d->blockFlag = s->modes[2 * mode];
  int32_t previousSize = s->blockSizes[d->previousBlockFlag];
  int32_t size = s->blockSizes[d->blockFlag];
  // The trailing half of a block depends only on the first quarter-block of its transform output,
  // so that much is saved before pcm is overwritten.
  for (int32_t c = 0; c < channels; ++c)
    std::memcpy(d->overlap[c], d->pcm[c], sizeof(float) * static_cast<size_t>(previousSize / 4));
  int32_t n = size / 2;
  if (synthesize) {
    const VorbisMapping* m = &s->mappings[s->modes[2 * mode + 1]];
    int32_t y[kVorbisMaxChannels][2 + 31 * 8];
    bool noResidue[kVorbisMaxChannels];
    for (int32_t c = 0; c < channels; ++c) {
      int32_t submap = m->mux ? m->mux[c] : 0;
      const VorbisFloor1* f = s->floors[m->submapFloor[submap]];
      noResidue[c] = !DecodeFloor(s, f, r, y[c]);
    }
    bool floorUnused[kVorbisMaxChannels];
    // Coupling below may clear noResidue for a channel without a floor, because its partner needs
    // the residue. The copy remembers which channels must still end up silent.
    std::memcpy(floorUnused, noResidue, sizeof(noResidue));
    for (int32_t i = 0; i < m->couplingSteps; ++i) {
      if (!noResidue[m->magnitude[i]] || !noResidue[m->angle[i]]) noResidue[m->magnitude[i]] = noResidue[m->angle[i]] = false;
    }
    for (int32_t submap = 0; submap < m->submaps; ++submap) {
      float* vectors[kVorbisMaxChannels];
      bool skip[kVorbisMaxChannels];
      int32_t count = 0;
      for (int32_t c = 0; c < channels; ++c) {
        if ((m->mux ? m->mux[c] : 0) != submap) continue;
        vectors[count] = d->pcm[c];
        skip[count] = noResidue[c];
        ++count;
      }
      DecodeResidue(s, &s->residues[m->submapResidue[submap]], r, vectors, skip, count, n);
    }
    // Steps are undone in the reverse of their coding order, since a channel may take part in more
    // than one.
    for (int32_t i = m->couplingSteps - 1; i >= 0; --i) {
      float* mag = d->pcm[m->magnitude[i]];
      float* ang = d->pcm[m->angle[i]];
      for (int32_t j = 0; j < n; ++j) {
        float mv = mag[j], av = ang[j];
        // The sign of the angle tells which channel keeps the magnitude: 5 and 2 become 5 and 3,
        // while 5 and -2 become 3 and 5.
        if (mv > 0) {
          if (av > 0) { mag[j] = mv; ang[j] = mv - av; }
          else { ang[j] = mv; mag[j] = mv + av; }
        } else {
          if (av > 0) { mag[j] = mv; ang[j] = mv + av; }
          else { ang[j] = mv; mag[j] = mv - av; }
        }
      }
    }
    for (int32_t c = 0; c < channels; ++c) {
      if (floorUnused[c]) {
        std::memset(d->pcm[c], 0, sizeof(float) * static_cast<size_t>(n));
        continue;
      }
      int32_t submap = m->mux ? m->mux[c] : 0;
      ApplyFloor(s->floors[m->submapFloor[submap]], y[c], d->pcm[c], n);
      VorbisDctIv(d->pcm[c], n);
    }
  }
  // Finished output runs from the centre of the previous block to the centre of this one: sizes
  // 256 then 2048 give 64 + 512 = 576 frames. The first block has no predecessor and gives 0.
  d->pcmCurrent = d->pcmReturned == -1 ? 0 : previousSize / 4 + size / 4;
  d->pcmReturned = 0;
  if (d->packetNumber == -1) d->granule = d->sampleCount = -1;
  d->packetNumber += 1;
  int64_t grow = size / 4 + previousSize / 4;
  d->granule = d->granule == -1 ? 0 : d->granule + grow;
  d->sampleCount = d->sampleCount == -1 ? 0 : d->sampleCount + grow;
  return 0;
}

// Does not move the read position; Consume does that. A null out only asks how many frames are
// ready, up to limit.
int32_t CompactVorbisDecoder::ReadPcm16(const CompactVorbisDecoder* d, int16_t* out, int32_t limit) {
  if (d == nullptr || d->info == nullptr || d->info->setup == nullptr) return 0;
  if (d->pcmReturned < 0 || d->pcmReturned >= d->pcmCurrent || limit <= 0) return 0;
  int32_t frames = d->pcmCurrent - d->pcmReturned;
  if (frames > limit) frames = limit;
  if (out == nullptr) return frames;
  const VorbisSetupRecord* s = d->info->setup;
  int32_t channels = d->info->channels;
  int32_t pm = s->blockSizes[d->previousBlockFlag] / 2;  // half of each block
  int32_t cm = s->blockSizes[d->blockFlag] / 2;
  // The cross-fade is as wide as the shorter block's half and centred on the joint. For sizes 2048
  // then 256, w is 128 and k0 is 448: frames 0 to 447 come from the previous block alone and 448
  // to 575 are mixed.
  int32_t w = (pm < cm ? pm : cm);                        // overlap width
  int32_t k0 = pm / 2 - w / 2;
  const float* slope = Tables(w).slope;
  for (int32_t c = 0; c < channels; ++c) {
    const float* prev = d->overlap[c];
    const float* cur = d->pcm[c];
    for (int32_t i = 0; i < frames; ++i) {
      int32_t k = d->pcmReturned + i;
      float v;
      float pv = 0, cv = 0;
      // The transform output holds half as many values as the block has samples; the rest follow
      // by mirroring, which is why the index runs down to 0 and then up again.
      if (k < k0 + w) pv = k < pm / 2 ? -prev[pm / 2 - 1 - k] : -prev[k - pm / 2];
      if (k >= k0) {
        int32_t j = cm / 2 - w / 2 + (k - k0);
        cv = j < cm / 2 ? cur[j + cm / 2] : -cur[3 * cm / 2 - 1 - j];
      }
      if (k < k0)
        v = pv;
      else if (k >= k0 + w)
        v = cv;
      else
        v = pv * slope[w - 1 - (k - k0)] + cv * slope[k - k0];
      float t = v * 32768.0f;
      int16_t sample;
      // NaN fails comparison with itself and becomes silence. Saturating first matters because
      // converting an out-of-range float to int16_t is undefined.
      if (!(t == t)) sample = 0;
      else if (t >= 32767.0f) sample = 32767;
      else if (t <= -32768.0f) sample = -32768;
      else sample = static_cast<int16_t>(t);
      out[i * channels + c] = sample;
    }
  }
  return frames;
}

int32_t CompactVorbisDecoder::Consume(CompactVorbisDecoder* d, int32_t frames) {
  // Before the first packet both counters are -1, so the difference is 0 and only a request for 0
  // frames passes.
  if (d == nullptr || frames < 0 || frames > d->pcmCurrent - d->pcmReturned)
    return kVorbisInvalidRequest;
  d->pcmReturned += frames;
  return 0;
}
