/*
 * Routes each request either to the thread's stack buffer or to the heap of the fallback label,
 * which is looked up anew each time. Allocation tries the buffer first, while the later calls on a
 * block choose by its address. Blocks and their headers hold raw addresses into the buffer, so it
 * is resized only while the stack is empty.
 */
#include "foundation/memory/stack_heap.h"

#include <cstring>

#include "foundation/memory/memory_manager_internal.h"
#include "platform/os/system_allocator.h"

namespace {
// Takes a power of two and lifts it to at least 16: 8 gives (7 | 15) + 1 = 16, while 32 stays 32.
inline size_t RaiseAlignment(size_t alignment) { return ((alignment - 1) | 15) + 1; }
inline uintptr_t AlignUp(uintptr_t value, size_t mask) { return (value + mask) & ~uintptr_t{mask}; }
}  // namespace

StackHeap::StackHeap(size_t size, MemoryTag fallbackTag, const char* name)
    : MemoryHeap(name),
      buffer_(static_cast<char*>(SystemAlignedAllocate(size))),
      bufferSize_(buffer_ != nullptr ? size : 0),
      requestedSize_(bufferSize_),
      fallbackTag_(fallbackTag),
      top_(nullptr) {
  // Without a buffer every request goes to the fallback tag.
  reservedBytes_.store(bufferSize_, std::memory_order_relaxed);
}

StackHeap::~StackHeap() { SystemAlignedFree(buffer_, bufferSize_); }

MemoryHeap* StackHeap::FallbackHeap() const { return GetMemoryManager()->GetHeapForLabel(fallbackTag_); }

void* StackHeap::Allocate(size_t size, size_t alignment) {
  // Popping blocks freed by other threads first may lower the top and make room for this request.
  if (HasDeferredFrees()) TakeDeferredFrees();
  if (void* block = AllocateInBuffer(size, alignment)) return block;
  MemoryHeap* fallback = FallbackHeap();
  return fallback != nullptr ? fallback->Allocate(size, RaiseAlignment(alignment)) : nullptr;
}

void StackHeap::Deallocate(void* pointer) {
  if (pointer == nullptr || FreeInBuffer(pointer)) return;
  if (MemoryHeap* fallback = FallbackHeap()) fallback->Deallocate(pointer);
}

void* StackHeap::Reallocate(void* pointer, size_t size, size_t alignment) {
  if (pointer == nullptr) return Allocate(size, alignment);
  if (HasDeferredFrees()) TakeDeferredFrees();
  if (size == 0) {
    Deallocate(pointer);
    return nullptr;
  }
  char* block = static_cast<char*>(pointer);
  if (!InBuffer(block)) {
    MemoryHeap* fallback = FallbackHeap();
    return fallback != nullptr ? fallback->Reallocate(pointer, size, RaiseAlignment(alignment)) : nullptr;
  }
  size_t mask = alignment - 1;
  char* cursor = top_ != nullptr ? top_ + SizeOf(top_) : buffer_;
  size_t offset = AlignUp(reinterpret_cast<uintptr_t>(cursor), mask) - reinterpret_cast<uintptr_t>(buffer_);
  // Aligning the cursor can carry it past the buffer's end, where the subtraction would wrap to a
  // huge size.
  size_t available = offset > bufferSize_ ? 0 : bufferSize_ - offset;
  BlockHeader* header = HeaderOf(block);
  size_t old = header->sizeTimesTwo >> 1;
  bool aligned = (reinterpret_cast<uintptr_t>(block) & mask) == 0;
  // Only the top block may grow, since an older one would run into its neighbour; any block may
  // shrink. With a 16-aligned buffer of 256 bytes and a top block of 100 at offset 16, the cursor
  // 116 aligns to 128, so 100 + 128 = 228 and a request for 200 stays in place.
  if ((block == top_ || old >= size) && aligned && old + available > size) {
    // Bit 0 is the freed mark and must survive the new size.
    header->sizeTimesTwo = size * 2 | (header->sizeTimesTwo & 1);
    if (size >= old) {
      AddUsedSerialised(size - old);
    } else {
      SubtractSerialised(usedBytes_, old - size);
    }
    return block;
  }
  void* moved = Allocate(size, alignment);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, old < size ? old : size);
  Deallocate(block);
  return moved;
}

bool StackHeap::Contains(const void* pointer) {
  // A zero-size block can sit exactly at the buffer's end, which the range check excludes.
  if (pointer == top_ && top_ != nullptr) return true;
  if (top_ != nullptr && InBuffer(pointer)) return true;
  MemoryHeap* fallback = FallbackHeap();
  return fallback != nullptr && fallback->Contains(pointer);
}

size_t StackHeap::GetBlockSize(const void* pointer) {
  if (InBuffer(pointer)) return SizeOf(pointer);
  // A block the fallback served carries that heap's bookkeeping, not ours.
  MemoryHeap* fallback = FallbackHeap();
  return fallback != nullptr ? fallback->GetBlockSize(pointer) : 0;
}

void StackHeap::ApplySize(size_t bytes) {
  void* resized = SystemAlignedReallocate(buffer_, bytes, bufferSize_);
  // Null for zero bytes is no failure: the heap then carries on without a buffer.
  if (resized == nullptr && bytes != 0) {
    // The system refused: keep the old buffer and drop the request.
    requestedSize_ = bufferSize_;
    return;
  }
  buffer_ = static_cast<char*>(resized);
  bufferSize_ = requestedSize_ = bytes;
  reservedBytes_.store(bytes, std::memory_order_relaxed);
}

void StackHeap::Resize(size_t bytes) {
  if (top_ != nullptr) {
    requestedSize_ = bytes;
    return;
  }
  ApplySize(bytes);
}

void StackHeap::FrameMaintenance(bool) {
  // Must come before the resize check, as these frees may be what empties the stack.
  if (HasDeferredFrees()) TakeDeferredFrees();
  if (requestedSize_ != bufferSize_ && top_ == nullptr) ApplySize(requestedSize_);
}
