/*
 * Turns impostor nodes into draw calls by two routes. A lone node becomes one instance, generated
 * directly into a chunk on the calling thread. A longer run is copied into a shared instance list
 * and split by GatherImpostorGroup into groups of one card, whose geometry is generated by jobs
 * into one chunk per group. Both routes meet in DrawCardChunk, which sets the card's shader values
 * and issues the draw. Jobs hold their own references to the card and the list, so they do not
 * depend on the function that scheduled them.
 */
#include "render/pipeline/impostors/impostor_drawing.h"

#include <atomic>
#include <new>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/rendering/renderable.h"
#include "render/geometry/renderers/strip_build_block.h"
#include "graphics/device/geometry/vertex_layout_cache.h"
#include "render/pipeline/detail/detail_level_constants.h"
#include "render/pipeline/impostors/impostor_geometry.h"
#include "render/pipeline/impostors/impostor_renderer.h"
#include "render/pipeline/nodes/render_node_run.h"
#include "graphics/device/programs/shader_property_name.h"
#include "graphics/device/programs/shader_value_sheet.h"

const char* const kImpostorViewCountPropertyName = "_ImpostorViewCount";
const char* const kImpostorSizePropertyName = "_ImpostorSize";
const char* const kImpostorViewsPropertyName = "_ImpostorViews";

namespace {

// Instances and draw calls are counted apart: a batch of 40 instances drawn as 2 groups adds 40
// here and 2 below. Relaxed order is enough, because no other data is read on the strength of
// these totals.
std::atomic<uint64_t> gDrawnImpostors{0};
std::atomic<uint64_t> gImpostorDraws{0};

// The instances of one batch, shared by the batch's geometry jobs; freed with the last reference.
struct SharedImpostorInstances {
  std::atomic<int32_t> references{1};
  DynamicArray<ImpostorInstance> list;

