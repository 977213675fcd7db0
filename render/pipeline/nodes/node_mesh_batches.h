// The mesh side of drawing runs of render nodes: the meshes a node draws, the tests that decide
// whether small meshes may be joined, and the static batch: entries that are submeshes of one
// combined mesh, drawn with as few ranges as their index ranges allow in one device call. The
// dynamic batch lives in dynamic_batch_chunks.h.
#pragma once

#include <cstdint>

#include "objects/rendering/renderable.h"
#include "render/geometry/meshes/drawing/mesh_draw_buffers.h"
#include "render/pipeline/nodes/render_node_run.h"

class MeshGpuBuffers;
class RenderDevice;
struct MeshDrawReferences;

// The most indices one static batch may hold.
int32_t GetStaticBatchIndexLimit();
constexpr int32_t kStaticBatchIndexLimit = 64000;
// The limits of a mesh joined into a dynamic batch.
constexpr uint32_t kDynamicBatchMaxMeshVertices = 300;
constexpr uint32_t kDynamicBatchMaxMeshAttributes = 900;

// What a node draws from mesh draw references: its mesh, and the mesh that adds vertex streams to
// it (only mesh renderers have one). Both null for a node that draws no mesh.
struct RendererMeshes {
  const MeshDrawReferences* mesh;
  const MeshGpuBuffers* additionalStreams;
};
// Renderer kind 1 gives its mesh and its additional-stream mesh, kinds above 8 the mesh only, other
// kinds nothing; so does a node whose mesh has no submeshes.
RendererMeshes GetRendererMeshes(const RenderNode& node);
// The channels of the mesh's vertices.
uint32_t GetMeshChannels(const MeshDrawReferences& mesh);
// Whether a mesh of vertexCount vertices may join a dynamic batch: it has index data, vertices the
// CPU may copy (the ComputeVertexCopyFlag answer its layout keeps in cpuTransformable), at most 300
// of them, and vertices x set channel bits of the mask stays at most 900.
bool CanBatchMeshDynamically(uint32_t vertexCount, uint32_t channelMask, const MeshDrawReferences& mesh);
// Whether every channel 2 to 6 of the mask has the same format and dimension in the mesh as in the
// reference mesh's vertices.
bool HaveMatchingChannelFormats(uint32_t channelMask, const MeshDrawReferences& mesh,
                                const MeshDrawReferences& reference);

// Draws the entries (submeshes of the first node's mesh) with the first node's world matrix in one
// device call. An entry of triangles or quads whose indices start where the previous draw's end, of
// the same topology, joins that draw; every other entry starts a range of its own.
void DrawStaticBatchRanges(RenderDevice* device, const RenderNode& first, const MeshDrawReferences& mesh,
                           const MeshDrawBuffers& buffers, const RenderNodeDrawRecord* entries, int32_t count,
                           uint32_t channelMask);
