/*
 * Puts work on the global job scheduler, which is fetched anew in each call, and does the
 * arithmetic that divides items into jobs. The schedule functions first finish the job still held
 * in the output handle, then choose a dependency, then submit; while no scheduler exists they run
 * the work on the calling thread and leave the handle empty. A dispatcher chains one-job groups
 * until Kick submits the chain. A handle list borrows a JobHandle slot and goes through Allocate,
 * ScheduleParallelAndAdd and ScheduleCombined in that order, and the combined job frees it. The
 * range and batch helpers at the end only fill arrays supplied by the caller.
 */
#include "foundation/jobs/job_scheduling.h"

#include <cstddef>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"

namespace {

// The dependency bit is consumed here and must not reach the scheduler as part of the mode: flags
// 3 gives mode 1.
int32_t ModeOf(uint32_t flags) { return static_cast<int32_t>(flags & ~kJobFlagNoDefaultDependency); }

// An explicit dependency wins even when the flag is set; the flag only decides whether an empty
// one is replaced by the root handle.
JobHandle ChooseDependency(JobScheduler* scheduler, JobHandle dependency, uint32_t flags) {
  if (dependency.group != nullptr) return dependency;
  if ((flags & kJobFlagNoDefaultDependency) != 0) return JobHandle{};
  return scheduler->GetRootHandle();
}

// WaitForJob also empties a real handle, so callers that return early afterwards leave *out empty
// and not pointing at the finished job.
void WaitBeforeOverwrite(JobHandle* out) {
  if (out->group != nullptr) WaitForJob(out);
}

// Without a job system (yet) the work is done on the calling thread, and there is nothing to wait for.
void RunHere(JobHandle dependency, JobFunction function, void* userData) {
  WaitForJobKeepHandle(&dependency);
  function(userData);
}

// The struct already declares one handle, so sizeof would count it twice; the offset lets a block
// be sized as header plus capacity handles.
constexpr size_t kListHeaderBytes = offsetof(JobHandleList, handles);

}  // namespace

void ScheduleJob(JobHandle* out, JobFunction function, void* userData, JobHandle dependency, uint32_t flags) {
  WaitBeforeOverwrite(out);
  JobScheduler* scheduler = GetJobScheduler();
  if (scheduler == nullptr) {
    RunHere(dependency, function, userData);
    return;
  }
  *out = scheduler->ScheduleSingle(function, userData, ChooseDependency(scheduler, dependency, flags), ModeOf(flags));
}

void ScheduleJobDefaultDependency(JobHandle* out, JobFunction function, void* userData, uint32_t flags) {
  ScheduleJob(out, function, userData, JobHandle{}, flags);
}

void ScheduleJobBatch(JobHandle* out, const JobBatchItem* items, int32_t count, JobHandle dependency, uint32_t flags) {
  // Has to come before the wait, because an empty batch promises to leave *out alone.
  if (count <= 0) return;
  WaitBeforeOverwrite(out);
  JobScheduler* scheduler = GetJobScheduler();
  if (scheduler == nullptr) {
    WaitForJobKeepHandle(&dependency);
    for (int32_t i = 0; i < count; ++i) items[i].function(items[i].userData);
    return;
  }
  JobHandle chosen = ChooseDependency(scheduler, dependency, flags);
  JobGroup* group = scheduler->CreateGroup(count, chosen.group, chosen.sequence);
  if (group == nullptr) return;
  auto* node = static_cast<JobNode*>(group->state.GetPointer());
  // The new group's state points at the first of its linked nodes, and the walk gives each item
  // one node. Everything must be filled in before Submit.
  for (int32_t i = 0; i < count; ++i, node = static_cast<JobNode*>(LockFreeStack::GetNext(node))) {
    node->function = reinterpret_cast<void*>(items[i].function);
    node->userData = items[i].userData;
  }
  *out = scheduler->Submit(group, ModeOf(flags));
}

// Passing an empty handle still selects the root handle as dependency; only the flag bit removes
// that.
void ScheduleJobBatchNoDependency(JobHandle* out, const JobBatchItem* items, int32_t count, uint32_t flags) {
  ScheduleJobBatch(out, items, count, JobHandle{}, flags);
}

