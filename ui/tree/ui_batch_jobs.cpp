/*
 * Turns a root's render items into depth-sorted records in a chain of jobs, then into batches.
 * ScheduleRootBatchBuild allocates the raw record buffer, takes the mesh references and queues
 * parallel record jobs, a merge that joins their outputs, and a depth sort that waits for the
 * merge. The sort publishes output.sorted and calls BuildBatchesFromSorted within the same job.
 * Ownership of the frame memory moves along the chain, and the last stage to use a block frees it.
 */
#include "ui/tree/ui_batch_jobs.h"

#include <cmath>
#include <cstring>
#include <new>

#include "foundation/math/gradient.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "render/geometry/bounds/bounds_types.h"
#include "ui/tree/ui_batch_building.h"
#include "ui/tree/ui_render_data.h"

namespace {

struct RangeOutput {
  int32_t keptCount;
  int32_t vertexTotal;
  int32_t indexTotal;
  MinMaxBox bounds;
};

// Frame memory that outlives the record jobs: the merge writes its totals into built, and
// DepthSortJob reads them, then frees both built.raw and this struct.
struct SortJobData {
  UiRecordBuildOutput built;
  float gridFraction;
  int32_t minimumCellSize;
  uint8_t alphaByte;
  bool linear;
  UiBatchOutput* output;
};

// Shared by the parallel jobs of one build. Each writes only the entry of outputs at its own
// index, so no lock is needed, and the merge frees the whole struct as its last step.
struct ItemJobData {
  JobRange ranges[kMaxJobRanges];
  // Where each range writes: the number of records the items before it can produce.
  size_t regionStarts[kMaxJobRanges];
  RangeOutput outputs[kMaxJobRanges];
  int32_t rangeCount;
  bool screenSpace;
  UiRecordBuildOutput* out;
  // Only the pointer is kept, so the item array has to stay in place until the record jobs have
  // run.
  const UiRenderItem* items;
};

void BuildSortRecordsJob(void* userData, uint32_t rangeIndex) {
  auto& data = *static_cast<ItemJobData*>(userData);
  const JobRange& range = data.ranges[rangeIndex];
  RangeOutput& out = data.outputs[rangeIndex];
  out = {0, 0, 0, EmptyMinMaxBox()};
  UiMaterialLookupCache cache;
  UiSortRecord* region = data.out->raw + data.regionStarts[rangeIndex];
  int32_t kept = 0;
  for (int32_t i = range.start; i < range.start + range.count; ++i) {
    const UiRenderItem& item = data.items[i];
    // An item with drawCount 0 still yields one record. AddRecordReferences and
    // ScheduleUiRecordBuild count the same way; if the three disagreed, mesh references or regions
    // would no longer match the records.
    const int32_t produced = item.drawCount > 1 ? item.drawCount : 1;
    for (int32_t j = 0; j < produced; ++j) {
      UiSortRecord& record = region[kept];
      BuildSortRecord(j, item, record, data.screenSpace, &cache);
      // Position within this range only; later ranges start again from 0.
      record.index = kept;
      if (record.drawable == 0) continue;  // the next record overwrites it
      ++kept;
      out.vertexTotal += static_cast<int32_t>(record.subMesh.vertexCount);
      out.indexTotal += static_cast<int32_t>(record.subMesh.indexCount);
      MinMaxBox::Merge(out.bounds, record.rootBounds);
    }
  }
  out.keptCount = kept;
}

// Closes the gaps left by dropped records by moving each range's block down, in range order, which
// keeps the item order. With regions at 0 and 1024 and 1000 records kept by the first, the second
// block moves from 1024 to 1000. Such a short shift can overlap its source, hence memmove.
void MergeSortRecordsJob(void* userData) {
  auto& data = *static_cast<ItemJobData*>(userData);
  UiRecordBuildOutput& sort = *data.out;
  size_t count = 0;
  for (int32_t r = 0; r < data.rangeCount; ++r) {
    const RangeOutput& out = data.outputs[r];
    UiSortRecord* from = sort.raw + data.regionStarts[r];
    if (from != sort.raw + count && out.keptCount > 0) {
      std::memmove(static_cast<void*>(sort.raw + count), from, sizeof(UiSortRecord) * static_cast<size_t>(out.keptCount));
    }
    count += static_cast<size_t>(out.keptCount);
    sort.vertexTotal += out.vertexTotal;
    sort.indexTotal += out.indexTotal;
    MinMaxBox::Merge(sort.bounds, out.bounds);
  }
  sort.count = count;
  ENGINE_FREE(&data, kMemoryTagFrame);
}

// Sorts the merged records into a new array that takes over their mesh references, or leaves
// output.sorted null when there are no records or no memory. BuildBatchesFromSorted runs in each
// case, and only after output.sorted is set, because it works from that.
void DepthSortJob(void* userData) {
  auto* job = static_cast<SortJobData*>(userData);
  UiRecordBuildOutput* sort = &job->built;
  UiBatchOutput& output = *job->output;
  UiSortedRecords* result = nullptr;
  if (sort->count > 0) {
    // The sorted records stay until the root's next build, which an unchanged root may not have for
    // many frames: they are not frame memory.
    result = static_cast<UiSortedRecords*>(ENGINE_ALLOCATE(sizeof(UiSortedRecords), kMemoryTagUiArrays));
    UiSortRecord* sorted =
        result != nullptr
            ? static_cast<UiSortRecord*>(ENGINE_ALLOCATE(sizeof(UiSortRecord) * sort->count, kMemoryTagUiArrays))
            : nullptr;
    if (sorted == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No room to sort %zu UI records; the root draws nothing", sort->count);
      if (result != nullptr) ENGINE_FREE(result, kMemoryTagUiArrays);
      result = nullptr;
      // No sorted array will own these references, so they are given back before the raw buffer
      // goes.
      for (size_t i = 0; i < sort->count; ++i) {
        if (sort->raw[i].meshData != nullptr) sort->raw[i].meshData->ReleaseReference();
      }
    } else {
      const int32_t cell = ComputeUiCellSize(sort->bounds, job->gridFraction, job->minimumCellSize);
      SortUiRecords(sort->raw, sort->count, sorted, cell);
      *result = {sorted, sort->count, sort->vertexTotal, sort->indexTotal, sort->bounds, job->alphaByte, cell};
    }
  }
  output.sorted = result;
  output.bounds = EmptyMinMaxBox();
  ENGINE_FREE(sort->raw, kMemoryTagFrame);
  const bool linear = job->linear;
  ENGINE_FREE(job, kMemoryTagFrame);
  BuildBatchesFromSorted(output, linear);
}

// One reference more (or less) per record each item will produce.
void AddRecordReferences(const UiRenderItem* items, int32_t itemCount, int32_t sign) {
  for (int32_t i = 0; i < itemCount; ++i) {
    MeshSharedData* mesh = items[i].meshData;
    if (mesh == nullptr) continue;
    const int32_t produced = items[i].drawCount > 1 ? items[i].drawCount : 1;
    for (int32_t k = 0; k < produced; ++k) {
      if (sign > 0) {
        mesh->AddReference();
      } else {
        mesh->ReleaseReference();
      }
    }
  }
}

}  // namespace

