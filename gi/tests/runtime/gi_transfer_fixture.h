// Hand-built transfer blobs and input buffers of the compact-weight solve, for tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace gi_transfer_test {

inline void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
inline size_t Up(size_t v, size_t a) { return (v + a - 1) / a * a; }

// Round to nearest even binary16 (normal range and zero are enough here).
inline uint16_t ReferenceHalf(double v) {
  if (v == 0.0) return 0;
  int e;
  const double m = std::frexp(v, &e);  // v = m 2^e, m in [0.5, 1)
  const double scaled = std::nearbyint(std::ldexp(m, 11));
  int exponent = e - 1 + 15;
  uint32_t mantissa = static_cast<uint32_t>(scaled);
  if (mantissa == 2048) {
    mantissa = 1024;
    ++exponent;
  }
  if (exponent <= 0) return static_cast<uint16_t>(std::nearbyint(std::ldexp(v, 24)));
  return static_cast<uint16_t>((exponent << 10) | (mantissa - 1024));
}

// Where a block's arrays start when its data begins at `at`: n inputs, d directional texels and the
// given weight bytes (the arrays of the kernel's block layout, one source-count word).
struct BlockOffsets {
  size_t scale, element, count, direction, weight, texel;
  BlockOffsets(size_t at, size_t n, size_t d, size_t weightBytes) {
    scale = at;
    element = Up(at + 2 * n, 4);
    count = element + 4 * n;
    direction = Up(count + 4, 16);
    weight = direction + d * n;
    texel = Up(weight + weightBytes, 4);
  }
};

struct Texel {
  uint16_t x, y;
};
struct Copy {
  Texel dst, src;
};

// One block over two sources, 4 x 2 texels: inputs [0, split) read source 0, the rest source 1.
struct Blob {
  std::vector<uint8_t> bytes;
  size_t elementOffset = 0, texelOffset = 0, dataOffsetField = 40;
};
inline Blob BuildBlob(uint32_t n, uint32_t split, const std::vector<uint16_t>& scales, const std::vector<uint32_t>& elements,
               const std::vector<uint8_t>& weights, const std::vector<Texel>& texels, const std::vector<Copy>& copies) {
  Blob blob;
  const uint32_t k = static_cast<uint32_t>(texels.size()), j = static_cast<uint32_t>(copies.size());
  const BlockOffsets o(64, n, 0, weights.size());
  const size_t scaleAt = o.scale, elementAt = o.element, countAt = o.count, weightAt = o.weight, texelAt = o.texel;
  const size_t end = texelAt + 4 * k + 8 * j;
  std::vector<uint8_t>& b = blob.bytes;
  b.assign(end, 0);
  Put32(b, 8, 1);
  Put32(b, 12, 2);
  Put16(b, 16, 4);
  Put16(b, 18, 2);
  Put16(b, 32, k);
  Put16(b, 36, j);
  Put16(b, 40, n);
  b[42] = 1;
  Put16(b, 44, 1);
  Put32(b, 48, 32);  // data at 64
  blob.dataOffsetField = 48;
  for (uint32_t i = 0; i < n; ++i) Put16(b, scaleAt + 2 * i, scales[i]);
  for (uint32_t i = 0; i < n; ++i) Put32(b, elementAt + 4 * i, elements[i]);
  Put16(b, countAt, split);
  Put16(b, countAt + 2, n - split);
  if (!weights.empty()) std::memcpy(b.data() + weightAt, weights.data(), weights.size());
  for (uint32_t r = 0; r < k; ++r) {
    Put16(b, texelAt + 2 * r, texels[r].x);
    Put16(b, texelAt + 2 * k + 2 * r, texels[r].y);
  }
  for (uint32_t c = 0; c < j; ++c) {
    const size_t base = texelAt + 4 * k;
    Put16(b, base + 2 * c, copies[c].dst.x);
    Put16(b, base + 2 * j + 2 * c, copies[c].dst.y);
    Put16(b, base + 4 * j + 2 * c, copies[c].src.x);
    Put16(b, base + 6 * j + 2 * c, copies[c].src.y);
  }
  blob.elementOffset = elementAt;
  blob.texelOffset = texelAt;
  return blob;
}

// An input buffer of float elements.
inline std::vector<uint8_t> FloatSource(uint32_t id, const std::vector<float>& values) {
  std::vector<uint8_t> b(32 + values.size() * 4, 0);
  Put32(b, 0, id);
  Put32(b, 16, static_cast<uint32_t>(values.size() / 4));
  std::memcpy(b.data() + 32, values.data(), values.size() * 4);
  return b;
}

// 6 x 4 texels (3 x 2 quads), one source, one block of 4 texels and 5 inputs. Directional texels 0
// and 1 stand for quads 0 (texel (1, 1)) and 4 (texel (2, 3)). Copies: 0 carries quad 0 to quad 1,
// 1 carries quad 2 (never computed) to quad 5, 2 is a plain copy of texel (0, 0) to (1, 2).
inline constexpr int kWidth = 6, kHeight = 4, kHalfW = 3, kHalfH = 2, kPitch = 8, kN = 5, kK = 4, kD = 2;
constexpr int kQuads = kHalfW * kHalfH;
inline const Texel kTexels[kK] = {{1, 1}, {2, 3}, {4, 0}, {5, 3}};
inline const Copy kCopies[3] = {{{2, 1}, {0, 0}}, {{5, 2}, {4, 1}}, {{1, 2}, {0, 0}}};
constexpr int kC = 2;

