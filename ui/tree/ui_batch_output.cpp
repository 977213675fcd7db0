/*
 * Manages the lifetime of what a root's batch build leaves behind. Reading or clearing the records
 * first waits for the batch job, since that job writes the same fields. ClearBuildData empties one
 * build but keeps storage for the next; ClearRenderThreadData goes on to free that storage and
 * returns to the state Construct sets up.
 */
#include "ui/tree/ui_batch_output.h"

#include "foundation/jobs/job_scheduling.h"
#include "foundation/memory/memory_manager.h"
#include "graphics/device/render_device.h"
#include "render/geometry/bounds/bounds_types.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "ui/tree/ui_buffer_sources.h"
#include "ui/tree/ui_render_data.h"
#include "ui/tree/ui_sort_records.h"

// Overwrites every field without releasing anything, so it is for new memory or for an output
// whose contents were just released, as at the end of ClearRenderThreadData.
void UiBatchOutput::Construct() {
  ZeroFourWords(&groups);
  ZeroFourWords(&batches);
  ZeroFourWords(&sheetPool);
  groups.tag = batches.tag = sheetPool.tag = kMemoryTagUiArrays;
  batchCount = 0;
  bounds = EmptyMinMaxBox();
  vertexBuffer = nullptr;
  indexBuffer = nullptr;
  vertexStride = 0;
  vertexDeclaration = nullptr;
  batchJob = JobHandle{};
  uploadFence = 0;
  uploadDevice = nullptr;
  vertexCapacity = 0;
  indexCapacity = 0;
  sorted = nullptr;
  uploads = nullptr;
}

void UiBatchOutput::WaitForBuild() {
  if (batchJob.group != nullptr) WaitForJob(&batchJob);
  if (uploadFence != 0) {
    // Ending the geometry job waits for it and unmaps what it wrote.
    if (uploadDevice != nullptr) uploadDevice->EndGeometryJob(uploadFence);
    // Zeroed so that a second wait does not end the same geometry job again.
    uploadFence = 0;
  }
}

void UiBatchOutput::ClearBuildData() {
  WaitForBuild();
  FreeUiSortedRecords(sorted);
  sorted = nullptr;
  FreeUiUploadList(uploads);
  uploads = nullptr;
  groups.size = 0;
  // The batches' references to their sheets go with them: a sheet left referenced would never be
  // taken from the pool again, nor freed.
  for (int32_t i = 0; i < batchCount && static_cast<size_t>(i) < batches.size; ++i) {
    ReleaseUiBatchSheet(batches[static_cast<size_t>(i)].sheet);
    batches[static_cast<size_t>(i)].sheet = nullptr;
  }
  batchCount = 0;
  bounds = EmptyMinMaxBox();
}

void UiBatchOutput::ClearRenderThreadData() {
  ClearBuildData();
  for (UiBatch& batch : batches) ReleaseUiBatchSheet(batch.sheet);
  // The pool's references are separate from those of the batches and are dropped after them.
  for (ShaderValueSheet* sheet : sheetPool) ReleaseUiBatchSheet(sheet);
  if (uploadDevice != nullptr) {
    DeleteUiBuffer(uploadDevice, vertexBuffer);
    DeleteUiBuffer(uploadDevice, indexBuffer);
  }
  groups.FreeStorage();
  batches.FreeStorage();
  sheetPool.FreeStorage();
  Construct();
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
  ENGINE_FREE(sorted->records, kMemoryTagUiArrays);
  ENGINE_FREE(sorted, kMemoryTagUiArrays);
}

void FreeUiUploadList(UiUploadList* list) {
  if (list == nullptr) return;
  // A root's records are mostly of one mesh: the references of a run of records of one mesh go
  // back in one atomic step instead of one per record.
  MeshSharedData* held = nullptr;
  // Records of meshes A, A, A, B, B give back 3 references and then 2, in two calls. The order A,
  // B, A takes three calls, but the counts still come out right.
  int32_t heldCount = 0;
  for (int32_t i = 0; i < list->count; ++i) {
    const UiUploadRecord& record = list->records[i];
    if (record.holdsReference == 0 || record.meshData == nullptr) continue;
    if (record.meshData != held) {
      if (held != nullptr) held->ReleaseReferences(heldCount);
      held = record.meshData;
      heldCount = 0;
    }
    ++heldCount;
  }
  if (held != nullptr) held->ReleaseReferences(heldCount);
  ENGINE_FREE(list->records, kMemoryTagFrame);
  ENGINE_FREE(list, kMemoryTagFrame);
}

// A count of 2 drops to 1 and the sheet stays; a count of 1 drops to 0 and its storage, the object
// and its memory go, in that order.
void ReleaseUiBatchSheet(ShaderValueSheet* sheet) {
  if (sheet == nullptr || --sheet->referenceCount > 0) return;
  const MemoryTag tag = kMemoryTagUiSheet;
  sheet->DestroyStorage();
  sheet->~ShaderValueSheet();
  FreeTagged(sheet, tag);
}
