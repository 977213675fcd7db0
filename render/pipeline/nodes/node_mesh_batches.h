// The mesh side of drawing runs of render nodes: the mesh a node draws, the tests that decide
// whether small meshes may be joined, and the two joined draws: a static batch (entries that are
// submeshes of one combined mesh, drawn with one device call of several ranges) and a dynamic batch
// (small meshes transformed on the CPU into one chunk of the device's dynamic batch).
#pragma once

#include <cstdint>

#include "objects/rendering/renderable.h"
#include "render/geometry/meshes/drawing/mesh_draw_buffers.h"
#include "render/pipeline/nodes/render_node_run.h"

class RenderDevice;
struct MeshDrawReferences;

// The most indices one static batch may hold.
int32_t GetStaticBatchIndexLimit();
constexpr int32_t kStaticBatchIndexLimit = 64000;
// The limits of a mesh joined into a dynamic batch.
constexpr uint32_t kDynamicBatchMaxMeshVertices = 300;
constexpr uint32_t kDynamicBatchMaxMeshAttributes = 900;

// The mesh of a node drawn from mesh draw references: renderer kind 1 gives the mesh and whether it
// draws additional vertex streams (a second mesh), kinds above 8 the mesh only, other kinds none.
bool GetRenderNodeMesh(const RenderNode& node, const MeshDrawReferences** mesh, bool* additionalStreams);
// The channels of the mesh's vertices.
uint32_t GetMeshChannels(const MeshDrawReferences& mesh);
// Whether a mesh of vertexCount vertices may join a dynamic batch: it has vertices with their CPU
// copy, at most 300 of them, and vertices x set channel bits of the mask stays at most 900.
bool CanBatchDynamically(uint32_t channelMask, uint32_t vertexCount, const MeshDrawReferences& mesh);
// Whether every channel 2 to 7 of the mask has the same format and dimension in the mesh as in the
// reference mesh's vertices.
bool VertexStreamsMatch(uint32_t channelMask, const MeshDrawReferences& mesh, const MeshDrawReferences& reference);

// Draws the entries (submeshes of the first node's mesh) with the first node's world matrix as one
// device draw of one range per entry.
void DrawStaticBatch(RenderDevice* device, const RenderNode& first, const MeshDrawReferences& mesh,
                     const MeshDrawBuffers& buffers, const RenderNodeDrawRecord* entries, int32_t count,
                     uint32_t channelMask);
// Joins the entries' submeshes, each transformed by its node's world matrix, into one dynamic batch
// of the joined channels with the topology, drawn for the pass's channel mask.
void DrawDynamicBatch(RenderDevice* device, RenderNode* nodes, const RenderNodeDrawRecord* entries, int32_t count,
                      uint32_t channelMask, uint32_t joinedChannels, int32_t topology);
