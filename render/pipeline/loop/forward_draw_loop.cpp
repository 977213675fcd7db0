/*
 * Draws one chunk of a sorted forward list: each pass record is compared with the last set-up, and
 * either joins the pending batch or flushes it and applies its pass anew. Per-object values go
 * through small caches that write only on a change and flush the batcher first, because the draws
 * of a batch share those values. Callback nodes run between draws as the render queue rises.
 * Chunks can be drawn apart from each other because AssignChunkCallbackCursors first gives each
 * one the queue and callback position at which it starts. That step needs the sorted records and
 * must finish before a chunk is drawn.
 */
#include "render/pipeline/loop/forward_draw_loop.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "render/lighting/lighting_data/lightmap_shared_state.h"
#include "render/pipeline/loop/forward_render_list.h"
#include "render/pipeline/loop/render_loop_hooks.h"
#include "render/pipeline/nodes/node_lightmaps.h"
#include "render/pipeline/nodes/render_node_batcher.h"
#include "render/pipeline/shaders/per_draw_value_sheet.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/texture.h"

namespace {
// DescribeNodeLightmaps reinterprets the state's id arrays as these types, so a difference in size
// would make every element after the first read from the wrong place.
static_assert(sizeof(LightmapTexturePair) == sizeof(LightmapTextureIds));
static_assert(sizeof(LightmapTextureTriple) == sizeof(RealtimeLightmapTextureIds));

// The node set-up's view of the state's texture ids (none for null).
NodeLightmapData DescribeNodeLightmaps(const LightmapSharedState* state) {
  NodeLightmapData data{};
  if (state == nullptr) return data;
  data.textureMode = state->mode;
  data.staticPairs = reinterpret_cast<const LightmapTexturePair*>(state->pairIds.data);
  data.staticPairCount = static_cast<int32_t>(state->pairIds.size);
  data.dynamicTriples = reinterpret_cast<const LightmapTextureTriple*>(state->realtimeIds.data);
  data.dynamicTripleCount = static_cast<int32_t>(state->realtimeIds.size);
  return data;
}

const RenderCallbackNodeData* CallbackDataOf(const RenderNode& node) {
  return static_cast<const RenderCallbackNodeData*>(node.customData);
}
// A node without callback data counts as queue 0, so it does not hold up the walk at any positive
// queue limit.
int32_t CallbackQueueOf(const RenderNode& node) {
  const RenderCallbackNodeData* callback = CallbackDataOf(node);
  return callback != nullptr ? callback->queue : 0;
}

// Walks the callback nodes from the cursor while their queue is at most maxQueue (inclusive) or below
// it (exclusive), running those of kind 1 whose queue lies in the chunk's list range; nodes of an
// earlier list's range were run by that list.
void RunCallbackNodes(ForwardDrawChunk& chunk, int32_t maxQueue, bool inclusive, bool* previousKeyReset) {
  RenderNodeQueue* queue = chunk.context->nodes;
  if (queue == nullptr) return;
  const uint32_t count = static_cast<uint32_t>(queue->Count());
  while (chunk.callbackCursor < count) {
    const RenderNode& node = (*queue)[chunk.callbackCursor];
    const int32_t nodeQueue = CallbackQueueOf(node);
    // The node that stops the walk is not consumed: the cursor still points at it, and the next
    // call with a higher limit starts there.
    if (inclusive ? nodeQueue > maxQueue : nodeQueue >= maxQueue) break;
    // The cursor moves before the filters below, so a node that is skipped for its kind or its
    // queue is not looked at again by this chunk.
    const uint32_t index = chunk.callbackCursor++;
    const RenderCallbackNodeData* callback = CallbackDataOf(node);
    if (callback == nullptr || callback->kind != kCallbackNodeKind || nodeQueue < chunk.queueLow) continue;
    // A callback gets the chunk's own state and may change it. The pass chain therefore ends here,
    // and the flag tells the draw loop that its remembered set-up no longer holds.
    chunk.state.stateFlags &= ~kStateFlagPassChain;
    if (previousKeyReset != nullptr) *previousKeyReset = true;
    if (callback->callback != nullptr) callback->callback(queue, static_cast<int32_t>(index), &chunk.state);
  }
}

static_assert(kReflectionCubeDimension == kTextureDimensionCube);

uint32_t BuiltinIndexOf(int32_t id) { return static_cast<uint32_t>(id) & kBuiltinIndexMask; }
bool IsBuiltinOfKind(int32_t id, uint32_t kind) {
  return id != kShaderPropertyNone && (static_cast<uint32_t>(id) & kBuiltinKindMask) == kind;
}

// Into the batcher's per-draw sheet, which the draws read first, and, for a built-in name, into the
// device's built-in values.
void WriteVectorById(RenderDevice& device, RenderNodeBatcher& batcher, int32_t id, const Float4& value) {
  if (id == kShaderPropertyNone) return;
  if (IsBuiltinOfKind(id, kBuiltinVectorFlag)) std::memcpy(device.builtins.vectors[BuiltinIndexOf(id)], &value, sizeof value);
  ShaderVector vector;
  std::memcpy(&vector, &value, sizeof vector);
  SetSheetVector(batcher.Properties(), id, vector, 0);
}
void WriteVector(RenderDevice& device, RenderNodeBatcher& batcher, int32_t index, const Float4& value) {
  WriteVectorById(device, batcher, static_cast<int32_t>(kBuiltinVectorFlag | static_cast<uint32_t>(index)), value);
}
// A matrix the built-in tables have no name for lasts in the chunk's global sheet, where passes
// applied later find it, as the device's table keeps a built-in one.
void WriteMatrixById(RenderDevice& device, RenderNodeBatcher& batcher, ShaderRenderState* state, int32_t id,
                     const Matrix44& value) {
  if (id == kShaderPropertyNone) return;
  if (IsBuiltinOfKind(id, kBuiltinMatrixFlag)) {
    device.builtins.matrices[BuiltinIndexOf(id)] = value;
  } else if (state != nullptr) {
    // A null state leaves the matrix in the per-draw sheet alone.
    state->globalValues.SetMatrix(id, value.m);
  }
  batcher.Properties().SetMatrixQueued(id, value.m);
}
// As a sheet binds a texture value: the binding's own words stay.
void BindTextureById(RenderDevice& device, RenderNodeBatcher& batcher, int32_t id, TextureId texture,
                     int32_t dimension) {
  if (id == kShaderPropertyNone) return;
  if (IsBuiltinOfKind(id, kBuiltinTextureFlag)) {
    static_assert(sizeof(BuiltinTextureBinding) == sizeof(ShaderTextureBinding));
    BuiltinTextureBinding& slot = device.builtins.textures[BuiltinIndexOf(id)];
    ShaderTextureBinding binding;
    // The slot is copied out, changed and copied back, rather than accessed through a cast
    // pointer, because the two binding types are distinct and share only their size.
    std::memcpy(&binding, &slot, sizeof binding);
    binding.Set(static_cast<uint32_t>(texture), dimension, 0, id);
    std::memcpy(&slot, &binding, sizeof binding);
  }
  batcher.Properties().SetTextureRaw(id, static_cast<uint32_t>(texture), dimension, 0);
}

// One index below the limit is enough, static or realtime. A node in a static batch gets false,
// and so the default scale and offset, even when it has lightmap indices.
bool IsLightmappedUnbatched(const RenderNode& node) {
  return (node.block.lightmapIndices[0] < kNoStaticLightmapAlternate ||
          node.block.lightmapIndices[1] < kNoStaticLightmapAlternate) &&
         node.block.staticBatch.submeshCount == 0;
}

// The value names of the per-object caches. Names the built-in tables lack (the two matrices) are
// registered names, which reach shaders through the per-draw sheet alone. Every chunk starts its
// caches from these ids, looked up once per thread.
const char* const kVolumeNames[5] = {"_ProbeVolumeParams", "_ProbeVolumeSizeInverse", "_ProbeVolumeMin",
                                     "_ProbeVolumeWorldToObject", "_ProbeVolumeTexture"};
// Per probe: box maximum, box minimum, position, decode values, then the two cube textures.
const char* const kReflectionNames[10] = {"_ReflectionBoxMax0",      "_ReflectionBoxMin0", "_ReflectionBoxPosition0",
                                          "_ReflectionDecode0",      "_ReflectionBoxMax1", "_ReflectionBoxMin1",
                                          "_ReflectionBoxPosition1", "_ReflectionDecode1", "_ReflectionCube0",
                                          "_ReflectionCube1"};
const char* const kVertexLightmapNames[1] = {"_LightmapMatrix"};
// Being thread-local, these caches need no lock when chunks are drawn on several threads at once.
thread_local PropertyIdCache<5> tVolumeIds;
thread_local PropertyIdCache<10> tReflectionIds;
thread_local PropertyIdCache<1> tVertexLightmapIds;

bool VectorDiffers(const RenderDevice& device, int32_t index, const Float4& value) {
  // Bitwise, so that a NaN counts as different.
  return std::memcmp(device.builtins.vectors[index], &value, sizeof value) != 0;
}

// A batch shares one value of every per-object vector: draws collected so far go out first.
void FlushBeforeChange(RenderNodeBatcher& batcher) {
  if (batcher.PendingCount() != 0) batcher.Flush();
}

// The results fit the two bits that the set-up key reserves for them: 0.3 gives 1, -0.3 gives 3,
// and 0 gives 0, as does a NaN, which fails both comparisons.
uint32_t FadeClass(float fade) { return fade > 0.0f ? 1u : (fade < 0.0f ? 3u : 0u); }

// What the last applied set-up was made from. A record that matches it can join the batch without
// a new ApplyPass; valid is false until the first set-up and again after a callback has run.
struct DrawState {
  const MaterialValueBlock* materialData = nullptr;
  const Shader* shader = nullptr;
  const ShaderPass* pass = nullptr;
  uint32_t key = 0;
  uint32_t lightmapWord = 0;
  const ObjectLightSet* lights = nullptr;
  bool valid = false;
  bool additive = false;
};

// The job's argument block, in frame memory. The job frees it after its run, so the scheduling
// code must not touch it once the job has been scheduled.
struct CallbackCursorBlock {
  ForwardDrawChunk* const* chunks;
  const ForwardListData* data;
  uint32_t chunkCount;
  int32_t queueLow;
  uint32_t chunkSize;
};

void AssignChunkCallbackCursorsJob(void* userData) {
  auto* block = static_cast<CallbackCursorBlock*>(userData);
  AssignChunkCallbackCursors(block->chunks, block->data, block->chunkCount, block->queueLow, block->chunkSize);
  FreeTagged(block, kMemoryTagFrame);
}

constexpr Float4 kDefaultScaleOffset{1.0f, 1.0f, 0.0f, 0.0f};
}  // namespace

