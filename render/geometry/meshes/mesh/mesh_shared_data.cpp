/*
 * Builds, copies and frees the reference-counted block that holds a mesh's geometry. New
 * constructs a block in tagged memory, and NewCopy starts from New and fills the arrays one by
 * one. A block therefore goes away through ReleaseReference, which frees with the same tag, and
 * the destructor gives back the storage of the arrays.
 */
#include "render/geometry/meshes/mesh/mesh_shared_data.h"

#include <new>

#include "foundation/reporting/report.h"

MeshSharedData::MeshSharedData(MemoryTag arrayTag) {
  indexData.tag = kMemoryTagMeshData;
  subMeshes.tag = kMemoryTagSubMeshes;
  bindPoses.tag = arrayTag;
  boneWeights.tag = arrayTag;
  boneWeights2Cache.tag = arrayTag;
  boneIndex1Cache.tag = arrayTag;
}

MeshSharedData::~MeshSharedData() {
  indexData.FreeStorage();
  subMeshes.FreeStorage();
  bindPoses.FreeStorage();
  boneWeights.FreeStorage();
  boneWeights2Cache.FreeStorage();
  boneIndex1Cache.FreeStorage();
}

MeshSharedData* MeshSharedData::New(MemoryTag arrayTag) {
  void* memory = AllocateTagged(sizeof(MeshSharedData), 16, kMemoryTagMeshData, 0, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) MeshSharedData(arrayTag) : nullptr;
}

MeshSharedData* MeshSharedData::NewCopy(const MeshSharedData& source) {
  MeshSharedData* copy = New(source.bindPoses.tag);
  if (copy == nullptr) return nullptr;
  // Source vertex data with neither vertices nor channels is not copied; the new block's own empty
  // state stands for it.
  bool copied = (source.vertexData.vertexCount == 0 && source.vertexData.channelMask == 0) ||
                copy->vertexData.CopyConstruct(source.vertexData, source.vertexData.channelMask);
  copied = copied && CopyDynamicArray(source.indexData, copy->indexData) &&
           CopyDynamicArray(source.subMeshes, copy->subMeshes) && CopyDynamicArray(source.bindPoses, copy->bindPoses) &&
           CopyDynamicArray(source.boneWeights, copy->boneWeights) &&
           CopyDynamicArray(source.boneWeights2Cache, copy->boneWeights2Cache) &&
           CopyDynamicArray(source.boneIndex1Cache, copy->boneIndex1Cache);
  if (!copied) {
    ENGINE_ERROR("mesh: the geometry (%u vertices, %u indices) cannot be copied; the mesh stays shared",
                 source.vertexData.vertexCount, source.GetIndexCount());
    // This is the block's only reference, so dropping it runs the destructor, which frees whatever
    // arrays were filled before the failure.
    copy->ReleaseReference();
    return nullptr;
  }
  return copy;
}
