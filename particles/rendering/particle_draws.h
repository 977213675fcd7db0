// The draw callbacks of particle render nodes: billboard nodes draw their quads from the chunk the
// geometry jobs filled, split into records of at most 16,384 quads (the shared quad index list);
// mesh nodes draw each batch with the system's matrix. Nodes drawn together share one chunk: a node
// whose chunk differs starts a new draw call. A node whose system has trails and whose renderer has a
// trail material keeps that second material: its records (material 1) draw the trail strips.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"
#include "particles/rendering/particle_render_types.h"

struct RenderNode;
struct RenderNodeRun;

// Where one draw goes: the chunk, the layout entry its declaration comes from and the records.
struct ParticleDrawCall {
  ChunkHandle chunk;
  VertexLayoutEntry* layoutEntry;
  uint32_t layoutChannels;
  int32_t firstRecord;
  int32_t recordCount;
};

// Appends the records of one billboard system: {stride, offset, 4 x quads, 0, 6 x quads} with at most
// kQuadIndexJobLimit quads each; returns the number appended.
int32_t AppendBillboardDrawRecords(const ParticleGeometryCache& cache, DynamicArray<ChunkSubRange>& records);

// Groups the billboard nodes' records into draw calls (a new call where the chunk changes); the
// records and calls are appended to the arrays given. Nodes of render mode 5 or without particles
// are skipped.
void CollectBillboardDraws(RenderNode* nodes, const int32_t* nodeIndices, int32_t count,
                           DynamicArray<ChunkSubRange>& records, DynamicArray<ParticleDrawCall>& calls);

// The material slot of the trails.
constexpr int32_t kParticleTrailMaterialSlot = 1;

// Groups the trail strips of the nodes into draw calls, one record {24, offset, count, 0, 0} per
// system with trail vertices (a new call where the trail chunk changes).
void CollectTrailDraws(RenderNode* nodes, const int32_t* nodeIndices, int32_t count,
                       DynamicArray<ChunkSubRange>& records, DynamicArray<ParticleDrawCall>& calls);

// The node's geometry cache and render mode, inside its custom block.
const ParticleGeometryCache& ParticleNodeCache(const RenderNode& node);
uint32_t ParticleNodeMode(const RenderNode& node);

void DrawBillboardParticleNodes(RenderNode* nodes, const RenderNodeRun& run, const uint32_t* appliedPass);
void DrawBillboardParticleNode(RenderNode* nodes, int32_t nodeIndex, const uint32_t* appliedPass, int32_t extra);
void DrawMeshParticleNodes(RenderNode* nodes, const RenderNodeRun& run, const uint32_t* appliedPass);
void DrawMeshParticleNode(RenderNode* nodes, int32_t nodeIndex, const uint32_t* appliedPass, int32_t extra);
