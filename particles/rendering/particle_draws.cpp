/*
 * Turns runs of particle render nodes into DrawChunk calls on the device's dynamic vertex buffer.
 * A run is first split by material slot into particle and trail nodes. Billboards and trails then
 * go through a collect step that merges neighbouring nodes of one chunk into a call, and all
 * collected calls are drawn with an identity matrix. Meshes skip the collecting and are drawn node
 * by node, batch by batch, with their own matrix. Everything about the geometry is read from the
 * cache copy inside the node's custom block, so that block must be filled before a node gets here.
 */
#include "particles/rendering/particle_draws.h"

#include <algorithm>
#include <cstring>

#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/rendering/renderable.h"
#include "objects/transforms/transform_hierarchy.h"
#include "particles/rendering/particle_geometry_jobs.h"
#include "particles/rendering/particle_trail_geometry.h"
#include "render/geometry/renderers/stack_or_heap_array.h"
#include "graphics/vertex_channels/vertex_layout_entry.h"
#include "graphics/device/geometry/vertex_layout_cache.h"
#include "render/pipeline/nodes/render_node_run.h"

namespace {

// Every trail strip is position, colour and uv.
PredefinedVertexLayout gTrailLayout(kTrailVertexChannels);

// Both fields must match: a handle with the same id but another stamp counts as a different chunk
// and starts a new call.
bool SameChunk(const ChunkHandle& a, const ChunkHandle& b) { return a.id == b.id && a.stamp == b.stamp; }

// A null entry gives a null declaration. The first word of appliedPass is read without a test, so
// callers return early on a null pass.
VertexLayoutEntry* DeclarationFor(VertexLayoutEntry* entry, const uint32_t* appliedPass) {
  return entry != nullptr ? entry->GetDeclaration(appliedPass[0], nullptr) : nullptr;
}

void ApplyNodeShaderValues(RenderDevice* device, const RenderNode& node) {
  if (device != nullptr && node.block.propertySheet != nullptr) device->SetShaderValues(node.block.propertySheet);
}

// The nodes of the run's records for the particles' material, or for the trails' (trails true).
template <typename Draw>
void ForRunNodes(const RenderNodeRun& run, bool trails, Draw&& draw) {
  // An empty run still asks for one element, so the requested size is never zero.
  StackOrHeapArray<int32_t> indices(static_cast<size_t>(std::max(run.count, 1)));
  if (indices.Get() == nullptr) return;
  int32_t count = 0;
  for (int32_t i = 0; i < run.count; ++i) {
    // Only the trail slot counts as trails; every other sub-mesh value belongs to the particles.
    // Entries (node 4, slot 0), (node 4, slot 1), (node 7, slot 0) give nodes 4 and 7 for the
    // particles and node 4 for the trails.
    if ((run.entries[i].subMesh == kParticleTrailMaterialSlot) == trails) indices.Get()[count++] = run.entries[i].node;
  }
  if (count > 0) draw(indices.Get(), count);
}

using CollectDraws = void (*)(RenderNode*, const int32_t*, int32_t, DynamicArray<ChunkSubRange>&,
                              DynamicArray<ParticleDrawCall>&);

// The world-space draws of billboards and trails: the identity matrix, every node's values, then
// one DrawChunk per collected call.
void DrawCollected(RenderNode* nodes, const int32_t* indices, int32_t count, const uint32_t* appliedPass,
                   CollectDraws collect) {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  DynamicVertexBuffer* buffer = device != nullptr ? device->GetDynamicVertexBuffer() : nullptr;
  if (appliedPass == nullptr || buffer == nullptr || count <= 0) return;
  Matrix44 identity;
  identity.SetIdentity();
  device->SetWorldMatrixAndType(identity, 0);
  DynamicArray<ChunkSubRange> records;
  DynamicArray<ParticleDrawCall> calls;
  records.tag = calls.tag = kMemoryTagThreadTemp;
  // Values are set for all nodes before the first draw, because one call can cover the records of
  // several nodes.
  for (int32_t i = 0; i < count; ++i) ApplyNodeShaderValues(device, nodes[indices[i]]);
  collect(nodes, indices, count, records, calls);
  for (size_t c = 0; c < calls.size; ++c) {
    const ParticleDrawCall& call = calls[c];
    // The record pointer is formed only now, after collecting has ended: appending can move the
    // array, which is why a call stores the index of its first record and not an address.
    buffer->DrawChunk(call.chunk, appliedPass, call.layoutChannels, DeclarationFor(call.layoutEntry, appliedPass),
                      records.data + call.firstRecord, call.recordCount);
  }
  records.FreeStorage();
  calls.FreeStorage();
}

void DrawBillboards(RenderNode* nodes, const int32_t* indices, int32_t count, const uint32_t* appliedPass) {
  DrawCollected(nodes, indices, count, appliedPass, &CollectBillboardDraws);
}

void DrawTrails(RenderNode* nodes, const int32_t* indices, int32_t count, const uint32_t* appliedPass) {
  DrawCollected(nodes, indices, count, appliedPass, &CollectTrailDraws);
}

// Unlike billboards, mesh vertices need the system's own matrix, so nodes cannot share a call and
// each sets its matrix, winding and shader values before its batches.
void DrawMeshes(RenderNode* nodes, const int32_t* indices, int32_t count, const uint32_t* appliedPass) {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  DynamicVertexBuffer* buffer = device != nullptr ? device->GetDynamicVertexBuffer() : nullptr;
  if (appliedPass == nullptr || buffer == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    const RenderNode& node = nodes[indices[i]];
    const ParticleGeometryCache& cache = ParticleNodeCache(node);
    if (cache.particleCount == 0 || cache.chunk.id == kNoChunk.id) continue;
    device->SetWorldMatrixAndType(cache.localToWorld, cache.mirroredWinding != 0 ? kTransformTypeMirrored : 0);
    ApplyNodeShaderValues(device, node);
    VertexLayoutEntry* declaration = DeclarationFor(cache.layoutEntry, appliedPass);
    const int32_t stride = static_cast<int32_t>(cache.vertexStride);
    uint32_t vertexStart = 0, indexStart = 0;
    for (int32_t j = 0; j < std::min<int32_t>(cache.meshList.batchCount, kMaxMeshBatches); ++j) {
      // The batch offsets are running ends, not sizes, so each batch starts where the one before
      // it ended. Ends of 100 and 250 mean 100 vertices from 0, then 150 vertices from 100; with a
      // stride of 32 the second batch starts 3200 bytes after vertexByteOffset.
      const uint32_t vertexEnd = cache.meshList.batchVertexOffset[j];
      const uint32_t indexEnd = cache.meshList.batchIndexOffset[j];
      // Indices take two bytes each, hence the factor 2 on the index start; the last two fields
      // are counts, not ends.
      const ChunkSubRange record{stride, static_cast<int32_t>(cache.vertexByteOffset + stride * vertexStart),
                                 static_cast<int32_t>(vertexEnd - vertexStart),
                                 static_cast<int32_t>(cache.indexByteOffset + 2 * indexStart),
                                 static_cast<int32_t>(indexEnd - indexStart)};
      // An empty batch draws nothing, but the starts below still move on so that the next batch
      // keeps its place.
      if (record.vertexCount > 0) {
        buffer->DrawChunk(cache.chunk, appliedPass, cache.layoutEntry != nullptr ? cache.layoutEntry->channelMask : 0,
                          declaration, &record, 1);
      }
      vertexStart = vertexEnd;
      indexStart = indexEnd;
    }
  }
}

}  // namespace

