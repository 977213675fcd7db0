// MeshDrawReferences: the counted references one render node keeps of the meshes it draws for a
// frame (shared data and device buffers of a mesh and an optional second mesh, and the skinned
// vertex buffers), the draw records built from them, and the render-node callbacks of mesh nodes and
// immediate-chunk nodes. The record lives in the node queue's scratch memory; counts are atomic, so
// a record outlives edits of its meshes during the frame.
#pragma once

#include <cstdint>

#include "graphics/device/device_types.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"
#include "objects/core/object_ids.h"
#include "objects/rendering/renderable.h"
#include "render/geometry/meshes/drawing/mesh_draw_buffers.h"

class Mesh;
class MeshGpuBuffers;
class MeshSharedData;
class RenderDevice;
class RenderNodeQueue;
class SkinBufferHolder;
class VertexLayoutEntry;
struct RenderNode;

// The batching word of mesh nodes (RenderNode::batchingFlags): the node may join a batch, and may
// join a dynamic batch (it is not statically batched).
constexpr uint32_t kMeshNodeBatchable = 0x1;
constexpr uint32_t kMeshNodeDynamicBatchable = 0x2;

struct MeshDrawReferences {
  MeshSharedData* sharedData;
  MeshSharedData* secondarySharedData;
  MeshGpuBuffers* gpuBuffers;
  MeshGpuBuffers* secondaryGpuBuffers;
  GlobalObjectId rendererId;  // not a reference
  SkinBufferHolder* skinnedBuffer;
  SkinBufferHolder* previousSkinnedBuffer;
  // Not a reference: the mesh keeps where its upload put the triangles of strip and quad submeshes,
  // read while the frame draws (main thread).
  const Mesh* mesh;

  // One reference on each part; secondary, holderA and holderB may be null.
  void Init(Mesh& mesh, Mesh* secondary, GlobalObjectId value, SkinBufferHolder* holderA, SkinBufferHolder* holderB);
  // Drops every reference (shared data and device buffers under tag 14, holders under 16).
  void Release();

  // The streams and declaration for requested; false (out zeroed) without vertices or a layout.
  // buffersOnly fills the streams only; useHolderB appends the previous skinned buffer.
  bool GetDrawBuffers(uint32_t requested, MeshDrawBuffers& out, bool buffersOnly, bool useHolderB) const;
  // The draw buffers and the range of the submesh (the index clamped to the last one); false when
  // nothing can be drawn, also for a mesh without submeshes.
  bool GetSubMeshDraw(uint32_t requested, int32_t submeshIndex, MeshDrawBuffers& out, DrawRange& range,
                      bool buffersOnly) const;
};

// The range of a submesh of the record's shared data with the strip and quad rule of the mesh: while
// a hull or domain program is bound strips draw their derived triangles, otherwise quads do. False
// for a record without submeshes. useHolderB adds the previous skinned vertices as an extra stream.
bool GetSubMeshDrawRange(const MeshDrawReferences& references, uint32_t shaderChannels, int32_t submeshIndex,
                         MeshDrawBuffers& out, DrawRange& range, bool useHolderB = false);

// Draws one submesh of the node's references on the current device with the node's shader values;
// withTransform sets the node's world matrix first (the draw loops set it for plain mesh nodes).
void DrawMeshNodeReferences(RenderNode& node, uint32_t shaderChannels, int32_t submeshIndex, bool useHolderB,
                            bool withTransform);

// One submesh of a mesh node's references for the channels a pass reads, and the release of the
// references (the node's cleanup callback).
void DrawMeshNode(RenderNode* nodes, int32_t nodeIndex, uint32_t shaderChannels, int32_t submeshIndex);
void ReleaseMeshNodeReferences(RenderNodeQueue* queue, int32_t nodeIndex);
// The callbacks of a mesh renderer's node: the pipeline's mesh draws (one submesh, and runs of mesh
// nodes) and the release of the record.
void SetMeshNodeCallbacks(RenderNode& node, MeshDrawReferences* references);

// A node's draw with last frame's positions as an extra stream (motion vectors) rides in its spare
// slot.
inline void SetPreviousPositionDraw(RenderNode& node, RenderNodeDrawCallback draw) {
  node.spare = reinterpret_cast<void (*)()>(draw);
}
inline RenderNodeDrawCallback GetPreviousPositionDraw(const RenderNode& node) {
  return reinterpret_cast<RenderNodeDrawCallback>(node.spare);
}

// The custom data of a node drawn from an immediate-geometry chunk of the dynamic vertex buffer.
struct ImmediateChunkNodeData {
  ChunkHandle handle;
  VertexLayoutEntry* layoutEntry;
  uint32_t channelMask;
  int32_t firstVertexByte;
  int32_t vertexCount;
};
constexpr int32_t kImmediateChunkStride = 24;
// With the identity world matrix: one node's vertices, or all listed nodes' in one chunk draw
// (through the first node's chunk).
void DrawImmediateChunkNode(RenderNode* nodes, int32_t nodeIndex, uint32_t shaderChannels);
void DrawImmediateChunkNodes(RenderNode* nodes, const int32_t* nodeIndices, int32_t count, uint32_t shaderChannels);
// The same as a node's draw and batch-draw callbacks (the applied pass's first word is the shader's
// channels): the strip renderers' nodes.
struct RenderNodeRun;
void DrawChunkNodeForPass(RenderNode* nodes, int32_t nodeIndex, const uint32_t* appliedPass, int32_t);
void DrawChunkNodesForPass(RenderNode* nodes, const RenderNodeRun& run, const uint32_t* appliedPass);
