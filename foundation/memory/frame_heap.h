// The heap of frame-lifetime blocks (tag 2): a lock-free bump allocator over a small set of large
// blocks obtained from the system. A block whose every allocation has been freed is reset and reused.
// Each allocation is stamped with the frame number modulo 4 so that the per-frame upkeep can warn
// about allocations still alive four frames later. Requests that do not fit a block are served by
// tag 3 and marked so that their free goes back there. Any thread may allocate and free.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/memory/memory_heap.h"
#include "foundation/threads/mutex.h"

class FrameHeap final : public MemoryHeap {
 public:
  // The values of the engine's frame heap.
  static constexpr uint32_t kStandardBlockSize = 0x100000;
  static constexpr uint32_t kStandardMaxBlocks = 64;
  // The header holds the block index in 8 bits.
  static constexpr uint32_t kMaxBlockLimit = 256;

  // The 12 bytes directly below every block handed out.
  static constexpr size_t kHeaderSize = 12;
  static constexpr uint32_t kMagic = 0xD06F00D;
  static constexpr uint32_t kFreedMagic = 0xDCDCDCD;
  static constexpr uint32_t kMagicMask = 0x0FFFFFFF;
  static constexpr uint32_t kFallbackBit = 0x100;
  static constexpr uint32_t kBlockIndexMask = 0xFF;
  static constexpr uint32_t kDistanceShift = 9;
  static constexpr uint32_t kFrameShift = 28;
  static constexpr uint32_t kFrameCount = 4;
  // The distance from the raw claim to the block must fit the header's 23 bits.
  static constexpr size_t kMaxAlignment = size_t{1} << 22;

  // Obtains the block table and a first block; without them every request goes to tag 3.
  FrameHeap(uint32_t blockSize, uint32_t maxBlocks, const char* name);
  // Returns every block and the table to the system. Live tag-3 claims stay with their heap.
  ~FrameHeap() override;

  void* Allocate(size_t size, size_t alignment) override;
  // Keeps the block when its recorded size suffices and it has the alignment.
  void* Reallocate(void* pointer, size_t size, size_t alignment) override;
  // A pointer whose header does not carry the magic (not a frame-heap block, or freed already) is
  // reported and left alone.
  void Deallocate(void* pointer) override;
  // TryDeallocate keeps the base behaviour: a pointer the heap does not contain is refused, so the
  // owner search never makes the heap read a header that is not there.
  bool Contains(const void* pointer) override;
  // The requested size recorded in the header.
  size_t GetBlockSize(const void* pointer) override;
  // Bytes claimed in blocks that still hold live allocations; blocks times block size.
  size_t GetUsedBytes() override;
  size_t GetReservedBytes() override;
  // Advances the frame number and warns when allocations stamped with the frame number that comes
  // round again are still alive (four or more frames old); the final call also warns when a block
  // still holds live allocations.
  void FrameMaintenance(bool final) override;

  // Inspection (tests, tools).
  uint32_t GetBlockSizeBytes() const { return blockSize_; }
  uint32_t GetMaxBlocks() const { return maxBlocks_; }
  uint32_t GetBlocksObtained() const { return blocksObtained_.load(std::memory_order_acquire); }
  int32_t GetCurrentBlock() const { return currentBlock_.load(std::memory_order_acquire); }
  uint32_t GetFallbackCount() const { return fallbackCount_.load(std::memory_order_acquire); }
  uint32_t GetFrameNumber() const { return frameNumber_.load(std::memory_order_relaxed); }
  int32_t GetFrameLiveCount(uint32_t frame) const { return frameLive_[frame % kFrameCount].load(std::memory_order_acquire); }
  // Block index below GetBlocksObtained().
  char* GetBlockBase(uint32_t index) const { return blocks_[index].base; }
  // entry point for tests' checks: how full a frame heap block is; game has no reader.
  uint32_t GetBlockFill(uint32_t index) const;
  uint32_t GetBlockLiveCount(uint32_t index) const;

 private:
  // Fill (bytes claimed) in the low half and the live allocation count in the high half of one
  // word, so that a claim counts itself live in the same atomic step that takes its bytes: a block
  // can then be reset only by a compare-exchange that sees no live claim, and no thread holding a
  // stale block index can ever claim bytes that a reset hands out again.
  struct Block {
    char* base;
    std::atomic<uint64_t> fillAndLive;
  };
  static constexpr uint64_t kLiveOne = uint64_t{1} << 32;
  static uint32_t FillOf(uint64_t word) { return static_cast<uint32_t>(word); }
  static uint32_t LiveOf(uint64_t word) { return static_cast<uint32_t>(word >> 32); }

  // Caller holds lock_. True when a block became current.
  bool SwitchBlock();
  // Resets block index to empty when nothing in it is live; true when it did.
  bool ResetIfEmpty(uint32_t index);
  // A tag-3 claim starts with this record, linking it into the list of live fallback claims: the
  // block handed out lies inside the claim, where tag 3's heap would not recognise it.
  struct FallbackClaim {
    FallbackClaim* previous;
    FallbackClaim* next;
    const char* block;
    size_t size;
  };
  void* AllocateFallback(size_t size, size_t alignment, size_t claim);
  void FreeFallback(char* block, uint32_t distance);
  void WriteHeader(char* raw, char* block, size_t size, uint32_t where);
  // Header word 0, or the claim record's size for a tag-3 claim of 4 GiB or more.
  static size_t RecordedSize(const void* pointer);

  Block* blocks_;
  std::atomic<int32_t> currentBlock_;
  std::atomic<uint32_t> blocksObtained_;
  std::atomic<uint32_t> fallbackCount_;
  uint32_t blockSize_;
  uint32_t maxBlocks_;
  Mutex lock_;
  std::atomic<uint32_t> frameNumber_;
  // Live allocations per frame number. Never cleared while they live: their frees are still to come.
  std::atomic<int32_t> frameLive_[kFrameCount];
  Mutex fallbackLock_;
  FallbackClaim* fallbackClaims_;
};
