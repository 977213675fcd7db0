// StepStack2D: the last-in-first-out allocator of a step's arrays: 102,400 bytes inline, the heap
// once they are used up, at most 32 live allocations.
#pragma once

#include <cstdint>

#include "physics2d/engine/engine_constants.h"

struct StepStackEntry2D {
  uint8_t* data;
  int32_t size;
  bool fromHeap;
};

class StepStack2D {
 public:
  StepStack2D() : used_(0), allocated_(0), peak_(0), entryCount_(0) {}
  StepStack2D(const StepStack2D&) = delete;
  StepStack2D& operator=(const StepStack2D&) = delete;

  void* Allocate(int32_t size);
  // Frees the most recent live allocation.
  void Free(void* pointer);

  int32_t Used() const { return used_; }
  int32_t Allocated() const { return allocated_; }
  int32_t Peak() const { return peak_; }
  int32_t EntryCount() const { return entryCount_; }

 private:
  alignas(16) uint8_t buffer_[kStepStackBytes];
  int32_t used_;
  int32_t allocated_;
  int32_t peak_;
  StepStackEntry2D entries_[kStepStackMaxEntries];
  int32_t entryCount_;
};