// The input holds nine coefficients per colour channel, one channel after the other. For the
// second channel b is 9, so out[1] is {c[12], c[10], c[11], c[9] - c[15]} and out[4] takes c[13]
// to c[16], with c[15] scaled. The ninth coefficient of each channel (8, 17, 26) shares the last
// vector.
void PackProbeSh(const SphericalHarmonicsL2& sh, Float4 out[kProbeShVectorCount]) {
  const float* c = sh.coefficients;
  for (int32_t k = 0; k < 3; ++k) {
    const int32_t b = 9 * k;
    out[k] = {c[b + 3], c[b + 1], c[b + 2], c[b] - c[b + 6]};
    out[3 + k] = {c[b + 4], c[b + 5], c[b + 6] * kProbeShPackFactor, c[b + 7]};
  }
  out[6] = {c[8], c[17], c[26], 1.0f};
}

// Both keywords are cleared first, so a fade of 0 leaves neither set and a change of sign cannot
// leave both.
void SetLodFadeKeywords(ShaderRenderState& state, float fade) {
  state.keywords.Clear(kLodFadeNegativeKeyword);
  state.keywords.Clear(kLodFadePositiveKeyword);
  if (fade < 0.0f) state.keywords.Set(kLodFadeNegativeKeyword);
  if (fade > 0.0f) state.keywords.Set(kLodFadePositiveKeyword);
}

