/*
 * Finds the mesh behind a render node, decides whether small meshes may be joined, and draws a run
 * of submeshes of one combined mesh. The eligibility tests read the shared vertex data without
 * checking it for null, so they expect a mesh that GetRendererMeshes has returned.
 * DrawStaticBatchRanges turns the entries into index ranges in their given order, merges
 * neighbours that touch, and issues one device call under the first node's matrix.
 */
#include "render/pipeline/nodes/node_mesh_batches.h"

#include <algorithm>
#include <bit>

#include "graphics/device/render_device.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "render/geometry/renderers/mesh_draw_references.h"
#include "render/geometry/renderers/stack_or_heap_array.h"

namespace {
constexpr uint32_t kMeshRendererKind = 1;
constexpr uint32_t kFirstChannelCompared = kChannelColor;
constexpr uint32_t kLastChannelCompared = kChannelTexCoord3;

// Only triangle lists and quads continue where the previous range ends: a strip would join the
// previous one's last triangle.
bool JoinsTouchingRanges(int32_t topology) { return topology == kTopologyTriangles || topology == kTopologyQuads; }

// With 3 submeshes, -1 becomes 0 and 7 becomes 2. The mesh needs at least one submesh, as an empty
// one would turn index 0 into -1.
int32_t ClampedSubMeshIndex(const MeshDrawReferences& mesh, int32_t index) {
  const auto count = static_cast<int32_t>(mesh.sharedData->subMeshes.size);
  return index < 0 ? 0 : (index < count ? index : count - 1);
}
}  // namespace

int32_t GetStaticBatchIndexLimit() { return kStaticBatchIndexLimit; }

RendererMeshes GetRendererMeshes(const RenderNode& node) {
  const uint32_t kind = node.block.flags & kRenderableKindMask;
  const auto* references = static_cast<const MeshDrawReferences*>(node.customData);
  // Passes kind 1 and the kinds from kFirstNonRendererKind up. A mesh without submeshes is refused
  // here, which keeps the index clamping above valid for the meshes returned.
  if ((kind != kMeshRendererKind && kind < kFirstNonRendererKind) || references == nullptr ||
      references->sharedData == nullptr || references->sharedData->subMeshes.size == 0) {
    return {nullptr, nullptr};
  }
  return {references, kind == kMeshRendererKind ? references->secondaryGpuBuffers : nullptr};
}

uint32_t GetMeshChannels(const MeshDrawReferences& mesh) { return mesh.sharedData->vertexData.channelMask; }

bool CanBatchMeshDynamically(uint32_t vertexCount, uint32_t channelMask, const MeshDrawReferences& mesh) {
  const MeshSharedData& data = *mesh.sharedData;
  const VertexData& vertices = data.vertexData;
  if (data.GetIndexCount() == 0 || vertices.vertexCount == 0 || vertices.data == nullptr ||
      !vertices.cpuTransformable) {
    return false;
  }
  // With 3 channels a mesh may have the full 300 vertices (300 x 3 = 900), with 4 channels 225.
  // The vertex limit is tested first, which also keeps the product far from overflowing.
  return vertexCount <= kDynamicBatchMaxMeshVertices &&
         vertexCount * static_cast<uint32_t>(std::popcount(channelMask)) <= kDynamicBatchMaxMeshAttributes;
}

bool HaveMatchingChannelFormats(uint32_t channelMask, const MeshDrawReferences& mesh,
                                const MeshDrawReferences& reference) {
  const VertexData& a = mesh.sharedData->vertexData;
  const VertexData& b = reference.sharedData->vertexData;
  for (uint32_t channel = kFirstChannelCompared; channel <= kLastChannelCompared; ++channel) {
    // Channels missing from the mask are skipped, and those outside 2 to 6 are not compared even
    // when the mask has them.
    if ((channelMask & (1u << channel)) == 0) continue;
    if (a.channels[channel].format != b.channels[channel].format ||
        a.channels[channel].dimension != b.channels[channel].dimension) {
      return false;
    }
  }
  return true;
}

void DrawStaticBatchRanges(RenderDevice* device, const RenderNode& first, const MeshDrawReferences& mesh,
                           const MeshDrawBuffers& buffers, const RenderNodeDrawRecord* entries, int32_t count,
                           uint32_t channelMask) {
  if (device == nullptr || count <= 0) return;
  // Sized for the worst case, in which no two entries join.
  StackOrHeapArray<DrawRange> ranges(static_cast<size_t>(count));
  if (ranges.Get() == nullptr) return;
  int32_t used = 0;
  int32_t previousTopology = -1;
  MeshDrawBuffers scratch{};
  for (int32_t i = 0; i < count; ++i) {
    DrawRange range{};
    // An entry without a draw is skipped before previousTopology changes, so the entries on either
    // side of it can still join.
    if (!mesh.GetSubMeshDraw(channelMask, entries[i].subMesh, scratch, range, true)) continue;
    const int32_t topology =
        mesh.sharedData->subMeshes[static_cast<size_t>(ClampedSubMeshIndex(mesh, entries[i].subMesh))].topology;
    DrawRange* last = used > 0 ? &ranges.Get()[used - 1] : nullptr;
    // Byte offsets are compared with 2 bytes per index: a draw at byte 600 with 300 indices ends
    // at 1200, where the next must start. The base vertex must match too, since a merged draw has
    // just one.
    if (last != nullptr && JoinsTouchingRanges(topology) && topology == previousTopology &&
        range.topology == last->topology && range.baseVertex == last->baseVertex &&
        range.firstIndexByte == last->firstIndexByte + 2 * last->indexCount) {
      // The merged draw covers the union of both vertex spans: vertices 0 to 99 joined with 80 to
      // 149 give first vertex 0 and count 150.
      const int32_t begin = std::min(last->firstVertex, range.firstVertex);
      const int32_t end = std::max(last->firstVertex + last->vertexCount, range.firstVertex + range.vertexCount);
      last->indexCount += range.indexCount;
      last->firstVertex = begin;
      last->vertexCount = end - begin;
    } else {
      ranges.Get()[used++] = range;
    }
    previousTopology = topology;
  }
  if (used == 0) return;
  // Set once for all ranges, so the vertices of the whole batch have to share the first node's
  // space.
  device->SetWorldMatrixAndType(first.block.worldMatrix, static_cast<int32_t>(first.block.transformType));
  device->DrawBuffers(buffers.indexBuffer, buffers.streams, buffers.streamCount, ranges.Get(), used,
                      buffers.declaration, channelMask);
}
