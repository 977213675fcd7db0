// For the object model's out-of-memory tests, which run on the real heaps: while an ExhaustedHeaps
// lives, the system allocator refuses everything and the free space of the regions that serve the
// calling thread's tags is taken, so every block above the small-block size is refused. Nothing in
// its scope may use operator new (the test framework's assertions included): record, then check once
// it is gone. Reports made meanwhile are counted without allocating.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/memory/memory_manager.h"

class ExhaustedHeaps {
 public:
  ExhaustedHeaps();
  ~ExhaustedHeaps();
  ExhaustedHeaps(const ExhaustedHeaps&) = delete;
  ExhaustedHeaps& operator=(const ExhaustedHeaps&) = delete;

  // Reports made while it lived (error and above), and whether one contained text.
  int32_t GetErrorCount() const;
  bool SawReportContaining(const char* text) const;

 private:
  struct Held {
    Held* next;
    MemoryTag tag;
  };
  void Take(MemoryTag tag);
  Held* held_ = nullptr;
};