void LightmapStState::Apply(const RenderNode& node, RenderDevice& device, RenderNodeBatcher& batcher) {
  const bool lightmapped = IsLightmappedUnbatched(node);
  const Float4& first = lightmapped ? node.block.lightmapScaleOffsets[0] : kDefaultScaleOffset;
  const Float4& second = lightmapped ? node.block.lightmapScaleOffsets[1] : kDefaultScaleOffset;
  // The defaults are the same for every node that is not lightmapped, so a run of such nodes
  // writes them once. A lightmapped node resets defaultWritten, and the next plain node writes
  // them again.
  if (!lightmapped && defaultWritten) return;
  // The comparison is with the device's own table, not a cached copy. Equal values are still
  // written below, but without cutting the batch.
  if (VectorDiffers(device, kBuiltinLightmapScaleOffset, first) ||
      VectorDiffers(device, kBuiltinRealtimeLightmapScaleOffset, second)) {
    FlushBeforeChange(batcher);
  }
  WriteVector(device, batcher, kBuiltinLightmapScaleOffset, first);
  WriteVector(device, batcher, kBuiltinRealtimeLightmapScaleOffset, second);
  defaultWritten = !lightmapped;
}

void LodFadeState::Apply(float value, RenderDevice& device, RenderNodeBatcher& batcher) {
  const float magnitude = std::fabs(value);
  // The cap keeps full fade on the last step: a magnitude of 1 would otherwise give kLodFadeSteps,
  // one past the highest level.
  const float level = std::min(std::floor(magnitude * kLodFadeSteps), kLodFadeSteps - 1.0f);
  // Within one class a small change is ignored: a negative fade within the tolerance, a positive
  // one on the same level. The stored fade is the last one written, not the last one seen, so a
  // slow drift adds up until it forces a write.
  if (written && FadeClass(value) == FadeClass(fade)) {
    if (value == 0.0f) return;
    if (value < 0.0f && std::fabs(value - fade) <= kNegativeFadeTolerance) return;
    if (value > 0.0f && level == std::min(std::floor(std::fabs(fade) * kLodFadeSteps), kLodFadeSteps - 1.0f)) return;
  }
  FlushBeforeChange(batcher);
  WriteVector(device, batcher, kBuiltinLodFade, Float4{magnitude, level * kLodFadeStepScale, 0.0f, 0.0f});
  fade = value;
  written = true;
}