  static SharedImpostorInstances* Create(int32_t capacity) {
    void* memory = AllocateTagged(sizeof(SharedImpostorInstances), 16, kMemoryTagFrame, 0, __FILE__, __LINE__);
    if (memory == nullptr) return nullptr;
    auto* shared = new (memory) SharedImpostorInstances;
    shared->list.tag = kMemoryTagFrame;
    // Room for the whole run is taken here, where a failure can still be returned as null, rather
    // than piecemeal while the list is filled.
    if (capacity > 0 && !shared->list.ReserveElements(static_cast<size_t>(capacity))) {
      shared->Release();
      return nullptr;
    }
    return shared;
  }
  void AddReference() { references.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    // Acquire-release order makes the other holders' use of the list complete before the last one
    // frees it, whichever thread that is.
    if (references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    list.FreeStorage();
    this->~SharedImpostorInstances();
    FreeTagged(this, kMemoryTagFrame);
  }
};

// What one geometry job generates: instances [first, end) of the shared list, its indices counted
// from vertexBase (its first vertex within the group's chunk). Both references go when it ends.
struct ImpostorJobRecord {
  ImpostorData* data;
  SharedImpostorInstances* instances;
  int32_t first;
  int32_t end;
  int32_t vertexBase;
};

// Undoes the two AddReference calls DrawGroup makes for a record. It must run once per record: at
// the end of its job, or in DrawGroup when scheduling failed.
void ReleaseJobRecord(ImpostorJobRecord& record) {
  record.data->Release();
  record.instances->Release();
}

void RunImpostorJob(void* partData) {
  auto* part = static_cast<GeometryPart*>(partData);
  auto* record = static_cast<ImpostorJobRecord*>(part->userData);
  // With no memory to write to, generation is skipped, yet the references below are still given
  // back.
  if (part->vertexPointer != nullptr && part->indexPointer != nullptr) {
    GenerateImpostorGeometry(static_cast<ImpostorVertex*>(part->vertexPointer), part->indexPointer, *record->data,
                             record->instances->list.data, record->first, record->end, record->vertexBase);
  }
  ReleaseJobRecord(*record);
}

// Per-draw values live for one call.
constexpr MemoryTag kImpostorSheetTag = 1;

struct DrawTarget {
  RenderDevice* device;
  DynamicVertexBuffer* buffer;
  VertexLayoutEntry* declaration;
};

// True means that both the device and its buffer are present, as the buffer is taken from the
// device. A missing layout does not fail the call; the declaration is then null.
bool GetDrawTarget(uint32_t shaderChannels, DrawTarget* target) {
  target->device = GetCurrentOrMainRenderDevice();
  target->buffer = target->device != nullptr ? target->device->GetDynamicVertexBuffer() : nullptr;
  VertexLayoutEntry* layout = GetImpostorVertexLayout();
  target->declaration = layout != nullptr ? layout->GetDeclaration(shaderChannels, nullptr) : nullptr;
  return target->buffer != nullptr;
}

// A chunk of one card's geometry drawn with the card's values. The range is given: a chunk filled
// by geometry jobs has no written counts on the recording side of a threaded device.
void DrawCardChunk(const DrawTarget& target, const ChunkHandle& chunk, const ImpostorData& data, int32_t vertices,
                   int32_t indices, uint32_t shaderChannels) {
  ShaderValueSheet sheet;
  sheet.Construct(kImpostorSheetTag);
  SetImpostorShaderValues(data, sheet);
  target.device->SetShaderValues(&sheet);
  // Both ranges start at 0 because the indices are numbered from the first vertex of this chunk.
  const ChunkSubRange range{kImpostorVertexStride, 0, vertices, 0, indices};
  target.buffer->DrawChunk(chunk, &shaderChannels, kImpostorChannelMask, target.declaration, &range, 1);
  // Freed after the draw, since the device was handed the sheet by address.
  sheet.DestroyStorage();
  gImpostorDraws.fetch_add(1, std::memory_order_relaxed);
}

// Instances [first, end) of one card generated into a chunk and drawn with the card's values.
void DrawInstances(const DrawTarget& target, const ImpostorData& data, const ImpostorInstance* instances, int32_t first,
                   int32_t end, uint32_t shaderChannels) {
  const int32_t count = end - first;
  const int32_t vertices = count * static_cast<int32_t>(data.vertices.size);
  const int32_t indices = count * static_cast<int32_t>(data.indices.size);
  // An empty range, or a card without corners or triangles, asks for no chunk and changes no
  // counter.
  if (count <= 0 || vertices == 0 || indices == 0) return;
  ChunkHandle chunk = kNoChunk;
  if (!target.buffer->AcquireChunk(kImpostorVertexStride, vertices, indices, kTopologyTriangles, &chunk)) return;
  GenerateImpostorGeometry(static_cast<ImpostorVertex*>(chunk.vertexPointer), static_cast<uint16_t*>(chunk.indexPointer),
                           data, instances, first, end, 0);
  target.buffer->ReleaseChunk(&chunk, vertices, indices);
  DrawCardChunk(target, chunk, data, vertices, indices, shaderChannels);
  gDrawnImpostors.fetch_add(static_cast<uint64_t>(count), std::memory_order_relaxed);
}

// A group of one card: its instances cut into jobs of at least kImpostorInstancesPerJob, generated
// on job threads into one chunk and drawn with one call.
void DrawGroup(const DrawTarget& target, SharedImpostorInstances& instances, int32_t first, int32_t end,
               uint32_t shaderChannels) {
  // The first instance speaks for the whole group, which holds a single card. The cast is needed
  // because taking a reference changes the card's count.
  ImpostorData& data = *const_cast<ImpostorData*>(instances.list[static_cast<size_t>(first)].data);
  const int32_t corners = static_cast<int32_t>(data.vertices.size);
  const int32_t indices = static_cast<int32_t>(data.indices.size);
  const int32_t count = end - first;
  if (count <= 0 || corners == 0 || indices == 0) return;
  // Rounded down, so a remainder joins a job instead of forming a small one of its own; a group
  // below the minimum still gets one job.
  const int32_t jobs = count / kImpostorInstancesPerJob > 1 ? count / kImpostorInstancesPerJob : 1;
  StripBuildBlock* block = AllocateStripBuildBlock(jobs, sizeof(ImpostorJobRecord));
  if (block == nullptr) return;
  auto* records = static_cast<ImpostorJobRecord*>(block->records);
  // The last job takes the remainder: 10 instances in 3 jobs give a share of 3 and the ranges [0,
  // 3), [3, 6) and [6, 10). With 4 corners per card the second job's vertices start at 12, which
  // its indices must include because the jobs fill one common chunk.
  const int32_t share = count / jobs;
  for (int32_t k = 0; k < jobs; ++k) {
    const int32_t jobFirst = first + k * share;
    const int32_t jobEnd = k == jobs - 1 ? end : jobFirst + share;
    // Taken before the jobs are scheduled, so that the batch can drop its own reference to the
    // list while jobs still read it.
    data.AddReference();
    instances.AddReference();
    records[k] = ImpostorJobRecord{&data, &instances, jobFirst, jobEnd, (jobFirst - first) * corners};
    block->parts[k] = GeometryPart{nullptr, nullptr, (jobEnd - jobFirst) * corners, (jobEnd - jobFirst) * indices,
                                   kImpostorVertexStride, &records[k]};
  }
  ChunkHandle chunk = kNoChunk;
  if (!ScheduleStripBuildBlock(target.device, block, jobs, &RunImpostorJob, &chunk, kTopologyTriangles)) {
    // No job will release these records, so it is done here, before the block that holds them is
    // freed.
    for (int32_t k = 0; k < jobs; ++k) ReleaseJobRecord(records[k]);
    FreeStripBuildBlock(block);
    return;
  }
  DrawCardChunk(target, chunk, data, count * corners, count * indices, shaderChannels);
  gDrawnImpostors.fetch_add(static_cast<uint64_t>(count), std::memory_order_relaxed);
}

}  // namespace

void SetImpostorShaderValues(const ImpostorData& data, ShaderValueSheet& sheet) {
  const int32_t views = static_cast<int32_t>(data.viewRectangles.size);
  sheet.Reserve(static_cast<size_t>(views) + 2);
  const float count = static_cast<float>(views);
  // With 16 views, y is 16 divided by a full turn, so a quarter-turn angle multiplied by y gives
  // 4, its position among the views, without a division.
  sheet.SetVector(ShaderPropertyName::IdFromString(kImpostorViewCountPropertyName),
                  ShaderVector{count, count / kImpostorFullTurn, 0.0f, 0.0f});
  sheet.SetVector(ShaderPropertyName::IdFromString(kImpostorSizePropertyName),
                  ShaderVector{data.width, data.height, data.bottom, 0.0f});
  // A card without views leaves the array out, while its count of 0 is still written.
  if (views > 0) {
    sheet.SetArray(ShaderPropertyName::IdFromString(kImpostorViewsPropertyName), kSheetVector,
                   data.viewRectangles.data, sizeof(Float4), views);
  }
}

uint64_t GetDrawnImpostorCount() { return gDrawnImpostors.load(std::memory_order_relaxed); }
uint64_t GetImpostorDrawCount() { return gImpostorDraws.load(std::memory_order_relaxed); }

VertexLayoutEntry* GetImpostorVertexLayout() {
  // Texture coordinate 1 carries the four instance values. The entry is kept: the cache lives for the
  // process, and a device's objects leave the entry, not the entry the cache.
  static VertexLayoutEntry* const entry = GetVertexLayoutWithDimension(kImpostorChannelMask, 4, 4);
  return entry;
}

void DrawSingleImpostor(const ImpostorNodeRecord& record, uint32_t shaderChannels) {
  // The negated comparisons also turn away a NaN scale, which a test for <= 0 would let through.
  if (!(record.widthScale > 0.0f) || !(record.heightScale > 0.0f) || record.data == nullptr) return;
  DrawTarget target;
  if (!GetDrawTarget(shaderChannels, &target)) return;
  // The world matrix carries the position and the scales.
  const ImpostorInstance one{record.data, {0.0f, 0.0f, 0.0f}, 1.0f, 1.0f, record.viewAngle, record.fourthValue};
  DrawInstances(target, *record.data, &one, 0, 1, shaderChannels);
}

void DrawImpostorBatch(RenderNode* nodes, const RenderNodeRun& run, uint32_t shaderChannels) {
  DrawTarget target;
  if (run.count <= 0 || !GetDrawTarget(shaderChannels, &target)) return;
  Matrix44 identity;
  identity.SetIdentity();
  // The generated vertices carry world positions and scales themselves, so a node's own matrix
  // must not be applied on top.
  target.device->SetWorldMatrixAndType(identity, 0);
  SharedImpostorInstances* instances = SharedImpostorInstances::Create(run.count);
  if (instances == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No frame memory for %d impostor instances", run.count);
    return;
  }
  for (int32_t i = 0; i < run.count; ++i) {
    const RenderNode& node = nodes[run.entries[i].node];
    const auto* record = static_cast<const ImpostorNodeRecord*>(node.customData);
    // Skipped nodes make the list shorter than run.count, which is why the loop below uses the
    // list's own size.
    if (record == nullptr || record->data == nullptr) continue;
    instances->list.PushBack(ImpostorInstance{record->data, node.block.worldMatrix.GetTranslation(), record->widthScale,
                                              record->heightScale, record->viewAngle, record->fourthValue});
  }
  const int32_t count = static_cast<int32_t>(instances->list.size);
  for (int32_t at = 0; at < count;) {
    int32_t first = count;
    // The search starts at the end of the previous group, so its swaps cannot disturb ranges
    // already given to jobs. Instances with a scale not above 0 are still in the list and are
    // passed over here.
    const int32_t end = GatherImpostorGroup(instances->list.data, at, count, &first);
    if (first >= count) break;
    DrawGroup(target, *instances, first, end, shaderChannels);
    at = end;
  }
  // Drops the batch's own reference; jobs still running keep the list alive with theirs.
  instances->Release();
}

// Sets no world matrix: the one already on the device places the card, whereas the one-node path
// of DrawImpostorNodes sets it first.
void DrawImpostorNode(RenderNode* nodes, int32_t nodeIndex, const uint32_t* appliedPass, int32_t) {
  const RenderNode& node = nodes[nodeIndex];
  const auto* record = static_cast<const ImpostorNodeRecord*>(node.customData);
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (appliedPass == nullptr || record == nullptr || device == nullptr) return;
  // Goes to the device ahead of the card's own sheet, which DrawCardChunk sets later.
  if (node.block.propertySheet != nullptr) device->SetShaderValues(node.block.propertySheet);
  DrawSingleImpostor(*record, appliedPass[0]);
}

void DrawImpostorNodes(RenderNode* nodes, const RenderNodeRun& run, const uint32_t* appliedPass) {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (appliedPass == nullptr || run.count <= 0 || device == nullptr) return;
  const RenderNode& first = nodes[run.entries[0].node];
  if (first.block.propertySheet != nullptr) device->SetShaderValues(first.block.propertySheet);
  // A run of one keeps its node's world matrix and avoids the shared list and the jobs.
  if (run.count > 1) {
    DrawImpostorBatch(nodes, run, appliedPass[0]);
    return;
  }
  const auto* record = static_cast<const ImpostorNodeRecord*>(first.customData);
  if (record == nullptr) return;
  device->SetWorldMatrixAndType(first.block.worldMatrix, static_cast<int32_t>(first.block.transformType));
  DrawSingleImpostor(*record, appliedPass[0]);
}