// Takes a fraction of the longer side, cut to a whole number, and raises it to minimumCell if
// smaller. Bounds of 1000 by 400 with a fraction of 0.25 give 250, or 300 when the minimum is 300.
// The result is at least 1, even for a zero or negative minimum.
int32_t ComputeUiCellSize(const MinMaxBox& bounds, float fraction, int32_t minimumCell) {
  const float width = bounds.maximum.x - bounds.minimum.x;
  const float height = bounds.maximum.y - bounds.minimum.y;
  const float extent = width > height ? width : height;
  const double scaled = static_cast<double>(fraction) * static_cast<double>(extent);
  // Out of range (an empty or unbounded box) falls back to the minimum.
  const int32_t fromExtent =
      scaled >= 1 && scaled < 2147483647.0 ? static_cast<int32_t>(std::trunc(scaled)) : 0;
  const int32_t cell = fromExtent > minimumCell ? fromExtent : minimumCell;
  return cell > 0 ? cell : 1;
}

bool ScheduleUiRecordBuild(JobHandle* handle, const UiRenderItem* items, int32_t itemCount, bool screenSpace,
                           UiRecordBuildOutput* out) {
  auto* itemData = static_cast<ItemJobData*>(ENGINE_ALLOCATE(sizeof(ItemJobData), kMemoryTagFrame));
  if (itemData == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No room for the record jobs of %d UI items", itemCount);
    return false;
  }
  std::memset(static_cast<void*>(itemData), 0, sizeof *itemData);
  out->count = 0;
  out->vertexTotal = 0;
  out->indexTotal = 0;
  out->bounds = EmptyMinMaxBox();
  itemData->rangeCount = SplitJobRanges(itemData->ranges, itemCount, kUiMinItemsPerJob);
  // Ranges write one after the other, so that the merge moves records only past dropped ones.
  size_t produced = 0;
  // For drawCounts 0, 3 and 1 the items claim 1 + 3 + 1 = 5 slots. The raw buffer has room as long
  // as no item's drawCount exceeds kUiRecordsPerItem.
  for (int32_t r = 0; r < itemData->rangeCount; ++r) {
    itemData->regionStarts[r] = produced;
    const JobRange& range = itemData->ranges[r];
    for (int32_t i = range.start; i < range.start + range.count; ++i) {
      produced += static_cast<size_t>(items[i].drawCount > 1 ? items[i].drawCount : 1);
    }
  }
  itemData->screenSpace = screenSpace;
  itemData->out = out;
  itemData->items = items;
  // From here itemData belongs to the jobs and the merge may already have freed it, so it is not
  // read again.
  ScheduleParallelJob(handle, &BuildSortRecordsJob, itemData, itemData->rangeCount, &MergeSortRecordsJob, 0);
  return true;
}

