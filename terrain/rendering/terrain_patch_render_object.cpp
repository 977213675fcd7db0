/*
 * Turns one visible terrain patch into a pooled renderable, and that renderable into a render node
 * with its own draw and cleanup callbacks. SubmitTerrainPatchRenderObject fills an object and
 * hands it to the camera's one-frame list; FillRenderNode later prepares the buffers and stores
 * what the callbacks need in scratch room. From then on the callbacks work from that stored data
 * and not from the renderable. The pool and the live count are process-wide and unsynchronised, so
 * objects must not be created or destroyed on several threads at the same time.
 */
#include "terrain/rendering/terrain_patch_render_object.h"

#include <new>

#include "foundation/containers/pool_allocator.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/object.h"
#include "render/geometry/renderers/skin_buffer_holder.h"
#include "graphics/vertex_channels/vertex_layout_entry.h"
#include "render/lighting/cameras/camera.h"
#include "render/textures/materials/material.h"
#include "render/pipeline/nodes/render_node_fill.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "terrain/data/heightmap.h"
#include "terrain/rendering/patch_renderer.h"

namespace {

constexpr size_t kPatchPoolChunkBytes = 32768;
PoolAllocator* gPatchPool = nullptr;
// Raised in Create and lowered in the destructor, so it counts constructed objects and not the
// memory the pool holds.
int32_t gLivePatchObjects = 0;

// Without an applied pass the whole kPatchVertexChannelMask is used. The same mask picks the
// declaration and goes to the draw call, so the two have to stay in agreement.
void DrawTerrainPatchNode(RenderNode* nodes, int32_t nodeIndex, const uint32_t* appliedPass, int32_t) {
  const auto* data = static_cast<const TerrainPatchDrawData*>(nodes[nodeIndex].customData);
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (data == nullptr || device == nullptr) return;
  const uint32_t channels = appliedPass != nullptr ? *appliedPass : kPatchVertexChannelMask;
  VertexLayoutEntry* declaration = data->layout != nullptr ? data->layout->GetDeclaration(channels, nullptr) : nullptr;
  const VertexStream stream{data->vertexBuffer->buffer, data->vertexStride};
  const DrawRange range{kTopologyTriangles, 0, data->indexCount, 0, 0, kPatchVertexCount, 1, 0};
  device->DrawBuffers(data->indexBuffer->buffer, &stream, 1, &range, 1, declaration, channels);
}

// Gives back the two references FillRenderNode took. Clearing customData makes a second call
// return early, so no buffer is released twice; the data block itself is scratch room and is not
// freed here.
void ReleaseTerrainPatchNode(RenderNodeQueue* queue, int32_t nodeIndex) {
  RenderNode& node = (*queue)[static_cast<size_t>(nodeIndex)];
  auto* data = static_cast<TerrainPatchDrawData*>(node.customData);
  if (data == nullptr) return;
  data->vertexBuffer->ReleaseReference();
  data->indexBuffer->ReleaseReference();
  node.customData = nullptr;
}

}  // namespace

