/*
 * Draws a view's depth pass and its shader replacement pass, over all nodes or over a given list.
 * Both take one path: NewPassJob references the view, a Collect function turns node and material
 * slot pairs into records, ScheduleSort orders them, and RunChunks splits them among draw
 * callbacks. The sort and the chunks hold pointers to the records, so the array must not grow once
 * the sort is scheduled. FinishPassJob then gives up the job, and the view reference goes with it.
 */
#include "render/pipeline/loop/depth_replacement_passes.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "foundation/jobs/job_scheduling.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/memory/ref_counted.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/lighting/cameras/culling/culling_output.h"
#include "render/lighting/settings/render_preset_table.h"
#include "render/pipeline/loop/forward_draw_loop.h"
#include "render/pipeline/loop/forward_pass_sort.h"
#include "render/pipeline/nodes/render_node_batcher.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/shaders/tag_name_map.h"
#include "render/pipeline/shadows/forward_shadow_setup.h"
#include "render/pipeline/shadows/light_render_data.h"
#include "render/pipeline/shadows/shadow_receiver_values.h"
#include "render/textures/materials/material.h"
#include "render/textures/materials/material_value_block.h"

namespace {
constexpr MemoryTag kMemoryTagFrameData = 2;
// Small chunk pointer arrays live on the stack.
constexpr size_t kStackChunkBytes = 2000;
// With 8-byte pointers this is 2000 / 8 = 250 chunks; more than that takes an allocated array.
constexpr uint32_t kMaxStackChunks = kStackChunkBytes / sizeof(void*);

// One pass over a view or a list: the view referenced while it lives, the records, the sort.
template <typename Record>
struct PassJob final : public RefCounted {
  PassJob() { records.tag = kMemoryTagFrameData; }
  // Gives back the view reference taken in NewPassJob. The test is needed because data stays null
  // until NewPassJob sets it. The count is only lowered here; the view itself is not destroyed.
  ~PassJob() override {
    records.FreeStorage();
    if (data != nullptr) data->referenceCount.fetch_sub(1, std::memory_order_acq_rel);
  }
  ViewRenderData* data = nullptr;
  DynamicArray<Record> records;
  // Keeps its default value when the sort ran inline instead of as a job.
  JobHandle sortHandle{};
  // Taken when the job is made, so the draw callbacks need not ask the camera registry.
  Matrix44 worldToCamera;
  int32_t presetShadowValue = 0;
  uint8_t batching = 0;
  uint8_t secondSwitch = 0;
  // Read on the main thread: the draw callbacks may run on job threads.
  uint8_t softShadows = 0;
};
using DepthPassJob = PassJob<DepthPassRecord>;
using ReplacementPassJob = PassJob<ReplacementPassRecord>;

// What one draw callback works on: a range of the job's records and a render state of its own.
// Callbacks change keywords and state flags as they draw, so sharing one state between them would
// mix their changes.
template <typename Record>
struct PassChunk final : public RefCounted {
  PassChunk() { state.Construct(); }
  ~PassChunk() override { state.DestroyStorage(); }
  ShaderRenderState state;
  const Record* first = nullptr;
  uint32_t count = 0;
};

// Allocated apart from the pass job and owned by the scheduled sort, which frees it when done.
template <typename Record>
struct SortArguments {
  DynamicArray<Record>* records;
};

bool DepthLess(const DepthPassRecord& a, const DepthPassRecord& b) { return a.sortKey < b.sortKey; }
// The node's own sort key outranks everything else. Sub-shader, batch and distance, all packed in
// sortKey, matter only between nodes where it is equal, and orderValue settles what is still tied.
bool ReplacementLess(const ReplacementPassRecord& a, const ReplacementPassRecord& b) {
  if (a.nodeSortKey != b.nodeSortKey) return a.nodeSortKey < b.nodeSortKey;
  if (a.sortKey != b.sortKey) return a.sortKey < b.sortKey;
  return a.orderValue < b.orderValue;
}

template <typename Record, bool (*Less)(const Record&, const Record&)>
void SortJob(void* userData) {
  auto* arguments = static_cast<SortArguments<Record>*>(userData);
  std::sort(arguments->records->begin(), arguments->records->end(), Less);
  FreeTagged(arguments, kMemoryTagFrameData);
}

template <typename Record, bool (*Less)(const Record&, const Record&)>
void ScheduleSort(PassJob<Record>& job) {
  auto* arguments = static_cast<SortArguments<Record>*>(
      AllocateTagged(sizeof(SortArguments<Record>), 16, kMemoryTagFrameData, 0, __FILE__, __LINE__));
  // Without memory for the arguments the records are sorted right here. The handle stays at its
  // default, so the later steps are the same either way.
  if (arguments == nullptr) {
    std::sort(job.records.begin(), job.records.end(), Less);
    return;
  }
  arguments->records = &job.records;
  ScheduleJob(&job.sortHandle, &SortJob<Record, Less>, arguments, JobHandle{}, kJobFlagNoDefaultDependency);
}

template <typename Record>
bool Append(DynamicArray<Record>* out, const Record& record) {
  // Capacity grows from 0 to 16 and then doubles, so the 17th record makes it 32. On failure the
  // record is not added, and the false result makes the caller stop collecting.
  if (out->size == out->Capacity() && !out->ReserveElements(out->Capacity() == 0 ? 16 : out->Capacity() * 2)) {
    ENGINE_REPORT(kReportMemoryError, "No frame memory for the records of a depth or replacement pass");
    return false;
  }
  out->PushBack(record);
  return true;
}

// Dot product of the matrix's third row with the centre of the world bounds; elements are stored
// column by column, hence the steps of 4. The result is the signed view-space z, not a length.
float ViewDepthOf(const RenderNode& node, const Matrix44& view) {
  const Float3& c = node.block.worldBounds.center;
  return view.m[2] * c.x + view.m[6] * c.y + view.m[10] * c.z + view.m[14];
}

// Uses whichever camera is current at the time of the call, so the passes must run while the
// view's camera is the current one. Without a camera the matrix is identity, and the depth of a
// node is simply its world z.
Matrix44 CurrentWorldToCamera() {
  Matrix44 view;
  view.SetIdentity();
  CameraRegistry* registry = GetCameraRegistry();
  if (Camera* camera = registry != nullptr ? registry->GetCurrentCamera() : nullptr) {
    view = camera->GetWorldToCameraMatrix();
  }
  return view;
}

// Returns null for an index outside the node's materials. Indices from a list arrive here
// unchecked, so this is where their range is tested.
MaterialValueBlock* MaterialDataOf(const RenderNode& node, int32_t index) {
  return index >= 0 && index < node.materialCount ? node.materials[index].renderData : nullptr;
}

// Walks (node, material slot) pairs of a view (every slot of every node the filter keeps, d the
// view-space z) or of a list (one pair per entry, d its sortDistance).
template <typename Visit>
void ForEachPair(ViewRenderData* data, const DynamicArray<RenderListEntry>* list, bool skipShadowOnly,
                 Visit visit) {
  RenderNodeQueue& queue = data->queue;
  if (list != nullptr) {
    for (const RenderListEntry& entry : *list) {
      // Entries that name a node outside the queue are skipped; the rest of the list is still
      // walked.
      if (entry.nodeIndex < 0 || static_cast<size_t>(entry.nodeIndex) >= queue.Count()) continue;
      // A false result from visit ends the whole walk, so a visitor that merely wants to skip a
      // pair has to return true.
      if (!visit(entry.nodeIndex, static_cast<int32_t>(entry.materialIndex), entry.sortDistance)) return;
    }
    return;
  }
  const Matrix44 view = CurrentWorldToCamera();
  // The last extraCount nodes of the queue are left out of a view walk: with 10 nodes and an
  // extraCount of 3, nodes 0 to 6 are visited. A negative extraCount counts as 0.
  const int32_t end = static_cast<int32_t>(queue.Count()) - std::max(queue.extraCount, 0);
  for (int32_t n = 0; n < end; ++n) {
    const RenderNode& node = queue[static_cast<size_t>(n)];
    // Applies to view walks alone; the nodes of a list are taken as given. The depth pass asks for
    // this filter, the replacement pass does not.
    if (skipShadowOnly && GetFlagField(node.block.flags, kRenderableShadowCastingShift, 3) == 3) continue;
    const float depth = ViewDepthOf(node, view);
    for (int32_t m = 0; m < node.materialCount; ++m) {
      if (!visit(n, m, depth)) return;
    }
  }
}

// Material slots past the last submesh of a static batch reuse that last submesh: with 2
// submeshes, slot 3 becomes slot 1, added to firstSubmesh. A submeshCount of 0 leaves the slot as
// it is.
int32_t SubmeshOf(const RenderNode& node, int32_t materialIndex) {
  const int32_t count = node.block.staticBatch.submeshCount;
  const int32_t slot = count != 0 ? std::min(materialIndex, count - 1) : materialIndex;
  return node.block.staticBatch.firstSubmesh + slot;
}

// Waits for the sort on every way out, also when nothing is drawn. The sort job points into this
// pass job, which the caller gives up right after the call.
template <typename Record>
void RunChunks(PassJob<Record>* job, ParallelCallback callback, ShaderRenderState* globalState) {
  RenderDevice* device = GetCurrentRenderDevice();
  const uint32_t n = static_cast<uint32_t>(job->records.size);
  if (device == nullptr || n == 0) {
    WaitForJob(&job->sortHandle);
    return;
  }
  const bool graphicsJobs = globalState != nullptr && globalState->graphicsJobs != 0;
  uint32_t chunkCount = 1;
  uint32_t chunkSize = n;
  // With graphics jobs off the worker count passed is 1, which always gives a single chunk with
  // all records.
  ComputeDepthPassChunks(n, graphicsJobs ? std::max(GetJobWorkerCount(), 1) : 1, &chunkCount, &chunkSize);
  void* stackChunks[kMaxStackChunks];
  void** chunks = stackChunks;
  if (chunkCount > kMaxStackChunks) {
    chunks = static_cast<void**>(
        AllocateTagged(sizeof(void*) * chunkCount, 16, kMemoryTagFrameData, 0, __FILE__, __LINE__));
    if (chunks == nullptr) {
      ENGINE_ERROR("No memory for %u draw chunks; the pass is not drawn", chunkCount);
      WaitForJob(&job->sortHandle);
      return;
    }
  }
  uint32_t made = 0;
  for (; made < chunkCount; ++made) {
    auto* chunk = NewTagged<PassChunk<Record>>(kMemoryTagFrameData);
    if (chunk == nullptr) break;
    if (globalState != nullptr) chunk->state.CopyFrom(*globalState);
    // The records do not move once the sort starts: the chunks point into them.
    chunk->first = job->records.data + made * chunkSize;
    // The last chunk takes the remainder of the division: 10 records in 3 chunks have a chunkSize
    // of 3, and the last chunk starts at record 6 and gets 4.
    chunk->count = made + 1 == chunkCount ? n - made * chunkSize : chunkSize;
    chunks[made] = chunk;
  }
  // Drawing starts only with the full set of chunks; with fewer, the records of the missing ones
  // would silently drop out of the image. Chunks already made are still released below.
  if (made == chunkCount) {
    // The callbacks read the records in sorted order, which is why the sort handle is passed along
    // with them.
    device->RunParallelCallbacks(static_cast<int32_t>(chunkCount), callback, chunks, job, &job->sortHandle);
    device->WaitForParallelJobs();
  } else {
    ENGINE_ERROR("No frame memory for %u draw chunks; the pass is not drawn", chunkCount);
  }
  WaitForJob(&job->sortHandle);
  for (uint32_t i = 0; i < made; ++i) device->ReleaseWhenDone(static_cast<PassChunk<Record>*>(chunks[i]), kMemoryTagFrameData);
  if (chunks != stackChunks) FreeTagged(chunks, kMemoryTagFrameData);
}

// Neighbouring records with equal draw keys gather in the batcher and go out together. A new key
// flushes the gathered nodes before ApplyPass changes the state, as they belong to the pass
// applied before.
void DrawDepthChunk(void* item, void* userData) {
  auto* chunk = static_cast<PassChunk<DepthPassRecord>*>(item);
  auto* job = static_cast<DepthPassJob*>(userData);
  RenderDevice* device = GetCurrentRenderDevice();
  if (chunk == nullptr || job == nullptr || device == nullptr) return;
  RenderNodeQueue& queue = job->data->queue;
  ShaderRenderState& state = chunk->state;
  RenderNodeBatcher batcher(nullptr, &queue, job->batching != 0, job->secondSwitch != 0);
  LodFadeState lodFade;
  device->SetViewMatrix(job->worldToCamera);
  // The shadow-caster passes draw the camera's depth: no light direction and no depth bias left from
  // the last shadow map, and the keywords of a hard directional shadow.
  std::memset(device->builtins.vectors[kBuiltinVectorMainLightPosition], 0, sizeof(float) * 4);
  std::memset(device->builtins.vectors[kBuiltinVectorLightShadowBias], 0, sizeof(float) * 4);
  SetShadowKeywords(state.keywords, kLightTypeDirectional, 1, job->presetShadowValue, false, job->softShadows != 0);
  DrawKey previous{};
  bool havePrevious = false;
  for (uint32_t r = 0; r < chunk->count; ++r) {
    const DepthPassRecord& record = chunk->first[r];
    RenderNode& node = queue[static_cast<size_t>(record.nodeIndex)];
    MaterialValueBlock* materialData = MaterialDataOf(node, record.materialIndex);
    // The sub-shader index belongs to the record's shader. With a replacement shader that is not
    // the shader of the node's material, so the material's own shader must not be used for the
    // lookup.
    const ShaderData* shaderData = GetShaderDataOf(record.shader);
    if (shaderData == nullptr || record.subShaderIndex < 0 ||
        static_cast<size_t>(record.subShaderIndex) >= shaderData->subShaders.size()) {
      continue;
    }
    const SubShader* subShader = shaderData->subShaders[static_cast<size_t>(record.subShaderIndex)];
    const int32_t passIndex = subShader->lightMode8Pass;
    if (passIndex < 0 || passIndex >= subShader->passCount) continue;
    ShaderPass* pass = subShader->passes[static_cast<size_t>(passIndex)];
    DrawKey key = RenderNodeBatcher::MakeDrawKey(node, record.materialIndex, record.shader, record.subShaderIndex);
    key.reserved = pass;
    // The lightmap word gets the same value for all records, so it never tells two keys apart in
    // this pass.
    key.lightmapWord = 0xFFFFFFFFu;
    lodFade.Apply(node.detailFade, *device, batcher);
    // The flag is needed for the first record: previous starts out zeroed, and a key that happened
    // to equal it would skip ApplyPass.
    if (!havePrevious || !(key == previous)) {
      batcher.Flush();
      SetLodFadeKeywords(state, node.detailFade);
      SetPerDrawSign(device, (node.block.transformType & 4u) != 0);
      batcher.ApplyPass(&state, materialData, record.shader, pass, passIndex, 0,
                        node.block.staticBatch.submeshCount != 0);
      previous = key;
      havePrevious = true;
    }
    batcher.AddNode(record.nodeIndex, SubmeshOf(node, record.materialIndex));
  }
  // The last run has no following key to flush it, so without this call its nodes would not be
  // drawn.
  batcher.Flush();
  state.stateFlags &= ~kStateFlagPassChain;
}

// Draws one record at a time with all passes of its sub-shader, so nothing is merged across
// records. Two records A and B with two passes each come out as A0, A1, B0, B1, and the sorted
// order is the exact drawing order.
void DrawReplacementChunk(void* item, void* userData) {
  auto* chunk = static_cast<PassChunk<ReplacementPassRecord>*>(item);
  auto* job = static_cast<ReplacementPassJob*>(userData);
  RenderDevice* device = GetCurrentRenderDevice();
  if (chunk == nullptr || job == nullptr || device == nullptr) return;
  RenderNodeQueue& queue = job->data->queue;
  ShaderRenderState& state = chunk->state;
  RenderNodeBatcher batcher(nullptr, &queue, false, false);
  LodFadeState lodFade;
  device->SetViewMatrix(job->worldToCamera);
  for (uint32_t r = 0; r < chunk->count; ++r) {
    const ReplacementPassRecord& record = chunk->first[r];
    RenderNode& node = queue[static_cast<size_t>(record.nodeIndex)];
    const ShaderData* shaderData = GetShaderDataOf(record.shader);
    if (shaderData == nullptr || record.subShaderIndex < 0 ||
        static_cast<size_t>(record.subShaderIndex) >= shaderData->subShaders.size()) {
      continue;
    }
    lodFade.Apply(record.detailFade, *device, batcher);
    SetLodFadeKeywords(state, record.detailFade);
    SetPerDrawSign(device, (node.block.transformType & 4u) != 0);
    const SubShader* subShader = shaderData->subShaders[static_cast<size_t>(record.subShaderIndex)];
    for (int32_t p = 0; p < subShader->passCount; ++p) {
      batcher.DrawNodeNow(&state, MaterialDataOf(node, record.materialIndex), record.shader,
                          subShader->passes[static_cast<size_t>(p)], p, record.nodeIndex,
                          SubmeshOf(node, record.materialIndex), false);
    }
  }
  state.stateFlags &= ~kStateFlagPassChain;
}

template <typename Record>
PassJob<Record>* NewPassJob(ViewRenderData* data) {
  auto* job = NewTagged<PassJob<Record>>(kMemoryTagFrameData);
  if (job == nullptr) {
    ENGINE_ERROR("No frame memory for a depth or replacement pass");
    return nullptr;
  }
  // Relaxed order is enough for taking a reference, because the caller's view is already alive;
  // giving it back in the destructor uses the stronger order.
  data->referenceCount.fetch_add(1, std::memory_order_relaxed);
  job->data = data;
  job->worldToCamera = CurrentWorldToCamera();
  return job;
}

// With a device the job is handed over for release when the device is done with it; without one it
// is released at once. Either way the caller must not touch the job afterwards.
template <typename Record>
void FinishPassJob(PassJob<Record>* job) {
  RenderDevice* device = GetCurrentRenderDevice();
  if (device != nullptr) {
    device->ReleaseWhenDone(job, kMemoryTagFrameData);
  } else {
    job->Release(kMemoryTagFrameData);
  }
}

uint8_t BatchingSwitch(ShaderRenderState* globalState, bool noBatching) {
  const bool graphicsJobs = globalState != nullptr && globalState->graphicsJobs != 0;
  // The project's batching switch is not part of the settings yet: batching counts as on, as in
  // the forward lists.
  return !graphicsJobs && !noBatching ? 1 : 0;
}

void RenderDepthPass(ViewRenderData* data, const DynamicArray<RenderListEntry>* list,
                     const ReplacementShader* replacement, bool noBatching, ShaderRenderState* globalState) {
  DepthPassJob* job = NewPassJob<DepthPassRecord>(data);
  if (job == nullptr) return;
  const RenderPresetTable* presets = GetRenderPresetTable();
  const RenderPreset* preset = presets != nullptr ? presets->GetCurrent() : nullptr;
  job->presetShadowValue = preset != nullptr ? preset->shadowProjection : 0;
  job->batching = BatchingSwitch(globalState, noBatching);
  job->secondSwitch = 1;
  job->softShadows = AreSoftShadowsAllowed() ? 1 : 0;
  // A false result means memory ran out while collecting. The records found so far are then
  // dropped, so the pass is left out as a whole instead of being drawn in part.
  if (CollectDepthPassRecords(data, list, replacement, &job->records) && job->records.size != 0) {
    ScheduleSort<DepthPassRecord, &DepthLess>(*job);
    RunChunks(job, &DrawDepthChunk, globalState);
  }
  FinishPassJob(job);
}

void RenderReplacementPass(ViewRenderData* data, const DynamicArray<RenderListEntry>* list, Shader* shader,
                           const char* tagName, ShaderRenderState* globalState) {
  ReplacementPassJob* job = NewPassJob<ReplacementPassRecord>(data);
  if (job == nullptr) return;
  // A null or empty tag name is passed on as tag id -1, the same id the depth pass uses when it
  // has no replacement.
  const ShaderReplacement replacement{shader, tagName != nullptr && tagName[0] != 0 ? NameToIdMap::Lookup(tagName) : -1};
  if (CollectReplacementPassRecords(data, list, replacement, &job->records) && job->records.size != 0) {
    ScheduleSort<ReplacementPassRecord, &ReplacementLess>(*job);
    RunChunks(job, &DrawReplacementChunk, globalState);
  }
  FinishPassJob(job);
}
}  // namespace

