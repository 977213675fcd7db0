// What engine code calls to run work on the global job scheduler: one job, a batch of jobs or one
// function many times in parallel, optionally after another job; waiting for a handle (the waiting
// thread helps); collecting small jobs and submitting them together; combining handles into one;
// and splitting a range of items into job ranges.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/jobs/job_scheduler.h"

// Scheduling flags: bit 1 drops the default dependency on the root group; the other bits are the
// submission mode (deferred or immediate).
constexpr uint32_t kJobFlagNoDefaultDependency = 0x2;

struct JobBatchItem {
  JobFunction function;
  void* userData;
};

// A job range: items [start, start + count) of a split into jobCount ranges.
struct JobRange {
  int32_t start;
  int32_t count;
  int32_t jobCount;
};
constexpr int kMaxJobRanges = 16;

// Each waits for *out while it holds a group, then stores the new handle there.
void ScheduleJob(JobHandle* out, JobFunction function, void* userData, JobHandle dependency, uint32_t flags);
void ScheduleJobDefaultDependency(JobHandle* out, JobFunction function, void* userData, uint32_t flags);
// With count 0 nothing happens at all; *out is neither waited for nor changed.
void ScheduleJobBatch(JobHandle* out, const JobBatchItem* items, int32_t count, JobHandle dependency, uint32_t flags);
void ScheduleJobBatchNoDependency(JobHandle* out, const JobBatchItem* items, int32_t count, uint32_t flags);
// Job i calls function(userData, i); completion(userData), when given, runs once after all of them.
void ScheduleParallelJob(JobHandle* out, ParallelJobFunction function, void* userData, int32_t count,
                         JobFunction completion, uint32_t flags);
void ScheduleParallelJobAfter(JobHandle* out, ParallelJobFunction function, void* userData, int32_t count,
                              JobHandle dependency, JobFunction completion, uint32_t flags);

// Waits (helping) and clears the handle.
void WaitForJob(JobHandle* handle);
void WaitForJobKeepHandle(const JobHandle* handle);
bool IsJobComplete(const JobHandle* handle);
// Runs one main-thread group of the global scheduler; true when one ran.
bool RunMainThreadJobs();

// Collects one-job groups and submits them in one step.
class JobBatchDispatcher {
 public:
  // maxJobs -1: unlimited; -2: the worker count, at least 1. Flag bit 1: no default dependency.
  JobBatchDispatcher(uint32_t flags, int32_t maxJobs);
  // Groups never kicked are never run; the destructor kicks them.
  ~JobBatchDispatcher() { Kick(); }
  void AddJob(JobHandle* out, JobFunction function, void* userData, JobHandle dependency);
  // Submits what was collected; returns the job count submitted.
  int32_t Kick();

 private:
  JobGroup* firstGroup_ = nullptr;
  JobGroup* lastGroup_ = nullptr;
  JobHandle defaultDependency_;
  int32_t maxJobs_;
  int32_t pendingJobs_ = 0;
};

// Several handles combined into one. The list lives in a JobHandle slot (its sequence is odd, which
// no real handle's is) from Allocate until ScheduleCombined turns the slot into a real handle.
struct JobHandleList {
  uint32_t capacity;
  uint32_t count;
  uint32_t closed;
  uint32_t reserved;
  JobHandle handles[1];  // capacity of them

  // Waits for the slot when it holds a job, then puts a list of capacity handles (frame memory) in
  // it; capacity 0 does nothing more.
  static void Allocate(JobHandle* slot, uint32_t capacity);
  // Schedules a parallel job and adds its handle to the slot's list. A full list reports the error
  // and waits for the new job at once instead of storing it.
  static void ScheduleParallelAndAdd(JobHandle* slot, ParallelJobFunction function, void* userData, int32_t count,
                                     JobHandle dependency, JobFunction completion, uint32_t flags);
  // One job that finishes after every handle of the list; its handle replaces the list in the slot.
  static void ScheduleCombined(JobHandle* slot, uint32_t flags);
  static bool IsList(const JobHandle* slot);
};
constexpr uint32_t kJobHandleListSequence = 1;
// Waits for every handle of the list in order, then frees it.
void WaitAllInList(void* list);

// min(ceil(items / minItemsPerJob), 2 * workers + 2, 16), or 1 without workers.
int ComputeJobCount(int itemCount, int minItemsPerJob, int workerCount);
int ComputeJobCount(int itemCount, int minItemsPerJob);
// Splits itemCount items into at most jobCount equal ranges (the last shorter); returns the count.
int FillJobRanges(JobRange* records, int itemCount, int jobCount);
int SplitJobRanges(JobRange* records, int itemCount, int minItemsPerJob);
// The end of the nearest range before index that is not empty; 0 when there is none.
// entry point for callers outside the engine that split work into ranges: nothing in game calls it.
int FindPrecedingRangeEnd(const JobRange* records, int index);
// Takes the last item of the nearest non-empty range in (lowerBound, index); -1 when none. A plain
// write: the caller serialises the use of the records.
// entry point for callers outside the engine that take work from a neighbouring range: nothing in game calls it.
int StealFromPrecedingRange(JobRange* records, int index, int lowerBound);

// Batches of a fixed number of items filled with the items of many jobs, one piece per job and batch.
struct JobBatchRecord {
  int32_t firstPiece;
  int32_t pieceCount;
  int32_t itemCount;
};
struct JobPiece {
  int32_t firstItem;  // within its job
  int32_t count;
  int32_t batch;
};
struct JobBatcher {
  int32_t batchIndex;     // the batch being filled; -1 before the first
  int32_t batchFill;      // items in it
  int32_t jobCounter;
  JobBatchRecord* batches;
  int32_t batchRecordCount;  // records the array holds
  int32_t batchCapacity;     // items per batch
};
struct JobPieceSpan {
  int32_t firstPiece;
  int32_t pieceCount;
};

void InitializeJobBatcher(JobBatcher* batcher, JobBatchRecord* batches, int32_t batchRecordCount, int32_t batchCapacity);
// Spreads one job's itemCount items over the batches, appending a piece per batch touched (and the
// job's number to pieceJobs). Stops, with the error reported, when the batch records run out or the
// arrays cannot grow; the span then covers the pieces appended.
JobPieceSpan SplitRangeIntoBatches(JobBatcher* batcher, int32_t itemCount, DynamicArray<JobPiece>* pieces,
                                   DynamicArray<int32_t>* pieceJobs);
