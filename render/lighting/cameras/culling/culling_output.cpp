/*
 * Manages the life of one cull's results, from zeroed memory through its jobs to the release of
 * every frame allocation. Construct must run first, and Destroy waits for the jobs before it frees
 * the lists they use. GetRenderData turns the visible lists into render nodes on first use and
 * shares them by reference count. The renderer-kind sort runs in two steps: a preparation that
 * splits the lists into ranges, then items that each filter one range on their own.
 */
#include "render/lighting/cameras/culling/culling_output.h"

#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "render/lighting/probes/cube_probe_manager.h"
#include "render/pipeline/culling/culling_module_interface.h"
#include "render/pipeline/nodes/render_node_extraction.h"

namespace {

void FreeFrame(void* memory) {
  if (memory != nullptr) FreeTagged(memory, kMemoryTagFrame);
}

ShadowCasterObserver gShadowCasterObserver = nullptr;

}  // namespace

void SetShadowCasterObserver(ShadowCasterObserver observer) { gShadowCasterObserver = observer; }

void CullingOutput::Construct() {
  // Zeroes the memory without releasing anything, so the output must be fresh or already
  // destroyed. The handles and memory tags have to be set after this.
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  occlusionJob = JobHandle{};
  sceneCullingJob = JobHandle{};
  rendererKindJob = JobHandle{};
  furtherJob = JobHandle{};
  willRenderList.tag = kMemoryTagFrame;
  for (auto& list : kindLists) list.tag = kMemoryTagFrame;
  overrideTagId = -1;
  // Points into this same object, so the output must not be moved or copied by bytes after
  // Construct.
  parameters.outputLists = visible.lists;
  lights.Construct();
}

void CullingOutput::WaitForJobs() {
  WaitForJob(&occlusionJob);
  WaitForJob(&sceneCullingJob);
  WaitForJob(&rendererKindJob);
  WaitForJob(&furtherJob);
}

void CullingOutput::ObserveShadowCasters() {
  if (castersObserved != 0) return;
  // Set even when no observer is installed, so an observer added later does not see this output.
  castersObserved = 1;
  if (gShadowCasterObserver != nullptr && lightCulling.count != 0) {
    // The caster lists are complete only once each light's own cull job has finished.
    for (int32_t i = 0; i < lightCulling.count; ++i) WaitForJob(&lightCulling.records[i].handle);
    gShadowCasterObserver(*this);
  }
}

void CullingOutput::Destroy() {
  // Has to come first, since running jobs may still use the lists and work arrays freed below.
  WaitForJobs();
  ObserveShadowCasters();
  ReleaseLightCullingRecords(lightCulling);
  // The light-list jobs read this output's lights, which go below.
  if (renderData != nullptr) WaitForJobKeepHandle(&renderData->lightListJob);
  // fetch_sub returns the count before the decrement, so 1 means this was the last reference. With
  // a count of 2 it returns 2 and the data stays for the other holder, while this output only
  // forgets its pointer.
  if (renderData != nullptr && renderData->referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    WaitForJob(&renderData->job);
    // The queue needs its explicit Destroy as the counterpart of Construct; the destructor call
    // then waits for the light lists and frees them with the probe copies.
    renderData->queue.Destroy();
    renderData->~ViewRenderData();
    FreeFrame(renderData);
  }
  renderData = nullptr;
  if (kindSortWork != nullptr) {
    // The kept arrays go before the struct that holds their pointers.
    for (uint32_t* kept : kindSortWork->kept) FreeFrame(kept);
    FreeFrame(kindSortWork);
    kindSortWork = nullptr;
  }
  // The camera's query context; its object buffer is visible list 0, freed below.
  if (visible.kitContext != nullptr) {
    if (CullingModuleInterface* kit = GetCullingModuleInterface()) kit->DestroyQueryContext(visible.kitContext, 0, kMemoryTagFrame);
    visible.kitContext = nullptr;
  }
  visible.kitUse = 0;
  for (VisibleIndexList& list : visible.lists) {
    FreeFrame(list.indices);
    list = VisibleIndexList{};
  }
  ReleaseCameraDetailLevels(detailLevels);
  parameters.groupTables = nullptr;
  for (RendererListEntry*& entries : temporaryEntries) {
    FreeFrame(entries);
    entries = nullptr;
  }
  FreeFrame(terrainTreeBounds);
  terrainTreeBounds = nullptr;
  lights.Release();
  willRenderList.FreeStorage();
  willRenderList.size = 0;
  for (auto& list : kindLists) {
    list.FreeStorage();
    list.size = 0;
  }
  valid = 0;
}

