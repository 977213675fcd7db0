/*
 * Draws one render list in forward rendering, from its entries to the scheduled draw chunks.
 * RenderListForward copies the entries into shared list data, picks a sub-shader and the lights
 * for each entry, and expands the entries into pass records, which are then sorted.
 * DrawForwardList sets up shadows, global state, view and clear, and ScheduleForwardDrawChunks
 * splits the records into chunks for the draw loop. The order matters: chunks copy the global
 * shader state when they are made, and they read the records only after the sort. List data,
 * chunks and context are reference counted and are released at the end.
 */
#include "render/pipeline/loop/forward_render_list.h"

#include <algorithm>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/culling/culling_output.h"
#include "render/lighting/scene/scene_render_settings.h"
#include "render/lighting/settings/render_preset_table.h"
#include "render/pipeline/loop/forward_draw_loop.h"
#include "render/pipeline/nodes/node_lightmaps.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "render/textures/materials/material.h"

namespace {
// Up to this many pass records are sorted on the calling thread, which waits for the sort before
// its first draw anyway: a worker's hand-over costs more than such a sort.
constexpr size_t kMaxRecordsSortedInPlace = 64;
// The lightmap capability: the device's shader level 3.0 or more and its lightmap-format flag. No
// device reports that flag yet.
constexpr int32_t kLightmapShaderLevel = 30;
bool HasLightmapCapability() {
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  constexpr bool kLightmapFormatFlag = false;
  return caps != nullptr && caps->shaderLevel >= kLightmapShaderLevel && kLightmapFormatFlag;
}

// The sort function frees this block itself, whether it runs inline or as a job.
struct SortArguments {
  ForwardListData* data;
  bool opaque;
};

void SortForwardRecordsJob(void* userData) {
  auto* arguments = static_cast<SortArguments*>(userData);
  ForwardListData& data = *arguments->data;
  const uint32_t count = static_cast<uint32_t>(data.passRecords.size);
  if (count > 1) {
    // One block holds the keys followed by two item arrays of count elements. The key part is
    // rounded up to a multiple of 16, for example 100 to 112, so that the items start aligned.
    const size_t keyBytes = (sizeof(ForwardSortKey) * count + 15) & ~size_t{15};
    void* scratch = AllocateTagged(keyBytes + 2 * sizeof(ForwardSortItem) * count, 16, kMemoryTagFrame, 0, __FILE__,
                                   __LINE__);
    if (scratch != nullptr) {
      ForwardSortItem* items = reinterpret_cast<ForwardSortItem*>(static_cast<uint8_t*>(scratch) + keyBytes);
      const ForwardSortScratch room{static_cast<ForwardSortKey*>(scratch), items, items + count};
      SortForwardPassRecords(data.passRecords.data, count, data.entries.data, data.context->nodes->Nodes(),
                             arguments->opaque, data.coarseSort, room);
      FreeTagged(scratch, kMemoryTagFrame);
    } else {
      ENGINE_ERROR("RenderListForward: no frame memory to sort %u pass records; they draw unsorted", count);
    }
  }
  FreeTagged(arguments, kMemoryTagFrame);
}

// Setting bit 0 makes an index that differs from kNoLightmap in that bit alone count as no
// lightmap too. Only the first index is read, so a node with just the second one set is not
// lightmapped here.
bool NodeHasLightmap(const RenderNode& node) {
  return (node.block.lightmapIndices[0] | 1u) != kNoLightmap;
}

// Whether a pass of the light mode draws for the entry.
bool PassQualifies(const ShaderPass& pass, bool vertexLit, bool lightmapped, bool hasAdditionalLights,
                   bool lightmapCapability, bool optionalPasses) {
  // Tested before the light mode, so a preset without optional passes drops even a pass marked as
  // always drawn.
  if ((pass.tagFlags & 1) != 0 && !optionalPasses) return false;
  switch (pass.lightMode) {
    case kLightModeAlways:
      return true;
    case kLightModeVertex:
      return vertexLit && !lightmapped;
    case kLightModeVertexLightmapFallback:
      // The two lightmapped vertex modes exclude each other by the capability, so a sub-shader may
      // contain both and only one of them draws.
      return vertexLit && lightmapped && !lightmapCapability;
    case kLightModeVertexLightmap:
      return vertexLit && lightmapped && lightmapCapability;
    case kLightModeForwardBase:
      return !vertexLit;
    case kLightModeForwardAdd:
      return !vertexLit && hasAdditionalLights;
    // Passes of other light modes may sit in the same sub-shader; they get no record in a forward
    // list.
    default:
      return false;
  }
}

void FireEvent(RenderLoopContext& context, ForwardListData& data, int32_t event) {
  if (context.camera != nullptr) GetRenderLoopHooks().FireCameraEvent(*context.camera, event, &data.commandNodes);
}

// Gives up the list's reference to the data through the device, so the caller must not touch the
// data afterwards.
void FinishForwardList(ForwardListData* data, RenderDevice& device) {
  GetRenderLoopHooks().ReleaseForwardShadowMaps(*data);
  device.ReleaseWhenDone(data, kMemoryTagFrame);
}

void DrawForwardList(ForwardListData* data, JobHandle sortHandle, ForwardShadowLight* mainShadowLight, bool opaque,
                     bool leftoverPass, bool clearsCamera, uint32_t flags, RenderDevice& device) {
  RenderLoopHooks& hooks = GetRenderLoopHooks();
  RenderLoopContext& context = *data->context;
  ShaderRenderState* globalState = GetGlobalShaderRenderState();
  // Shadow preparation comes before the view matrix and the clear, so both are set for the camera
  // after it. It also receives the global state, which the chunks copy later.
  hooks.PrepareForwardShadows(*data, mainShadowLight, clearsCamera, flags, globalState);
  if (globalState != nullptr) SetSceneLightmapDecodeProperties(*globalState);
  device.SetViewMatrix(context.worldToCamera);
  if (clearsCamera && context.camera != nullptr) {
    // The camera's own clear decodes its colour for a linear colour space and knows about the sky.
    context.camera->Clear(false);
  } else {
    ContinueWithoutClear(device);
  }
  // The scene's ambient colours are built-in values the lit passes read by name.
  if (SceneRenderSettings* settings = GetGlobalSlot25()) settings->ApplyAmbientToDevice();
  if (opaque && (flags & kForwardNoVrHook) == 0) {
    if (VrForwardHook vr = hooks.GetVrForwardHook()) vr();
  }
  FireEvent(context, *data, opaque ? kEventBeforeForwardOpaque : kEventBeforeForwardAlpha);
  const bool graphicsJobs = globalState != nullptr && globalState->graphicsJobs != 0;
  // The draw flags must be complete before the chunks are scheduled, since the draw loop receives
  // this same data. Dynamic batching stays off for leftover passes and when graphics jobs record
  // the draws.
  if (!leftoverPass && !graphicsJobs) data->drawFlags |= kForwardDynamicBatching;
  data->drawFlags |= kForwardStaticBatching;
  data->mainShadowLight = mainShadowLight;
  ScheduleForwardDrawChunks(data, sortHandle, opaque, globalState);
  // Set again so that the after-event runs with the camera's view, whatever matrix the draws and
  // callback nodes left behind.
  device.SetViewMatrix(context.worldToCamera);
  FireEvent(context, *data, opaque ? kEventAfterForwardOpaque : kEventAfterForwardAlpha);
  FinishForwardList(data, device);
}
}  // namespace

