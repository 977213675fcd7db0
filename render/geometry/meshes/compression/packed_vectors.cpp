#include "render/geometry/meshes/compression/packed_vectors.h"

#include <cstring>

#include "foundation/reporting/report.h"

const char* const PackedFloatVector::kTransferTypeName = "PackedFloatVector";
const char* const PackedIntVector::kTransferTypeName = "PackedIntVector";
const char* const CompressedMesh::kTransferTypeName = "CompressedMesh";

namespace {

template <typename T>
bool PackValues(PackedIntVector& vector, const T* values, uint32_t count) {
  uint64_t largest = 0;
  for (uint32_t i = 0; i < count; ++i) largest = values[i] > largest ? values[i] : largest;
  uint32_t bits = 0;
  while (bits < 32 && (largest >> bits) != 0) ++bits;
  // 64-bit arithmetic: the bit total of a 32-bit-wide vector passes 2^32.
  const uint64_t byteCount = (static_cast<uint64_t>(count) * bits + 7) / 8;
  DynamicArray<uint8_t> data;
  data.tag = vector.data.tag;
  if (byteCount != 0 && !data.ReserveElements(byteCount)) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for %llu packed bytes",
                  static_cast<unsigned long long>(byteCount));
    return false;
  }
  data.size = byteCount;
  if (byteCount != 0) std::memset(data.data, 0, byteCount);
  if (bits % 8 == 0) {
    // Whole bytes: each value's low bytes, in order.
    const uint32_t width = bits / 8;
    uint8_t* out = data.data;
    for (uint32_t i = 0; i < count; ++i, out += width) {
      const uint32_t value = static_cast<uint32_t>(values[i]);
      for (uint32_t b = 0; b < width; ++b) out[b] = static_cast<uint8_t>(value >> (8 * b));
    }
  } else {
    // A 64-bit accumulator takes each value above the bits not yet flushed (fewer than 8).
    uint64_t accumulator = 0;
    uint32_t held = 0;
    uint8_t* out = data.data;
    for (uint32_t i = 0; i < count; ++i) {
      accumulator |= static_cast<uint64_t>(values[i]) << held;
      held += bits;
      while (held >= 8) {
        *out++ = static_cast<uint8_t>(accumulator);
        accumulator >>= 8;
        held -= 8;
      }
    }
    if (held > 0) *out = static_cast<uint8_t>(accumulator);
  }
  DestroyArrayElements(vector.data);
  vector.data = data;
  vector.itemCount = count;
  vector.bitSize = static_cast<uint8_t>(bits);
  return true;
}

template <typename T>
void UnpackValues(const PackedIntVector& vector, T* out, uint32_t count) {
  const uint32_t n = count < vector.itemCount ? count : vector.itemCount;
  const uint32_t bits = vector.bitSize > 32 ? 32 : vector.bitSize;
  const uint64_t availableBytes = vector.data.size;
  const uint8_t* in = vector.data.data;
  if (bits % 8 == 0 && static_cast<uint64_t>(n) * (bits / 8) <= availableBytes) {
    const uint32_t width = bits / 8;
    for (uint32_t i = 0; i < n; ++i, in += width) {
      uint32_t value = 0;
      for (uint32_t b = 0; b < width; ++b) value |= static_cast<uint32_t>(in[b]) << (8 * b);
      out[i] = static_cast<T>(value);
    }
    return;
  }
  const uint64_t mask = bits == 0 ? 0 : (~0ull >> (64 - bits));
  uint64_t accumulator = 0;
  uint32_t held = 0;
  uint64_t next = 0;
  for (uint32_t i = 0; i < n; ++i) {
    while (held < bits) {
      const uint64_t byte = next < availableBytes ? in[next] : 0;  // bits past the data read 0
      ++next;
      accumulator |= byte << held;
      held += 8;
    }
    out[i] = static_cast<T>(accumulator & mask);
    accumulator = bits == 64 ? 0 : accumulator >> bits;
    held -= bits;
  }
}

}  // namespace

bool PackU32(PackedIntVector& vector, const uint32_t* values, uint32_t count) { return PackValues(vector, values, count); }
bool PackU16(PackedIntVector& vector, const uint16_t* values, uint32_t count) { return PackValues(vector, values, count); }
bool PackU8(PackedIntVector& vector, const uint8_t* values, uint32_t count) { return PackValues(vector, values, count); }
void UnpackU32(const PackedIntVector& vector, uint32_t* out, uint32_t count) { UnpackValues(vector, out, count); }
void UnpackU16(const PackedIntVector& vector, uint16_t* out, uint32_t count) { UnpackValues(vector, out, count); }