ViewRenderData* CullingOutput::GetRenderData() {
  if (renderData != nullptr) return renderData;
  // Checked after the cached pointer, so nodes already made are still returned, but a cull that is
  // not valid never creates any.
  if (valid == 0) return nullptr;
  void* memory = AllocateTagged(sizeof(ViewRenderData), 16, kMemoryTagFrame, 0, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  renderData = new (memory) ViewRenderData;
  // This first reference belongs to the output itself and is given back in Destroy.
  renderData->referenceCount = 1;
  renderData->queue.Construct(kMemoryTagFrame);
  renderData->probes.cubeBoxes.tag = renderData->probes.cubeSamples.tag = kMemoryTagFrame;
  if (const CubeProbeManager* probes = GetCubeProbeManager()) probes->CopyProbeData(&renderData->probes);
  RenderNodeSource sources[kRendererListCount];
  for (int32_t list = 0; list < kRendererListCount; ++list) sources[list] = {parameters.lists[list].entries};
  // The camera registry's projectors add their callback nodes after the visible ones.
  ExtractRenderNodes(&renderData->queue, sources, visible.lists,
                     detailLevels.block != nullptr ? &detailLevels.fade : nullptr, kExtractCustomNodes);
  // Comes after extraction because the light lists are made for the nodes now in the queue. The
  // handle is stored, and this function does not wait for it.
  ScheduleNodeLightLists(renderingPath, &renderData->queue, &lights, &renderData->lightLists, &renderData->lightListJob);
  return renderData;
}

void PrepareRendererKindSort(void* data) {
  RendererKindSortWork& work = *static_cast<RendererKindSortWork*>(data);
  for (int32_t list = 0; list < kRendererListCount; ++list) {
    // The counts are read when this step runs, so the culling jobs must have filled the lists by
    // then. An empty list gets 0 ranges, which makes all of its items return at once.
    const int32_t count = static_cast<int32_t>(work.output->visible.lists[list].count);
    work.jobCounts[list] = count == 0 ? 0 : SplitJobRanges(work.ranges[list], count, kMinRenderersPerKindSortJob);
  }
}

void RunRendererKindSortItem(void* data, uint32_t item) {
  RendererKindSortWork& work = *static_cast<RendererKindSortWork*>(data);
  // Item numbers are laid out list by list: item 2 x kMaxJobRanges + 3 is range 3 of list 2.
  const int32_t list = static_cast<int32_t>(item / kMaxJobRanges);
  const int32_t rangeIndex = static_cast<int32_t>(item % kMaxJobRanges);
  // Each list has kMaxJobRanges item numbers, but may have been split into fewer ranges.
  if (rangeIndex >= work.jobCounts[list]) return;
  JobRange& range = work.ranges[list][rangeIndex];
  const VisibleIndexList& visible = work.output->visible.lists[list];
  const RendererListEntry* entries = work.output->parameters.lists[list].entries;
  // Each range writes from its own start and never past its own length, so items running side by
  // side need no lock. A range starting at 500 that keeps 3 renderers fills slots 500 to 502 and
  // ends with a count of 3.
  uint32_t* kept = work.kept[list] + range.start;
  int32_t keptCount = 0;
  for (int32_t i = range.start; i < range.start + range.count; ++i) {
    const uint32_t index = visible.indices[i];
    const RendererListEntry& entry = entries[index];
    const bool wantsMessage = (entry.flags & kSceneEntryOwnerFlag) != 0;
    const uint32_t kind = entry.drawable->GetKind() & 0x3Fu;
    // The masked kind can be as high as 63, so it is checked against the list count before it
    // indexes the callback flags.
    const bool kindCallbacks = kind < kRendererKindListCount && work.kindHasCallbacks[kind] != 0;
    if (wantsMessage || kindCallbacks) kept[keptCount++] = index;
  }
  // The kept count replaces the range's own; the range start stays.
  range.count = keptCount;
}
