// The tests' own small Vorbis writer: a least-significant-bit-first bit writer, a setup header
// built field by field (with switches that break one field at a time), and an encoder of blocks
// (direct-sum MDCT, one flat floor per block, 8-bit scalar residue) whose packets the decoder reads.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vorbis_test {

struct BitWriter {
  std::vector<unsigned char> bytes;
  int32_t bit = 0;
  void Put(uint64_t value, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      if (bit == 0) bytes.push_back(0);
      if ((value >> i) & 1u) bytes.back() |= static_cast<unsigned char>(1u << bit);
      bit = (bit + 1) & 7;
    }
  }
  // A codeword of length bits, its first (most significant) bit first.
  void Code(uint32_t code, int32_t length) {
    for (int32_t i = length - 1; i >= 0; --i) Put((code >> i) & 1u, 1);
  }
  int64_t BitCount() const { return static_cast<int64_t>(bytes.size()) * 8 - (bit == 0 ? 0 : 8 - bit); }
};

// The format's packed float: 21-bit mantissa, exponent biased by 788, sign bit.
inline uint32_t PackFloat(double v) {
  uint32_t sign = v < 0 ? 0x80000000u : 0;
  v = std::fabs(v);
  if (v == 0) return 0;
  int32_t exponent = 0;
  double m = std::frexp(v, &exponent);  // v = m * 2^exponent, m in [0.5, 1)
  uint32_t mantissa = static_cast<uint32_t>(std::lround(m * (1 << 21)));
  if (mantissa >= (1u << 21)) {
    mantissa >>= 1;
    ++exponent;
  }
  return sign | (static_cast<uint32_t>(exponent - 21 + 788) << 21) | mantissa;
}

struct SetupOptions {
  int32_t channels = 2;
  int32_t residueType = 1;
  uint32_t floorType = 1;
  bool sequenceFlag = false;
  uint32_t framingBit = 1;
  bool repeatedPostX = false;   // the floor gets two posts at the same X
  bool zeroDimensionBook = false;
  uint32_t residueEnd = 0;      // 0: half a long block (times the channels for type 2)
  bool coupling = false;        // channel 0 magnitude, channel 1 angle
  // Two more floor posts at X 40 and 60, coded through a class with a master book and a third
  // book of 8-bit floor values (see Encoder::WriteFloor).
  bool floorPosts = false;
};

constexpr int32_t kPartition = 16;

inline void WriteBookHeader(BitWriter& w, uint32_t dimensions, uint32_t entries) {
  w.Put(0x564342, 24);
  w.Put(dimensions, 16);
  w.Put(entries, 24);
}