ForwardListData::ForwardListData() {
  commandNodes.Construct(kMemoryTagFrame);
  entries.tag = kMemoryTagFrame;
  lightSetOffsets.tag = kMemoryTagFrame;
  lightSets.tag = kMemoryTagFrame;
  passRecords.tag = kMemoryTagFrame;
  additionalShadowLights.tag = kMemoryTagFrame;
  screenCopyStore.Construct(kMemoryTagFrame);
  // This points into the object itself, so the list data must not be moved or copied byte by byte.
  screenCopies = &screenCopyStore;
}

ForwardListData::~ForwardListData() {
  commandNodes.Destroy();
  entries.FreeStorage();
  lightSetOffsets.FreeStorage();
  lightSets.FreeStorage();
  passRecords.FreeStorage();
  additionalShadowLights.FreeStorage();
  screenCopyStore.Destroy();
  // Drops the reference RenderListForward took. The context is still null if the data is destroyed
  // before that.
  if (context != nullptr) context->Release(kMemoryTagFrame);
}

const ForwardShadowLight* ForwardListData::FindShadowLight(const VisibleLight* light) const {
  // Without this test a null light would match a record whose own light is null.
  if (light == nullptr) return nullptr;
  const auto hasTexture = [](const ForwardShadowLight& record) {
    return record.shadowMap != nullptr || record.screenShadowTexture != nullptr;
  };
  // The first record of the light settles the answer: if it has neither texture the result is null
  // and the search ends.
  if (mainLight.light == light) return hasTexture(mainLight) ? &mainLight : nullptr;
  for (const ForwardShadowLight& record : additionalShadowLights) {
    if (record.light == light) return hasTexture(record) ? &record : nullptr;
  }
  return nullptr;
}

