// Hand-built transfer blobs and input buffers of the compact-weight solve, for tests.
#pragma once

#include <cstdint>
#include <cstring>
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

}  // namespace gi_transfer_test
