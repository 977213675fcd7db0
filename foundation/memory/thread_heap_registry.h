// The one heap behind tag 1: binds each thread's StackHeap to the thread through thread-local
// storage, lists them for statistics, and forwards every operation to the calling thread's stack heap.
#pragma once

#include <atomic>
#include <cstddef>

#include "foundation/memory/memory_heap.h"
#include "foundation/threads/mutex.h"

class StackHeap;

class ThreadHeapRegistry final : public MemoryHeap {
 public:
  static constexpr int kMaxListedHeaps = 128;

  // Only one registry is meant to exist; a second one is reported and still works.
  explicit ThreadHeapRegistry(const char* name);
  ~ThreadHeapRegistry() override;

  // Forwarded to the calling thread's stack heap; null, false or nothing when it has none.
  ENGINE_MEMORY_HEAP_BLOCK_OVERRIDES
  void FrameMaintenance(bool final) override;
  // The free of tag 1: false when the calling thread has no stack heap (the caller then uses tag 3).
  bool FreeOnCurrentThread(void* pointer);
  // A block of another thread's stack heap goes back to that heap, which frees it on its own thread;
  // false when no listed heap's buffer holds it (a block of a fallback heap).
  bool DeferFreeToOwner(void* pointer);
  // The size of a block of any listed stack heap's buffer; 0 when none holds it.
  size_t GetOwnedBlockSize(const void* pointer);

  // Sums over the listed stack heaps.
  size_t GetUsedBytes() override;
  size_t GetReservedBytes() override;
  size_t GetOverheadBytes() override;

  // Binds heap (a StackHeap, or null) to the calling thread and lists it in the first free entry;
  // beyond 128 heaps it stays bound but unlisted.
  void RegisterThreadHeap(MemoryHeap* heap) override;
  // Unbinds, unlists and destroys the calling thread's stack heap (its object is freed under tag 12).
  void ThreadCleanup() override;

  // The calling thread's stack heap, or null.
  static StackHeap* GetCurrentThreadStackHeap() { return currentStackHeap_; }
  // entry point for tests' checks: how many thread heaps are listed; game has no reader.
  int GetListedHeapCount();

 private:
  // The one thread-local slot. Constant-initialised, so no thread needs to construct it.
  static inline constinit thread_local StackHeap* currentStackHeap_ = nullptr;

  template <typename Read>
  size_t SumListed(Read read);

  std::atomic<StackHeap*> heaps_[kMaxListedHeaps];
  Mutex lock_;
};
