// Parallel render-node extraction: every visible drawable of a view's five visible lists becomes a
// RenderNode of one queue. Jobs walk consecutive ranges of the concatenated lists in runs of equal
// renderer kind; a kind with registered extraction functions fills its nodes on the job thread and
// defers what it cannot, every other kind is deferred whole and filled on the main thread through
// the drawable's own fill, after the jobs, in job order and list order. The group's completion
// closes the holes that drawables without a node left by moving whole nodes from the end (the
// emptied slot is neutralised, so nothing is released twice); custom nodes of the camera registry
// are appended last.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/jobs/job_scheduling.h"
#include "foundation/memory/block_layout.h"
#include "render/pipeline/culling/culling_records.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/nodes/render_node_services.h"

constexpr int32_t kRenderNodeExtractorCount = 16;
constexpr int32_t kMinItemsPerExtractionJob = 128;
// Extraction flags.
constexpr uint32_t kExtractCustomNodes = 1u << 0;
constexpr uint32_t kExtractShadowCastersOnly = 1u << 2;
// The fade of a drawable outside any detail-level group: fully visible.
constexpr float kFullDetailFade = 1.0f;

struct RenderNodeJob;
struct RenderNodeExtraction;
using RenderNodeExtractFunction = void (*)(RenderNodeJob* job);
using RenderNodeBeginFunction = void* (*)();
using RenderNodeEndFunction = void (*)(void* kindData);

struct RenderNodeExtractor {
  RenderNodeBeginFunction begin;
  RenderNodeEndFunction end;
  RenderNodeExtractFunction mainThread;
  RenderNodeExtractFunction job;
};

// Names the scene entries that a culling output's visible indices refer to.
struct RenderNodeSource {
  const SceneRendererEntry* entries;
};

// A view's detail-level fade inputs: per detail-level manager id its groups' {level value, fade
// value}, and the fade computation of the detail-level manager (null: every drawable fully visible).
struct DetailFadeGroup {
  float levelValue;
  float fadeValue;
};
struct DetailFadeData {
  const DetailFadeGroup* const* groupsByManager;
  int32_t managerCount;
  float (*computeDetailLevelFade)(uint32_t mask, float levelValue, float fadeValue);
};

struct DeferredRenderItem {
  int32_t source;
  uint32_t position;
};

// The work record every extraction function receives. An extraction function processes the run of
// items of one kind from position, at most to end, advancing position past every item it handled
// and outputIndex past every node it filled. Kind -1 (an item to skip) ends every run.
struct RenderNodeJob {
  RenderNode* nodes;
  int32_t outputIndex;
  int32_t sourceIndex;
  uint32_t position;
  LinearBlockWriter writer;
  const uint32_t* visibleIndices;
  uint32_t end;
  const SceneRendererEntry* entries;
  DynamicArray<DeferredRenderItem> deferred;
  RenderNodeExtraction* extraction;

  const SceneRendererEntry& EntryAt(uint32_t at) const { return entries[visibleIndices[at]]; }
  // The renderer kind of the item, -1 for an item without a node (no drawable, removal pending).
  int32_t KindAt(uint32_t at) const;
  // Leaves the current item to the main thread.
  static void DeferCurrentItem(RenderNodeJob* job);
};

struct RenderNodeExtraction {
  RenderNodeQueue* queue;
  int32_t startCount;
  RenderNodeSource sources[kRendererListCount];
  VisibleIndexList visibleLists[kRendererListCount];
  const DetailFadeData* detailFadeData;
  int32_t jobCount;
  RenderNodeJob jobs[kMaxJobRanges];
  JobHandle jobHandle;
  JobRange ranges[kMaxJobRanges];
  uint32_t flags;
  void* kindData[kRenderNodeExtractorCount];
  ProbeEnvironment environment;
};

// The custom-node list of the camera registry; the default has none.
class CustomRenderNodeSource {
 public:
  virtual ~CustomRenderNodeSource() = default;
  virtual int32_t GetCustomNodeCount() { return 0; }
  // Fills node nodeIndex from custom entry index; false when it filled none.
  virtual bool FillCustomNode(int32_t index, RenderNodeQueue& queue, int32_t nodeIndex);
};
CustomRenderNodeSource& GetCustomRenderNodeSource();
void SetCustomRenderNodeSource(CustomRenderNodeSource* source);

void RegisterRenderNodeExtractor(int32_t kind, RenderNodeExtractFunction mainFunction,
                                 RenderNodeExtractFunction jobFunction, RenderNodeBeginFunction beginFunction,
                                 RenderNodeEndFunction endFunction);
// Tests replace the extractor table here between cases; `game`'s renderer classes keep theirs.
void ClearRenderNodeExtractors();

// Null when nothing is visible (nothing scheduled, the queue unchanged).
RenderNodeExtraction* BeginRenderNodeExtraction(RenderNodeQueue* queue, const RenderNodeSource* sources,
                                                const VisibleIndexList* visibleLists,
                                                const DetailFadeData* detailFadeData, uint32_t flags);
// Waits for the jobs, fills the deferred items and the custom nodes, destroys the extraction; true
// when the queue's node count changed. False for null.
bool FinishRenderNodeExtraction(RenderNodeExtraction* extraction);
bool ExtractRenderNodes(RenderNodeQueue* queue, const RenderNodeSource* sources, const VisibleIndexList* visibleLists,
                        const DetailFadeData* detailFadeData, uint32_t flags);

float ComputeEntryDetailFade(const DetailFadeData* detailFadeData, const SceneRendererEntry& entry);
// The default functions: the job one defers the run, the main-thread one fills it through each
// drawable's fill.
void DeferRenderNodeRun(RenderNodeJob* job);
void FillRenderNodeRunOnMainThread(RenderNodeJob* job);