// Packs a key that sorts in ascending order. From the top: 8 bits sub-shader, 16 bits batch id, 8
// bits first submesh, 10 bits distance, 5 bits material key, one bit left zero, and 16 bits batch
// id again. Records that can share state end up side by side, and distance decides only within the
// same sub-shader, batch and submesh.
uint64_t ComputeDepthPassSortKey(const RenderNode& node, const MaterialValueBlock* materialData, int32_t subShader,
                                 float distance) {
  const bool batched = node.block.staticBatch.submeshCount != 0;
  const uint32_t batchId = static_cast<uint32_t>(node.batchKey) & 0xFFFFu;
  // Sub-shader 1, batch id 5 and first submesh 2 give 0x01000502. A node without a static batch
  // has all ones in the middle, 0x01FFFF02, and so follows the batched nodes of its sub-shader.
  const uint32_t high = ((static_cast<uint32_t>(subShader) & 0xFFu) << 24) | ((batched ? batchId : 0xFFFFu) << 8) |
                        (static_cast<uint32_t>(node.block.staticBatch.firstSubmesh) & 0xFFu);
  const uint32_t materialKey = materialData != nullptr ? static_cast<uint32_t>(materialData->renderStateKey) : 0;
  // Keeps the sign, the exponent and one mantissa bit of the distance, so it sorts in coarse
  // steps: 1.0 and 1.25 both give 0x3F800000, while 1.5 gives 0x3FC00000. Within one sign a larger
  // magnitude gives larger bits; negative values come after positive ones.
  const uint32_t low = ((std::bit_cast<uint32_t>(distance) >> 22) << 22) | (((materialKey >> 1) & 0x1Fu) << 17) |
                       batchId;
  return (static_cast<uint64_t>(high) << 32) | low;
}

