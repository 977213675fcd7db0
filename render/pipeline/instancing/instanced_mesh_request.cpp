/*
 * Turns a list of matrices into one pooled drawable for the frame and draws it through the layout
 * of the applied pass. A request checks its input, packs matrices and values into a sheet, builds
 * the drawable and offers it to the installed services, which take it or leave it to be destroyed.
 * Filling a node writes a record of mesh, buffers and sheet into scratch memory; the node's draw
 * function reads it and its cleanup returns the references. The pool and live list are shared
 * without a lock, so requests, destruction and mesh messages must not overlap.
 */
#include "render/pipeline/instancing/instanced_mesh_request.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "foundation/containers/pool_allocator.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device_registry.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/geometry/vertex_layouts/mesh_gpu_buffers.h"
#include "render/pipeline/nodes/render_node_fill.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/textures/materials/material.h"

namespace {
constexpr size_t kPoolChunkBytes = 16384;
// The caller's flags may set the shadow, motion and probe fields, never the kind or visibility.
constexpr uint32_t kRequestFlagBits = 0x3FFC0u & ~kRenderableVisible;

InstancedMeshServices gDefaultServices;
// An installed object is borrowed: it has to outlive its installation, and nothing here deletes
// it.
InstancedMeshServices* gServices = &gDefaultServices;

PoolAllocator* gPool = nullptr;
// The live drawables: a mesh that goes away is taken from each of its users.
DynamicArray<InstancedMeshRenderable*> gLive;

// A failed attempt leaves gPool null, so a later request can try again. The tag of the live list
// is set here because DestroyInstancedMeshPool resets the list, tag included.
bool EnsurePool() {
  if (gPool != nullptr) return true;
  void* memory = AllocateTagged(sizeof(PoolAllocator), alignof(PoolAllocator), kMemoryTagPools, 0, __FILE__, __LINE__);
  if (memory == nullptr) return false;
  gPool = new (memory) PoolAllocator;
  gPool->Construct("InstancedMeshRenderable", sizeof(InstancedMeshRenderable), kPoolChunkBytes, kMemoryTagPools,
                   alignof(InstancedMeshRenderable));
  gLive.tag = kMemoryTagPools;
  return true;
}

void ForgetLive(InstancedMeshRenderable* renderable) {
  auto* end = std::remove(gLive.begin(), gLive.end(), renderable);
  gLive.size = static_cast<size_t>(end - gLive.begin());
}

void DrawInstancedMeshNode(RenderNode* nodes, int32_t nodeIndex, const uint32_t* appliedPass, int32_t) {
  const auto* geometry = static_cast<const InstancedNodeGeometry*>(nodes[nodeIndex].customData);
  if (geometry == nullptr || geometry->mesh == nullptr || geometry->arrays == nullptr) return;
  InstancedMeshServices& services = GetInstancedMeshServices();
  uint32_t channelMask = 0;
  const InstancingLayout* layout = services.GetAppliedPassLayout(appliedPass, &channelMask);
  RenderDevice* device = services.GetDrawDevice();
  if (layout == nullptr || device == nullptr) return;
  const InstancedDrawInfo info{device, channelMask};
  const uint32_t count = geometry->mesh->GetSubMeshCount();
  const uint32_t first = geometry->subMesh >= 0 ? static_cast<uint32_t>(geometry->subMesh) : 0;
  // With 4 submeshes, -1 gives the span 0 to 4 and 2 gives 2 to 3. An index of 5 gives first 5 and
  // end 4, so the loop does not run.
  const uint32_t end = geometry->subMesh >= 0 ? std::min(first + 1, count) : count;
  for (uint32_t subMesh = first; subMesh < end; ++subMesh) {
    const DrawRange range = geometry->mesh->GetSubMeshPrimitiveRange(subMesh, false);
    if (range.indexCount <= 0 && range.vertexCount <= 0) continue;
    layout->DrawWithArrays(*geometry->arrays, range, *geometry->buffers, info);
  }
}

// Counterpart of FillRenderNode: gives back the buffer and sheet references taken there. The
// record itself is scratch memory and is not freed here. Clearing customData makes a second call
// return early instead of releasing twice.
void ReleaseInstancedMeshNode(RenderNodeQueue* queue, int32_t nodeIndex) {
  RenderNode& node = (*queue)[static_cast<size_t>(nodeIndex)];
  auto* geometry = static_cast<InstancedNodeGeometry*>(node.customData);
  if (geometry == nullptr) return;
  if (geometry->buffers != nullptr) geometry->buffers->Release();
  ReleasePropertySheetReference(geometry->arrays);
  node.customData = nullptr;
}
}  // namespace

