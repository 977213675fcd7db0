/*
 * Turns the visible items of several lists into nodes of one queue, in two passes. Preparation
 * reserves a slot per visible item, runs the begin functions and splits the items into ranges; the
 * jobs fill slots from the start of their own range and note the items they leave over. The
 * combine step packs the filled nodes and sets the queue's filledCount, from which the finish goes
 * on with deferred items and custom nodes. The extractor table and custom source are globals read
 * without a lock, so they must not change in between. A started extraction must be finished
 * exactly once, because the finish frees it.
 */
#include "render/pipeline/nodes/render_node_extraction.h"

#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"

namespace {

RenderNodeExtractor gExtractors[kRenderNodeExtractorCount] = {};
CustomRenderNodeSource gNoCustomNodes;
CustomRenderNodeSource* gCustomNodes = &gNoCustomNodes;

// Points the work record at one source.
void TakeSource(RenderNodeJob& job, int32_t source) {
  // Position and end are left alone, so the caller sets them for the new list. They index
  // visibleIndices, whose values in turn index entries.
  const RenderNodeExtraction& extraction = *job.extraction;
  job.sourceIndex = source;
  job.visibleIndices = extraction.visibleLists[source].indices;
  job.entries = extraction.sources[source].entries;
}

// A range counts items across the concatenated lists, so sum holds the number of items in the
// lists before s and converts to a position within one list. With lists of 100 and 50 items, a
// range of 40 starting at 90 has a = 90 and b = 130: it takes positions 90 to 99 of the first
// list, then a becomes 100 and the second list gives positions 0 to 29.
void RunExtractionJob(void* data, uint32_t index) {
  RenderNodeExtraction& extraction = *static_cast<RenderNodeExtraction*>(data);
  RenderNodeJob& job = extraction.jobs[index];
  RenderNodeExtractFunction table[kRenderNodeExtractorCount];
  for (int32_t k = 0; k < kRenderNodeExtractorCount; ++k) {
    const RenderNodeExtractor& extractor = gExtractors[k];
    // A kind's job function is used only when a main-thread function is registered with it;
    // otherwise its runs are deferred. No entry stays null, so the loop below calls without a
    // test.
    table[k] = extractor.mainThread != nullptr && extractor.job != nullptr ? extractor.job : &DeferRenderNodeRun;
  }
  const JobRange& range = extraction.ranges[index];
  uint32_t a = static_cast<uint32_t>(range.start);
  const uint32_t b = a + static_cast<uint32_t>(range.count);
  uint32_t sum = 0;
  for (int32_t s = 0; s < kRendererListCount && a < b; ++s) {
    const uint32_t count = extraction.visibleLists[s].count;
    if (count > 0 && a < sum + count) {
      TakeSource(job, s);
      job.position = a - sum;
      job.end = b - sum < count ? b - sum : count;
      while (job.position < job.end) {
        const int32_t kind = job.KindAt(job.position);
        if (kind < 0) {
          ++job.position;
        } else if (kind < kRenderNodeExtractorCount) {
          // The function must move position forward by at least one item, or this loop would not
          // end.
          table[kind](&job);
        } else {
          DeferRenderNodeRun(&job);
        }
      }
      a = sum + job.position;
    }
    sum += count;
  }
}

// Closes the holes between the jobs' filled nodes by moving whole nodes from the end.
void CombineExtractionJobs(void* data) {
  // A job fills its slots from the front, so its free slots lie together at the end of its range.
  // They take nodes from the last range that still has some, so node order is not kept. With two
  // ranges of 128 slots, 126 and 100 of them filled, nodes 227 and 226 move to slots 126 and 127,
  // the counts become 128 and 98, and filledCount ends at base + 226.
  RenderNodeExtraction& extraction = *static_cast<RenderNodeExtraction*>(data);
  RenderNode* nodes = extraction.queue->Nodes();
  const int32_t base = extraction.startCount;
  int32_t filled[kMaxJobRanges];
  const int32_t jobCount = extraction.jobCount;
  for (int32_t j = 0; j < jobCount; ++j) filled[j] = extraction.jobs[j].outputIndex - (base + extraction.ranges[j].start);
  int32_t last = jobCount - 1;
  for (int32_t i = 0; i + 1 < jobCount; ++i) {
    const int32_t limit = extraction.ranges[i + 1].start - extraction.ranges[i].start;
    while (filled[i] < limit) {
      while (last > i && filled[last] == 0) --last;
      // No later range has a node left, so the packed nodes already end in this range or before
      // it.
      if (last <= i) break;
      RenderNode& source = nodes[base + extraction.ranges[last].start + filled[last] - 1];
      nodes[base + extraction.ranges[i].start + filled[i]] = source;
      // The references moved with the node: the old slot must not release them again.
      AbandonRenderNode(source);
      --filled[last];
      ++filled[i];
    }
  }
  // The ranges before the last one with nodes are full by now, so its end is the end of the packed
  // nodes. With no node at all the count falls back to the start count.
  int32_t end = 0;
  for (int32_t j = jobCount - 1; j >= 0; --j) {
    if (filled[j] > 0) {
      end = extraction.ranges[j].start + filled[j];
      break;
    }
  }
  extraction.queue->filledCount = base + end;
}

void DestroyExtraction(RenderNodeExtraction* extraction) {
  // An end function gets what the begin function of its kind returned, or null when there was
  // none.
  for (int32_t k = 0; k < kRenderNodeExtractorCount; ++k) {
    if (gExtractors[k].end != nullptr) gExtractors[k].end(extraction->kindData[k]);
  }
  for (int32_t j = 0; j < extraction->jobCount; ++j) extraction->jobs[j].deferred.FreeStorage();
  // The object was built by placement new in tagged memory, so its destructor is called by hand
  // and the memory goes back under the same tag.
  extraction->~RenderNodeExtraction();
  FreeTagged(extraction, kMemoryTagFrame);
}

}  // namespace