// The chunk count is bounded by the workers and by the number of records, and is at least 1, so
// the division below cannot be by zero. That division rounds down, and RunChunks hands out what is
// left over.
void ComputeDepthPassChunks(uint32_t recordCount, int32_t workers, uint32_t* chunkCount, uint32_t* chunkSize) {
  const uint32_t count =
      std::max(1u, std::min(static_cast<uint32_t>(std::max(workers, 1)), recordCount / kDepthPassRecordsPerChunk + 1));
  *chunkCount = count;
  *chunkSize = recordCount / count;
}

bool CollectDepthPassRecords(ViewRenderData* data, const DynamicArray<RenderListEntry>* list,
                             const ReplacementShader* replacement, DynamicArray<DepthPassRecord>* out) {
  const Shader* replacementShader = replacement != nullptr ? replacement->shader : nullptr;
  bool ok = true;
  ForEachPair(data, list, true, [&](int32_t n, int32_t m, float distance) {
    const RenderNode& node = data->queue[static_cast<size_t>(n)];
    MaterialValueBlock* materialData = MaterialDataOf(node, m);
    Shader* shader = materialData != nullptr ? materialData->shaderObject : nullptr;
    const ShaderData* shaderData = GetShaderDataOf(shader);
    if (shaderData == nullptr) return true;
    // A material's queue override counts from 0 upwards; a negative one means the queue of the
    // shader's active sub-shader. Pairs queued after kDepthPassLastQueue get no record.
    const int32_t override = m < node.materialCount ? node.materials[m].renderQueueOverride : -1;
    const int32_t queue = override >= 0 ? override : shaderData->GetSubShaderQueue(shaderData->activeSubShader);
    if (queue > kDepthPassLastQueue) return true;
    const ShaderReplacement none{nullptr, -1};
    // The index is searched with the material's shader but then used on the shader that draws. The
    // two can differ, hence the range and pass tests on the drawing shader before a record is
    // made.
    const int32_t sub = FindReplacementSubshader(shader, replacement != nullptr ? *replacement : none, materialData);
    if (sub < 0) return true;
    Shader* drawing = replacementShader != nullptr ? replacement->shader : shader;
    const ShaderData* drawingData = GetShaderDataOf(drawing);
    if (drawingData == nullptr || static_cast<size_t>(sub) >= drawingData->subShaders.size() ||
        drawingData->subShaders[static_cast<size_t>(sub)]->lightMode8Pass < 0) {
      return true;
    }
    ok = Append(out, DepthPassRecord{ComputeDepthPassSortKey(node, materialData, sub, distance), n, sub, drawing, m});
    return ok;
  });
  return ok;
}