// The whole setup packet, its 7-byte header included.
inline std::vector<unsigned char> BuildSetup(const SetupOptions& o) {
  BitWriter w;
  w.Put(5, 8);
  for (char c : {'v', 'o', 'r', 'b', 'i', 's'}) w.Put(static_cast<unsigned char>(c), 8);
  w.Put(o.floorPosts ? 3 - 1 : 2 - 1, 8);
  // Book 0, the classbook: two classes, one bit each, no lookup.
  WriteBookHeader(w, 1, 2);
  w.Put(0, 1);  // not ordered
  w.Put(0, 1);  // not sparse
  w.Put(0, 5);
  w.Put(0, 5);  // lengths 1, 1
  w.Put(0, 4);  // lookup type 0
  // Book 1, the values: 256 entries of 8 bits, one dimension, -128 + entry.
  WriteBookHeader(w, o.zeroDimensionBook ? 0 : 1, 256);
  w.Put(1, 1);  // ordered: all 256 of length 8
  w.Put(8 - 1, 5);
  for (int32_t len = 8; len <= 8; ++len) w.Put(256, 9);  // ilog(256 - 0) = 9 bits
  w.Put(1, 4);
  w.Put(PackFloat(-128.0), 32);
  w.Put(PackFloat(1.0), 32);
  w.Put(8 - 1, 4);
  w.Put(o.sequenceFlag ? 1 : 0, 1);
  for (uint32_t i = 0; i < 256; ++i) w.Put(i, 8);
  if (o.floorPosts) {
    // Book 2, floor values: 256 entries of 8 bits, no lookup.
    WriteBookHeader(w, 1, 256);
    w.Put(1, 1);
    w.Put(8 - 1, 5);
    w.Put(256, 9);
    w.Put(0, 4);
  }
  w.Put(0, 6);  // one time-domain transform
  w.Put(0, 16);
  w.Put(0, 6);  // one floor
  w.Put(o.floorType, 16);
  if (o.floorType == 0) {
    w.Put(0, 8);  // order, rate, bark size... then the reader refuses it anyway
    w.Put(0, 16);
    w.Put(0, 16);
    w.Put(0, 6);
    w.Put(0, 8);
    w.Put(0, 4);
  } else {
    // One partition of class 0 with one dimension and no book when repeatedPostX, else none.
    if (o.floorPosts) {
      w.Put(1, 5);  // one partition of class 0
      w.Put(0, 4);
      w.Put(1, 3);  // dimensions 2
      w.Put(1, 2);  // one subclass bit: master book 0 picks the sub-book
      w.Put(0, 8);
      w.Put(2 + 1, 8);  // both sub-books: book 2
      w.Put(2 + 1, 8);
    } else if (o.repeatedPostX) {
      w.Put(1, 5);
      w.Put(0, 4);
      w.Put(0, 3);  // dimensions 1
      w.Put(0, 2);  // no subclasses
      w.Put(0, 8);  // sub-book none
    } else {
      w.Put(0, 5);
    }
    w.Put(0, 2);   // multiplier 1
    w.Put(10, 4);  // range bits: posts 0 and 1024
    if (o.repeatedPostX) w.Put(1024 - 1024, 10);  // same X as the first post
    if (o.floorPosts) {
      w.Put(40, 10);
      w.Put(60, 10);
    }
  }
  w.Put(0, 6);  // one residue
  w.Put(static_cast<uint32_t>(o.residueType), 16);
  uint32_t end = o.residueEnd ? o.residueEnd : static_cast<uint32_t>(1024 * (o.residueType == 2 ? o.channels : 1));
  w.Put(0, 24);
  w.Put(end, 24);
  w.Put(kPartition - 1, 24);
  w.Put(2 - 1, 6);
  w.Put(0, 8);  // classbook 0
  w.Put(0, 3);  // class 0: no stages
  w.Put(0, 1);
  w.Put(1, 3);  // class 1: stage 0
  w.Put(0, 1);
  w.Put(1, 8);  // its book
  w.Put(0, 6);  // one mapping
  w.Put(0, 16);
  w.Put(0, 1);  // one submap
  if (o.coupling) {
    w.Put(1, 1);
    w.Put(0, 8);
    int32_t bits = 0;
    while ((1 << bits) < o.channels) ++bits;
    w.Put(0, bits);
    w.Put(1, bits);
  } else {
    w.Put(0, 1);
  }
  w.Put(0, 2);
  w.Put(0, 8);
  w.Put(0, 8);  // floor 0
  w.Put(0, 8);  // residue 0
  w.Put(2 - 1, 6);  // two modes: short, long
  for (uint32_t flag = 0; flag < 2; ++flag) {
    w.Put(flag, 1);
    w.Put(0, 16);
    w.Put(0, 16);
    w.Put(0, 8);
  }
  w.Put(o.framingBit, 1);
  return w.bytes;
}

inline double FloorValue(int32_t y) { return std::pow(10.0, (y - 255) * (140.0 / 256.0) / 20.0); }

inline double Slope(int32_t width, int32_t i) {
  double s = std::sin((i + 0.5) / width * M_PI / 2.0);
  return std::sin(M_PI / 2.0 * s * s);
}

// Encodes channels x frames (interleaved float) as a sequence of blocks (flags 0 short, 1 long).
// Block 0 is centred at frame 0, so the decoded stream starts with the signal's first frame.
struct Encoder {
  SetupOptions options;
  std::vector<int32_t> flags;
  std::vector<std::vector<unsigned char>> packets;
  int32_t floorYOfChannel0 = 255;

  // The frames the packets cover after the first one (what the decoder returns in total).
  int64_t DecodedFrames() const {
    int64_t total = 0;
    for (size_t i = 1; i < flags.size(); ++i) total += (flags[i - 1] ? 512 : 64) + (flags[i] ? 512 : 64);
    return total;
  }

