/*
 * Splits a run of small meshes into chunks, has geometry jobs write every chunk's batches in world
 * space, and draws each chunk with one call. SubmitDynamicBatches derives one vertex layout for
 * the run, then loops: allocate a chunk, fill it, schedule its batches, draw it and leave its
 * release to the device. Filling fixes the vertex and index counts of each batch; the jobs work
 * the index counts out again and walk the renderers in the same order, so both passes must change
 * together. Jobs share only an atomic counter for writing, so batches may run in any order.
 */
#include "render/pipeline/nodes/dynamic_batch_chunks.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "foundation/jobs/job_scheduler.h"
#include "foundation/memory/block_layout.h"
#include "foundation/reporting/report.h"
#include "graphics/device/geometry/dynamic_batch_writers.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"
#include "graphics/device/render_device.h"
#include "objects/transforms/transform_hierarchy.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "render/geometry/renderers/mesh_draw_references.h"
#include "graphics/vertex_channels/vertex_transforms.h"
#include "graphics/device/geometry/vertex_layout_cache.h"
#include "render/pipeline/nodes/node_mesh_batches.h"

namespace {
constexpr uint32_t kBit = 1u;

// Whole transformed parts written by the jobs since the count was last taken.
std::atomic<uint64_t> gTransformedParts{0};

// The indices an item of count native indices adds to a chunk: quads become two triangles, a strip
// that follows another one joins it.
int32_t ChunkIndicesOf(int32_t count, int32_t topology, bool join) {
  // Integer division drops an incomplete face: 10 quad indices give 10 / 4 * 6 = 12.
  if (topology == kTopologyQuads) return count / 4 * 6;
  return CountDynamicBatchIndices(count, topology, join);
}

// The topology the chunk is drawn with.
int32_t DrawnTopology(int32_t topology) { return topology == kTopologyQuads ? kTopologyTriangles : topology; }

const SubMeshRecord& ClampedSubMesh(const MeshSharedData& data, int32_t index) {
  const auto count = static_cast<int32_t>(data.subMeshes.size);
  // Out-of-range indices fall back to the nearest submesh: of three submeshes, index 7 gives 2 and
  // -1 gives 0.
  const int32_t clamped = index < 0 ? 0 : (index < count ? index : count - 1);
  return data.subMeshes[static_cast<size_t>(clamped)];
}

// Records the totals the job must keep to: indexCount bounds what it writes. Both destinations
// stay null until the geometry submission supplies them, and userData is how RunBatchPart gets
// back to the chunk.
void CloseBatch(DynamicBatchChunk& chunk, int32_t batch, int32_t vertices, int32_t indices, int32_t stride) {
  GeometryPart& part = chunk.parts[batch];
  part.vertexPointer = nullptr;
  part.indexPointer = nullptr;
  part.vertexCount = vertices;
  part.indexCount = indices;
  part.stride = stride;
  part.userData = &chunk;
}

// The transform flags of channels the shader reads and the meshes lack.
uint32_t FillFlagsFor(uint32_t missing) {
  // Of the texture coordinates only set 0 can be filled; a missing set 1 to 3 yields no flag.
  uint32_t flags = 0;
  if ((missing & (kBit << kChannelNormal)) != 0) flags |= kTransformFillNormal;
  if ((missing & (kBit << kChannelColor)) != 0) flags |= kTransformFillColor;
  if ((missing & (kBit << kChannelTexCoord0)) != 0) flags |= kTransformFillTexCoord;
  if ((missing & (kBit << kChannelTangent)) != 0) flags |= kTransformFillTangent;
  return flags;
}

// The layout the batch job writes, in the order of the CPU transform: position, normal, a filled
// colour, filled texture coordinates 0, the meshes' own colour and texture channels in their
// formats, tangent, all in one stream. Returns the stride.
int32_t BatchLayout(const VertexData& vertices, uint32_t meshChannels, uint32_t fillFlags, VertexLayoutKey* key) {
  *key = VertexLayoutKey{};
  // Channels are packed without gaps in the order they are placed. Position, normal and a
  // two-float texture coordinate 0 land at offsets 0, 12 and 24, for a stride of 32.
  uint32_t offset = 0;
  auto place = [&](uint32_t channel, uint8_t format, uint8_t dimension) {
    key->channels[channel] = {0, static_cast<uint8_t>(offset), format, dimension};
    offset += GetVertexFormatSize(format) * dimension;
  };
  place(kChannelPosition, kVertexFormatFloat32, 3);
  if ((meshChannels & (kBit << kChannelNormal)) != 0 || (fillFlags & kTransformFillNormal) != 0) {
    place(kChannelNormal, kVertexFormatFloat32, 3);
  }
  // Fill flags are derived from channels the meshes lack, so a channel filled here is not placed
  // again by the loop below.
  if ((fillFlags & kTransformFillColor) != 0) place(kChannelColor, kVertexFormatUNorm8, 4);
  if ((fillFlags & kTransformFillTexCoord) != 0) place(kChannelTexCoord0, kVertexFormatFloat32, 2);
  for (uint32_t channel = kChannelColor; channel <= kChannelTexCoord3; ++channel) {
    if ((meshChannels & (kBit << channel)) == 0) continue;
    // The formats come from the one mesh passed in, so every mesh of the run must store these
    // channels in the same formats.
    const VertexChannelInfo& source = vertices.channels[channel];
    place(channel, source.format, source.dimension);
  }
  if ((meshChannels & (kBit << kChannelTangent)) != 0 || (fillFlags & kTransformFillTangent) != 0) {
    place(kChannelTangent, kVertexFormatFloat32, 4);
  }
  return static_cast<int32_t>(offset);
}

// The channel mask that goes with BatchLayout's stride: a fill added to one of the two functions
// must be added to the other, or the writers and the layout disagree.
uint32_t LayoutChannels(uint32_t meshChannels, uint32_t fillFlags) {
  uint32_t channels = meshChannels | (kBit << kChannelPosition);
  if ((fillFlags & kTransformFillNormal) != 0) channels |= kBit << kChannelNormal;
  if ((fillFlags & kTransformFillColor) != 0) channels |= kBit << kChannelColor;
  if ((fillFlags & kTransformFillTexCoord) != 0) channels |= kBit << kChannelTexCoord0;
  if ((fillFlags & kTransformFillTangent) != 0) channels |= kBit << kChannelTangent;
  return channels;
}

void RunBatchPart(void* data) {
  // The batch index is the part's distance from the start of chunk->parts, so the job must receive
  // the address of the element itself, not of a copy.
  auto* part = static_cast<GeometryPart*>(data);
  auto* chunk = static_cast<DynamicBatchChunk*>(part->userData);
  RunDynamicBatchJob(chunk, static_cast<int32_t>(part - chunk->parts));
}

}  // namespace

