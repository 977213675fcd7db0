/*
 * Creates and frees the scratch records of blend-tree evaluation in a blob allocator. Each maker
 * of a record with arrays passes one ok flag through its allocations and tests it after the last,
 * so a refusal midway ends in a single cleanup path. The records start zeroed, which lets that
 * cleanup run on a half-built record.
 */
#include "animation/controller/blend_tree_records.h"

#include "animation/values/clip_curve_sampling.h"
#include "animation/values/zeroed_blob_records.h"
#include "foundation/reporting/report.h"

BlendLeafList* MakeBlendLeafList(uint32_t capacity, BlobAllocator& allocator) {
  bool ok = true;
  BlendLeafList* list = NewZeroedBlobRecords<BlendLeafList>(1, allocator, &ok);
  if (list != nullptr) {
    list->entries = NewZeroedBlobRecords<BlendLeafEntry>(capacity, allocator, &ok);
    if (ok) {
      list->capacity = capacity;
      // Zeroed memory already gives the other starting values; a time scale of 0 would not be the
      // neutral factor.
      for (uint32_t i = 0; i < capacity; ++i) list->entries[i].timeScale = 1.0f;
      return list;
    }
    // Reached when the entries were refused. The call frees the list through its leading entries
    // pointer, so that field must stay first in BlendLeafList.
    FreeCurveValueBuffer(list, allocator);
  }
  ENGINE_REPORT(kReportMemoryError, "Could not create a blend leaf list of %u entries", capacity);
  return nullptr;
}

BlendTreeWorkspace* MakeBlendTreeWorkspace(uint32_t nodeCount, BlobAllocator& allocator) {
  bool ok = true;
  BlendTreeWorkspace* workspace = NewZeroedBlobRecords<BlendTreeWorkspace>(1, allocator, &ok);
  if (workspace != nullptr) {
    workspace->nodeWeights = NewZeroedBlobRecords<float>(nodeCount, allocator, &ok);
    workspace->childWeights = NewZeroedBlobRecords<float>(nodeCount, allocator, &ok);
    workspace->indexScratch = NewZeroedBlobRecords<int32_t>(nodeCount, allocator, &ok);
    workspace->vectorScratch = NewZeroedBlobRecords<BlendVector2>(nodeCount, allocator, &ok);
    if (ok) {
      // The count is set only once the four arrays exist, so a returned workspace has nodeCount
      // elements in each of them.
      workspace->nodeCount = nodeCount;
      return workspace;
    }
    FreeBlendTreeWorkspace(workspace, allocator);
  }
  ENGINE_REPORT(kReportMemoryError, "Could not create a blend-tree workspace of %u nodes", nodeCount);
  return nullptr;
}

// Accepts null and workspaces whose arrays were only partly allocated. The workspace goes last
// because the array pointers are read from it.
void FreeBlendTreeWorkspace(BlendTreeWorkspace* workspace, BlobAllocator& allocator) {
  if (workspace == nullptr) return;
  BlobAllocator::FreeIfPresent(workspace->nodeWeights, allocator);
  BlobAllocator::FreeIfPresent(workspace->childWeights, allocator);
  BlobAllocator::FreeIfPresent(workspace->indexScratch, allocator);
  BlobAllocator::FreeIfPresent(workspace->vectorScratch, allocator);
  allocator.Free(workspace);
}

BlendInputRecord* MakeBlendInputRecord(BlobAllocator& allocator) {
  bool ok = true;
  BlendInputRecord* record = NewZeroedBlobRecords<BlendInputRecord>(1, allocator, &ok);
  // With one allocation there is nothing to undo: the null record is reported and returned as it
  // is.
  if (record == nullptr) ENGINE_REPORT(kReportMemoryError, "Could not create a blend input record");
  return record;
}