// Points into the node's custom block without copying, so the reference lasts only as long as the
// block does. customData must not be null.
const ParticleGeometryCache& ParticleNodeCache(const RenderNode& node) {
  return *reinterpret_cast<const ParticleGeometryCache*>(static_cast<const uint8_t*>(node.customData) +
                                                         kParticleNodeCacheOffset);
}

// Copies the bytes out instead of casting, so the read does not depend on the alignment of the
// offset. customData must not be null.
uint32_t ParticleNodeMode(const RenderNode& node) {
  uint32_t mode;
  std::memcpy(&mode, static_cast<const uint8_t*>(node.customData) + kParticleNodeModeOffset, sizeof mode);
  return mode;
}

// With the limit of 16,384 quads, 40,000 particles become records of 16,384, 16,384 and 7,232
// quads; the last has 28,928 vertices and 43,392 indices. The index start is 0 in each record
// because each one uses the shared quad list from its beginning, and only the vertex offset moves
// on.
int32_t AppendBillboardDrawRecords(const ParticleGeometryCache& cache, DynamicArray<ChunkSubRange>& records) {
  const auto stride = static_cast<int32_t>(cache.vertexStride);
  uint32_t remaining = cache.particleCount;
  int64_t offset = cache.vertexByteOffset;
  int32_t count = 0;
  while (remaining > 0) {
    const uint32_t quads = std::min(remaining, kQuadIndexJobLimit);
    const ChunkSubRange record{stride, static_cast<int32_t>(offset), static_cast<int32_t>(4 * quads), 0,
                               static_cast<int32_t>(6 * quads)};
    // When the array cannot grow, the count returned covers just the records that were stored, so
    // the caller's recordCount stays true.
    if (records.PushBack(record) == nullptr) break;
    ++count;
    offset += int64_t{4} * quads * stride;
    remaining -= quads;
  }
  return count;
}

