/*
 * Hands out short-lived memory by advancing a counter in the current large block, and reclaims it
 * a whole block at a time. Allocate claims bytes and writes a header below the result; Deallocate
 * reads that header to find which block or separate claim, and which frame counter, to update.
 * Claims in a block take no lock; lock_ covers changes of the current block and fallbackLock_ the
 * list of separate claims. A current index of -1 means no block is in use, and both Allocate and
 * Deallocate try to end that state.
 */
#include "foundation/memory/frame_heap.h"

#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "platform/os/system_allocator.h"

namespace {

// Header words are read and written through memcpy: a block handed out at a small alignment leaves
// its header unaligned.
inline uint32_t ReadWord(const void* block, int word) {
  uint32_t value;
  std::memcpy(&value, static_cast<const char*>(block) - FrameHeap::kHeaderSize + 4 * word, sizeof value);
  return value;
}
inline void WriteWord(void* block, int word, uint32_t value) {
  std::memcpy(static_cast<char*>(block) - FrameHeap::kHeaderSize + 4 * word, &value, sizeof value);
}

}  // namespace

FrameHeap::FrameHeap(uint32_t blockSize, uint32_t maxBlocks, const char* name)
    : MemoryHeap(name),
      blocks_(nullptr),
      currentBlock_(-1),
      blocksObtained_(0),
      fallbackCount_(0),
      blockSize_(blockSize),
      maxBlocks_(maxBlocks < kMaxBlockLimit ? maxBlocks : kMaxBlockLimit),
      frameNumber_(0),
      frameLive_{},
      fallbackClaims_(nullptr) {
  blocks_ = static_cast<Block*>(SystemAlignedAllocate(sizeof(Block) * maxBlocks_));
  if (blocks_ == nullptr) {
    maxBlocks_ = 0;
    return;
  }
  // The table is raw memory, so each entry is constructed before its atomic is touched; base stays
  // null until SwitchBlock obtains the block.
  for (uint32_t i = 0; i < maxBlocks_; ++i) new (&blocks_[i]) Block{nullptr, {0}};
  MutexLock hold(lock_);
  SwitchBlock();
}

FrameHeap::~FrameHeap() {
  MutexLock hold(lock_);
  if (blocks_ == nullptr) return;
  uint32_t count = blocksObtained_.load(std::memory_order_acquire);
  for (uint32_t i = 0; i < count; ++i) SystemAlignedFree(blocks_[i].base, blockSize_);
  for (uint32_t i = 0; i < maxBlocks_; ++i) blocks_[i].~Block();
  SystemAlignedFree(blocks_, sizeof(Block) * maxBlocks_);
  blocks_ = nullptr;
  blocksObtained_.store(0, std::memory_order_release);
  currentBlock_.store(-1, std::memory_order_release);
}

uint32_t FrameHeap::GetBlockFill(uint32_t index) const {
  return FillOf(blocks_[index].fillAndLive.load(std::memory_order_acquire));
}
uint32_t FrameHeap::GetBlockLiveCount(uint32_t index) const {
  return LiveOf(blocks_[index].fillAndLive.load(std::memory_order_acquire));
}

bool FrameHeap::ResetIfEmpty(uint32_t index) {
  std::atomic<uint64_t>& word = blocks_[index].fillAndLive;
  uint64_t seen = word.load(std::memory_order_acquire);
  while (LiveOf(seen) == 0) {
    // A failed exchange reloads seen, so the loop tests the live count again: a claim that slipped
    // in makes it nonzero and the fill is left alone.
    if (word.compare_exchange_weak(seen, 0, std::memory_order_acq_rel)) return true;
  }
  return false;
}