bool CustomRenderNodeSource::FillCustomNode(int32_t, RenderNodeQueue&, int32_t) { return false; }
CustomRenderNodeSource& GetCustomRenderNodeSource() { return *gCustomNodes; }
// The pointer is kept but not owned, so the source must outlive its registration.
void SetCustomRenderNodeSource(CustomRenderNodeSource* source) {
  gCustomNodes = source != nullptr ? source : &gNoCustomNodes;
}

void RegisterRenderNodeExtractor(int32_t kind, RenderNodeExtractFunction mainFunction,
                                 RenderNodeExtractFunction jobFunction, RenderNodeBeginFunction beginFunction,
                                 RenderNodeEndFunction endFunction) {
  if (kind < 0 || kind >= kRenderNodeExtractorCount) {
    ENGINE_ERROR("Renderer kind %d has no extractor entry", kind);
    return;
  }
  // The record's field order differs from the parameter order. Both extraction functions have the
  // same type, so swapping them here would still compile.
  gExtractors[kind] = {beginFunction, endFunction, mainFunction, jobFunction};
}

void ClearRenderNodeExtractors() {
  for (RenderNodeExtractor& extractor : gExtractors) extractor = {};
}

int32_t RenderNodeJob::KindAt(uint32_t at) const {
  const SceneRendererEntry& entry = EntryAt(at);
  // The flag is tested before GetKind, so a drawable whose removal is pending is not touched.
  if (entry.drawable == nullptr || (entry.flags & kSceneEntryRemovalPending) != 0) return -1;
  return static_cast<int32_t>(entry.drawable->GetKind());
}

void RenderNodeJob::DeferCurrentItem(RenderNodeJob* job) {
  // List and position are enough for the finish to find the item again. Position is not advanced
  // here, that is the caller's part. If the list cannot grow, the error is reported and the item
  // gets no node.
  if (job->deferred.PushBack({job->sourceIndex, job->position}) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not defer a render node to the main thread");
  }
}

// Needs position below end on entry, because the first item is taken before any test. Position is
// left on the first item of another kind, or at end.
void DeferRenderNodeRun(RenderNodeJob* job) {
  const int32_t kind = job->KindAt(job->position);
  do {
    RenderNodeJob::DeferCurrentItem(job);
    ++job->position;
  } while (job->position < job->end && job->KindAt(job->position) == kind);
}