bool CollectReplacementPassRecords(ViewRenderData* data, const DynamicArray<RenderListEntry>* list,
                                   const ReplacementShader& replacement, DynamicArray<ReplacementPassRecord>* out) {
  bool ok = true;
  // Unlike the depth pass, this applies no queue limit and does not ask for a particular pass: a
  // matching sub-shader is enough. The record also carries the node's fade, sort key and order
  // value, so sorting compares records without reaching into the queue.
  ForEachPair(data, list, false, [&](int32_t n, int32_t m, float distance) {
    const RenderNode& node = data->queue[static_cast<size_t>(n)];
    MaterialValueBlock* materialData = MaterialDataOf(node, m);
    Shader* shader = materialData != nullptr ? materialData->shaderObject : nullptr;
    const int32_t sub = FindReplacementSubshader(shader, replacement, materialData);
    if (sub < 0) return true;
    ok = Append(out, ReplacementPassRecord{ComputeDepthPassSortKey(node, materialData, sub, distance), n, sub,
                                           replacement.shader, m, node.detailFade, node.block.sortKey,
                                           GetNodeOrderingValue(node)});
    return ok;
  });
  return ok;
}

void RenderDepthPassForView(ViewRenderData* data, const ReplacementShader* replacement, bool noBatching,
                            ShaderRenderState* globalState) {
  // Returning here for an empty queue avoids allocating a pass job that would have nothing to
  // draw.
  if (data == nullptr || data->queue.Count() == 0) return;
  RenderDepthPass(data, nullptr, replacement, noBatching, globalState);
}

void RenderDepthPassForList(const DynamicArray<RenderListEntry>& list, ViewRenderData* data,
                            const ReplacementShader* replacement, bool noBatching, ShaderRenderState* globalState) {
  // Only the list is tested for being empty; entries that do not fit the view's queue are dropped
  // later, during the walk.
  if (data == nullptr || list.size == 0) return;
  RenderDepthPass(data, &list, replacement, noBatching, globalState);
}

void RenderReplacementPassForView(ViewRenderData* data, Shader* shader, const char* tagName,
                                  ShaderRenderState* globalState) {
  if (data == nullptr || data->queue.Count() == 0) return;
  RenderReplacementPass(data, nullptr, shader, tagName, globalState);
}

// The list is read during collection alone and is not kept by the pass job. The records refer to
// nodes by index, so the queue must stay unchanged until drawing has ended.
void RenderReplacementPassForList(const DynamicArray<RenderListEntry>& list, ViewRenderData* data, Shader* shader,
                                  const char* tagName, ShaderRenderState* globalState) {
  if (data == nullptr || list.size == 0) return;
  RenderReplacementPass(data, &list, shader, tagName, globalState);
}
