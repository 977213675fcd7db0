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
  uint64_t bitPosition = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t value = values[i];
    uint32_t left = bits;
    while (left > 0) {
      const uint32_t shift = static_cast<uint32_t>(bitPosition & 7);
      const uint32_t take = (8 - shift) < left ? (8 - shift) : left;
      data.data[bitPosition >> 3] |= static_cast<uint8_t>((value & ((1u << take) - 1)) << shift);
      value >>= take;
      left -= take;
      bitPosition += take;
    }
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
  const uint64_t totalBits = static_cast<uint64_t>(vector.data.size) * 8;
  uint64_t bitPosition = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t value = 0;
    uint32_t got = 0;
    while (got < bits && bitPosition < totalBits) {
      const uint32_t shift = static_cast<uint32_t>(bitPosition & 7);
      const uint32_t take = (8 - shift) < (bits - got) ? (8 - shift) : (bits - got);
      const uint64_t part = (vector.data.data[bitPosition >> 3] >> shift) & ((1u << take) - 1);
      value |= part << got;
      got += take;
      bitPosition += take;
    }
    if (got < bits) bitPosition += bits - got;
    out[i] = static_cast<T>(value);
  }
}

}  // namespace

bool PackU32(PackedIntVector& vector, const uint32_t* values, uint32_t count) { return PackValues(vector, values, count); }
bool PackU16(PackedIntVector& vector, const uint16_t* values, uint32_t count) { return PackValues(vector, values, count); }
bool PackU8(PackedIntVector& vector, const uint8_t* values, uint32_t count) { return PackValues(vector, values, count); }
void UnpackU32(const PackedIntVector& vector, uint32_t* out, uint32_t count) { UnpackValues(vector, out, count); }
void UnpackU16(const PackedIntVector& vector, uint16_t* out, uint32_t count) { UnpackValues(vector, out, count); }