struct DirectionalBlob {
  std::vector<uint8_t> bytes;
  std::vector<uint16_t> scales;
  std::vector<uint32_t> elements;
  std::vector<uint8_t> directions, weights, normals, flags;
};

// With a second block: one directional texel, (0, 2) in quad 3, and no copies.
constexpr Texel kSecondBlockTexel = {0, 2};

// byteWeights: one whole byte per weight (weightShift 0), otherwise two 4-bit weights per byte.
inline DirectionalBlob Build(std::mt19937& random, bool secondBlock = false, bool byteWeights = false) {
  DirectionalBlob d;
  const int blocks = secondBlock ? 2 : 1;
  const size_t flagsAt = 4 * 4 + 16 * (1 + 2 * blocks + 2);  // one source
  const size_t dataAt = Up(flagsAt + kQuads, 16);
  const size_t rowBytes = byteWeights ? kN : (kN + 1) / 2;
  const uint8_t weightShift = byteWeights ? 0 : 1;
  const BlockOffsets first(dataAt, kN, kD, kK * rowBytes);
  const size_t scaleAt = first.scale, elementAt = first.element, countAt = first.count;
  const size_t directionAt = first.direction, weightAt = first.weight;
  const size_t texelAt = first.texel, copyAt = texelAt + 4 * kK, normalAt = copyAt + 8 * 3;
  std::vector<uint8_t>& b = d.bytes;
  const size_t secondAt = Up(normalAt + 4 * kD, 16);
  b.assign(secondBlock ? secondAt + 256 : normalAt + 4 * kD, 0);
  Put32(b, 8, static_cast<uint32_t>(blocks));
  Put32(b, 12, 1);
  Put16(b, 16, kWidth);
  Put16(b, 18, kHeight);
  Put16(b, 32, kK);
  Put16(b, 34, kD);
  Put16(b, 36, 3);
  Put16(b, 38, kC);
  Put16(b, 40, kN);
  b[42] = weightShift;
  Put16(b, 44, 1);
  Put32(b, 48, static_cast<uint32_t>(dataAt - 32));
  // Neighbour flags inside the 3 x 2 quad image.
  d.flags = {0x2 | 0x8 | 0x80, 0x1 | 0x2 | 0x8, 0x1 | 0x8 | 0x20, 0x4 | 0x2, 0x1 | 0x4 | 0x10 | 0x40, 0x1};
  std::memcpy(b.data() + flagsAt, d.flags.data(), kQuads);
  for (int i = 0; i < kN; ++i) {
    d.scales.push_back(static_cast<uint16_t>(2048 + random() % 4096));
    d.elements.push_back(random() % 4);
    Put16(b, scaleAt + 2 * i, d.scales[i]);
    Put32(b, elementAt + 4 * i, d.elements[i]);
  }
  Put16(b, countAt, kN);
  for (int i = 0; i < kD * kN; ++i) d.directions.push_back(static_cast<uint8_t>(random()));
  for (size_t i = 0; i < kK * rowBytes; ++i) d.weights.push_back(static_cast<uint8_t>(random()));
  for (int i = 0; i < 4 * kD; ++i) d.normals.push_back(static_cast<uint8_t>(random()));
  std::memcpy(b.data() + directionAt, d.directions.data(), d.directions.size());
  std::memcpy(b.data() + weightAt, d.weights.data(), d.weights.size());
  std::memcpy(b.data() + normalAt, d.normals.data(), d.normals.size());
  for (int r = 0; r < kK; ++r) {
    Put16(b, texelAt + 2 * r, kTexels[r].x);
    Put16(b, texelAt + 2 * kK + 2 * r, kTexels[r].y);
  }
  for (int c = 0; c < 3; ++c) {
    Put16(b, copyAt + 2 * c, kCopies[c].dst.x);
    Put16(b, copyAt + 6 + 2 * c, kCopies[c].dst.y);
    Put16(b, copyAt + 12 + 2 * c, kCopies[c].src.x);
    Put16(b, copyAt + 18 + 2 * c, kCopies[c].src.y);
  }
  if (secondBlock) {
    // Descriptor at 64; its arrays as the first block's, for one texel and no copies.
    Put16(b, 64, 1);
    Put16(b, 66, 1);
    Put16(b, 72, kN);
    b[74] = weightShift;
    Put16(b, 76, 1);
    Put32(b, 80, static_cast<uint32_t>(secondAt - 64));
    const BlockOffsets second(secondAt, kN, 1, rowBytes);
    for (int i = 0; i < kN; ++i) {
      Put16(b, second.scale + 2 * i, 4096);
      Put32(b, second.element + 4 * i, random() % 4);
    }
    Put16(b, second.count, kN);
    const size_t secondTexels = second.texel;
    for (size_t i = second.direction; i < secondTexels; ++i) b[i] = static_cast<uint8_t>(random());
    Put16(b, secondTexels, kSecondBlockTexel.x);
    Put16(b, secondTexels + 2, kSecondBlockTexel.y);
  }
  return d;
}

}  // namespace gi_transfer_test