void ProbeShState::Apply(const SphericalHarmonicsL2& value, RenderDevice& device, RenderNodeBatcher& batcher) {
  // The written flag matters for the first value: without it, a value equal to the initial cache
  // contents would never reach the device.
  if (written && std::memcmp(&sh, &value, sizeof sh) == 0) return;
  FlushBeforeChange(batcher);
  Float4 packed[kProbeShVectorCount];
  PackProbeSh(value, packed);
  for (int32_t i = 0; i < kProbeShVectorCount; ++i) WriteVector(device, batcher, kBuiltinProbeSh + i, packed[i]);
  sh = value;
  written = true;
}

void DynamicLightmapState::Init(const RealtimeLightmapRecord& fallback, ShaderRenderState* chunkState) {
  // Marks that no volume has been written yet, so the first Apply does not mistake the cache's
  // initial contents for values on the device.
  index = kNotWritten;
  defaultRecord = &fallback;
  state = chunkState;
  const int32_t* ids = tVolumeIds.Get(kVolumeNames);
  for (int32_t i = 0; i < 3; ++i) vectorIds[i] = ids[i];
  matrixId = ids[3];
  textureId = ids[4];
}

void DynamicLightmapState::Apply(int32_t volumeIndex, const RealtimeLightmapRecords& records, RenderDevice& device,
                                 RenderNodeBatcher& batcher) {
  if (volumeIndex == index) return;
  const RealtimeLightmapRecord* record = records.Find(volumeIndex);
  // An index without a record gets the fallback given to Init, or the shared default if Init was
  // not called.
  if (record == nullptr) record = defaultRecord != nullptr ? defaultRecord : &GetDefaultRealtimeLightmapRecord();
  FlushBeforeChange(batcher);
  WriteVectorById(device, batcher, vectorIds[0], record->parameters);
  WriteVectorById(device, batcher, vectorIds[1], record->sizeInverse);
  WriteVectorById(device, batcher, vectorIds[2], record->minimum);
  WriteMatrixById(device, batcher, state, matrixId, record->worldToVolume);
  BindTextureById(device, batcher, textureId, record->texture, record->textureDimension);
  // The requested index is kept even when the fallback was used, so a run of nodes with the same
  // unknown index flushes once and not per node.
  index = volumeIndex;
}

void ReflectionProbeState::Init() {
  written = false;
  const int32_t* ids = tReflectionIds.Get(kReflectionNames);
  for (int32_t probe = 0; probe < 2; ++probe) {
    // The name table holds four vectors for probe 0, four for probe 1, then the two textures. For
    // probe 1, the ids start at 4 and the texture is at 8 + 1 = 9.
    for (int32_t i = 0; i < 4; ++i) vectorIds[probe][i] = ids[probe * 4 + i];
    textureIds[probe] = ids[8 + probe];
  }
}