void FillRenderNodeRunOnMainThread(RenderNodeJob* job) {
  const RenderNodeExtraction& extraction = *job->extraction;
  const int32_t kind = job->KindAt(job->position);
  const bool castersOnly = (extraction.flags & kExtractShadowCastersOnly) != 0;
  do {
    const SceneRendererEntry& entry = job->EntryAt(job->position);
    Renderable* drawable = entry.drawable;
    // A drawable left out here still advances position, but takes no slot.
    if (!castersOnly || GetFlagField(drawable->block.flags, kRenderableShadowCastingShift, 3) != 0) {
      const RenderNodeFillArguments arguments{drawable, ComputeEntryDetailFade(extraction.detailFadeData, entry),
                                              job->outputIndex, &job->writer};
      const int32_t result = drawable->FillRenderNode(job->nodes, arguments);
      // The result is the index of the filled node, so the next free slot is one past it; -1
      // leaves outputIndex where it was, and the next drawable uses the same slot.
      if (result != -1) job->outputIndex = result + 1;
    }
    ++job->position;
  } while (job->position < job->end && job->KindAt(job->position) == kind);
}

float ComputeEntryDetailFade(const DetailFadeData* data, const SceneRendererEntry& entry) {
  if (entry.detailGroupIndex == 0 || entry.detailLevelMask == 0) return kFullDetailFade;
  // The tests stand in the order of the accesses they guard: the data, its fade function, the
  // manager id's range, then that manager's group table, which may be null.
  if (data == nullptr || data->computeDetailLevelFade == nullptr || entry.detailManagerId >= data->managerCount ||
      data->groupsByManager[entry.detailManagerId] == nullptr) {
    return kFullDetailFade;
  }
  const DetailFadeGroup& group = data->groupsByManager[entry.detailManagerId][entry.detailGroupIndex];
  return data->computeDetailLevelFade(entry.detailLevelMask, group.levelValue, group.fadeValue);
}

namespace {

// BeginRenderNodeExtraction up to the jobs' start.
RenderNodeExtraction* PrepareRenderNodeExtraction(RenderNodeQueue* queue, const RenderNodeSource* sources,
                                                  const VisibleIndexList* visibleLists,
                                                  const DetailFadeData* detailFadeData, uint32_t flags) {
  // Summed in 64 bits so that the counts cannot wrap before the limit test. The limit is the
  // largest int32_t, the type that ranges and node indices use.
  uint64_t total = 0;
  for (int32_t s = 0; s < kRendererListCount; ++s) total += visibleLists[s].count;
  if (total == 0) return nullptr;
  if (total > 0x7FFFFFFF) {
    ENGINE_ERROR("%llu visible items are more than one extraction takes", static_cast<unsigned long long>(total));
    return nullptr;
  }
  const int32_t customCount = (flags & kExtractCustomNodes) != 0 ? GetCustomRenderNodeSource().GetCustomNodeCount() : 0;
  const int32_t startCount = queue->filledCount;
  // The queue counts every node the extraction may fill from its start; the finish sets the count
  // to the nodes that were filled.
  const size_t reserved = static_cast<size_t>(startCount) + total + static_cast<size_t>(customCount);
  if (!queue->Reserve(reserved) || !queue->Resize(reserved)) return nullptr;
  void* memory = AllocateTagged(sizeof(RenderNodeExtraction), 16, kMemoryTagFrame, kAllocateNoFailureReport, __FILE__,
                                __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for a render-node extraction");
    queue->Resize(static_cast<size_t>(startCount));  // nothing was filled
    return nullptr;
  }
  auto* extraction = new (memory) RenderNodeExtraction();
  // The begin functions run on the calling thread before a job can start. They come after the last
  // early return, so no begin call is left without the end call in DestroyExtraction.
  for (int32_t k = 0; k < kRenderNodeExtractorCount; ++k) {
    extraction->kindData[k] = gExtractors[k].begin != nullptr ? gExtractors[k].begin() : nullptr;
  }
  extraction->queue = queue;
  // The records are copied, but not the arrays they point to: entries, index lists and the detail
  // fade data must stay alive until the finish.
  for (int32_t s = 0; s < kRendererListCount; ++s) {
    extraction->sources[s] = sources[s];
    extraction->visibleLists[s] = visibleLists[s];
  }
  extraction->detailFadeData = detailFadeData;
  extraction->flags = flags;
  extraction->jobCount = SplitJobRanges(extraction->ranges, static_cast<int32_t>(total), kMinItemsPerExtractionJob);
  GetRenderNodeServices().FillEnvironmentRecord(&extraction->environment);
  for (int32_t j = 0; j < extraction->jobCount; ++j) {
    RenderNodeJob& job = extraction->jobs[j];
    // The node pointer is taken once, so the queue must not grow until the deferred items are
    // filled.
    job.nodes = queue->Nodes();
    // Jobs write to separate slots as long as a function fills at most one node per item. With a
    // start count of 10, the range starting at item 128 begins at slot 138.
    job.outputIndex = startCount + extraction->ranges[j].start;
    job.sourceIndex = 0;
    job.position = 0;
    job.writer.Construct(&queue->arena);
    job.deferred.tag = kMemoryTagFrame;
    job.extraction = extraction;
  }
  extraction->startCount = startCount;
  return extraction;
}

}  // namespace