bool FrameHeap::SwitchBlock() {
  int32_t current = currentBlock_.load(std::memory_order_acquire);
  uint32_t count = blocksObtained_.load(std::memory_order_acquire);
  for (uint32_t i = 0; i < count; ++i) {
    // The current block has just proved too full for a request and is passed over even when
    // nothing in it is live. Once the index is -1 nothing matches it, so every block obtained can
    // be considered.
    if (static_cast<int32_t>(i) == current) continue;
    if (ResetIfEmpty(i)) {
      currentBlock_.exchange(static_cast<int32_t>(i), std::memory_order_acq_rel);
      return true;
    }
  }
  if (count >= maxBlocks_) return false;
  char* base = static_cast<char*>(SystemAlignedAllocate(blockSize_));
  if (base == nullptr) return false;
  // The base goes in before the count is raised with release order, so a thread that reads the
  // count with acquire, as Contains does, finds a valid base below it.
  blocks_[count].base = base;
  blocks_[count].fillAndLive.store(0, std::memory_order_relaxed);
  blocksObtained_.store(count + 1, std::memory_order_release);
  currentBlock_.exchange(static_cast<int32_t>(count), std::memory_order_acq_rel);
  return true;
}

void FrameHeap::WriteHeader(char* raw, char* block, size_t size, uint32_t where) {
  // Read once, so the stamp and the counter raised below name the same frame even if
  // FrameMaintenance advances in between. Frame 3 gives the stamp 0x3D06F00D.
  uint32_t frame = frameNumber_.load(std::memory_order_relaxed);
  // Sizes of 4 GiB and more (tag-3 claims only) are kept whole in the claim's record.
  WriteWord(block, 0, size < UINT32_MAX ? static_cast<uint32_t>(size) : UINT32_MAX);
  WriteWord(block, 1, static_cast<uint32_t>(block - raw) << kDistanceShift | where);
  WriteWord(block, 2, frame << kFrameShift | kMagic);
  frameLive_[frame].fetch_add(1, std::memory_order_relaxed);
}

void* FrameHeap::Allocate(size_t size, size_t alignment) {
  if (alignment == 0) alignment = 16;
  // The header records the distance to the claim in 23 bits.
  if (alignment > kMaxAlignment) return nullptr;
  // Worst-case room for header and padding. For 100 bytes at alignment 16 the claim is 127; if raw
  // is a multiple of 16, start is raw + 27 and rounds down to raw + 16. The header then fills raw
  // + 4 to raw + 15, and the data ends before raw + 116.
  size_t claim = size + alignment + kHeaderSize - 1;
  if (claim < blockSize_) {
    for (;;) {
      int32_t index = currentBlock_.load(std::memory_order_acquire);
      if (index < 0) {
        // Every block was full or the system refused one: a block emptied since, or one the system
        // now grants, is taken up again rather than sending every later request to tag 3.
        MutexLock hold(lock_);
        if (currentBlock_.load(std::memory_order_acquire) < 0 && !SwitchBlock()) break;
        continue;
      }
      Block& block = blocks_[index];
      // Claims first and checks afterwards. With a fill of 1048500 in a block of 1048576 bytes, a
      // claim of 127 reaches 1048627 and fails; the raised fill then makes smaller requests miss
      // this block too.
      uint64_t old = block.fillAndLive.fetch_add(kLiveOne + claim, std::memory_order_acq_rel);
      if (FillOf(old) + claim <= blockSize_) {
        char* raw = block.base + FillOf(old);
        uintptr_t start = reinterpret_cast<uintptr_t>(raw) + kHeaderSize + alignment - 1;
        char* result = reinterpret_cast<char*>(start - start % alignment);
        WriteHeader(raw, result, size, static_cast<uint32_t>(index));
        return result;
      }
      // The block is full; its fill stays past the end until it is reset.
      block.fillAndLive.fetch_sub(kLiveOne, std::memory_order_acq_rel);
      MutexLock hold(lock_);
      // If another thread has already replaced the block, the loop retries with the new one.
      // Otherwise this thread switches, and when no block can be had it sets -1 and falls back.
      if (currentBlock_.load(std::memory_order_acquire) == index && !SwitchBlock()) {
        int32_t expected = index;
        if (currentBlock_.compare_exchange_strong(expected, -1, std::memory_order_acq_rel)) break;
      }
    }
  }
  return AllocateFallback(size, alignment, claim);
}

