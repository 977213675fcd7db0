/*
 * Fills a renderer's node so that it draws a cached strip from its chunk.
 */
#include "render/geometry/renderers/strip_camera_builds.h"

#include <new>

#include "render/geometry/renderers/line_strip_geometry.h"
#include "render/geometry/renderers/mesh_draw_references.h"
#include "render/pipeline/nodes/render_node_fill.h"

int32_t FillStripChunkNode(Renderer& renderer, RenderNode* nodes, const RenderNodeFillArguments& arguments,
                           const StripGeometryCache& cache, VertexLayoutEntry* layoutEntry, int32_t vertexCount,
                           uint32_t batchingFlags) {
  // Taken first, so that running out of room leaves no half-filled node.
  void* room = TakeScratchRoom(*arguments.writer, sizeof(ImmediateChunkNodeData));
  if (room == nullptr) return -1;
  // The qualified call skips virtual dispatch; StreakRenderer's override calls this function, so a
  // virtual call would recurse.
  const int32_t index = renderer.Renderer::FillRenderNode(nodes, arguments);
  RenderNode& node = nodes[index];
  node.customData = new (room)
      ImmediateChunkNodeData{cache.chunk, layoutEntry, kLineStripChannels, cache.vertexByteOffset, vertexCount};
  node.draw = &DrawChunkNodeForPass;
  node.batchDraw = &DrawChunkNodesForPass;
  node.batchingFlags = batchingFlags;
  return index;
}
