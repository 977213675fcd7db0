/*
 * Builds and releases a mesh, keeps its two reference-counted blocks private before they are
 * written, and messages its users and listeners. An edit of the geometry calls UnshareData,
 * writes, and ends in SetDirty or InvalidateSkinData. SetDirty raises the bits for the next
 * upload, drops the caches made from positions or indices and tells the users; InvalidateSkinData
 * drops what was made from weights and bind poses. CleanupBeforeDestroy and the destructor both go
 * through ReleaseDeviceResources, which leaves the mesh without blocks, so later code has to
 * expect a null sharedData.
 */
#include "render/geometry/meshes/mesh/mesh.h"

#include <new>

#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/core_classes.h"
#include "render/geometry/meshes/mesh/mesh_records.h"

TypeInfo Mesh::typeInfo;

namespace {
void LinkEmpty(MeshListNode& head) {
  head.previous = &head;
  head.next = &head;
  head.object = nullptr;
  head.deliver = nullptr;
}
// A node goes in just before the head, which is the end of the ring, so messages arrive in the
// order the nodes were added.
void LinkBefore(MeshListNode& head, MeshListNode& node) {
  node.previous = head.previous;
  node.next = &head;
  head.previous->next = &node;
  head.previous = &node;
}
}  // namespace

Mesh::Mesh(MemoryTag memoryTag, int32_t creationMode) : AssetObject(memoryTag, creationMode) {
  MeshCollisionCache::Construct(collisionCache);
  // A constructor cannot return failure, so a block that cannot be had stays null for Create to
  // find.
  sharedData = MeshSharedData::New(memoryTag);
  gpuBuffers = NewMeshGpuBuffers();
  if (sharedData != nullptr && sharedData->subMeshes.PushBack(SubMeshRecord{}) == nullptr) {
    ENGINE_ERROR("mesh: no room for its first submesh");
  }
  boneNameHashes.tag = memoryTag;
  perBoneBoundsCache.tag = memoryTag;
  blendShapes.vertices.tag = kMemoryTagBlendShapes;
  blendShapes.shapes.tag = kMemoryTagBlendShapes;
  blendShapes.channels.tag = kMemoryTagBlendShapes;
  blendShapes.fullWeights.tag = kMemoryTagBlendShapes;
  uploadRanges.tag = kMemoryTagSubMeshes;
  LinkEmpty(users);
  LinkEmpty(listeners);
}

Mesh::~Mesh() {
  // The release step normally ran already; a mesh destroyed without it still gives everything back.
  ReleaseDeviceResources();
  MeshCollisionCache::Release(collisionCache);
  LinkEmpty(users);
  LinkEmpty(listeners);
  perBoneBoundsCache.FreeStorage();
  boneNameHashes.FreeStorage();
  for (BlendShapeChannel& channel : blendShapes.channels) channel.name.Release();
  blendShapes.vertices.FreeStorage();
  blendShapes.shapes.FreeStorage();
  blendShapes.channels.FreeStorage();
  blendShapes.fullWeights.FreeStorage();
  uploadRanges.FreeStorage();
}

Object* Mesh::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateTagged(sizeof(Mesh), 16, memoryTag, 0, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  auto* mesh = new (memory) Mesh(memoryTag, creationMode);
  if (mesh->sharedData == nullptr || mesh->gpuBuffers == nullptr || mesh->sharedData->subMeshes.size != 1) {
    ENGINE_ERROR("mesh: its geometry blocks cannot be had; no mesh is made");
    // The mesh was built in raw memory, so its destructor is called by hand before the memory goes
    // back under the tag it was taken with.
    mesh->~Mesh();
    FreeTagged(memory, memoryTag);
    return nullptr;
  }
  return mesh;
}

void Mesh::CleanupBeforeDestroy() {
  ReleaseDeviceResources();
  AssetObject::CleanupBeforeDestroy();
}

// ---- Sharing ------------------------------------------------------------------------------------

bool Mesh::UnshareData() {
  if (sharedData == nullptr) {
    sharedData = MeshSharedData::New(GetMemoryTag());
    if (sharedData == nullptr) return false;
  }
  // Other holders only add references to a block they hold and never write it, so a count above 1
  // always means copy.
  if (sharedData->GetReferenceCount() == 1) return true;
  // The copy is made before the reference is given up, so failure leaves the mesh with its block.
  // After success, pointers into the former block no longer lead to this mesh's data and have to
  // be fetched again.
  MeshSharedData* copy = MeshSharedData::NewCopy(*sharedData);
  if (copy == nullptr) return false;
  sharedData->ReleaseReference();
  sharedData = copy;
  return true;
}

