// What a UI root's batch build leaves behind: the root's batch job, the bounds of what it draws
// and, until batches are built from them, the sorted records of the last build. The drawing side
// takes the records from here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/jobs/job_scheduler.h"
#include "foundation/math/min_max_box.h"

struct UiSortRecord;

// The records of one build, sorted by depth, material and texture; each record holds one reference
// to its mesh data. Frame memory.
struct UiSortedRecords {
  UiSortRecord* records;
  size_t count;
  int32_t vertexTotal;
  int32_t indexTotal;
  MinMaxBox bounds;
  // The root's group alpha as the vertex colour's alpha byte, floor(alpha x 255 + 0.5).
  uint8_t alphaByte;
  // The depth grid's cell size, from the merged bounds of every kept record.
  int32_t cellSize;
};

struct UiBatchOutput {
  // Union of the root-space bounds of the records drawn.
  MinMaxBox bounds;
  JobHandle batchJob;
  int32_t uploadFence;
  // Written by the last job of the chain; read on the main thread after waiting for batchJob.
  UiSortedRecords* sorted;

  void Construct();
  // Waits for the batch job, then drops the records of the last build and empties the bounds.
  void ClearRenderThreadData();
  // The last build's records after waiting for its job; null when it drew nothing.
  const UiSortedRecords* GetSortedRecords();
};

// Frees sorted records and the mesh-data references they hold.
void FreeUiSortedRecords(UiSortedRecords* sorted);
