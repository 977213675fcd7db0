// MeshSharedData: a mesh's geometry in one reference-counted block that draw records and the render
// worker hold while the mesh goes on being edited: vertices, the 16-bit indices of every submesh
// back to back, the submesh records and the skin arrays. Holders other than the owning mesh only
// read; the mesh writes only after making the block private (copy on write).
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "foundation/memory/ref_counted.h"
#include "graphics/device/device_types.h"
#include "graphics/vertex_channels/vertex_data.h"

constexpr MemoryTag kMemoryTagMeshData = 14;
constexpr MemoryTag kMemoryTagSubMeshes = 16;
constexpr MemoryTag kMemoryTagBlendShapes = 68;
// The engine's meshes index with 16 bits.
constexpr uint32_t kMaxMeshVertexCount = 65535;


// Thirteen words; the derived range is where the upload put a strip or quad submesh's triangles.
struct SubMeshRecord {
  uint32_t derivedFirstByte;
  uint32_t derivedIndexCount;
  AABB bounds;
  uint32_t firstByte;
  uint32_t indexCount;
  int32_t topology;
  uint32_t firstVertex;
  uint32_t vertexCount;
  // Every member zero: triangles, no indices, the zero box.
  void SetDefault() { *this = SubMeshRecord{}; }
};
static_assert(sizeof(SubMeshRecord) == 52, "thirteen 32-bit words");

struct BoneWeights4 {
  float weights[4];
  int32_t boneIndices[4];
};
struct BoneWeights2 {
  float weights[2];
  int32_t boneIndices[2];
};
static_assert(sizeof(BoneWeights4) == 32);

class MeshSharedData final : public RefCounted {
 public:
  // Count 1, no vertices, no indices, no submeshes; the four skin arrays take arrayTag.
  explicit MeshSharedData(MemoryTag arrayTag);
  ~MeshSharedData() override;

  // A private copy of source with count 1 (each array keeping its source's tag); null, reported,
  // when any part cannot be had.
  static MeshSharedData* NewCopy(const MeshSharedData& source);
  static MeshSharedData* New(MemoryTag arrayTag);
  // Drops one reference; the last destroys the block and frees it (tag 14).
  void ReleaseReference() { Release(kMemoryTagMeshData); }
  // Drops count references at once.
  void ReleaseReferences(int32_t count) { RefCounted::ReleaseReferences(kMemoryTagMeshData, count); }

  uint32_t GetIndexCount() const { return static_cast<uint32_t>(indexData.size / 2); }
  const uint16_t* GetIndices() const { return reinterpret_cast<const uint16_t*>(indexData.data); }
  uint16_t* GetIndices() { return reinterpret_cast<uint16_t*>(indexData.data); }

  VertexData vertexData;
  DynamicArray<uint8_t, 16> indexData;  // 16-bit indices, platform byte order
  DynamicArray<SubMeshRecord> subMeshes;
  DynamicArray<Matrix44, 16> bindPoses;
  DynamicArray<BoneWeights4> boneWeights;
  DynamicArray<BoneWeights2> boneWeights2Cache;
  DynamicArray<uint32_t> boneIndex1Cache;
};

// Copies the elements of source into the empty array destination under source's tag; false when
// the storage cannot be had.
template <typename T, size_t kAlignment>
bool CopyDynamicArray(const DynamicArray<T, kAlignment>& source, DynamicArray<T, kAlignment>& destination) {
  destination.tag = source.tag;
  destination.size = 0;
  if (source.size == 0) return true;
  if (!destination.ReserveElements(source.size)) return false;
  std::memcpy(static_cast<void*>(destination.data), static_cast<const void*>(source.data), sizeof(T) * source.size);
  destination.size = source.size;
  return true;
}

// Frees the buffer and leaves an empty array that may grow again.
template <typename T, size_t kAlignment>
void EmptyDynamicArray(DynamicArray<T, kAlignment>& array) {
  array.FreeStorage();
  array.data = nullptr;
  array.size = 0;
  array.capacity = 0;
}

// Grows or shrinks to count elements, new ones zero; false (unchanged) when it cannot grow.
template <typename T, size_t kAlignment>
bool ResizeZeroed(DynamicArray<T, kAlignment>& array, size_t count) {
  if (count > array.size) {
    if (!array.ReserveElements(count)) return false;
    std::memset(static_cast<void*>(array.data + array.size), 0, sizeof(T) * (count - array.size));
  }
  array.size = count;
  return true;
}