// Only the latest call is compared, so node order is kept: chunks A, A, B, A give three calls. As
// just the last call ever grows, its records stay contiguous from firstRecord.
void CollectBillboardDraws(RenderNode* nodes, const int32_t* nodeIndices, int32_t count,
                           DynamicArray<ChunkSubRange>& records, DynamicArray<ParticleDrawCall>& calls) {
  for (int32_t i = 0; i < count; ++i) {
    const RenderNode& node = nodes[nodeIndices[i]];
    // The null test has to come first, since the mode is read from the custom block.
    if (node.customData == nullptr || ParticleNodeMode(node) == kParticleNoGeometry) continue;
    const ParticleGeometryCache& cache = ParticleNodeCache(node);
    if (cache.particleCount == 0) continue;
    // Geometry reused from an earlier pass may sit in another chunk: it gets its own call.
    if (calls.size == 0 || !SameChunk(calls[calls.size - 1].chunk, cache.chunk) ||
        calls[calls.size - 1].layoutEntry != cache.layoutEntry) {
      const ParticleDrawCall call{cache.chunk, cache.layoutEntry,
                                  cache.layoutEntry != nullptr ? cache.layoutEntry->channelMask : 0,
                                  static_cast<int32_t>(records.size), 0};
      if (calls.PushBack(call) == nullptr) return;
    }
    calls[calls.size - 1].recordCount += AppendBillboardDrawRecords(cache, records);
  }
}

void CollectTrailDraws(RenderNode* nodes, const int32_t* nodeIndices, int32_t count,
                       DynamicArray<ChunkSubRange>& records, DynamicArray<ParticleDrawCall>& calls) {
  for (int32_t i = 0; i < count; ++i) {
    const RenderNode& node = nodes[nodeIndices[i]];
    if (node.customData == nullptr) continue;
    const ParticleGeometryCache& cache = ParticleNodeCache(node);
    if (cache.trailVertexCount == 0 || cache.trailChunk.id == kNoChunk.id) continue;
    // All strips share one layout, so the chunk alone decides whether a new call is needed.
    if (calls.size == 0 || !SameChunk(calls[calls.size - 1].chunk, cache.trailChunk)) {
      const ParticleDrawCall call{cache.trailChunk, gTrailLayout.entry, kTrailVertexChannels,
                                  static_cast<int32_t>(records.size), 0};
      if (calls.PushBack(call) == nullptr) return;
    }
    // Zero indices: a strip is described by its vertices alone.
    const ChunkSubRange record{kTrailVertexStride, static_cast<int32_t>(cache.trailVertexByteOffset),
                               static_cast<int32_t>(cache.trailVertexCount), 0, 0};
    if (records.PushBack(record) == nullptr) return;
    ++calls[calls.size - 1].recordCount;
  }
}

// Two passes over the same run, with all particles drawn before any trail.
void DrawBillboardParticleNodes(RenderNode* nodes, const RenderNodeRun& run, const uint32_t* appliedPass) {
  ForRunNodes(run, false,
              [&](const int32_t* indices, int32_t count) { DrawBillboards(nodes, indices, count, appliedPass); });
  ForRunNodes(run, true, [&](const int32_t* indices, int32_t count) { DrawTrails(nodes, indices, count, appliedPass); });
}

// Here extra is the material slot, sorted the same way as in a run; the address of nodeIndex
// serves as a list of one.
void DrawBillboardParticleNode(RenderNode* nodes, int32_t nodeIndex, const uint32_t* appliedPass, int32_t extra) {
  if (extra == kParticleTrailMaterialSlot) {
    DrawTrails(nodes, &nodeIndex, 1, appliedPass);
  } else {
    DrawBillboards(nodes, &nodeIndex, 1, appliedPass);
  }
}

// The trail pass sets the identity matrix itself, so the matrix left by the last mesh node does
// not reach the strips.
void DrawMeshParticleNodes(RenderNode* nodes, const RenderNodeRun& run, const uint32_t* appliedPass) {
  ForRunNodes(run, false, [&](const int32_t* indices, int32_t count) { DrawMeshes(nodes, indices, count, appliedPass); });
  ForRunNodes(run, true, [&](const int32_t* indices, int32_t count) { DrawTrails(nodes, indices, count, appliedPass); });
}

void DrawMeshParticleNode(RenderNode* nodes, int32_t nodeIndex, const uint32_t* appliedPass, int32_t extra) {
  if (extra == kParticleTrailMaterialSlot) {
    DrawTrails(nodes, &nodeIndex, 1, appliedPass);
  } else {
    DrawMeshes(nodes, &nodeIndex, 1, appliedPass);
  }
}