  void Encode(const std::vector<float>& signal, int32_t frames) {
    int32_t ch = options.channels;
    auto sample = [&](int32_t c, int64_t t) -> double {
      return (t < 0 || t >= frames) ? 0.0 : signal[static_cast<size_t>(t) * ch + c];
    };
    int64_t centre = 0;
    for (size_t b = 0; b < flags.size(); ++b) {
      int32_t n = flags[b] ? 2048 : 256;
      int32_t m = n / 2;
      if (b > 0) centre += (flags[b - 1] ? 512 : 64) + n / 4;
      int32_t prevN = b > 0 ? (flags[b - 1] ? 2048 : 256) : n;
      int32_t nextN = b + 1 < flags.size() ? (flags[b + 1] ? 2048 : 256) : n;
      int32_t leftW = std::min(prevN, n) / 2, rightW = std::min(nextN, n) / 2;
      std::vector<double> windowed(n);
      for (int32_t i = 0; i < n; ++i) {
        double wv;
        int32_t ls = n / 4 - leftW / 2, rs = 3 * n / 4 - rightW / 2;
        if (i < ls) wv = 0;
        else if (i < ls + leftW) wv = Slope(leftW, i - ls);
        else if (i < rs) wv = 1;
        else if (i < rs + rightW) wv = Slope(rightW, rightW - 1 - (i - rs));
        else wv = 0;
        windowed[i] = wv;
      }
      // Direct MDCT per channel, scaled by 2/m so that the plain inverse sum restores the input.
      std::vector<std::vector<double>> coef(ch, std::vector<double>(m));
      std::vector<double> cosTable(8 * m);
      for (int32_t i = 0; i < 8 * m; ++i) cosTable[i] = std::cos(M_PI * i / (4.0 * m));
      for (int32_t c = 0; c < ch; ++c) {
        std::vector<double> x(n);
        for (int32_t i = 0; i < n; ++i) x[i] = windowed[i] * sample(c, centre - n / 2 + i);
        for (int32_t k = 0; k < m; ++k) {
          double sum = 0;
          for (int32_t i = 0; i < n; ++i)
            sum += x[i] * cosTable[(static_cast<int64_t>(2 * i + m + 1) * (2 * k + 1)) % (8 * m)];
          coef[c][k] = 2.0 * sum / m;
        }
      }
      BitWriter w;
      w.Put(0, 1);
      w.Put(static_cast<uint32_t>(flags[b]), 1);
      if (flags[b]) {
        w.Put(b > 0 ? static_cast<uint32_t>(flags[b - 1]) : 1u, 1);
        w.Put(b + 1 < flags.size() ? static_cast<uint32_t>(flags[b + 1]) : 1u, 1);
      }
      // One flat floor per channel: the finest step that keeps every value within -128..127.
      std::vector<std::vector<int32_t>> q(ch, std::vector<int32_t>(m, 0));
      std::vector<bool> used(ch, false);
      for (int32_t c = 0; c < ch; ++c) {
        double peak = 0;
        for (double v : coef[c]) peak = std::max(peak, std::fabs(v));
        if (peak < 1e-9) {
          w.Put(0, 1);
          continue;
        }
        if (options.floorPosts) {
          // Ends at 100, posts 40 and 60 lifted to 150: a flat 150 over bins 40..59, the only
          // bins coded (the rest of the spectrum is left zero).
          used[c] = true;
          w.Put(1, 1);
          w.Put(100, 8);
          w.Put(100, 8);
          w.Code(1, 1);    // master book entry 1: both values through book 2
          w.Code(100, 8);  // predicted 100, room 200: even 100 -> 100 + 50
          w.Code(2, 8);    // predicted 149 from (40, 150)-(1024, 100): even 2 -> 150
          for (int32_t k = 40; k < 60 && k < m; ++k)
            q[c][k] = std::clamp(static_cast<int32_t>(std::lround(coef[c][k] / FloorValue(150))), -128, 127);
          continue;
        }
        int32_t y = 255;
        while (y > 0 && peak / FloorValue(y - 1) <= 127.0) --y;
        used[c] = true;
        if (options.coupling && c == 1) y = floorYOfChannel0;
        else if (c == 0) floorYOfChannel0 = y;
        w.Put(1, 1);
        w.Put(static_cast<uint32_t>(y), 8);
        w.Put(static_cast<uint32_t>(y), 8);
        for (int32_t k = 0; k < m; ++k)
          q[c][k] = std::clamp(static_cast<int32_t>(std::lround(coef[c][k] / FloorValue(y))), -128, 127);
      }
      // Coupled identical channels: the angle channel's residue is zero (the magnitude restores it).
      if (options.coupling) {
        std::fill(q[1].begin(), q[1].end(), 0);
        used[1] = used[0];
      }
      WriteResidue(w, q, used, m);
      packets.push_back(w.bytes);
    }
  }

  void WriteResidue(BitWriter& w, const std::vector<std::vector<int32_t>>& q, const std::vector<bool>& used,
                    int32_t m) {
    int32_t ch = options.channels;
    if (options.residueType == 2) {
      bool any = false;
      for (int32_t c = 0; c < ch; ++c) any = any || used[c];
      if (!any) return;
      int32_t total = m * ch;
      for (int32_t p = 0; p < total / kPartition; ++p) {
        bool nonzero = false;
        for (int32_t i = 0; i < kPartition; ++i) {
          int32_t pos = p * kPartition + i;
          nonzero = nonzero || q[pos % ch][pos / ch] != 0;
        }
        w.Code(nonzero ? 1 : 0, 1);
        if (!nonzero) continue;
        for (int32_t i = 0; i < kPartition; ++i) {
          int32_t pos = p * kPartition + i;
          w.Code(static_cast<uint32_t>(q[pos % ch][pos / ch] + 128), 8);
        }
      }
      return;
    }
    for (int32_t p = 0; p < m / kPartition; ++p) {
      std::vector<bool> nonzero(ch, false);
      for (int32_t c = 0; c < ch; ++c) {
        if (!used[c]) continue;
        for (int32_t i = 0; i < kPartition; ++i) nonzero[c] = nonzero[c] || q[c][p * kPartition + i] != 0;
        w.Code(nonzero[c] ? 1 : 0, 1);
      }
      for (int32_t c = 0; c < ch; ++c) {
        if (!used[c] || !nonzero[c]) continue;
        for (int32_t i = 0; i < kPartition; ++i) w.Code(static_cast<uint32_t>(q[c][p * kPartition + i] + 128), 8);
      }
    }
  }
};

}  // namespace vorbis_test