DynamicBatchChunk* DynamicBatchChunk::New(int32_t batchCapacity) {
  // A request for 200 batches gets 88 and one for 0 gets 1, so a new chunk can take at least one
  // renderer.
  const int32_t capacity = std::clamp(batchCapacity, 1, kDynamicChunkMaxBatches);
  BlockLayoutStorage<3> layout;
  void* header = nullptr;
  void* parts = nullptr;
  void* batches = nullptr;
  layout.AddArray(&header, sizeof(DynamicBatchChunk), 1, alignof(DynamicBatchChunk));
  layout.AddArray(&parts, sizeof(GeometryPart), static_cast<size_t>(capacity), alignof(GeometryPart));
  layout.AddArray(&batches, sizeof(DynamicBatchRecord), static_cast<size_t>(capacity), 16);
  void* block = layout.Allocate(kMemoryTagFrame);
  if (block == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Out of frame memory for a dynamic batch chunk of %d batches", capacity);
    return nullptr;
  }
  // Only the header is constructed. The part and batch arrays stay uninitialised until
  // FillDynamicBatchChunk opens and closes a batch, so nothing may read entries at or above
  // batchCount.
  auto* chunk = new (header) DynamicBatchChunk;
  chunk->parts = static_cast<GeometryPart*>(parts);
  chunk->batches = static_cast<DynamicBatchRecord*>(batches);
  chunk->batchCapacity = capacity;
  // Handle 0 means no job handle yet; SubmitDynamicBatches sets the real one before scheduling.
  chunk->submission = {0, chunk->parts};
  return chunk;
}