void ReflectionProbeState::Apply(const ProbeBlendRecord& value, RenderDevice& device, RenderNodeBatcher& batcher) {
  if (written && !record.Differs(value)) return;
  FlushBeforeChange(batcher);
  for (int32_t probe = 0; probe < 2; ++probe) {
    const ProbeBlendEntry& entry = value.entries[probe];
    const Float3& c = entry.box.centre;
    const Float3& h = entry.box.halfSize;
    // The two weights add up to 1 and travel in the w of each box minimum: a blend factor of 0.75
    // gives probe 0 0.75 and probe 1 0.25.
    const float weight = probe == 0 ? value.blendFactor : 1.0f - value.blendFactor;
    WriteVectorById(device, batcher, vectorIds[probe][0], Float4{c.x + h.x, c.y + h.y, c.z + h.z, 1.0f});
    WriteVectorById(device, batcher, vectorIds[probe][1], Float4{c.x - h.x, c.y - h.y, c.z - h.z, weight});
    WriteVectorById(device, batcher, vectorIds[probe][2],
                    Float4{entry.position.x, entry.position.y, entry.position.z, entry.boxProjection});
    WriteVectorById(device, batcher, vectorIds[probe][3],
                    Float4{entry.decode[0], entry.decode[1], entry.decode[2], entry.decode[3]});
    BindTextureById(device, batcher, textureIds[probe], entry.texture, kReflectionCubeDimension);
  }
  record.CopyFrom(value);
  written = true;
}

void VertexLightmapMatrixState::Init(ShaderRenderState* chunkState) {
  written = false;
  state = chunkState;
  matrixId = tVertexLightmapIds.Get(kVertexLightmapNames)[0];
}

// Scale goes on the diagonal and offset in the fourth column. A scale-offset of (0.5, 0.5, 0.25,
// 0) takes the coordinate (1, 1) to (0.75, 0.5). Other nodes get the identity, so the matrix can
// be applied to them as well.
Matrix44 ComputeVertexLightmapMatrix(const RenderNode& node) {
  Matrix44 matrix;
  matrix.SetIdentity();
  if (IsLightmappedUnbatched(node)) {
    const Float4& scaleOffset = node.block.lightmapScaleOffsets[0];
    matrix.Get(0, 0) = scaleOffset.x;
    matrix.Get(1, 1) = scaleOffset.y;
    matrix.Get(0, 3) = scaleOffset.z;
    matrix.Get(1, 3) = scaleOffset.w;
  }
  return matrix;
}

void SetVertexLightmapMatrix(const RenderNode& node, VertexLightmapMatrixState& state, RenderDevice& device,
                             RenderNodeBatcher& batcher) {
  const Matrix44 matrix = ComputeVertexLightmapMatrix(node);
  // Bitwise, so that a NaN counts as different. An unchanged matrix is still the one in place: a
  // rewrite would only cut the batch.
  if (state.written && std::memcmp(&state.matrix, &matrix, sizeof matrix) == 0) return;
  FlushBeforeChange(batcher);
  WriteMatrixById(device, batcher, state.state, state.matrixId, matrix);
  state.matrix = matrix;
  state.written = true;
}

