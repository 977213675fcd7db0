/*
 * Serves requests from the inline buffer or the heap and records each in an entry, so that Free
 * can undo the newest one.
 */
#include "physics2d/engine/step_stack.h"

#include "physics2d/engine/engine_memory.h"

void* StepStack2D::Allocate(int32_t size) {
  StepStackEntry2D& entry = entries_[entryCount_];
  entry.size = size;
  if (used_ + size <= kStepStackBytes) {
    entry.data = buffer_ + used_;
    entry.fromHeap = false;
    used_ += size;
  } else {
    entry.data = static_cast<uint8_t*>(EngineAllocate(static_cast<size_t>(size)));
    entry.fromHeap = true;
  }
  allocated_ += size;
  if (allocated_ > peak_) peak_ = allocated_;
  ++entryCount_;
  return entry.data;
}

void StepStack2D::Free(void* pointer) {
  StepStackEntry2D& entry = entries_[entryCount_ - 1];
  if (entry.fromHeap) {
    EngineFree(pointer);
  } else {
    // The mark moves back by the recorded size alone, so frees must run in reverse order of
    // allocation.
    used_ -= entry.size;
  }
  allocated_ -= entry.size;
  --entryCount_;
}