DynamicBatchChunk::~DynamicBatchChunk() {
  // References are counted per renderer, not per distinct mesh: a mesh drawn three times was
  // referenced three times and is released three times here.
  for (int32_t b = 0; b < batchCount; ++b) {
    const DynamicBatchRecord& batch = batches[b];
    for (int32_t r = 0; r < batch.rendererCount; ++r) batch.meshes[r]->ReleaseReference();
  }
}

int32_t GetDynamicBatchIndexBudget() {
  const int32_t workers = std::max(GetJobWorkerCount(), 1);
  // Four workers give 32000 / 4 = 8000; sixteen would give 2000, which is raised to 4000 so that
  // jobs don't become too small. With one worker the budget of 32000 lies above the chunk's own
  // index limit.
  return std::max(kDynamicBatchIndexBudget / workers, kDynamicBatchMinIndexBudget);
}

int32_t FillDynamicBatchChunk(DynamicBatchChunk& chunk, RenderNode* nodes, const RenderNodeDrawRecord* items,
                              int32_t first, int32_t count, const DynamicBatchSetup& setup) {
  const bool strip = setup.topology == kTopologyTriangleStrip;
  // The open batch, its totals and the last index the chunk holds (for the next strip's join).
  DynamicBatchRecord* open = nullptr;
  int32_t batchVertices = 0;
  int32_t batchIndices = 0;
  // Starts at -1 for each chunk, so a chunk's first strip joins nothing.
  int32_t lastIndex = -1;
  int32_t i = first;
  for (; i < count; ++i) {
    RenderNode& node = nodes[items[i].node];
    const RendererMeshes meshes = GetRendererMeshes(node);
    if (meshes.mesh == nullptr) continue;
    MeshSharedData* data = meshes.mesh->sharedData;
    const SubMeshRecord& subMesh = ClampedSubMesh(*data, items[i].subMesh);
    const auto native = static_cast<int32_t>(subMesh.indexCount);
    const auto vertices = static_cast<int32_t>(subMesh.vertexCount);
    const bool join = strip && lastIndex >= 0;
    const int32_t added = ChunkIndicesOf(native, setup.topology, join);
    // With 31,000 indices held, an item adding 1,200 would reach 32,200 and is left for the next
    // chunk. The rendererTotal test lets an oversized item into an empty chunk; otherwise every
    // chunk would refuse it and the caller's loop would not advance.
    if (chunk.rendererTotal > 0 && (chunk.indexTotal + added > kDynamicChunkMaxIndices ||
                                    chunk.vertexTotal + vertices > kDynamicChunkMaxVertices)) {
      break;
    }
    bool started = false;
    if (open == nullptr) {
      if (chunk.batchCount == chunk.batchCapacity) break;
      open = &chunk.batches[chunk.batchCount++];
      open->topology = setup.topology;
      open->firstVertex = chunk.vertexTotal;
      open->channels = setup.channels;
      open->rendererCount = 0;
      open->stride = setup.stride;
      open->joinIndex = join ? lastIndex : -1;
      batchVertices = 0;
      batchIndices = 0;
      started = true;
    }
    const int32_t r = open->rendererCount++;
    uint32_t flags = setup.fillFlags;
    // Non-uniform scale tilts normals off their surface when they go through the plain world
    // matrix, hence the inverse transpose. Layouts without normals skip the cost.
    if (setup.normals && (node.block.transformType & kTransformTypeNonUniformScale) != 0) {
      flags |= kTransformInverseTransposeNormals;
    }
    open->transformFlags[r] = flags;
    open->matrices[r] = node.block.worldMatrix;
    // The jobs read this mesh's vertices and indices after this function has returned; the
    // reference keeps them alive until the chunk's destructor.
    data->AddReference();
    open->meshes[r] = data;
    // A submesh whose range lies outside the index data draws nothing rather than read past it.
    const bool indexed = uint64_t{subMesh.firstByte / 2} + subMesh.indexCount <= data->GetIndexCount() &&
                         data->GetIndexCount() > 0;
    const uint16_t* indices = indexed ? data->GetIndices() + subMesh.firstByte / 2 : nullptr;
    open->indices[r] = indices;
    open->indexCounts[r] = indices != nullptr ? native : 0;
    open->firstVertices[r] = static_cast<int32_t>(subMesh.firstVertex);
    open->vertexCounts[r] = vertices;
    if (indices != nullptr && native > 0) {
      // The strip's last index, rebased onto the chunk, is what the chunk ends with (an odd strip
      // repeats it).
      const int32_t offset = chunk.vertexTotal - static_cast<int32_t>(subMesh.firstVertex);
      // Must run before vertexTotal grows. With 500 vertices in the chunk, a submesh starting at
      // vertex 20 and a last index of 43, the offset is 480 and the chunk ends with index 523.
      lastIndex = static_cast<uint16_t>(indices[native - 1] + offset);
    }
    // Vertices count even for a renderer without usable indices, because the job moves its vertex
    // position past every renderer.
    chunk.vertexTotal += vertices;
    chunk.indexTotal += indices != nullptr ? added : 0;
    ++chunk.rendererTotal;
    batchVertices += vertices;
    batchIndices += indices != nullptr ? added : 0;
    // Checked after the item is added, so a batch may pass the budget: at 8000, a batch of 7,900
    // indices takes 600 more and closes with 8,500. The renderer limit is the size of the record's
    // arrays.
    if (open->rendererCount == kDynamicBatchMaxRenderers || batchIndices >= setup.batchIndexBudget) {
      CloseBatch(chunk, chunk.batchCount - 1, batchVertices, batchIndices, setup.stride);
      open = nullptr;
    }
    // The item is already in the chunk, and break skips the loop's increment; without the extra
    // one the caller would draw this item again in the next chunk.
    if (started && chunk.batchCount == chunk.batchCapacity) {
      ++i;
      break;
    }
  }
  if (open != nullptr) CloseBatch(chunk, chunk.batchCount - 1, batchVertices, batchIndices, setup.stride);
  return i;
}