MeshSharedData* Mesh::AcquireSharedData() {
  // The mesh must have its block. The holder returns the reference with ReleaseReference, and
  // until then an edit copies the block instead of writing it.
  sharedData->AddReference();
  return sharedData;
}

MeshGpuBuffers* Mesh::AcquireGpuBuffers() {
  gpuBuffers->AddReference();
  return gpuBuffers;
}

bool Mesh::MakeGpuBuffersUnique() {
  if (gpuBuffers == nullptr) {
    gpuBuffers = NewMeshGpuBuffers();
    return gpuBuffers != nullptr;
  }
  if (gpuBuffers->referenceCount.load(std::memory_order_acquire) == 1) return true;
  MeshGpuBuffers* copy = NewMeshGpuBuffers();
  if (copy == nullptr) return false;
  // The copy names the same device buffers; only this mesh's later uploads replace them.
  copy->indexBuffer = gpuBuffers->indexBuffer;
  for (int32_t s = 0; s < kVertexStreamCount; ++s) copy->vertexBuffers[s] = gpuBuffers->vertexBuffers[s];
  copy->layoutEntry = gpuBuffers->layoutEntry;
  gpuBuffers->Release();
  gpuBuffers = copy;
  return true;
}

bool Mesh::CheckEditable() { return UnshareData(); }

// ---- Users and listeners ------------------------------------------------------------------------

void Mesh::AddUser(MeshListNode& node) {
  // Unlinking first lets a node already in a list move to this one. A fresh node needs a null
  // previous, which Unlink takes as being in no list.
  Unlink(node);
  LinkBefore(users, node);
}
void Mesh::AddListener(MeshListNode& node) {
  Unlink(node);
  LinkBefore(listeners, node);
}
void Mesh::Unlink(MeshListNode& node) {
  if (node.previous == nullptr) return;
  node.previous->next = node.next;
  node.next->previous = node.previous;
  node.previous = node.next = nullptr;
}

void Mesh::Notify(MeshListNode& head, MeshMessage message) {
  for (MeshListNode* node = head.next; node != &head;) {
    MeshListNode* next = node->next;  // a receiver may unlink itself
    // A receiver must not unlink the node after its own, because next already points there.
    if (node->deliver != nullptr) node->deliver(node->object, message, this);
    node = next;
  }
}

void Mesh::NotifyBoundsChanged() {
  Notify(users, kMeshMessageBoundsChanged);
  Notify(listeners, kMeshMessageBoundsChanged);
}

// ---- Dirty state --------------------------------------------------------------------------------

void Mesh::MarkGeometryChanged(bool positionsOrIndices) {
  if (!positionsOrIndices) return;
  MeshCollisionCache::Invalidate(collisionCache);
  ReleaseCollisionCache();
  EmptyDynamicArray(perBoneBoundsCache);
}

// A call with 0 and false raises no bits and only messages the users, as SetBoneWeights does.
// Listeners are not told here; they hear of bounds and of the release.
void Mesh::SetDirty(uint32_t channelMask, bool indicesChanged) {
  if (channelMask != 0) meshFlags |= kMeshFlagVerticesDirty;
  if (indicesChanged) meshFlags |= kMeshFlagIndicesDirty;
  MarkGeometryChanged((channelMask & (1u << kChannelPosition)) != 0 || indicesChanged);
  Notify(users, kMeshMessageChanged);
}

void Mesh::MarkDynamic() {
  if ((meshFlags & kMeshFlagDynamic) != 0) return;
  meshFlags |= kMeshFlagDynamic;
  SetDirty(sharedData != nullptr ? sharedData->vertexData.channelMask : 0, true);
}

void Mesh::ReleaseSkinBuffers() {
  for (DeviceBuffer*& buffer : skinBuffers) {
    if (buffer == nullptr) continue;
    if (RenderDevice* device = GetCurrentOrMainRenderDevice()) device->DeleteBuffer(buffer);
    buffer = nullptr;
  }
}

void Mesh::InvalidateSkinData() {
  EmptyDynamicArray(perBoneBoundsCache);
  // The null test comes first because UnshareData would give a released mesh a new block. The two
  // caches lie in the shared block, so it has to be private before they are emptied.
  if (sharedData != nullptr && UnshareData()) {
    EmptyDynamicArray(sharedData->boneWeights2Cache);
    EmptyDynamicArray(sharedData->boneIndex1Cache);
  }
  maxBoneIndexCache = -1;
  ReleaseSkinBuffers();
}