void ScheduleParallelJobAfter(JobHandle* out, ParallelJobFunction function, void* userData, int32_t count,
                              JobHandle dependency, JobFunction completion, uint32_t flags) {
  WaitBeforeOverwrite(out);
  JobScheduler* scheduler = GetJobScheduler();
  if (scheduler == nullptr) {
    WaitForJobKeepHandle(&dependency);
    // Indices run in ascending order here, and the completion follows on the same thread, even
    // when count is 0.
    for (int32_t i = 0; i < count; ++i) function(userData, static_cast<uint32_t>(i));
    if (completion != nullptr) completion(userData);
    return;
  }
  *out = scheduler->ScheduleParallel(function, userData, count, completion,
                                     ChooseDependency(scheduler, dependency, flags), ModeOf(flags));
}

void ScheduleParallelJob(JobHandle* out, ParallelJobFunction function, void* userData, int32_t count,
                         JobFunction completion, uint32_t flags) {
  ScheduleParallelJobAfter(out, function, userData, count, JobHandle{}, completion, flags);
}

void WaitForJobKeepHandle(const JobHandle* handle) {
  if (handle->group == nullptr) return;
  if (JobHandleList::IsList(handle)) {
    ENGINE_ERROR("A job handle list must be combined before it is waited for");
    return;
  }
  if (JobScheduler* scheduler = GetJobScheduler()) scheduler->WaitForGroup(handle->group, handle->sequence, false);
}

void WaitForJob(JobHandle* handle) {
  // An uncombined list is reported but stays in the slot: clearing it would lose the pointer to
  // the block, which ScheduleCombined still needs.
  if (JobHandleList::IsList(handle)) {
    WaitForJobKeepHandle(handle);
    return;
  }
  WaitForJobKeepHandle(handle);
  handle->group = nullptr;
}

bool IsJobComplete(const JobHandle* handle) {
  if (handle->group == nullptr) return true;
  // Polling a list reports false until ScheduleCombined has put a real handle in the slot.
  if (JobHandleList::IsList(handle)) return false;
  JobScheduler* scheduler = GetJobScheduler();
  return scheduler == nullptr || scheduler->IsGroupComplete(handle->group, handle->sequence);
}

bool RunMainThreadJobs() {
  JobScheduler* scheduler = GetJobScheduler();
  return scheduler != nullptr && scheduler->RunOneMainThreadJob();
}

// Dispatcher.

JobBatchDispatcher::JobBatchDispatcher(uint32_t flags, int32_t maxJobs) : maxJobs_(maxJobs) {
  JobScheduler* scheduler = GetJobScheduler();
  // The root handle is taken once, so jobs added later without their own dependency share the one
  // from construction, whereas ScheduleJob asks for it on each call.
  if (scheduler != nullptr && (flags & kJobFlagNoDefaultDependency) == 0) defaultDependency_ = scheduler->GetRootHandle();
  if (maxJobs_ == -2) {
    int workers = GetJobWorkerCount();
    maxJobs_ = workers > 1 ? workers : 1;
  }
}

// The handle is written before the group is submitted, so Kick has to come before anyone waits for
// it, including a further AddJob with the same out.
void JobBatchDispatcher::AddJob(JobHandle* out, JobFunction function, void* userData, JobHandle dependency) {
  WaitBeforeOverwrite(out);
  JobScheduler* scheduler = GetJobScheduler();
  if (scheduler == nullptr) {
    RunHere(dependency, function, userData);
    return;
  }
  JobHandle chosen = dependency.group != nullptr ? dependency : defaultDependency_;
  JobGroup* group = scheduler->CreateGroup(1, chosen.group, chosen.sequence);
  if (group == nullptr) return;
  auto* node = static_cast<JobNode*>(group->state.GetPointer());
  node->function = reinterpret_cast<void*>(function);
  node->userData = userData;
  // Links the new group behind the previous tail, which is null for the first one; firstGroup_
  // keeps the head that Kick hands over.
  JobScheduler::LinkForBatch(lastGroup_, group);
  if (firstGroup_ == nullptr) firstGroup_ = group;
  lastGroup_ = group;
  *out = JobHandle{group, group->state.GetTag() + 2};
  pendingJobs_ += JobScheduler::CountRealJobs(group);
  // With a limit of 4, the call that brings the pending count to 4 submits the chain. A limit of
  // -1 leaves submission to Kick or the destructor.
  if (maxJobs_ != -1 && pendingJobs_ >= maxJobs_ && pendingJobs_ > 0) Kick();
}

int32_t JobBatchDispatcher::Kick() {
  if (firstGroup_ == nullptr || pendingJobs_ <= 0) return 0;
  JobScheduler* scheduler = GetJobScheduler();
  int32_t submitted = scheduler != nullptr ? scheduler->SubmitBatch(firstGroup_, lastGroup_) : 0;
  // Forgetting the chain makes a second Kick, such as the destructor's, return 0 and not submit
  // the same groups again.
  firstGroup_ = nullptr;
  lastGroup_ = nullptr;
  pendingJobs_ = 0;
  return submitted;
}