RenderNodeExtraction* BeginRenderNodeExtraction(RenderNodeQueue* queue, const RenderNodeSource* sources,
                                                const VisibleIndexList* visibleLists,
                                                const DetailFadeData* detailFadeData, uint32_t flags) {
  RenderNodeExtraction* extraction = PrepareRenderNodeExtraction(queue, sources, visibleLists, detailFadeData, flags);
  if (extraction == nullptr) return nullptr;
  ScheduleParallelJob(&extraction->jobHandle, &RunExtractionJob, extraction, extraction->jobCount,
                      &CombineExtractionJobs, 0);
  return extraction;
}

bool FinishRenderNodeExtraction(RenderNodeExtraction* extraction) {
  if (extraction == nullptr) return false;
  WaitForJob(&extraction->jobHandle);
  RenderNodeQueue& queue = *extraction->queue;
  // The combine step has set this count, so deferred nodes follow directly behind the packed ones.
  int32_t output = queue.filledCount;
  for (int32_t j = 0; j < extraction->jobCount; ++j) {
    RenderNodeJob& job = extraction->jobs[j];
    for (const DeferredRenderItem& item : job.deferred) {
      TakeSource(job, item.source);
      job.position = item.position;
      // An end one past the item keeps the function from running on into neighbours of the same
      // kind that the job may have filled already.
      job.end = item.position + 1;
      job.outputIndex = output;
      while (job.position < job.end) {
        const int32_t kind = job.KindAt(job.position);
        if (kind < 0) {
          ++job.position;
          continue;
        }
        RenderNodeExtractFunction function =
            kind < kRenderNodeExtractorCount && gExtractors[kind].mainThread != nullptr ? gExtractors[kind].mainThread
                                                                                        : &FillRenderNodeRunOnMainThread;
        function(&job);
      }
      output = job.outputIndex;
    }
  }
  queue.filledCount = output;
  int32_t extra = 0;
  if ((extraction->flags & kExtractCustomNodes) != 0) {
    CustomRenderNodeSource& custom = GetCustomRenderNodeSource();
    const int32_t count = custom.GetCustomNodeCount();
    for (int32_t i = 0; i < count; ++i) {
      // The custom count is asked for anew and may exceed the one reserved for, so room is made
      // per node. An entry that fills nothing leaves its slot to the next entry.
      if (!queue.Reserve(static_cast<size_t>(output + extra + 1))) break;
      if (custom.FillCustomNode(i, queue, output + extra)) ++extra;
    }
  }
  // The custom nodes are counted here and not in filledCount; the queue's size covers both and
  // drops the reserved slots that stayed empty.
  queue.extraCount = extra;
  queue.Resize(static_cast<size_t>(output + extra));
  // Read before DestroyExtraction frees the record that holds it.
  const int32_t startCount = extraction->startCount;
  DestroyExtraction(extraction);
  return output + extra != startCount;
}

bool ExtractRenderNodes(RenderNodeQueue* queue, const RenderNodeSource* sources, const VisibleIndexList* visibleLists,
                        const DetailFadeData* detailFadeData, uint32_t flags) {
  // The caller waits for the nodes at once: one job's worth is filled here rather than handed to a
  // worker and waited for.
  RenderNodeExtraction* extraction = PrepareRenderNodeExtraction(queue, sources, visibleLists, detailFadeData, flags);
  if (extraction == nullptr) return false;
  if (extraction->jobCount == 1) {
    RunExtractionJob(extraction, 0);
    // Needed even for one job, which has no hole to close, because this step sets filledCount for
    // the finish.
    CombineExtractionJobs(extraction);
  } else {
    ScheduleParallelJob(&extraction->jobHandle, &RunExtractionJob, extraction, extraction->jobCount,
                        &CombineExtractionJobs, 0);
  }
  return FinishRenderNodeExtraction(extraction);
}
