// The layout of one block of a transfer blob: where its arrays lie, as offsets from the blob's
// start. Every field is read at its fixed offset, little-endian; the solve and gather kernels share
// it. Blocks are trusted here: the blob's check at load keeps every array inside the blob.
#pragma once
#include <cstdint>

namespace gi_transfer {

inline uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }
inline uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// Where a block's arrays lie, as offsets from the blob's start.
struct BlockLayout {
  uint32_t texelCount, directionalTexelCount, copyCount, directionalCopyCount, inputCount, weightShift, sourceCountWords;
  int64_t data;
  uint64_t inputScale, inputElement, sourceInputCount, direction, weights, weightBytes, texelX, texelY;
  uint64_t copyDstX, copyDstY, copySrcX, copySrcY, normals, end;
};

inline BlockLayout LayBlock(const uint8_t* blob, int32_t block) {
  const uint8_t* d = blob + 32 + 32 * int64_t(block);
  BlockLayout l{};
  l.texelCount = U16(d);
  l.directionalTexelCount = U16(d + 2);
  l.copyCount = U16(d + 4);
  l.directionalCopyCount = U16(d + 6);
  l.inputCount = U16(d + 8);
  l.weightShift = d[10];
  l.sourceCountWords = U16(d + 12);
  l.data = 32 + 32 * int64_t(block) + I32(d + 16);
  const uint64_t n = l.inputCount;
  uint64_t p = static_cast<uint64_t>(l.data);
  l.inputScale = p;
  p = AlignUp(p + 2 * n, 4);
  l.inputElement = p;
  p += 4 * n;
  l.sourceInputCount = p;
  p = AlignUp(p + 4ull * l.sourceCountWords, 16);
  l.direction = p;
  p += uint64_t(l.directionalTexelCount) * n;
  l.weights = p;
  // Rows are ceil(N / 2) bytes apart, so with an odd N the region is K x ceil(N / 2) bytes, not
  // (K x N) / 2: the smaller count would let the last row overlap the coordinates.
  l.weightBytes = l.weightShift == 1 ? uint64_t(l.texelCount) * ((n + 1) / 2) : uint64_t(l.texelCount) * n;
  p = AlignUp(p + l.weightBytes, 4);
  const uint64_t k = l.texelCount, j = l.copyCount;
  l.texelX = p;
  l.texelY = p + 2 * k;
  l.copyDstX = p + 4 * k;
  l.copyDstY = l.copyDstX + 2 * j;
  l.copySrcX = l.copyDstY + 2 * j;
  l.copySrcY = l.copySrcX + 2 * j;
  l.normals = l.copySrcY + 2 * j;
  l.end = l.normals + 4ull * l.directionalTexelCount;
  return l;
}

// Checks shared by the transfer blobs' validators; each fault gives one severity-16 report.
// Every present source holds the elements its header counts (sourceBytes[s] bytes in all).
bool TransferSourcesFit(const uint8_t* const* sources, const uint64_t* sourceBytes, int32_t sourceCount);
// Every input of block b names an element below its source's count.
bool BlockInputsFit(const uint8_t* blob, const BlockLayout& l, int32_t b, const uint8_t* const* sources,
                    int32_t sourceCount);

}  // namespace gi_transfer
