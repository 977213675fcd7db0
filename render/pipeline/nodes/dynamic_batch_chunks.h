// Dynamic batches: small meshes of one run moved to world space on the CPU and drawn with one call
// per chunk. The items are split into chunks of the device's dynamic geometry buffers; a chunk holds
// batches of up to 64 renderers, each written into its own part of the chunk by one geometry job on
// the job workers, and is drawn once its jobs are done. A chunk keeps a reference on every mesh its
// jobs read and is released through the device once the work that reads it has run.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "foundation/memory/ref_counted.h"
#include "graphics/device/geometry/geometry_jobs.h"
#include "render/pipeline/nodes/render_node_run.h"

class MeshSharedData;
class RenderDevice;
class VertexData;

constexpr int32_t kDynamicBatchMaxRenderers = 64;
constexpr int32_t kDynamicChunkMaxBatches = 88;
constexpr int32_t kDynamicChunkMaxIndices = 31999;
constexpr int32_t kDynamicChunkMaxVertices = 0xFFFF;
// A batch closes when its indices reach max(kDynamicBatchIndexBudget / workers, the minimum).
constexpr int32_t kDynamicBatchIndexBudget = 32000;
constexpr int32_t kDynamicBatchMinIndexBudget = 4000;

// The renderers of one batch as parallel arrays, then the batch's own values.
struct DynamicBatchRecord {
  uint32_t transformFlags[kDynamicBatchMaxRenderers];
  Matrix44 matrices[kDynamicBatchMaxRenderers];
  MeshSharedData* meshes[kDynamicBatchMaxRenderers];  // one reference each, the chunk's
  const uint16_t* indices[kDynamicBatchMaxRenderers];       // the submesh's first index, or null
  int32_t indexCounts[kDynamicBatchMaxRenderers];           // native indices (quads: 4 per face)
  int32_t firstVertices[kDynamicBatchMaxRenderers];
  int32_t vertexCounts[kDynamicBatchMaxRenderers];
  int32_t topology;
  int32_t firstVertex;  // in the chunk
  uint32_t channels;
  int32_t rendererCount;
  int32_t stride;
  // Triangle strips: the index the chunk holds before this batch, which the batch's first strip
  // joins (-1: none); written here so that no job reads another batch's indices.
  int32_t joinIndex;
};

class DynamicBatchChunk final : public RefCounted {
 public:
  // A chunk with room for batchCapacity batches (1 to 88) in one frame allocation; null, reported,
  // without memory. Released under kMemoryTagFrame.
  static DynamicBatchChunk* New(int32_t batchCapacity);
  ~DynamicBatchChunk() override;

  GeometrySubmission submission;
  // The draw record of each batch: its vertex and index counts and its vertex stride.
  GeometryPart* parts;
  DynamicBatchRecord* batches;
  int32_t batchCapacity;
  int32_t batchCount = 0;
  int32_t vertexTotal = 0;
  int32_t indexTotal = 0;
  int32_t rendererTotal = 0;

 private:
  DynamicBatchChunk() = default;
};

// What every chunk of one submission shares: the vertex layout's channels and stride, the transform
// flags that fill channels the shader reads and the meshes lack, the topology and the index count at
// which a batch closes.
struct DynamicBatchSetup {
  uint32_t channels;
  int32_t stride;
  uint32_t fillFlags;
  bool normals;
  int32_t topology;
  int32_t batchIndexBudget;
};
// The per-batch index budget for the job system's workers.
int32_t GetDynamicBatchIndexBudget();

// Fills the chunk with items from first on and returns the first item it did not take. Items without
// mesh data are passed over. The chunk ends before an item that would take it past 31,999 indices
// (or 65,535 vertices) once it holds renderers, and after the item that opens its last batch. Every
// mesh taken gains a reference the chunk keeps.
int32_t FillDynamicBatchChunk(DynamicBatchChunk& chunk, RenderNode* nodes, const RenderNodeDrawRecord* items,
                              int32_t first, int32_t count, const DynamicBatchSetup& setup);

// Writes batch batchIndex of the chunk into its part's vertex and index destinations; does nothing
// when either is missing. Indices are rebased onto the chunk's vertices (quads expanded to two
// triangles, strips joined), vertices moved by each renderer's matrix.
void RunDynamicBatchJob(DynamicBatchChunk* chunk, int32_t batchIndex);

// Renderers the batch jobs have written as whole transformed parts (AppendTransformedGeometry) since
// the last call; counted by the jobs on any worker, so a run's log can show the batching at work.
uint64_t TakeTransformedBatchPartCount();

// Draws the items (node, submesh) as dynamic batches on the device: usedChannels are the channels
// the pass reads, meshChannels those the meshes share, all of one topology (quads are drawn as
// triangles), each chunk with the first item's own shader values when it has them. Nothing is
// drawn when the device has no dynamic geometry buffer or job handle, or a chunk's memory cannot
// be had (reported).
void SubmitDynamicBatches(RenderDevice* device, RenderNode* nodes, const RenderNodeDrawRecord* items, int32_t count,
                          uint32_t usedChannels, uint32_t meshChannels, int32_t topology);