bool InstancedMeshServices::AddOneFrameRenderable(Renderable&, Object*) { return false; }
const InstancingLayout* InstancedMeshServices::GetAppliedPassLayout(const uint32_t*, uint32_t* channelMask) {
  if (channelMask != nullptr) *channelMask = 0;
  return nullptr;
}
RenderDevice* InstancedMeshServices::GetDrawDevice() { return GetCurrentOrMainRenderDevice(); }

InstancedMeshServices& GetInstancedMeshServices() { return *gServices; }
void SetInstancedMeshServices(InstancedMeshServices* services) {
  gServices = services != nullptr ? services : &gDefaultServices;
}

InstancedMeshRenderable::InstancedMeshRenderable(Mesh& mesh, GlobalObjectId material, int32_t layer, int32_t subMesh)
    : Renderable(kInstancedMeshRenderableKind),
      mesh_(&mesh),
      userLink_{},
      material_(material),
      layer_(layer),
      subMesh_(subMesh) {
  userLink_.deliver = &Deliver;
  mesh.AddUser(userLink_);
}

// Once off the live list, the object can no longer be reached by Deliver. The sheet pointer in the
// block is cleared because the base class destructor still runs after this body and must not find
// a released sheet.
InstancedMeshRenderable::~InstancedMeshRenderable() {
  ForgetLive(this);
  Mesh::Unlink(userLink_);
  ReleasePropertySheetReference(arrays);
  ReleasePropertySheetReference(block.propertySheet);
  block.propertySheet = nullptr;
}

void InstancedMeshRenderable::operator delete(void* memory) {
  if (memory != nullptr && gPool != nullptr) gPool->Deallocate(memory);
}

// One release message detaches every live drawable of the mesh. With mesh_ null, FillRenderNode
// returns -1 from then on. The walk dereferences each entry, so the list must hold no null
// placeholder when a message arrives.
void InstancedMeshRenderable::Deliver(Object*, MeshMessage message, Mesh* mesh) {
  if (message != kMeshMessageReleased) return;
  for (InstancedMeshRenderable* renderable : gLive) {
    if (renderable->mesh_ != mesh) continue;
    Mesh::Unlink(renderable->userLink_);
    renderable->mesh_ = nullptr;
  }
}

void InstancedMeshRenderable::GetMaterialAt(int32_t index, GlobalObjectId* out) const {
  *out = index == 0 ? material_ : 0;
}

int32_t InstancedMeshRenderable::FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) {
  if (mesh_ == nullptr || arrays == nullptr) return -1;
  // The ways to fail all lie above the reference counting below, so an early return has nothing to
  // give back.
  mesh_->UploadToDevice();
  MeshGpuBuffers* buffers = mesh_->GetGpuBuffers();
  if (buffers == nullptr) return -1;
  auto* geometry = static_cast<InstancedNodeGeometry*>(TakeScratchRoom(*arguments.writer, sizeof(InstancedNodeGeometry)));
  if (geometry == nullptr) return -1;
  RefreshRenderableIfDirty(*this);
  RenderNode& node = nodes[arguments.nodeIndex];
  CopyToRenderNode(*this, arguments.detailFade, node);
  ClearProbeState(node);
  FillMaterialList(*this, *arguments.writer, node);
  buffers->AddReference();
  // The drawable already holds a reference, so the increment needs no memory ordering. The node's
  // own reference keeps the arrays alive if the drawable is deleted before the node is drawn.
  std::atomic_ref<int32_t>(arrays->referenceCount).fetch_add(1, std::memory_order_relaxed);
  *geometry = {mesh_, buffers, 0, arrays, subMesh_};
  node.customData = geometry;
  node.draw = &DrawInstancedMeshNode;
  node.spare = nullptr;
  node.batchDraw = nullptr;
  node.cleanup = &ReleaseInstancedMeshNode;
  node.passVariant = 0;
  return arguments.nodeIndex;
}

bool BuildMatrixArraySheet(ShaderValueSheet& sheet, const Matrix44* matrices, int32_t count,
                           const ShaderValueSheet* extra) {
  if (matrices == nullptr || count <= 0 || count > kSheetMaxArrayCount) {
    ENGINE_ERROR("An instanced draw needs 1 to %d matrices; %d were given", kSheetMaxArrayCount, count);
    return false;
  }
  if (extra != nullptr) {
    if (!sheet.Reserve(static_cast<size_t>(extra->Count()) + 1) || !sheet.CopyFrom(*extra)) return false;
  }
  // The caller's values cannot hold a matrix array of this name of another length.
  const int32_t name = GetObjectToWorldPropertyId();
  const int32_t existing = sheet.Find(kSheetMatrix, name);
  // A single matrix under this name has the stored count 0 and is refused too, as count is at
  // least 1. An array of equal length passes and is set again from the request's matrices.
  if (existing >= 0 && static_cast<int32_t>((sheet.entries[existing] >> kSheetEntryCountShift) & kSheetEntryCountMask) != count) {
    ENGINE_ERROR("The values of an instanced draw hold their own object-to-world matrices; the draw is refused");
    return false;
  }
  return sheet.SetArray(name, kSheetMatrix, matrices, sizeof(Matrix44), count) >= 0;
}

