#include "ui/tree/ui_batch_output.h"

#include "foundation/jobs/job_scheduling.h"
#include "foundation/memory/memory_manager.h"
#include "render/geometry/bounds/bounds_types.h"
#include "ui/tree/ui_sort_records.h"

void UiBatchOutput::Construct() {
  bounds = EmptyMinMaxBox();
  batchJob = JobHandle{};
  uploadFence = 0;
  sorted = nullptr;
}

void UiBatchOutput::ClearRenderThreadData() {
  if (batchJob.group != nullptr) WaitForJob(&batchJob);
  FreeUiSortedRecords(sorted);
  sorted = nullptr;
  bounds = EmptyMinMaxBox();
  uploadFence = 0;
}

const UiSortedRecords* UiBatchOutput::GetSortedRecords() {
  if (batchJob.group != nullptr) WaitForJob(&batchJob);
  return sorted;
}

void FreeUiSortedRecords(UiSortedRecords* sorted) {
  if (sorted == nullptr) return;
  for (size_t i = 0; i < sorted->count; ++i) {
    if (sorted->records[i].meshData != nullptr) sorted->records[i].meshData->ReleaseReference();
  }
  ENGINE_FREE(sorted->records, kMemoryTagFrame);
  ENGINE_FREE(sorted, kMemoryTagFrame);
}