ForwardDrawChunk::ForwardDrawChunk() {
  state.Construct();
  // The copied global values live as long as the chunk, which never outlives its frame.
  state.globalValues.Construct(kMemoryTagFrame);
}

ForwardDrawChunk::~ForwardDrawChunk() {
  state.DestroyStorage();
  if (context != nullptr) context->Release(kMemoryTagFrame);
}

// Adding one after the division keeps the number of chunks within the number of workers. With 1000
// records and 4 workers the size is 251, giving chunks of 251, 251, 251 and 247, unless the
// minimum size is larger. A worker count of zero or less counts as one.
uint32_t ComputeForwardChunkSize(uint32_t recordCount, int32_t workers) {
  const uint32_t perWorker = recordCount / static_cast<uint32_t>(std::max(workers, 1)) + 1;
  return std::max(perWorker, kMinForwardChunkSize);
}

// Runs in phases, because the lights of all objects are selected in one call: plan every entry,
// select the lights, then collect shadow receivers and pass records. The sub-shader choices are
// also written into the caller's list.
void RenderListForward(RenderLoopContext* context, DynamicArray<RenderListEntry>* list, CullingOutput* output,
                       bool opaque, bool leftoverPass, bool clearsCamera, uint32_t flags) {
  RenderDevice* device = GetCurrentRenderDevice();
  if (context == nullptr || list == nullptr || output == nullptr || device == nullptr) return;
  RenderLoopHooks& hooks = GetRenderLoopHooks();
  const RenderPresetTable* presets = GetRenderPresetTable();
  const RenderPreset* preset = presets != nullptr ? presets->GetCurrent() : nullptr;

  ForwardListData* data = NewTagged<ForwardListData>(kMemoryTagFrame);
  if (data == nullptr) {
    ENGINE_ERROR("RenderListForward: no frame memory for the job data of a list of %zu entries", list->size);
    return;
  }
  // The reference is taken before the pointer is stored, because from then on the destructor
  // releases it, also on the early return below.
  context->AddReference();
  data->context = context;
  data->shadowDistance = preset != nullptr ? preset->shadowDistance : 0.0f;
  // Transparent lists collect no shadow receivers.
  bool shadows = opaque && hooks.AreShadowsEnabled();
  const bool lightmapCapability = HasLightmapCapability();
  const size_t count = list->size;
  // A failure here leaves before DrawForwardList, so neither the camera clear nor the camera
  // events happen for this list.
  if (!data->entries.ReserveElements(count) || !data->lightSetOffsets.ReserveElements(count) ||
      !data->lightSets.ReserveElements(count * kLightSetBytesPerEntry)) {
    ENGINE_ERROR("RenderListForward: no frame memory for the records of %zu entries", count);
    data->Release(kMemoryTagFrame);
    return;
  }
  if (count != 0) std::memcpy(data->entries.data, list->data, count * sizeof(RenderListEntry));
  data->entries.size = count;
  data->shadowPresetValue = preset != nullptr ? preset->shadowProjection : 0;
  FillEnvironmentRecord(&data->environmentRecord, hooks.GetEnvironmentSources());

  const bool optionalPasses = preset == nullptr || preset->optionalPassesEnabled;
  ObjectLightTemplate lightTemplate{0, preset != nullptr ? preset->forwardLightLimit : 0, data->environmentRecord};
  bool vertexOnly = false;
  // Rendering path 0 is vertex lighting only: no additional lights, no shadows, and the pixel-lit
  // sub-shader is not considered.
  if (context->renderingPath == 0) {
    lightTemplate.maxAdditionalLights = 0;
    data->shadowDistance = 0.0f;
    shadows = false;
    vertexOnly = true;
  }
  ViewRenderData* renderData = context->renderData;
  // Must precede the GetNodeLightRange calls below, which read the light lists this waits for.
  if (renderData != nullptr) hooks.WaitForNodeLightLists(*renderData);
  const CameraViewRecord viewRecord{context->view, &context->cullingParameters};
  // Without nodes both entry loops are skipped and no records are made, but the clear and the
  // events still take place.
  const RenderNode* nodes = context->nodes != nullptr ? context->nodes->Nodes() : nullptr;
  const VisibleLight* mainShadowLight = nullptr;
  bool outOfMemory = false;

  // First the sub-shader and entry flags of every entry, then the lights of all objects at once (the
  // light selection may spread them over jobs), then the shadow receivers and the pass records.
  struct EntryPlan {
    const SubShader* subShader;  // null: the entry draws nothing
    uint32_t entryFlags;
    int32_t request;
  };
  DynamicArray<EntryPlan> plans;
  DynamicArray<ObjectLightRequest> requests;
  DynamicArray<int32_t> requestOffsets;
  plans.tag = requests.tag = requestOffsets.tag = kMemoryTagThreadTemp;
  // Room for every entry is reserved here, so the PushBack results below are used without a check
  // and the size of requestOffsets can be set by hand.
  if (!plans.ReserveElements(count) || !requests.ReserveElements(count) || !requestOffsets.ReserveElements(count)) {
    ENGINE_ERROR("RenderListForward: no memory to plan the lights of %zu entries", count);
    outOfMemory = true;
  }
  for (size_t k = 0; k < count && !outOfMemory && nodes != nullptr; ++k) {
    RenderListEntry& entry = (*list)[k];
    const RenderNode& node = nodes[entry.nodeIndex];
    const bool lightmapped = NodeHasLightmap(node);
    uint32_t entryFlags = lightmapped ? kLightEntryLightmapped : 0;
    // An empty plan is stored first, so an entry that leaves the loop early still has one and
    // plans[k] always belongs to entry k.
    EntryPlan& plan = *plans.PushBack(EntryPlan{nullptr, 0, -1});
    const ShaderData* shaderData = GetShaderDataOf(entry.shader);
    if (shaderData == nullptr) continue;
    if (entry.subshaderIndex == -1) {
      // The pixel-lit sub-shader is preferred. On the vertex-only path, or when the shader has
      // none, the vertex-lit one that matches the node's lightmap state is used; if that is
      // missing too, the entry draws nothing.
      int32_t chosen = vertexOnly ? -1 : shaderData->capabilitySubShaders[kPixelLitSubShader];
      if (chosen == -1) {
        chosen = shaderData->capabilitySubShaders[lightmapped ? kVertexLitLightmappedSubShader : kVertexLitSubShader];
        entryFlags |= kLightEntryVertexLit;
      }
      if (chosen == -1) continue;
      // Stored in the caller's list and in the copy, so that the two name the same sub-shader.
      entry.subshaderIndex = static_cast<int16_t>(chosen);
      data->entries[k].subshaderIndex = entry.subshaderIndex;
    }
    // An index that was already set is not trusted to fit the shader: outside its sub-shaders the
    // entry draws nothing.
    if (entry.subshaderIndex < 0 || static_cast<size_t>(entry.subshaderIndex) >= shaderData->subShaders.size()) continue;
    const SubShader& subShader = *shaderData->subShaders[static_cast<size_t>(entry.subshaderIndex)];
    if ((entryFlags & kLightEntryVertexLit) == 0) {
      if (subShader.lightMode4Flag != 0) entryFlags |= kLightEntryBasePassFlag;
      if (subShader.hasLightMode5Pass == 0) entryFlags |= kLightEntryNoAdditionalPass;
    }
    // The request number is the index the following PushBack will fill, so it also finds the
    // entry's offset in requestOffsets.
    plan = {&subShader, entryFlags, static_cast<int32_t>(requests.size)};
    const NodeLightRange lights = renderData != nullptr ? hooks.GetNodeLightRange(*renderData, entry.nodeIndex)
                                                        : NodeLightRange{nullptr, 0, false};
    requests.PushBack(ObjectLightRequest{lights, &node, entryFlags});
  }
  // The hook writes one offset per request straight into the array, within the capacity reserved
  // above.
  requestOffsets.size = requests.size;
  const int32_t selected =
      outOfMemory ? 0
                  : hooks.SelectListObjectLights(data->lightSets, requestOffsets.data, requests.data,
                                                 static_cast<int32_t>(requests.size), lightTemplate);
  // A short result is only noted here; entries whose lights were selected still get their records.
  if (selected < static_cast<int32_t>(requests.size)) outOfMemory = true;

  int32_t requestsSoFar = 0;
  bool recordsFull = false;
  for (size_t k = 0; k < plans.size && !recordsFull && nodes != nullptr; ++k) {
    const EntryPlan& plan = plans[k];
    // An empty plan has request -1 and never stops the loop.
    if (plan.request >= selected) break;  // the lights ran out of memory from this entry on
    // An entry that draws nothing has no set: its offset is where the next one starts.
    const int32_t setOffset = requestsSoFar < selected ? requestOffsets[requestsSoFar]
                                                       : static_cast<int32_t>(data->lightSets.size);
    if (plan.request >= 0) ++requestsSoFar;
    // Pushed before the empty-plan test, so the offsets stay parallel to the entries.
    data->lightSetOffsets.PushBack(setOffset);
    if (plan.subShader == nullptr) continue;
    const RenderListEntry& entry = (*list)[k];
    const RenderNode& node = nodes[entry.nodeIndex];
    const bool lightmapped = NodeHasLightmap(node);
    const SubShader& subShader = *plan.subShader;
    const bool vertexLit = (plan.entryFlags & kLightEntryVertexLit) != 0;
    const auto& lightSet = *reinterpret_cast<const ObjectLightSet*>(data->lightSets.data + setOffset);
    const bool hasAdditionalLights = lightSet.additionalLightCount != 0;

    // Only receivers within the shadow distance add their bounds, so objects beyond it do not
    // enlarge what the shadow maps have to cover.
    if (shadows && (node.block.flags & kRenderableReceivesShadows) != 0 &&
        IsWithinShadowDistance(viewRecord, node.block.worldBounds)) {
      if (lightSet.mainLight != nullptr && hooks.LightCastsShadows(lightSet.mainLight)) {
        // The first shadow-casting main light met in list order becomes the list's main shadow
        // light; later entries with another main light still add their bounds to that light.
        if (mainShadowLight == nullptr) mainShadowLight = lightSet.mainLight;
        hooks.AddShadowReceiverBounds(*data, lightSet.mainLight, node.block.worldBounds);
      }
      hooks.AddObjectShadowReceivers(*data, lightSet, node.block.worldBounds);
    }

    // Counted ahead of the record loop, because even the first record must carry the multi-pass
    // flag. Two is all the flag needs, so the count stops there.
    int32_t qualifying = 0;
    for (int32_t i = 0; i < subShader.passCount && qualifying < 2; ++i) {
      const ShaderPass* pass = subShader.passes[static_cast<size_t>(i)];
      if (pass != nullptr &&
          PassQualifies(*pass, vertexLit, lightmapped, hasAdditionalLights, lightmapCapability, optionalPasses)) {
        ++qualifying;
      }
    }
    const uint32_t multiPass = qualifying >= 2 ? kPassRecordMultiPass : 0;
    uint32_t firstPass = kPassRecordFirstPass;
    for (int32_t i = 0; i < subShader.passCount; ++i) {
      ShaderPass* pass = subShader.passes[static_cast<size_t>(i)];
      if (pass == nullptr ||
          !PassQualifies(*pass, vertexLit, lightmapped, hasAdditionalLights, lightmapCapability, optionalPasses)) {
        continue;
      }
      // The pass index has 8 bits, so it must stay below 256 or it would run into the light mode.
      // In a multi-pass entry, pass 0 with light mode 4 gives 0x03000400 and pass 1 with light
      // mode 5 gives 0x02000501.
      uint32_t recordFlags = static_cast<uint32_t>(i) | (static_cast<uint32_t>(pass->lightMode & 0xFF) << 8) |
                             multiPass | firstPass;
      if (pass->kind == kShaderPassScreenCopy && context->camera != nullptr &&
          hooks.PrepareScreenCopy(data->screenCopies, pass, *context->camera)) {
        recordFlags |= kPassRecordScreenCopyReady;
      }
      // The entry index refers to data->entries, which has the order of the list. If the array
      // cannot grow, both loops end and the records made so far are drawn.
      if (data->passRecords.PushBack(ForwardPassRecord{pass, static_cast<int32_t>(k), recordFlags}) == nullptr) {
        outOfMemory = recordsFull = true;
        break;
      }
      // Cleared only after a record is stored, so the flag marks the first pass that qualifies,
      // which need not be pass 0.
      firstPass = 0;
    }
  }
  plans.FreeStorage();
  requests.FreeStorage();
  requestOffsets.FreeStorage();
  if (outOfMemory) ENGINE_ERROR("RenderListForward: no frame memory for the pass records; the list is cut short");

  // Comes after the loop because the receiver bounds of all entries must be known by now.
  ForwardShadowLight* resolved = hooks.ResolveForwardShadowMaps(*data, mainShadowLight, *output);
  const int32_t opaqueSortMode = 0;  // cameras have no opaque-sort setting yet: the default
  const bool hiddenSurfaceRemoval = false;
  // Set before the sort starts, which reads it from the list data. Mode 0 sorts coarsely unless
  // hidden surfaces are removed by the hardware; mode 1 does so in either case.
  data->coarseSort = (opaqueSortMode == 0 && !hiddenSurfaceRemoval) || opaqueSortMode == 1;

  JobHandle sortHandle{};
  auto* arguments = static_cast<SortArguments*>(
      AllocateTagged(sizeof(SortArguments), 16, kMemoryTagFrame, 0, __FILE__, __LINE__));
  if (arguments != nullptr) {
    *arguments = {data, opaque};
    // A sort on this thread leaves sortHandle empty, and the draw then follows without a job to
    // depend on.
    if (data->passRecords.size <= kMaxRecordsSortedInPlace) {
      SortForwardRecordsJob(arguments);
    } else {
      ScheduleJob(&sortHandle, &SortForwardRecordsJob, arguments, JobHandle{}, kJobFlagNoDefaultDependency);
    }
  } else {
    ENGINE_ERROR("RenderListForward: no frame memory for the sort job; the records draw unsorted");
  }
  DrawForwardList(data, sortHandle, resolved, opaque, leftoverPass, clearsCamera, flags, *device);
}

