// The job chain that turns a UI root's render items into sorted records: record building on up to
// 16 parallel jobs over ranges of at least 1,024 items, the merge of their outputs, and the depth
// sort. It runs on the job system with frame memory; the main thread waits for the root's batch job
// only when it next touches the root.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/jobs/job_scheduling.h"
#include "ui/tree/ui_batch_output.h"
#include "ui/tree/ui_render_data.h"
#include "ui/tree/ui_sort_records.h"

// Fewest items per record-building job, and the record room every item has (a range writes its
// records right after those the items before it can produce).
constexpr int32_t kUiMinItemsPerJob = 1024;
constexpr int32_t kUiRecordsPerItem = kUiMaxSubMeshes;

struct UiBatchParameters {
  bool screenSpace;
  float gridFraction;
  int32_t minimumCellSize;
};

// What the record-building stage leaves: the kept records at the front of the raw buffer, in item
// order, with their totals and merged bounds. Their final index is their position, which the sort
// writes with its one copy of each record (a separate pass over the records would cost as much as
// the copy).
struct UiRecordBuildOutput {
  UiSortRecord* raw;  // kUiRecordsPerItem records of room per item
  size_t count;
  int32_t vertexTotal;
  int32_t indexTotal;
  MinMaxBox bounds;
};

// Schedules the record building over itemCount items on up to 16 parallel jobs and the merge
// after them into out (whose raw buffer the caller provides, with one mesh-data reference per record
// an item produces); out is complete when *handle is. False (reported, nothing scheduled) without
// memory for the job data.
bool ScheduleUiRecordBuild(JobHandle* handle, const UiRenderItem* items, int32_t itemCount, bool screenSpace,
                           UiRecordBuildOutput* out);

// Schedules the chain for itemCount items into batchOutput.batchJob, after dropping what the last
// build left. Without items, vertices or indices only the last build is dropped. When the chain's
// memory cannot be had nothing changes (reported): the last build stays. alpha is the root's group
// alpha. True when a build was scheduled (it may have run already).
bool ScheduleRootBatchBuild(UiBatchOutput& batchOutput, int32_t itemCount, const UiRenderItem* items, float alpha,
                            int32_t vertexTotal, int32_t indexTotal, const UiBatchParameters& parameters);

// The grid's cell size for records whose merged bounds are bounds.
int32_t ComputeUiCellSize(const MinMaxBox& bounds, float fraction, int32_t minimumCell);