// Replays the queue changes of the whole sorted list without drawing, and notes at each chunk's
// first record where a single thread would have stood. Each callback node is thereby left to one
// chunk, the one that meets the queue rise.
void AssignChunkCallbackCursors(ForwardDrawChunk* const* chunks, const ForwardListData* data, uint32_t chunkCount,
                                int32_t queueLow, uint32_t chunkSize) {
  if (chunks == nullptr || data == nullptr || chunkCount == 0 || chunkSize == 0) return;
  const RenderLoopContext& context = *data->context;
  const RenderNodeQueue* queue = context.nodes;
  uint32_t nodeCursor = queue != nullptr ? static_cast<uint32_t>(GetFirstCallbackNode(*queue)) : 0;
  const uint32_t nodeCount = queue != nullptr ? static_cast<uint32_t>(queue->Count()) : 0;
  int32_t queueCursor = queueLow;
  const uint32_t recordCount = static_cast<uint32_t>(data->passRecords.size);
  for (uint32_t r = 0; r < recordCount; ++r) {
    // The cursors are stored before this record's own queue is taken in. With two records per
    // chunk, queueLow 2000 and queues 2000, 2000, 2450, chunk 1 starts at 2000, sees the rise to
    // 2450 itself and runs its callbacks. The second test covers a last chunk that takes the
    // remainder: with 10 records in 3 chunks of 3, record 9 starts no chunk.
    if (r % chunkSize == 0 && r / chunkSize < chunkCount) {
      ForwardDrawChunk* chunk = chunks[r / chunkSize];
      chunk->callbackCursor = nodeCursor;
      chunk->queueCursor = queueCursor;
    }
    const int32_t entryQueue = data->entries[static_cast<size_t>(data->passRecords[r].entryIndex)].queue;
    if (entryQueue <= queueCursor) continue;
    queueCursor = entryQueue;
    // With callbacks suppressed the queue position still advances, while the node cursor stays at
    // the first callback node.
    if (context.suppressNodeCallbacks) continue;
    while (nodeCursor < nodeCount && CallbackQueueOf(queue->nodes.data[nodeCursor]) <= queueCursor) ++nodeCursor;
  }
}

// On return the handle stands for the cursor job, which itself waits for the work the handle stood
// for before. Waiting on it therefore covers both. The chunk array and the list data must live
// until the job has run.
void ScheduleChunkCallbackCursors(JobHandle* handle, ForwardDrawChunk* const* chunks, ForwardListData* data,
                                  uint32_t chunkCount, int32_t queueLow, uint32_t chunkSize) {
  auto* block = static_cast<CallbackCursorBlock*>(
      AllocateTagged(sizeof(CallbackCursorBlock), 16, kMemoryTagFrame, 0, __FILE__, __LINE__));
  if (block == nullptr) {
    // The cursors are filled here instead, once the sort is done.
    WaitForJob(handle);
    AssignChunkCallbackCursors(chunks, data, chunkCount, queueLow, chunkSize);
    return;
  }
  *block = {chunks, data, chunkCount, queueLow, chunkSize};
  // The old handle is copied and the variable reset first, because ScheduleJob writes the new
  // job's handle into the same variable.
  const JobHandle after = *handle;
  *handle = JobHandle{};
  ScheduleJob(handle, &AssignChunkCallbackCursorsJob, block, after, kJobFlagNoDefaultDependency);
}