void ScheduleForwardDrawChunks(ForwardListData* data, JobHandle sortHandle, bool opaque,
                               ShaderRenderState* globalState) {
  RenderDevice* device = GetCurrentRenderDevice();
  if (data == nullptr || device == nullptr) return;
  RenderLoopContext& context = *data->context;
  // The two queue ranges meet at kOpaqueQueueEnd, which divides the callback nodes between the
  // opaque and the transparent list.
  const int32_t low = opaque ? 0 : kOpaqueQueueEnd;
  const int32_t high = opaque ? kOpaqueQueueEnd : kRenderQueueEnd;
  const bool graphicsJobs = globalState != nullptr && globalState->graphicsJobs != 0;
  // With one worker the chunk size is at least n + 1, so without graphics jobs the whole list is a
  // single chunk.
  const int32_t workers = graphicsJobs ? std::max(GetJobWorkerCount(), 1) : 1;
  const uint32_t n = static_cast<uint32_t>(data->passRecords.size);
  const uint32_t chunkSize = ComputeForwardChunkSize(n, workers);
  // An empty list still gets one chunk, with first and end both 0, so the draw loop runs for its
  // queue range even without records.
  const uint32_t chunkCount = n == 0 ? 1 : (n + chunkSize - 1) / chunkSize;
  const uint32_t firstCallback =
      context.nodes != nullptr ? static_cast<uint32_t>(GetFirstCallbackNode(*context.nodes)) : 0;
  const uint32_t nodeCount = context.nodes != nullptr ? static_cast<uint32_t>(context.nodes->Count()) : 0;

  auto** chunks = static_cast<ForwardDrawChunk**>(
      AllocateTagged(sizeof(ForwardDrawChunk*) * chunkCount, 16, kMemoryTagFrame, 0, __FILE__, __LINE__));
  uint32_t made = 0;
  for (; chunks != nullptr && made < chunkCount; ++made) {
    ForwardDrawChunk* chunk = NewTagged<ForwardDrawChunk>(kMemoryTagFrame);
    if (chunk == nullptr) break;
    // Each chunk changes its own copy of the state, so chunks recorded on different threads do not
    // disturb each other.
    if (globalState != nullptr) chunk->state.CopyFrom(*globalState);
    context.AddReference();
    chunk->context = &context;
    chunk->first = made * chunkSize;
    chunk->end = std::min(chunk->first + chunkSize, n);
    // These starting cursors are right for the first chunk. Later chunks begin further along the
    // queues and get theirs from the cursor job below.
    chunk->callbackCursor = firstCallback;
    chunk->queueCursor = low;
    chunk->queueLow = low;
    chunk->queueHigh = high;
    chunk->isLast = made + 1 == chunkCount;
    chunks[made] = chunk;
  }
  // If any chunk is missing none is drawn, since a gap would lose part of the sorted order. The
  // sort is waited for because the caller gives up the list data next, while the job may still be
  // using it.
  if (made != chunkCount) {
    ENGINE_ERROR("RenderListForward: no frame memory for %u draw chunks; the list is not drawn", chunkCount);
    for (uint32_t i = 0; i < made; ++i) chunks[i]->Release(kMemoryTagFrame);
    FreeTagged(chunks, kMemoryTagFrame);
    WaitForJob(&sortHandle);
    return;
  }
  JobHandle handle = sortHandle;
  // The cursors depend on each chunk's first record, so they are assigned after the sort and
  // before the draws, through the same handle. A single chunk already has the right ones.
  if (nodeCount > firstCallback && n > 0 && chunkCount > 1) {
    ScheduleChunkCallbackCursors(&handle, chunks, data, chunkCount, low, chunkSize);
  }
  device->RunParallelCallbacks(static_cast<int32_t>(chunkCount), &DrawForwardChunkCallback,
                               reinterpret_cast<void* const*>(chunks), data, &handle);
  // Parallel recording reads the view's nodes on job threads: the list is over once they are.
  device->WaitForParallelJobs();
  WaitForJob(&handle);
  // The chunks go to the device for release, while the pointer array can be freed at once because
  // the cursor job and the callbacks have finished with it.
  for (uint32_t i = 0; i < chunkCount; ++i) device->ReleaseWhenDone(chunks[i], kMemoryTagFrame);
  FreeTagged(chunks, kMemoryTagFrame);
}