InstancedMeshRenderable* DrawMeshInstancedRequest(Mesh* mesh, Material* material, int32_t layer, uint32_t flags,
                                                  const Matrix44* matrices, int32_t count,
                                                  const ShaderValueSheet* values, Object* camera,
                                                  int32_t subMesh) {
  if (mesh == nullptr) {
    ENGINE_ERROR("An instanced mesh draw was asked for without a mesh");
    return nullptr;
  }
  // -1 must be let through before the cast, which would turn it into a huge index.
  if (subMesh < -1 || (subMesh >= 0 && static_cast<uint32_t>(subMesh) >= mesh->GetSubMeshCount())) {
    ENGINE_ERROR("An instanced draw of mesh '%s' asked for submesh %d; it has %u", mesh->GetName(), subMesh,
                 mesh->GetSubMeshCount());
    return nullptr;
  }
  if (matrices == nullptr || count <= 0 || count > kSheetMaxArrayCount) {
    ENGINE_ERROR("An instanced draw of mesh '%s' needs 1 to %d matrices; %d were given", mesh->GetName(),
                 kSheetMaxArrayCount, count);
    return nullptr;
  }
  MinMaxBox bounds = EmptyMinMaxBox();
  // Example: a mesh box of half size 1 around the origin, moved to x = 0 and x = 10, spans -1 to
  // 11, so the centre is 5 and the extent 6.
  for (int32_t i = 0; i < count; ++i) bounds.EncapsulateCenterExtents(TransformAABB(mesh->GetLocalBounds(), matrices[i]));
  const AABB world = ToAABB(bounds);

  if (!EnsurePool()) return nullptr;
  ShaderValueSheet* sheet = NewInstanceValueSheet();
  // The null entry reserves a place in the live list before the drawable exists, so nothing has to
  // grow once it is built. The conditions run in order: the place is taken only after the sheet
  // has been filled.
  if (sheet == nullptr || !BuildMatrixArraySheet(*sheet, matrices, count, values) || gLive.PushBack(nullptr) == nullptr) {
    ReleasePropertySheetReference(sheet);
    return nullptr;
  }
  void* memory = gPool->AllocateBlock();
  if (memory == nullptr) {
    gLive.size -= 1;
    ReleasePropertySheetReference(sheet);
    return nullptr;
  }
  auto* renderable =
      new (memory) InstancedMeshRenderable(*mesh, material != nullptr ? material->GetObjectId() : 0, layer, subMesh);
  gLive[gLive.size - 1] = renderable;
  renderable->arrays = sheet;
  RenderableBlock& block = renderable->block;
  // The drawable's own matrix is just a move to the centre of the union; the instance matrices
  // travel in the sheet. A local box around zero with the same extent then maps onto the world
  // bounds.
  block.worldMatrix.SetIdentity();
  block.worldMatrix.SetTranslate(world.center);
  block.previousWorldMatrix = block.worldMatrix;
  block.worldBounds = world;
  block.localBounds = {{0.0f, 0.0f, 0.0f}, world.extent};
  // A permitted bit that the caller leaves at 0 is cleared; bits outside the mask keep the value
  // the constructor gave them.
  block.flags = (block.flags & ~kRequestFlagBits) | (flags & kRequestFlagBits);
  // Destroying a refused drawable also takes it off the live list and releases the sheet. After
  // success the one-frame list owns the drawable, so the caller must treat the returned pointer as
  // borrowed.
  if (!GetInstancedMeshServices().AddOneFrameRenderable(*renderable, camera)) {
    DestroyInstancedMeshRenderable(renderable);
    return nullptr;
  }
  return renderable;
}

void DestroyInstancedMeshRenderable(InstancedMeshRenderable* renderable) {
  delete renderable;
}

void DestroyInstancedMeshPool() {
  if (gPool == nullptr) return;
  if (gLive.size != 0) {
    ENGINE_ERROR("%zu instanced mesh draws are still alive; their pool is kept", gLive.size);
    return;
  }
  gLive.FreeStorage();
  gLive = {};
  // The pool was built with placement new in tagged memory, so its destructor is called by hand
  // before the memory is freed. The null pointer lets a later request build a new pool.
  gPool->Destroy();
  gPool->~PoolAllocator();
  FreeTagged(gPool, kMemoryTagPools);
  gPool = nullptr;
}

int32_t GetLiveInstancedMeshRenderableCount() { return static_cast<int32_t>(gLive.size); }