void RunDynamicBatchJob(DynamicBatchChunk* chunk, int32_t batchIndex) {
  if (chunk == nullptr || batchIndex < 0 || batchIndex >= chunk->batchCount) return;
  const GeometryPart& part = chunk->parts[batchIndex];
  const DynamicBatchRecord& batch = chunk->batches[batchIndex];
  // A batch without indices may have no index destination; its vertices are still written.
  if (part.vertexPointer == nullptr || (part.indexPointer == nullptr && part.indexCount > 0)) return;
  const bool quads = batch.topology == kTopologyQuads;
  const int32_t drawn = DrawnTopology(batch.topology);
  uint16_t* expanded = nullptr;
  if (quads) {
    int32_t largest = 0;
    for (int32_t r = 0; r < batch.rendererCount; ++r) largest = std::max(largest, batch.indexCounts[r]);
    // One scratch buffer, sized for the largest quad part, serves each renderer in turn. The extra
    // element keeps the size above zero when no part holds a whole face.
    expanded = static_cast<uint16_t*>(
        ENGINE_ALLOCATE(sizeof(uint16_t) * static_cast<size_t>(largest / 4 * 6 + 1), kMemoryTagThreadTemp));
  }
  DynamicBatchVertexWriter writer = GetDynamicBatchVertexWriter();
  auto* vertexOut = static_cast<uint8_t*>(part.vertexPointer);
  uint16_t* indexOut = part.indexPointer;
  uint16_t* const indexEnd = part.indexPointer + part.indexCount;
  // Indices count from the start of the chunk, not of this part, because one draw covers the whole
  // chunk.
  int32_t position = batch.firstVertex;
  // Whether the batch has written indices of its own; before that a strip joins the previous batch.
  bool ownIndices = false;
  // Counted here and added once: a locked add after each part would wait for all of that part's
  // vertex stores to reach the cache before the next part could start.
  uint64_t transformedParts = 0;
  for (int32_t r = 0; r < batch.rendererCount; ++r) {
    const int32_t vertexCount = batch.vertexCounts[r];
    const int32_t native = batch.indexCounts[r];
    const bool join = drawn == kTopologyTriangleStrip && (ownIndices || batch.joinIndex >= 0);
    // Cut to the room left in the part. A cut count fails the comparisons below, and the space is
    // then filled with a repeated index instead of being overrun.
    const int32_t planned = std::min(ChunkIndicesOf(native, batch.topology, join),
                                     static_cast<int32_t>(indexEnd - indexOut));
    const uint16_t* source = quads ? expanded : batch.indices[r];
    // Can be negative: at position 100 with a submesh starting at vertex 300 the offset is -200,
    // and source index 305 becomes 105.
    const int32_t offset = position - batch.firstVertices[r];
    const int32_t count = planned > 0 && quads && expanded != nullptr
                              ? WriteQuadTriangleIndices(expanded, batch.indices[r], native)
                              : native;
    // A part of triangles that fits whole is one transformed part (vertices with the batch's filled
    // channels, then its indices rebased); strips join their neighbours and are written below.
    if (drawn == kTopologyTriangles && planned > 0 && source != nullptr && planned == count && writer != nullptr) {
      // The call gets a copy, so indexOut still marks the start of this part for the fill below.
      uint16_t* cursor = indexOut;
      const int32_t appended = AppendTransformedGeometry(vertexOut, cursor, batch.transformFlags[r], batch.matrices[r],
                                                         &batch.meshes[r]->vertexData, vertexCount, source, count,
                                                         offset, batch.stride, batch.channels, batch.firstVertices[r]);
      if (appended != vertexCount) {
        // Vertices the writer refused (it reported why): one repeated index draws nothing.
        const uint16_t previous = indexOut > part.indexPointer ? indexOut[-1] : static_cast<uint16_t>(position);
        // The chunk's draw covers these indices whether or not the part succeeded, so they must
        // hold something that draws nothing.
        std::fill(indexOut, indexOut + planned, previous);
      } else {
        ++transformedParts;
      }
      // Advances by the planned count even after a refusal, so later parts land where the filling
      // step reserved them.
      indexOut += planned;
      ownIndices = true;
      vertexOut += static_cast<size_t>(vertexCount) * static_cast<size_t>(batch.stride);
      position += vertexCount;
      continue;
    }
    const int32_t written = writer != nullptr ? writer(batch.matrices[r], &batch.meshes[r]->vertexData,
                                                       batch.firstVertices[r], vertexCount, vertexOut, batch.stride,
                                                       batch.channels, batch.transformFlags[r])
                                              : 0;
    if (planned > 0) {
      if (written != vertexCount || source == nullptr ||
          planned != CountDynamicBatchIndices(count, drawn, join)) {
        // Vertices the writer refused (it reported why): one repeated index draws nothing.
        const uint16_t previous = indexOut > part.indexPointer ? indexOut[-1]
                                  : batch.joinIndex >= 0      ? static_cast<uint16_t>(batch.joinIndex)
                                                              : static_cast<uint16_t>(position);
        std::fill(indexOut, indexOut + planned, previous);
      } else if (join && !ownIndices) {
        // The previous batch's last index was taken when the chunk was filled, so that no job reads
        // another batch's indices.
        indexOut[0] = static_cast<uint16_t>(batch.joinIndex);
        // Two linking indices come before the strip itself. With joinIndex 41, offset 50 and
        // source 0, 1, 2, 3 the part begins 41, 50, 50, 51, 52, 53; the triangles across the seam
        // repeat an index and have no area. The call below passes false because the link is
        // already written.
        indexOut[1] = static_cast<uint16_t>(source[0] + offset);
        WriteDynamicBatchIndices(indexOut + 2, source, count, offset, drawn, false);
      } else {
        // If join is true here, the batch has indices of its own, so the preceding index lies in
        // this job's own part.
        WriteDynamicBatchIndices(indexOut, source, count, offset, drawn, join);
      }
      indexOut += planned;
      ownIndices = true;
    }
    vertexOut += static_cast<size_t>(vertexCount) * static_cast<size_t>(batch.stride);
    position += vertexCount;
  }
  // Relaxed order is enough: the count is a statistic and publishes no other data.
  if (transformedParts > 0) gTransformedParts.fetch_add(transformedParts, std::memory_order_relaxed);
  ENGINE_FREE(expanded, kMemoryTagThreadTemp);
}