// Handle lists.

bool JobHandleList::IsList(const JobHandle* slot) {
  return slot->group != nullptr && slot->sequence == kJobHandleListSequence;
}

void JobHandleList::Allocate(JobHandle* slot, uint32_t capacity) {
  if (IsList(slot)) {
    ENGINE_ERROR("JobHandleList: the slot holds a list that was never combined; it is combined and waited for");
    // This turns the old list into a real handle, which the wait below can then finish and clear.
    ScheduleCombined(slot, 0);
  }
  WaitBeforeOverwrite(slot);
  // The slot is empty at this point, not a list, so each job added to it later is waited for at
  // once.
  if (capacity == 0) return;
  size_t bytes = kListHeaderBytes + sizeof(JobHandle) * static_cast<size_t>(capacity);
  auto* list = static_cast<JobHandleList*>(AllocateTagged(bytes, 16, kMemoryTagFrame, 0, __FILE__, __LINE__));
  if (list == nullptr) return;
  list->capacity = capacity;
  list->count = 0;
  list->closed = 0;
  list->reserved = 0;
  *slot = JobHandle{reinterpret_cast<JobGroup*>(list), kJobHandleListSequence};
}

void JobHandleList::ScheduleParallelAndAdd(JobHandle* slot, ParallelJobFunction function, void* userData,
                                           int32_t count, JobHandle dependency, JobFunction completion,
                                           uint32_t flags) {
  JobHandle handle;
  ScheduleParallelJobAfter(&handle, function, userData, count, dependency, completion, flags);
  // An empty handle means there is nothing to keep, as when the job already ran on this thread for
  // lack of a scheduler.
  if (handle.group == nullptr) return;
  auto* list = IsList(slot) ? reinterpret_cast<JobHandleList*>(slot->group) : nullptr;
  if (list == nullptr || list->closed != 0 || list->count >= list->capacity) {
    // Nowhere to keep the handle: waiting now keeps the combined handle's promise.
    ENGINE_ERROR("JobHandleList: no room for another handle (capacity %u); the job is waited for at once",
                 list != nullptr ? list->capacity : 0u);
    WaitForJob(&handle);
    return;
  }
  list->handles[list->count++] = handle;
}

void JobHandleList::ScheduleCombined(JobHandle* slot, uint32_t flags) {
  if (!IsList(slot)) return;
  auto* list = reinterpret_cast<JobHandleList*>(slot->group);
  *slot = JobHandle{};
  // Refuses further additions through a copied slot. The slot itself is emptied first, since
  // ScheduleJob would otherwise find the list in it and report an error.
  list->closed = 1;
  // Depending on the first handle keeps the combining job from starting, and occupying a thread,
  // before that job is done. The other handles are waited for inside WaitAllInList.
  JobHandle first = list->count > 0 ? list->handles[0] : JobHandle{};
  ScheduleJob(slot, WaitAllInList, list, first, flags);
}

void WaitAllInList(void* block) {
  auto* list = static_cast<JobHandleList*>(block);
  for (uint32_t i = 0; i < list->count; ++i) WaitForJob(&list->handles[i]);
  // The combined job owns the block, so nothing may use the list after this; the tag matches the
  // one used in Allocate.
  FreeTagged(list, kMemoryTagFrame);
}

// Ranges.

// In 64 bits: item counts near the top of int would overflow the rounding sums.
int ComputeJobCount(int itemCount, int minItemsPerJob, int workerCount) {
  if (workerCount <= 0) return 1;
  int64_t perJob = minItemsPerJob < 1 ? 1 : minItemsPerJob;
  int64_t count = (static_cast<int64_t>(itemCount) + perJob - 1) / perJob;
  // 100 items with at least 8 per job need 13 jobs, but 3 workers allow 2 * 3 + 2 = 8, so the
  // result is 8. From 7 workers up the limit of 16 ranges takes over.
  int64_t workerLimit = 2 * static_cast<int64_t>(workerCount) + 2;
  if (workerLimit < count) count = workerLimit;
  if (kMaxJobRanges < count) count = kMaxJobRanges;
  return static_cast<int>(count);
}

int ComputeJobCount(int itemCount, int minItemsPerJob) {
  return ComputeJobCount(itemCount, minItemsPerJob, GetJobWorkerCount());
}