void* FrameHeap::AllocateFallback(size_t size, size_t alignment, size_t claim) {
  // Raised before the claim is linked and lowered after it is unlinked, so a zero count lets
  // Contains skip the list.
  fallbackCount_.fetch_add(1, std::memory_order_acq_rel);
  // Silent: the manager reports the failure once, under the caller's tag and flags.
  char* memory = static_cast<char*>(AllocateTagged(claim + sizeof(FallbackClaim), 16, kMemoryTagFallback,
                                                   kAllocateNoFailureReport, __FILE__, __LINE__));
  if (memory == nullptr) {
    fallbackCount_.fetch_sub(1, std::memory_order_acq_rel);
    return nullptr;
  }
  char* raw = memory + sizeof(FallbackClaim);
  uintptr_t start = reinterpret_cast<uintptr_t>(raw) + kHeaderSize + alignment - 1;
  char* result = reinterpret_cast<char*>(start - start % alignment);
  // The distance recorded runs from the start of the whole tag-3 claim.
  WriteHeader(memory, result, size, kFallbackBit);
  auto* record = reinterpret_cast<FallbackClaim*>(memory);
  record->block = result;
  record->size = size;
  record->previous = nullptr;
  MutexLock hold(fallbackLock_);
  record->next = fallbackClaims_;
  if (fallbackClaims_ != nullptr) fallbackClaims_->previous = record;
  fallbackClaims_ = record;
  return result;
}

void FrameHeap::FreeFallback(char* block, uint32_t distance) {
  // The distance leads back to the address AllocateTagged returned, which is the one FreeTagged
  // must get.
  auto* record = reinterpret_cast<FallbackClaim*>(block - distance);
  {
    MutexLock hold(fallbackLock_);
    if (record->previous != nullptr) {
      record->previous->next = record->next;
    } else {
      fallbackClaims_ = record->next;
    }
    if (record->next != nullptr) record->next->previous = record->previous;
  }
  FreeTagged(record, kMemoryTagFallback);
  fallbackCount_.fetch_sub(1, std::memory_order_acq_rel);
}

void FrameHeap::Deallocate(void* pointer) {
  if (pointer == nullptr) return;
  uint32_t where = ReadWord(pointer, 1);
  uint32_t stamp = ReadWord(pointer, 2);
  if ((stamp & kMagicMask) != kMagic) {
    ENGINE_REPORT(kReportError, "Frame heap '%s': free of %p, which is not a live block of this heap", name_,
                  pointer);
    return;
  }
  // The frame bits stay so that the stamp still tells which frame the block came from.
  WriteWord(pointer, 2, (stamp & ~kMagicMask) | kFreedMagic);
  frameLive_[stamp >> kFrameShift & (kFrameCount - 1)].fetch_sub(1, std::memory_order_relaxed);
  if ((where & kFallbackBit) != 0) {
    FreeFallback(static_cast<char*>(pointer), where >> kDistanceShift);
    return;
  }
  uint32_t index = where & kBlockIndexMask;
  // old is the value before the subtraction, so of several threads freeing at once only the one
  // that took the count from 1 to 0 goes on.
  uint64_t old = blocks_[index].fillAndLive.fetch_sub(kLiveOne, std::memory_order_acq_rel);
  // Every block had been full: the one just emptied becomes current again.
  if (LiveOf(old) == 1 && currentBlock_.load(std::memory_order_acquire) == -1) {
    MutexLock hold(lock_);
    if (currentBlock_.load(std::memory_order_acquire) == -1 && ResetIfEmpty(index)) {
      currentBlock_.exchange(static_cast<int32_t>(index), std::memory_order_acq_rel);
    }
  }
}

