// The packed vectors of a compressed mesh: values quantised to bitSize bits each and stored back to
// back, least significant bit first. The float form maps [start, start + range] onto the integers.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"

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

struct PackedIntVector {
  uint32_t itemCount = 0;
  DynamicArray<uint8_t> data;
  uint8_t bitSize = 0;

  PackedIntVector() = default;
  PackedIntVector(const PackedIntVector&) = delete;
  PackedIntVector& operator=(const PackedIntVector&) = delete;
  ~PackedIntVector() { DestroyArrayElements(data); }

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(itemCount, "itemCount");
    TransferArrayField(data, "data", archive);
    archive.Transfer(bitSize, "bitSize");
    archive.Align();
  }
};

// Packs count values with the fewest bits that hold the largest (at least 1 when any value is not
// 0); false (reported, vector unchanged) when the storage cannot be had.
bool PackU32(PackedIntVector& vector, const uint32_t* values, uint32_t count);
bool PackU16(PackedIntVector& vector, const uint16_t* values, uint32_t count);
bool PackU8(PackedIntVector& vector, const uint8_t* values, uint32_t count);
// Unpacks min(count, itemCount) values; values the stored bits do not reach read 0.
void UnpackU32(const PackedIntVector& vector, uint32_t* out, uint32_t count);
void UnpackU16(const PackedIntVector& vector, uint16_t* out, uint32_t count);

// The compressed form of a mesh.
struct CompressedMesh {
  PackedFloatVector packedVertices;
  PackedFloatVector packedUV;
  PackedFloatVector packedNormals;
  PackedFloatVector packedTangents;
  PackedIntVector packedWeights;
  PackedIntVector packedNormalSigns;
  PackedIntVector packedTangentSigns;
  PackedFloatVector packedColors;
  PackedIntVector packedBoneIndices;
  PackedIntVector packedTriangles;
  uint32_t uvInfo = 0;

  bool IsEmpty() const { return packedVertices.itemCount == 0 && packedTriangles.itemCount == 0; }

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(packedVertices, "vertices");
    archive.Transfer(packedUV, "UV");
    archive.Transfer(packedNormals, "normals");
    archive.Transfer(packedTangents, "tangents");
    archive.Transfer(packedWeights, "weights");
    archive.Transfer(packedNormalSigns, "normalSigns");
    archive.Transfer(packedTangentSigns, "tangentSigns");
    archive.Transfer(packedColors, "colors");
    archive.Transfer(packedBoneIndices, "boneIndices");
    archive.Transfer(packedTriangles, "triangles");
    archive.Transfer(uvInfo, "uvInfo");
  }
};
