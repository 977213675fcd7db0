// What the strip renderers (line strips and streaks) share in their per-camera builds: the geometry
// a strip keeps between frames, the walk over one camera's visible strips that builds the stale ones
// on geometry jobs into one chunk (each strip at its own offset), and the node that draws a strip
// from that chunk.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/math/matrix44.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"
#include "graphics/device/geometry/geometry_jobs.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "render/geometry/renderers/stack_or_heap_array.h"
#include "render/geometry/renderers/strip_build_block.h"
#include "render/pipeline/nodes/renderer.h"

class VertexLayoutEntry;

// The geometry a strip keeps between frames, and the camera it was built for.
struct StripGeometryCache {
  ChunkHandle chunk = kNoChunk;
  // Where the strip's vertices start in the chunk, and how many there are.
  int32_t vertexByteOffset = 0, vertexCount = 0;
  // The camera's matrices and culling mask.
  Matrix44 view, worldToClip;
  uint32_t cullingMask = 0;
};

inline bool SameStripMatrix(const Matrix44& a, const Matrix44& b) { return std::memcmp(a.m, b.m, sizeof(a.m)) == 0; }

// The renderer's node, drawing vertexCount line-strip vertices of its cached chunk at its offset in
// the layout; -1 when the writer has no scratch room for the draw's data.
int32_t FillStripChunkNode(Renderer& renderer, RenderNode* nodes, const RenderNodeFillArguments& arguments,
                           const StripGeometryCache& cache, VertexLayoutEntry* layoutEntry, int32_t vertexCount,
                           uint32_t batchingFlags);

// For one camera, each listed renderer of the kind whose cached chunk is gone or was built for other
// camera matrices (or, keyed on it, another culling mask) gets a build record from
// fill(strip, record, view, camera): the vertex count the record builds, or -1 to leave the strip out
// (fill takes no counts then). The filled records are built by job into one chunk, stride bytes a
// vertex, and each built strip's cache says where its vertices are.
template <class Strip, class Record, class Fill>
void BuildStaleStripsForCamera(Renderable** renderables, int32_t count, Object* cameraObject, const Matrix44* view,
                               uint32_t kind, StripGeometryCache Strip::*cacheMember, bool keyOnCullingMask,
                               int32_t stride, GeometryJobCallback job, Fill fill) {
  if (renderables == nullptr || count <= 0 || view == nullptr) return;
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  DynamicVertexBuffer* buffer = device != nullptr ? device->GetDynamicVertexBuffer() : nullptr;
  if (buffer == nullptr) return;
  StackOrHeapArray<Strip*> listed(static_cast<size_t>(count));
  StripBuildBlock* block = AllocateStripBuildBlock(count, sizeof(Record));
  auto* records = block != nullptr ? static_cast<Record*>(block->records) : nullptr;
  if (listed.Get() == nullptr || block == nullptr) {
    FreeStripBuildBlock(block);
    return;
  }
  const StripCameraMatrices camera = GetStripCameraMatrices(cameraObject, *view);
  int32_t filled = 0;
  int32_t vertexOffset = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (renderables[i] == nullptr || renderables[i]->GetKind() != kind) continue;
    auto* strip = static_cast<Strip*>(static_cast<Renderer*>(renderables[i]));
    StripGeometryCache& cache = strip->*cacheMember;
    if (buffer->IsChunkValid(cache.chunk) && (!keyOnCullingMask || cache.cullingMask == camera.cullingMask) &&
        SameStripMatrix(cache.view, *view) && SameStripMatrix(cache.worldToClip, camera.worldToClip)) {
      continue;
    }
    Record& record = records[filled];
    const int32_t vertexCount = fill(*strip, record, *view, camera);
    if (vertexCount < 0) continue;
    block->parts[filled] = GeometryPart{nullptr, nullptr, vertexCount, 0, stride, &record};
    cache.vertexByteOffset = vertexOffset;
    cache.vertexCount = vertexCount;
    cache.view = *view;
    cache.worldToClip = camera.worldToClip;
    cache.cullingMask = camera.cullingMask;
    vertexOffset += vertexCount * stride;
    listed.Get()[filled++] = strip;
  }
  const ChunkHandle chunk = SubmitStripBuildBlock(device, block, records, filled, job);
  for (int32_t i = 0; i < filled; ++i) (listed.Get()[i]->*cacheMember).chunk = chunk;
}