void DrawForwardChunk(ForwardDrawChunk* chunk, ForwardListData* data) {
  RenderDevice* device = GetCurrentRenderDevice();
  if (chunk == nullptr || data == nullptr || device == nullptr) return;
  RenderLoopContext& context = *chunk->context;
  RenderLoopHooks& hooks = GetRenderLoopHooks();
  ShaderRenderState& state = chunk->state;
  const bool scissorWasOn = device->IsScissorEnabled();
  RectInt savedScissor{};
  // The rectangle is read before any draw, since additional lights set scissors of their own. The
  // lambda brings back both the rectangle and whether the scissor was on.
  device->GetScissorRect(&savedScissor);
  const auto restoreScissor = [&] {
    if (scissorWasOn) {
      device->SetScissorRect(savedScissor);
    } else {
      device->DisableScissor();
    }
  };
  RenderNodeBatcher batcher(data, context.nodes, (data->drawFlags & kForwardDynamicBatching) != 0,
                            (data->drawFlags & kForwardStaticBatching) != 0);
  LightmapStState lightmapSt;
  LodFadeState lodFade;
  ProbeShState probeSh;
  DynamicLightmapState volumes;
  volumes.Init(GetDefaultRealtimeLightmapRecord(), &state);
  ReflectionProbeState reflections;
  reflections.Init();
  VertexLightmapMatrixState vertexLightmap;
  vertexLightmap.Init(&state);
  const RealtimeLightmapRecords& volumeRecords = hooks.GetRealtimeLightmapRecords(context.renderData);
  const bool volumesOn = (data->environmentRecord.flags & kEnvironmentRealtimeLightmaps) != 0;
  ProbeBlendRecord reflection;
  DrawState previous;
  bool keyReset = false;
  bool shadowKeywordsSet = false;
  // The scene's lightmaps: a renderer's static index names a pair, its realtime index a triple.
  LightmapSharedState* lightmapState = hooks.AcquireLightmapState();
  const NodeLightmapData nodeLightmaps = DescribeNodeLightmaps(lightmapState);
  SphericalHarmonicsL2 zeroSh{};
  RenderNode* nodes = context.nodes != nullptr ? context.nodes->Nodes() : nullptr;
  const CameraViewRecord viewRecord{context.view, &context.cullingParameters};

  // Without a node queue the loop does not run, yet the release and the restoring steps after it
  // still do.
  for (uint32_t r = chunk->first; r < chunk->end && nodes != nullptr; ++r) {
    const ForwardPassRecord& record = data->passRecords[r];
    const RenderListEntry& entry = data->entries[static_cast<size_t>(record.entryIndex)];
    const ObjectLightSet& lights = data->LightSetOf(record.entryIndex);
    RenderNode& node = nodes[entry.nodeIndex];
    // Pending draws belong to the lower queue and must go out before any callback of the new one.
    // Callbacks up to and including this queue run before its first draw.
    if (entry.queue > chunk->queueCursor) {
      batcher.Flush();
      if (!context.suppressNodeCallbacks) RunCallbackNodes(*chunk, entry.queue, true, &keyReset);
      chunk->queueCursor = entry.queue;
    }
    if (keyReset) {
      previous.valid = false;
      keyReset = false;
    }
    // The low byte is the pass index and the next byte the light mode: flags of 0x0203 mean pass 3
    // in mode 2.
    const int32_t passIndex = static_cast<int32_t>(record.flags & 0xFFu);
    const int32_t lightMode = static_cast<int32_t>((record.flags >> 8) & 0xFFu);
    // An index past the node's materials gives null material data instead of a read beyond the
    // array.
    MaterialValueBlock* materialData =
        entry.materialIndex < node.materialCount ? node.materials[entry.materialIndex].renderData : nullptr;
    const bool mirrored = (node.block.transformType & 4u) != 0;
    const bool receives = (data->drawFlags & kForwardShadowsPrepared) != 0 &&
                          (node.block.flags & kRenderableReceivesShadows) != 0 &&
                          IsWithinShadowDistance(viewRecord, node.block.worldBounds);
    // Bits 0-14 hold the sub-shader, bit 15 mirroring, bits 16-17 the fade class and bit 18 shadow
    // receiving. Sub-shader 2 on a mirrored, shadow-receiving node with a positive fade gives 0x2
    // + 0x8000 + 0x10000 + 0x40000 = 0x58002.
    const uint32_t key = ((static_cast<uint32_t>(entry.subshaderIndex) & 0x7FFFu) ^ ((mirrored ? 1u : 0u) << 15) ^
                          (FadeClass(node.detailFade) << 16)) |
                         (receives ? 1u << 18 : 0u);
    const uint32_t lightmapWord = GetNodeLightmapWord(node);
    // Any difference from the last set-up starts a new one. An additive record does so too, and so
    // does the record after it, because its per-light state is still applied. The null test on
    // previous.lights must come before the dereference.
    const bool newSetUp = lightMode == kLightModeForwardAdd || previous.additive || !previous.valid ||
                          previous.materialData != materialData || previous.shader != entry.shader ||
                          previous.pass != record.pass || previous.key != key ||
                          previous.lightmapWord != lightmapWord || previous.lights == nullptr ||
                          !LightSetupEquals(*previous.lights, lights) || !batcher.CanBatchNode(node);
    if (newSetUp) {
      // The pending draws were collected under the old keywords and sign, so they go out before
      // either changes.
      batcher.Flush();
      previous = {materialData, entry.shader, record.pass, key, lightmapWord, &lights, true,
                  lightMode == kLightModeForwardAdd};
      SetLodFadeKeywords(state, node.detailFade);
      SetPerDrawSign(device, mirrored);
    }
    // These caches run for every record, before the node is added. If one has to flush, it sends
    // the nodes collected so far with the old values, and this node then starts a batch under the
    // same pass.
    lightmapSt.Apply(node, *device, batcher);
    if (lightMode == kLightModeVertexLightmapFallback || lightMode == kLightModeVertexLightmap) {
      SetVertexLightmapMatrix(node, vertexLightmap, *device, batcher);
    }
    lodFade.Apply(node.detailFade, *device, batcher);
    // Only the base pass adds ambient SH. Other modes get zero, so an additive pass does not count
    // the ambient light a second time.
    probeSh.Apply(lightMode == kLightModeForwardBase ? lights.ambientSh : zeroSh, *device, batcher);
    if (volumesOn) volumes.Apply(node.proxyVolumeIndex, volumeRecords, *device, batcher);
    hooks.BlendReflectionProbes(context.renderData, node, &reflection);
    reflections.Apply(reflection, *device, batcher);

    if (lightMode == kLightModeForwardAdd) {
      // One draw per additional light; an object with none draws nothing in this mode.
      for (int32_t j = 0; j < lights.additionalLightCount; ++j) {
        hooks.SetUpPassLights(kLightModeForwardAdd, lights, j, state);
        const VisibleLight* light = lights.Lights()[j];
        const ForwardShadowLight* shadow =
            receives && hooks.LightCastsShadows(light) ? data->FindShadowLight(light) : nullptr;
        if (shadow != nullptr) {
          hooks.ApplyAdditionalLightShadow(*data, *shadow, state);
          // Remembers that shadow state is applied, so the next light or record without a shadow
          // clears it, and only once.
          shadowKeywordsSet = true;
        } else if (shadowKeywordsSet) {
          hooks.ApplyForwardShadow(nullptr, state);
          shadowKeywordsSet = false;
        }
        // Each light's pass draws at once, so its scissor covers that draw alone.
        const bool scissored = hooks.SetAdditionalLightScissor(lights, j, context.pixelRect);
        batcher.DrawNodeNow(&state, materialData, entry.shader, record.pass, passIndex, entry.nodeIndex,
                            entry.submeshIndex, false, data->screenCopies);
        if (scissored) restoreScissor();
      }
      // The node has been drawn already and must not reach AddNode below, which would draw it
      // again.
      continue;
    }
    if (newSetUp) {
      hooks.SetUpPassLights(lightMode, lights, -1, state);
      const bool baseReceives = lightMode == kLightModeForwardBase && receives;
      // A main light that is not the list's main shadow light may have a record of its own among the
      // additional shadow lights.
      const ForwardShadowLight* ownShadow =
          baseReceives && lights.mainLight != data->mainLight.light ? data->FindShadowLight(lights.mainLight) : nullptr;
      // The list's main shadow comes first, then a record of the light's own. With neither, shadow
      // state left by an earlier record is cleared, or this object would be drawn with another
      // light's shadow.
      if (baseReceives && data->mainShadowLight != nullptr && data->mainShadowLight->light == lights.mainLight) {
        hooks.ApplyForwardShadow(data->mainShadowLight, state);
        shadowKeywordsSet = true;
      } else if (ownShadow != nullptr) {
        hooks.ApplyAdditionalLightShadow(*data, *ownShadow, state);
        shadowKeywordsSet = true;
      } else if (shadowKeywordsSet) {
        hooks.ApplyForwardShadow(nullptr, state);
        shadowKeywordsSet = false;
      }
      ApplyNodeLightmaps(nodeLightmaps, lightmapWord, state);
      // Comes after lights, shadows and lightmaps have been put into the state, so that the pass
      // is applied with their keywords and values.
      batcher.ApplyPass(&state, materialData, entry.shader, record.pass, passIndex, 0,
                        (record.flags & kPassRecordMultiPass) != 0, data->screenCopies);
    }
    batcher.AddNode(entry.nodeIndex, entry.submeshIndex);
  }
  // Sends the last batch while the lightmap state is still held and the shadow state still applies
  // to it.
  batcher.Flush();
  if (lightmapState != nullptr) lightmapState->Release();
  state.stateFlags &= ~kStateFlagPassChain;
  if (shadowKeywordsSet) hooks.ApplyForwardShadow(nullptr, state);
  restoreScissor();
  // Only the last chunk runs the nodes left after the final draw. The limit is exclusive: a node
  // exactly at queueHigh stays for whatever begins at that queue. No draw follows, so no key reset
  // is asked for.
  if (chunk->isLast && !context.suppressNodeCallbacks) {
    RunCallbackNodes(*chunk, chunk->queueHigh, false, nullptr);
  }
}

// Matches the untyped signature of a draw callback; the arguments must be a chunk and its list
// data, in that order.
void DrawForwardChunkCallback(void* chunk, void* data) {
  DrawForwardChunk(static_cast<ForwardDrawChunk*>(chunk), static_cast<ForwardListData*>(data));
}
