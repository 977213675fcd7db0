// The packed vectors of a compressed mesh and of compressed rotation curves: values quantised to
// bitSize bits each and stored back to back, least significant bit first (the low bits of a value
// fill the free high bits of the current byte, the rest continue in the next bytes). The float
// form maps [start, start + range] onto the integers 0 .. 2^bits - 1; the quaternion form stores
// each rotation in 32 bits (3 header bits, then the three smaller components in 9, 10, 10 bits).
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/vector_math.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"

struct PackedIntVector {
  uint32_t itemCount = 0;
  DynamicArray<uint8_t> data;
  uint8_t bitSize = 0;

  PackedIntVector() = default;
  PackedIntVector(const PackedIntVector&) = delete;
  PackedIntVector& operator=(const PackedIntVector&) = delete;
  ~PackedIntVector() { DestroyArrayElements(data); }

  // Packs count values with the bits of the largest (0 bits and no data when all are 0). A buffer
  // already large enough is reused. False (reported, vector unchanged) when the storage cannot be had.
  bool PackU32(const uint32_t* values, uint32_t count);
  bool PackU16(const uint16_t* values, uint32_t count);
  bool PackU8(const uint8_t* values, uint32_t count);
  // Unpacks min(count, itemCount) values, each masked to the bits; bits past the data read 0.
  void UnpackU32(uint32_t* out, uint32_t count) const;
  void UnpackU16(uint16_t* out, uint32_t count) const;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(itemCount, "itemCount");
    TransferArrayField(data, "data", archive);
    archive.Transfer(bitSize, "bitSize");
    archive.Align();
  }
};

struct PackedFloatVector {
  uint32_t itemCount = 0;
  float range = 0.0f;
  float start = 0.0f;
  DynamicArray<uint8_t> data;
  uint8_t bitSize = 0;

  PackedFloatVector() = default;
  PackedFloatVector(const PackedFloatVector&) = delete;
  PackedFloatVector& operator=(const PackedFloatVector&) = delete;
  ~PackedFloatVector() { DestroyArrayElements(data); }

  // chunkCount chunks of itemsPerChunk floats, chunk k chunkStride x k bytes after values. With
  // growBitsByRange the bits grow by ceil(log2(range)); capped at 32, 0 when all values are equal.
  bool Pack(const float* values, uint32_t itemsPerChunk, uint32_t chunkStride, uint32_t chunkCount, int32_t bits,
            bool growBitsByRange);
  // chunkCount chunks (-1: itemCount / itemsPerChunk) from item startItem, chunk k at chunkStride x k
  // bytes after out. Items past itemCount are not written.
  void Unpack(float* out, uint32_t itemsPerChunk, uint32_t chunkStride, uint32_t startItem, int32_t chunkCount) const;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(itemCount, "itemCount");
    archive.Transfer(range, "range");
    archive.Transfer(start, "start");
    TransferArrayField(data, "data", archive);
    archive.Transfer(bitSize, "bitSize");
    archive.Align();
  }
};

struct PackedQuatVector {
  uint32_t itemCount = 0;
  DynamicArray<uint8_t> data;

  PackedQuatVector() = default;
  PackedQuatVector(const PackedQuatVector&) = delete;
  PackedQuatVector& operator=(const PackedQuatVector&) = delete;
  ~PackedQuatVector() { DestroyArrayElements(data); }

  bool Pack(const Quat* quaternions, uint32_t count);
  // itemCount rotations into out.
  void Unpack(Quat* out) const;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(itemCount, "itemCount");
    TransferArrayField(data, "data", archive);
    archive.Align();
  }
};