void* FrameHeap::Reallocate(void* pointer, size_t size, size_t alignment) {
  if (pointer == nullptr) return Allocate(size, alignment);
  if (size == 0) {
    Deallocate(pointer);
    return nullptr;
  }
  if (alignment == 0) alignment = 16;
  size_t recorded = RecordedSize(pointer);
  // The header is not rewritten: a block of 100 bytes cut to 40 still records 100, so growing it
  // to 90 later also stays in place. It keeps its old frame stamp as well.
  if (recorded >= size && reinterpret_cast<uintptr_t>(pointer) % alignment == 0) return pointer;
  void* moved = Allocate(size, alignment);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, pointer, recorded < size ? recorded : size);
  Deallocate(pointer);
  return moved;
}

bool FrameHeap::Contains(const void* pointer) {
  if (pointer == nullptr) return false;
  const char* address = static_cast<const char*>(pointer);
  uint32_t count = blocksObtained_.load(std::memory_order_acquire);
  for (uint32_t i = 0; i < count; ++i) {
    if (address >= blocks_[i].base && address < blocks_[i].base + blockSize_) return true;
  }
  if (fallbackCount_.load(std::memory_order_acquire) == 0) return false;
  MutexLock hold(fallbackLock_);
  for (const FallbackClaim* record = fallbackClaims_; record != nullptr; record = record->next) {
    // A zero-byte claim is treated as one byte long so that its own pointer is still found.
    if (address >= record->block && address < record->block + (record->size > 0 ? record->size : 1)) return true;
  }
  return false;
}

size_t FrameHeap::RecordedSize(const void* pointer) {
  uint32_t size = ReadWord(pointer, 0);
  uint32_t where = ReadWord(pointer, 1);
  // Only a tag-3 claim can have its size replaced by UINT32_MAX, since a request served from a
  // block is smaller than the 32-bit blockSize_.
  if (size != UINT32_MAX || (where & kFallbackBit) == 0) return size;
  return reinterpret_cast<const FallbackClaim*>(static_cast<const char*>(pointer) - (where >> kDistanceShift))->size;
}

size_t FrameHeap::GetBlockSize(const void* pointer) { return RecordedSize(pointer); }

// The fill includes headers, padding and allocations already freed, so one live allocation keeps
// its block's whole fill in the total. Tag-3 claims are left out.
size_t FrameHeap::GetUsedBytes() {
  size_t used = 0;
  uint32_t count = blocksObtained_.load(std::memory_order_acquire);
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t word = blocks_[i].fillAndLive.load(std::memory_order_acquire);
    // A full block's fill runs past its end by the claims that did not fit.
    if (LiveOf(word) > 0) used += FillOf(word) < blockSize_ ? FillOf(word) : blockSize_;
  }
  return used;
}

size_t FrameHeap::GetReservedBytes() {
  return size_t{blocksObtained_.load(std::memory_order_acquire)} * blockSize_;
}

void FrameHeap::FrameMaintenance(bool final) {
  // From frame 3 the next number is 0, and allocations already stamped 0 are at least four
  // advances old, counting this one. The counter must be read before the new number is stored, or
  // fresh allocations would be counted as old.
  uint32_t next = (frameNumber_.load(std::memory_order_relaxed) + 1) % kFrameCount;
  // The count is not cleared: the allocations it counts are still alive and their frees will come,
  // so a later leak of this frame number is still seen.
  int32_t live = frameLive_[next].load(std::memory_order_acquire);
  if (live > 0) {
    ENGINE_REPORT(kReportWarning, "Frame heap '%s': %d allocations of frame number %u are four or more frames old",
                  name_, live, next);
  }
  frameNumber_.store(next, std::memory_order_relaxed);
  if (!final) return;
  uint32_t count = blocksObtained_.load(std::memory_order_acquire);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t liveInBlock = GetBlockLiveCount(i);
    if (liveInBlock != 0) {
      ENGINE_REPORT(kReportWarning, "Frame heap '%s': block %u still holds %u live allocations at shutdown", name_,
                    i, liveInBlock);
      // Stops at the first block still in use, so the warning names one block at most.
      break;
    }
  }
}