// Reading and resetting in one atomic step loses no count that a job adds meanwhile; it shows up
// in the next call.
uint64_t TakeTransformedBatchPartCount() { return gTransformedParts.exchange(0, std::memory_order_relaxed); }

void SubmitDynamicBatches(RenderDevice* device, RenderNode* nodes, const RenderNodeDrawRecord* items, int32_t count,
                          uint32_t usedChannels, uint32_t meshChannels, int32_t topology) {
  if (device == nullptr || nodes == nullptr || items == nullptr || count <= 0) return;
  DynamicVertexBuffer* buffer = device->GetDynamicVertexBuffer();
  // The first item stands for the run: its mesh supplies the vertex formats, and its node the
  // shader values set before each draw.
  const RendererMeshes reference = GetRendererMeshes(nodes[items[0].node]);
  if (buffer == nullptr || reference.mesh == nullptr) return;
  DynamicBatchSetup setup{};
  // If the shader reads position, normal and colour and the meshes share only position and normal,
  // colour alone is filled.
  setup.fillFlags = FillFlagsFor(usedChannels & ~meshChannels);
  setup.channels = LayoutChannels(meshChannels, setup.fillFlags);
  setup.normals = (setup.channels & (kBit << kChannelNormal)) != 0;
  setup.topology = topology;
  setup.batchIndexBudget = GetDynamicBatchIndexBudget();
  VertexLayoutKey key;
  setup.stride = BatchLayout(reference.mesh->sharedData->vertexData, meshChannels, setup.fillFlags, &key);
  VertexLayoutEntry* entry = GetVertexLayoutCache()->GetEntry(key);
  VertexLayoutEntry* declaration = entry != nullptr ? entry->GetDeclaration(usedChannels, nullptr) : nullptr;
  int32_t next = 0;
  while (next < count) {
    // A batch holds at least one renderer, so the number of remaining items is capacity enough, up
    // to the chunk limit.
    DynamicBatchChunk* chunk = DynamicBatchChunk::New(std::min(count - next, kDynamicChunkMaxBatches));
    if (chunk == nullptr) return;
    next = FillDynamicBatchChunk(*chunk, nodes, items, next, count, setup);
    // No batch means that every remaining item lacked a mesh; next has already moved past them, so
    // the loop ends.
    if (chunk->batchCount == 0) {
      chunk->Release(kMemoryTagFrame);
      continue;
    }
    const uint32_t handle = device->CreateGeometryJobHandle();
    if (handle == 0) {
      ENGINE_ERROR("No geometry job handle is left for %d dynamic batches", chunk->batchCount);
      chunk->Release(kMemoryTagFrame);
      return;
    }
    // Set before scheduling, which receives the submission by address inside the chunk.
    chunk->submission.handle = handle;
    ChunkHandle drawn = kNoChunk;
    device->ScheduleDynamicGeometryJob(&RunBatchPart, nullptr, &chunk->submission, chunk->batchCount,
                                       DrawnTopology(topology), &drawn);
    device->EndGeometryJob(handle);
    // A node drawn alone between the run's start and here may have left its own values.
    const RenderNode& first = nodes[items[0].node];
    if (first.block.propertySheet != nullptr) device->SetShaderValues(first.block.propertySheet);
    Matrix44 identity;
    identity.SetIdentity();
    // The vertices are already in world space; a matrix left by an earlier draw would move them a
    // second time.
    device->SetWorldMatrixAndType(identity, 0);
    // The range is given: a recording device knows nothing of what the jobs will write.
    const ChunkSubRange whole{setup.stride, 0, chunk->vertexTotal, 0, chunk->indexTotal};
    buffer->DrawChunk(drawn, &usedChannels, setup.channels, declaration, &whole, 1);
    // Jobs may still be reading the chunk and its meshes here, so the device releases it later.
    // The early exits above release directly because nothing has been scheduled for their chunk.
    device->ReleaseWhenDone(chunk, kMemoryTagFrame);
  }
}