void Mesh::ReleaseDeviceResources() {
  // Users and listeners are told while the mesh still has its blocks; nodes that did not unlink
  // themselves are then taken out.
  Notify(users, kMeshMessageReleased);
  while (users.next != &users) Unlink(*users.next);
  Notify(listeners, kMeshMessageReleased);
  while (listeners.next != &listeners) Unlink(*listeners.next);
  ReleaseCollisionCache();
  if (gpuBuffers != nullptr) {
    if (MakeGpuBuffersUnique()) gpuBuffers->ReleaseAll();
    gpuBuffers->Release();
    // Null pointers and a render id of 0 let a second call, as from the destructor, pass over what
    // is already released.
    gpuBuffers = nullptr;
  }
  ReleaseSkinBuffers();
  meshFlags |= kMeshFlagVerticesDirty | kMeshFlagIndicesDirty;
  if (sharedData != nullptr) {
    sharedData->ReleaseReference();
    sharedData = nullptr;
  }
  if (renderId != 0) {
    GetMeshIdPool().FreeIndex(renderId);
    renderId = 0;
  }
}

// ---- Vertices and skin --------------------------------------------------------------------------

VertexData& Mesh::GetWritableVertexData() { return sharedData->vertexData; }

bool Mesh::ResizeVertices(uint32_t vertexCount, uint32_t channelMask) {
  if (sharedData != nullptr && vertexCount == sharedData->vertexData.vertexCount &&
      channelMask == sharedData->vertexData.channelMask) {
    return true;
  }
  if (sharedData == nullptr && !UnshareData()) return false;
  uint32_t streamMasks[kVertexStreamCount];
  GetStreamLayout(streamMasks);
  if (!ResizeVertices(vertexCount, channelMask, 0, kDefaultChannelFormats, streamMasks)) return false;
  // Names the positions too, so collision shapes and bone boxes go as well; the bounds are left to
  // the caller.
  SetDirty(kAllVertexChannels, false);
  return true;
}

bool Mesh::SetBoneWeights(const BoneWeights4* weights, size_t count) {
  if (count != 0 && count != GetVertexCount()) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(),
                    "mesh: %zu bone weights for %u vertices; one per vertex or none", count, GetVertexCount());
    return false;
  }
  if (!UnshareData()) return false;
  DynamicArray<BoneWeights4>& target = sharedData->boneWeights;
  if (!ResizeZeroed(target, count)) return false;
  if (count > 0) std::memcpy(target.data, weights, sizeof(BoneWeights4) * count);
  InvalidateSkinData();
  // A skinned mesh keeps position, normal and tangent alone in stream 0, which skinning replaces.
  uint32_t wanted[kVertexStreamCount];
  uint32_t current[kVertexStreamCount];
  // Asked only now, because the layout depends on whether the mesh has weights.
  GetStreamLayout(wanted);
  VertexData& vertexData = sharedData->vertexData;
  vertexData.GetStreamChannelMasks(current);
  bool same = true;
  // The wanted masks may also name channels the mesh lacks. If stream 0 wants bits 0, 1 and 7 and
  // the mesh has only 0 and 1, masking leaves 0 and 1, which matches the current stream.
  for (int32_t s = 0; s < kVertexStreamCount; ++s) same = same && (wanted[s] & vertexData.channelMask) == current[s];
  if (!same && vertexData.vertexCount != 0) {
    VertexChannelFormat formats[kVertexChannelCount];
    vertexData.GetChannelFormats(formats);
    // Same count, no channels added or removed and the formats just read back: only the streams
    // change.
    if (vertexData.ChangeLayout(vertexData.vertexCount, 0, 0, wanted, formats)) meshFlags |= kMeshFlagVerticesDirty;
  }
  SetDirty(0, false);
  return true;
}

bool Mesh::SetBindPoses(const Matrix44* poses, size_t count) {
  if (!UnshareData()) return false;
  if (!ResizeZeroed(sharedData->bindPoses, count)) return false;
  if (count > 0) std::memcpy(static_cast<void*>(sharedData->bindPoses.data), poses, sizeof(Matrix44) * count);
  InvalidateSkinData();
  return true;
}

void Mesh::ReleaseCollisionCache() { MeshCollisionCache::Release(collisionCache); }

// The collision shapes come from the 3D physics module; with none present there are none.
void* Mesh::GetTriangleMeshShape() { return MeshCollisionCache::GetTriangleShape(collisionCache, this); }
void* Mesh::GetConvexShape() { return MeshCollisionCache::GetConvexShape(collisionCache, this); }

// ---- Class --------------------------------------------------------------------------------------

bool DefineMeshClass() {
  // 43 is the mesh's class id, and UndefineMeshClass has to pass the same number.
  return DefineCoreClass(43, {&Mesh::typeInfo, &Mesh::Create, static_cast<int32_t>(sizeof(Mesh)), nullptr, nullptr,
                              &ReleaseMeshIdPool});
}
void UndefineMeshClass() { UndefineCoreClass(43); }