// Rounding the chunk up can give fewer ranges than requested: 9 items for 8 jobs make chunks of 2,
// hence 5 ranges starting at 0, 2, 4, 6 and 8. Each record stores that final 5 as jobCount.
int FillJobRanges(JobRange* records, int itemCount, int jobCount) {
  if (itemCount < 1 || jobCount < 1) return 0;
  if (jobCount > kMaxJobRanges) jobCount = kMaxJobRanges;
  int64_t items = itemCount;
  int64_t chunk = (items + jobCount - 1) / jobCount;
  int64_t n = (items + chunk - 1) / chunk;
  for (int64_t i = 0; i < n; ++i) {
    records[i] = JobRange{static_cast<int>(i * chunk), static_cast<int>(chunk), static_cast<int>(n)};
  }
  // The loop gave the last range a full chunk; this trims it to what remains, 9 - 4 * 2 = 1 in the
  // example, which is at least 1.
  records[n - 1].count = static_cast<int>(items - (n - 1) * chunk);
  return static_cast<int>(n);
}

int SplitJobRanges(JobRange* records, int itemCount, int minItemsPerJob) {
  // A minimum below 1 yields no ranges here, although ComputeJobCount would treat it as 1.
  if (itemCount < 1 || minItemsPerJob < 1) return 0;
  return FillJobRanges(records, itemCount, ComputeJobCount(itemCount, minItemsPerJob));
}

// Uses the current counts, so items taken by StealFromPrecedingRange no longer belong to the
// range's end.
int FindPrecedingRangeEnd(const JobRange* records, int index) {
  for (int i = index - 1; i >= 0; --i) {
    if (records[i].count != 0) return records[i].start + records[i].count;
  }
  return 0;
}

int StealFromPrecedingRange(JobRange* records, int index, int lowerBound) {
  // The bound is exclusive, so -1 is needed to include record 0. Taking from {start 0, count 4}
  // leaves count 3 and returns item 3.
  for (int i = index - 1; i > lowerBound; --i) {
    if (records[i].count != 0) {
      --records[i].count;
      return records[i].start + records[i].count;
    }
  }
  return -1;
}

// Batches.

void InitializeJobBatcher(JobBatcher* batcher, JobBatchRecord* batches, int32_t batchRecordCount,
                          int32_t batchCapacity) {
  *batcher = JobBatcher{-1, batchCapacity, 0, batches, batchRecordCount, batchCapacity};
}

// Batches stay partly filled between calls, so successive jobs share them. With capacity 8, a job
// of 5 items and then one of 10 give pieces of 5 and 3 in batch 0 and 7 in batch 1. Pass the same
// arrays each time, because batches refer to pieces by index.
JobPieceSpan SplitRangeIntoBatches(JobBatcher* batcher, int32_t itemCount, DynamicArray<JobPiece>* pieces,
                                   DynamicArray<int32_t>* pieceJobs) {
  JobPieceSpan span{static_cast<int32_t>(pieces->size), 0};
  if (batcher->batchCapacity <= 0) {
    ENGINE_ERROR("SplitRangeIntoBatches: batches of %d items hold nothing", batcher->batchCapacity);
    return span;
  }
  for (int32_t item = 0; item < itemCount;) {
    // A fresh batcher starts with its fill equal to the capacity, so the first item opens batch 0
    // through this same path.
    if (batcher->batchFill >= batcher->batchCapacity) {
      if (batcher->batchIndex + 1 >= batcher->batchRecordCount) {
        ENGINE_ERROR("SplitRangeIntoBatches: all %d batch records are in use", batcher->batchRecordCount);
        break;
      }
      ++batcher->batchIndex;
      batcher->batches[batcher->batchIndex] = JobBatchRecord{static_cast<int32_t>(pieces->size), 0, 0};
      batcher->batchFill = 0;
    }
    int32_t room = batcher->batchCapacity - batcher->batchFill;
    int32_t n = room < itemCount - item ? room : itemCount - item;
    if (pieces->PushBack(JobPiece{item, n, batcher->batchIndex}) == nullptr) break;
    if (pieceJobs->PushBack(batcher->jobCounter) == nullptr) {
      // Removes the piece just added, so that both arrays keep equal lengths and one index serves
      // both.
      --pieces->size;
      break;
    }
    JobBatchRecord& batch = batcher->batches[batcher->batchIndex];
    ++batch.pieceCount;
    batch.itemCount += n;
    batcher->batchFill += n;
    ++span.pieceCount;
    item += n;
  }
  // Advances even for a job with no items or one cut short, so job numbers keep following the
  // order of calls.
  ++batcher->jobCounter;
  return span;
}