bool ScheduleRootBatchBuild(UiBatchOutput& batchOutput, int32_t itemCount, const UiRenderItem* items, float alpha,
                            int32_t vertexTotal, int32_t indexTotal, const UiBatchParameters& parameters) {
  if (itemCount <= 0 || vertexTotal <= 0 || indexTotal <= 0) {
    batchOutput.ClearBuildData();  // the root draws nothing this time
    return false;
  }
  // The root's alpha goes to every vertex colour the batches write.
  const float scaledAlpha = std::floor(alpha * 255.0f + 0.5f);
  // An alpha of 0.5 gives floor(128.0) = 128. Values above 1 become 255 and negative ones 0, so
  // the cast stays in range.
  const uint8_t alphaByte = scaledAlpha >= 255.0f ? 255 : scaledAlpha > 0.0f ? static_cast<uint8_t>(scaledAlpha) : 0;
  const size_t slots = static_cast<size_t>(itemCount) * kUiRecordsPerItem;
  auto* raw = static_cast<UiSortRecord*>(ENGINE_ALLOCATE(sizeof(UiSortRecord) * slots, kMemoryTagFrame));
  auto* sort = static_cast<SortJobData*>(ENGINE_ALLOCATE(sizeof(SortJobData), kMemoryTagFrame));
  if (raw == nullptr || sort == nullptr) {
    // Refused before anything changed: the last build stays what the root draws.
    ENGINE_REPORT(kReportMemoryError, "No room to build the batches of %d UI items; the last ones are kept",
                  itemCount);
    if (raw != nullptr) ENGINE_FREE(raw, kMemoryTagFrame);
    if (sort != nullptr) ENGINE_FREE(sort, kMemoryTagFrame);
    return false;
  }
  *sort = {{raw, 0, 0, 0, EmptyMinMaxBox()}, parameters.gridFraction, parameters.minimumCellSize, alphaByte,
           GetColorSpaceSetting() == 1, &batchOutput};
  // Every record an item produces owns one reference, taken before any job can run; the jobs drop
  // those of records not drawn.
  AddRecordReferences(items, itemCount, 1);
  JobHandle records;
  if (!ScheduleUiRecordBuild(&records, items, itemCount, parameters.screenSpace, &sort->built)) {
    AddRecordReferences(items, itemCount, -1);
    ENGINE_FREE(raw, kMemoryTagFrame);
    ENGINE_FREE(sort, kMemoryTagFrame);
    return false;
  }
  // What the last build left goes before the new depth sort can write the output.
  batchOutput.ClearBuildData();
  // The record jobs may run while ClearBuildData waits for the previous build, because they write
  // raw and sort->built, not batchOutput. Passing records as the dependency holds the sort back
  // until the merge is done.
  ScheduleJob(&batchOutput.batchJob, &DepthSortJob, sort, records, 0);
  return true;
}
