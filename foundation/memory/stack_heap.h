// A thread's temporary memory (tag 1): one preallocated buffer carved from the bottom up. Freeing the
// newest block pops it together with every already-freed block below it; freeing an older block only
// marks it. Requests that do not fit are served by the fallback tag's heap. Used by its own thread
// only, without any lock; a block another thread frees is handed back through a lock-free list that
// the owner takes in at its next allocation, free or upkeep.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/memory/memory_heap.h"
#include "foundation/memory/memory_manager.h"

// On cache lines of its own: the heaps of different threads are written by their threads only, and a
// neighbour's top or counters on the same line would bounce it between the cores.
class alignas(64) StackHeap final : public MemoryHeap {
 public:
  // Every block is preceded by this header: the previous top (the block that was newest before it,
  // or null) and the size times two, bit 0 set once the block is freed.
  struct BlockHeader {
    char* previousTop;
    size_t sizeTimesTwo;
  };
  static constexpr size_t kHeaderSize = sizeof(BlockHeader);

  StackHeap(size_t size, MemoryTag fallbackTag, const char* name);
  // Returns the buffer to the system.
  ~StackHeap() override;

  void* Allocate(size_t size, size_t alignment) override;
  void* Reallocate(void* pointer, size_t size, size_t alignment) override;
  void Deallocate(void* pointer) override;

  // The buffer part of Allocate and Deallocate, inline for the memory manager's routing: null, or
  // false, for what only the fallback heap can do.
  void* AllocateInBuffer(size_t size, size_t alignment) {
    size_t mask = alignment - 1;
    size_t headerSpace = (mask + kHeaderSize) & ~mask;
    size_t need = (headerSpace + size + mask) & ~mask;
    char* cursor = top_ != nullptr ? top_ + SizeOf(top_) : buffer_;
    uintptr_t start = (reinterpret_cast<uintptr_t>(cursor) + mask) & ~uintptr_t{mask};
    size_t offset = start - reinterpret_cast<uintptr_t>(buffer_);
    if (offset >= bufferSize_ || bufferSize_ - offset < need || need < size) return nullptr;
    char* block = reinterpret_cast<char*>(start) + headerSpace;
    BlockHeader* header = HeaderOf(block);
    header->previousTop = top_;
    header->sizeTimesTwo = size * 2;
    top_ = block;
    CountAllocated(size);
    return block;
  }
  // AllocateInBuffer at an alignment of 16, the manager's fast path (size below 4 GiB).
  void* AllocateInBuffer16(size_t size) {
    static_assert(kHeaderSize == 16, "the header fills the space below a 16-aligned block");
    uintptr_t cursor = reinterpret_cast<uintptr_t>(top_ != nullptr ? top_ + SizeOf(top_) : buffer_);
    uintptr_t block = ((cursor + 15) & ~uintptr_t{15}) + kHeaderSize;
    uintptr_t end = reinterpret_cast<uintptr_t>(buffer_) + bufferSize_;
    if (block + ((size + 15) & ~size_t{15}) > end) return nullptr;
    BlockHeader* header = HeaderOf(reinterpret_cast<void*>(block));
    header->previousTop = top_;
    header->sizeTimesTwo = size * 2;
    top_ = reinterpret_cast<char*>(block);
    CountAllocated(size);
    return top_;
  }
  bool FreeInBuffer(void* pointer) {
    if (HasDeferredFrees()) TakeDeferredFrees();
    return FreeOwnBlock(pointer);
  }
  // From any thread: a block of this heap's buffer, freed by the owner at its next operation. The
  // block's first word carries the list.
  void DeferFree(void* pointer) {
    void* head = deferred_.load(std::memory_order_relaxed);
    do {
      *static_cast<void**>(pointer) = head;
    } while (!deferred_.compare_exchange_weak(head, pointer, std::memory_order_release, std::memory_order_relaxed));
  }
  bool HasDeferredFrees() const { return deferred_.load(std::memory_order_relaxed) != nullptr; }
  // On the owner's thread.
  void TakeDeferredFrees() {
    void* list = deferred_.exchange(nullptr, std::memory_order_acquire);
    while (list != nullptr) {
      void* next = *static_cast<void**>(list);
      FreeOwnBlock(list);
      list = next;
    }
  }
  // The pointer lies in this heap's buffer (its own blocks, not the fallback heap's).
  bool OwnsBufferBlock(const void* pointer) const { return InBuffer(pointer); }

 private:
  bool FreeOwnBlock(void* pointer) {
    char* block = static_cast<char*>(pointer);
    if (block != top_ && !InBuffer(block)) return false;
    BlockHeader* header = HeaderOf(block);
    CountFreed(header->sizeTimesTwo >> 1);
    header->sizeTimesTwo |= 1;
    // The top goes together with every already-freed block below it; an older block stays in
    // place until every block above it is freed.
    if (block == top_) {
      char* top = header->previousTop;
      while (top != nullptr && (HeaderOf(top)->sizeTimesTwo & 1) != 0) top = HeaderOf(top)->previousTop;
      top_ = top;
    }
    return true;
  }

 public:
  // True for the top block, for any pointer inside the buffer while the stack is not empty, and
  // otherwise the fallback heap's answer.
  bool Contains(const void* pointer) override;
  size_t GetBlockSize(const void* pointer) override;
  size_t GetOverheadBytes() override { return GetBlockCount() * kHeaderSize; }
  // Applies a waiting resize once the stack is empty.
  void FrameMaintenance(bool final) override;

  // Resizes the buffer now when the stack is empty, else once it is empty at the next upkeep.
  void Resize(size_t bytes);

  size_t GetBufferSize() const { return bufferSize_; }
  size_t GetRequestedSize() const { return requestedSize_; }
  MemoryTag GetFallbackTag() const { return fallbackTag_; }
  const void* GetTop() const { return top_; }
  bool IsEmpty() const { return top_ == nullptr; }

 private:
  static BlockHeader* HeaderOf(const void* block) {
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(block)) - kHeaderSize);
  }
  static size_t SizeOf(const void* block) { return HeaderOf(block)->sizeTimesTwo >> 1; }
  bool InBuffer(const void* pointer) const {
    uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    uintptr_t start = reinterpret_cast<uintptr_t>(buffer_);
    return address >= start && address - start < bufferSize_;
  }
  MemoryHeap* FallbackHeap() const;
  void ApplySize(size_t bytes);
  // The counters change on the owning thread only, so plain stores suffice; readers load atomically.
  // The overhead is kHeaderSize per live block, derived from the block count when it is read.
  void CountAllocated(size_t size) {
    AddUsedSerialised(size);
    AddSerialised(blockCount_, 1);
  }
  void CountFreed(size_t size) {
    SubtractSerialised(usedBytes_, size);
    SubtractSerialised(blockCount_, 1);
  }

  char* buffer_;
  size_t bufferSize_;
  size_t requestedSize_;
  MemoryTag fallbackTag_;
  char* top_;
  std::atomic<void*> deferred_{nullptr};  // blocks other threads freed, newest first
};