bool CreateTerrainPatchRenderPool() {
  if (gPatchPool != nullptr) return true;
  // The allocator is built by placement new in raw tagged memory, so DestroyTerrainPatchRenderPool
  // has to call its destructor by hand and free it under this same tag.
  void* memory = AllocateTagged(sizeof(PoolAllocator), alignof(PoolAllocator), kMemoryTagOneFrameRenderables, 0,
                                __FILE__, __LINE__);
  if (memory == nullptr) {
    ReportMessage("Could not make the pool of terrain patch draws", 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
    return false;
  }
  gPatchPool = new (memory) PoolAllocator;
  gPatchPool->Construct("TerrainPatchRenderObject", sizeof(TerrainPatchRenderObject), kPatchPoolChunkBytes,
                        kMemoryTagTerrainRendering, 16);
  return true;
}

// Objects still alive must be deleted before this runs, because their memory belongs to the pool
// and operator delete does nothing once gPatchPool is null. Clearing the pointer also lets a later
// Create build a new pool.
void DestroyTerrainPatchRenderPool() {
  if (gPatchPool == nullptr) return;
  gPatchPool->Destroy();
  gPatchPool->~PoolAllocator();
  FreeTagged(gPatchPool, kMemoryTagOneFrameRenderables);
  gPatchPool = nullptr;
}

int32_t GetLiveTerrainPatchRenderObjectCount() { return gLivePatchObjects; }

TerrainPatchRenderObject* TerrainPatchRenderObject::Create() {
  if (!CreateTerrainPatchRenderPool()) return nullptr;
  void* memory = gPatchPool->AllocateBlock();
  if (memory == nullptr) {
    ReportMessage("Could not make a terrain patch draw", 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
    return nullptr;
  }
  ++gLivePatchObjects;
  return new (memory) TerrainPatchRenderObject;
}

TerrainPatchRenderObject::~TerrainPatchRenderObject() { --gLivePatchObjects; }

// Create places objects in pool blocks, so a delete expression must send the block back to the
// pool and not to the global heap.
void TerrainPatchRenderObject::operator delete(void* memory) {
  if (memory != nullptr && gPatchPool != nullptr) gPatchPool->Deallocate(memory);
}

// Keeps plain pointers to the renderer and the patch, so both must still exist when FillRenderNode
// runs. Only the two low bits of renderBits survive: 6 is stored as 2. A null associated object
// gives id 0.
void TerrainPatchRenderObject::SetPatch(PatchRenderer* renderer, PatchNode* buffers, int32_t renderBits,
                                        const Object* associated) {
  patchRenderer = renderer;
  patchBuffers = buffers;
  block.flags = WithFlagField(block.flags, kTerrainPatchRenderModeShift, 3u, static_cast<uint32_t>(renderBits) & 3u);
  associatedId = associated != nullptr ? associated->GetObjectId() : 0;
}

void TerrainPatchRenderObject::SetLightmap(uint16_t index, const Float4& scaleOffset, int32_t which) {
  if (which != 0 && which != 1) return;
  SetLightmapIndex(which, index);
  StoreLightmapScaleOffset(scaleOffset, which);
}

void SubmitTerrainPatchRenderObject(const PatchDrawRecord& record, PatchRenderer& renderer, PatchNode& node,
                                    Material* material, const Float3& worldTranslation) {
  TerrainPatchRenderObject* object = TerrainPatchRenderObject::Create();
  if (object == nullptr) return;
  Matrix44 matrix;
  matrix.SetTranslate(worldTranslation);
  // The matrix already carries the world translation, so the box is moved to be relative to the
  // renderer's origin: a centre at x 110 with the origin at x 100 becomes 10. A shift leaves the
  // extent unchanged.
  AABB local = node.bounds;
  local.center = {local.center.x - renderer.origin.x, local.center.y - renderer.origin.y,
                  local.center.z - renderer.origin.z};
  const GlobalObjectId materialId = material != nullptr ? material->GetObjectId() : 0;
  object->SetTransformAndBounds(matrix, local, materialId, record.layer, record.shadowCasting ? 2 : 0, 1);
  object->SetPatch(&renderer, &node, record.renderMode, static_cast<const Object*>(record.transform));
  // Two 16-bit lightmap indices share one integer, the low half for slot 0 and the high half for
  // slot 1: 0x00030001 gives 1 and 3, and -1 gives 0xFFFF for both.
  const auto pair = static_cast<uint32_t>(renderer.lightmapIndexPair);
  object->SetLightmap(static_cast<uint16_t>(pair & 0xFFFF), renderer.lightmapTransformA, 0);
  object->SetLightmap(static_cast<uint16_t>(pair >> 16), renderer.lightmapTransformComposed, 1);
  object->SetSharedPropertySheet(renderer.propertyBlock);
  AddTemporaryRenderer(object, record.camera);
}

// Returns the node index, or -1 when the patch cannot be drawn. The checks that can fail all come
// before the node is written and the references are taken, so an early return leaves nothing to
// undo.
int32_t TerrainPatchRenderObject::FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) {
  if (patchRenderer == nullptr || patchBuffers == nullptr) return -1;
  if (!patchRenderer->PrepareNodeBuffers(*patchBuffers)) return -1;
  SkinBufferHolder* vertices = patchBuffers->vertexBuffer;
  SkinBufferHolder* indices = patchBuffers->indexBuffer;
  if (vertices == nullptr || indices == nullptr) return -1;
  auto* data = static_cast<TerrainPatchDrawData*>(TakeScratchRoom(*arguments.writer, sizeof(TerrainPatchDrawData)));
  if (data == nullptr) return -1;
  RenderNode& node = nodes[arguments.nodeIndex];
  CopyToRenderNode(*this, arguments.detailFade, node);
  FillMaterialList(*this, *arguments.writer, node);
  // ReleaseTerrainPatchNode drops these two references, so cleanup must be set whenever they are
  // taken. The index count is the byte size halved because an index is 16 bits wide: 3072 bytes
  // give 1536 indices.
  vertices->AddReference();
  indices->AddReference();
  *data = {patchRenderer->GetLayoutEntry(), vertices, indices, patchRenderer->GetVertexStride(),
           indices->buffer->size / 2};
  node.customData = data;
  node.draw = &DrawTerrainPatchNode;
  node.cleanup = &ReleaseTerrainPatchNode;
  node.batchDraw = nullptr;
  node.batchingFlags = 0;
  node.layer = layer_;
  return arguments.nodeIndex;
}
