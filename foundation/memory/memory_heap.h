// The interface every heap of the memory manager implements: allocation, ownership tests,
// statistics, and the upkeep the manager runs at thread exit and once per frame.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// The block operations below, Allocate to GetBlockSize, as a heap that answers for its own blocks
// overrides them all; its class names them at once and says beside them where its answers differ.
#define ENGINE_MEMORY_HEAP_BLOCK_OVERRIDES                                   \
  void* Allocate(size_t size, size_t alignment) override;                  \
  void* Reallocate(void* pointer, size_t size, size_t alignment) override; \
  void Deallocate(void* pointer) override;                                 \
  bool TryDeallocate(void* pointer) override;                              \
  bool Contains(const void* pointer) override;                             \
  size_t GetBlockSize(const void* pointer) override;

class MemoryHeap {
 public:
  explicit MemoryHeap(const char* name);
  virtual ~MemoryHeap();
  MemoryHeap(const MemoryHeap&) = delete;
  MemoryHeap& operator=(const MemoryHeap&) = delete;

  // A block of at least size bytes at the alignment, or null.
  virtual void* Allocate(size_t size, size_t alignment) = 0;
  // Null pointer: as Allocate. Size 0: Deallocate and null. Otherwise the old contents up to the
  // smaller size, or null with the old block left valid.
  virtual void* Reallocate(void* pointer, size_t size, size_t alignment) = 0;
  virtual void Deallocate(void* pointer) = 0;
  // Frees the block and answers true when this heap can take it; otherwise false and nothing happens.
  virtual bool TryDeallocate(void* pointer);
  virtual bool Contains(const void* pointer) = 0;
  virtual size_t GetBlockSize(const void* pointer) = 0;
  // Whether the owner search may ask this heap.
  virtual bool IsActive();
  virtual bool CheckIntegrity();
  virtual size_t GetUsedBytes();
  virtual size_t GetReservedBytes();
  virtual size_t GetPeakUsedBytes();
  virtual size_t GetOverheadBytes();
  // Meaningful only for the registry of per-thread stack heaps.
  virtual void RegisterThreadHeap(MemoryHeap* heap);
  // Called on every registered heap when a thread ends, and on the main thread before teardown.
  virtual void ThreadCleanup();
  // Called once per frame with false and once at shutdown with true.
  virtual void FrameMaintenance(bool final);

  const char* GetName() const { return name_; }
  int32_t GetHeapId() const { return heapId_; }
  virtual size_t GetBlockCount() const { return blockCount_.load(std::memory_order_relaxed); }

 protected:
  // Counter updates for heaps; statistics are read by other threads without stopping them.
  void AddUsed(size_t bytes);
  void SubtractUsed(size_t bytes) { usedBytes_.fetch_sub(bytes, std::memory_order_relaxed); }
  // For heaps whose counter changes are serialised (one owning thread, or under the heap's lock):
  // plain loads and stores instead of read-modify-writes; readers elsewhere still load atomically.
  static void AddSerialised(std::atomic<size_t>& counter, size_t amount) {
    counter.store(counter.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
  }
  static void SubtractSerialised(std::atomic<size_t>& counter, size_t amount) {
    counter.store(counter.load(std::memory_order_relaxed) - amount, std::memory_order_relaxed);
  }
  void AddUsedSerialised(size_t bytes) {
    size_t used = usedBytes_.load(std::memory_order_relaxed) + bytes;
    usedBytes_.store(used, std::memory_order_relaxed);
    if (used > peakUsedBytes_.load(std::memory_order_relaxed)) peakUsedBytes_.store(used, std::memory_order_relaxed);
  }

  const char* name_;
  int32_t heapId_;
  std::atomic<size_t> blockCount_{0};
  std::atomic<size_t> usedBytes_{0};
  std::atomic<size_t> reservedBytes_{0};
  std::atomic<size_t> peakUsedBytes_{0};
  std::atomic<size_t> overheadBytes_{0};
};
