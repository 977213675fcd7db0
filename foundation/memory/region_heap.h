// The general-purpose heap of the memory system: large regions obtained from the system,
// each managed as a TLSF pool, in two most-recently-used lists (small and large requests); requests
// too large for a region get a dedicated system allocation. A region goes back to the system as soon
// as its last block is freed. A locked heap may be used from any thread; an unlocked one allocates
// and frees on the main thread only, but other threads may ask Contains and GetBlockSize. Only the
// start of a live block belongs to the heap: a freed block or an address inside a block is refused
// (another thread asking an unlocked heap learns only whether a region holds the address).
// Counter changes are serialised (by the lock, or by the one owning thread), so they are plain stores.
//
// The heap never allocates through the tagged allocator: region and dedicated records are system
// allocations of their own, so it works before main() and when constructed in place in a static arena.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/memory/memory_heap.h"
#include "foundation/threads/mutex.h"

class RegionHeap : public MemoryHeap {
 public:
  // regionSize: bytes per new region; smallThreshold: a rounded request below it uses the small-region
  // list (0: only the large list is used); locked: every allocate, reallocate and free takes the lock.
  RegionHeap(size_t regionSize, size_t smallThreshold, bool locked, const char* name);
  // Returns every region and dedicated block to the system.
  ~RegionHeap() override;

  void* Allocate(size_t size, size_t alignment) override;
  void* Reallocate(void* pointer, size_t size, size_t alignment) override;
  void Deallocate(void* pointer) override;
  bool TryDeallocate(void* pointer) override;
  bool Contains(const void* pointer) override;
  size_t GetBlockSize(const void* pointer) override;
  bool CheckIntegrity() override;

  // Keeps the last emptied region (one at a time) until ReleaseSpareRegion instead of returning it to
  // the system at once; off by default. The standard heaps release it at every frame's upkeep.
  void KeepSpareRegion(bool keep) { keepsSpareRegion_ = keep; }
  void ReleaseSpareRegion();

  size_t GetRegionSize() const { return regionSize_; }
  size_t GetSmallThreshold() const { return smallThreshold_; }
  bool IsLocked() const { return locked_; }

  // Inspection (tests, usage report). Take the lock.
  size_t GetSmallRegionCount();
  size_t GetLargeRegionCount();
  size_t GetDedicatedBlockCount();

  // The request rounding: size rounded up to the alignment, then (above 32 bytes) to a
  // multiple of 2^g with g the highest set bit of r / 32. SIZE_MAX when the rounding would pass
  // SIZE_MAX. Alignments are powers of two; another value is raised to the next power of two (here
  // and in every operation of the heap).
  static size_t RoundRequest(size_t size, size_t alignment);

  // The dedicated path tries the system this many times before it gives up.
  static constexpr int kDedicatedAttempts = 5;
  // Sleep after failed attempt n (1 to 4) is n x this delay, in microseconds, taken while the heap
  // lock is held; process-wide, default kDefaultDedicatedRetryDelayMicroseconds. Tests set 0.
  static constexpr uint32_t kDefaultDedicatedRetryDelayMicroseconds = 50000;
  static void SetDedicatedRetryDelay(uint32_t microseconds);
  static uint32_t GetDedicatedRetryDelay();

 private:
  struct Region;
  struct DedicatedBlock;
  // Head of a circular doubly linked region list (the sentinel; a region's links come first).
  struct RegionLink {
    RegionLink* prev;
    RegionLink* next;
  };

  void LockIfLocked() {
    if (locked_) lock_.Lock();
  }
  void UnlockIfLocked() {
    if (locked_) lock_.Unlock();
  }
  // Contains / GetBlockSize: locked heap, or a caller that is not the main thread.
  bool LockForQuery();

  void* AllocateInPools(RegionLink& list, size_t size, size_t alignment, size_t rounded);
  Region* CreateRegion(RegionLink& list, size_t size);
  void* AllocateDedicated(size_t size, size_t alignment);
  Region* FindRegion(const void* pointer) const;
  // The region when pointer is the start of one of its used blocks, else null.
  Region* FindBlockRegion(const void* pointer) const;
  DedicatedBlock* FindDedicated(const void* pointer) const;
  void ReleaseRegion(Region* region);
  static size_t CountRegions(const RegionLink& list);

  static void LinkFront(RegionLink& list, RegionLink* link);
  static void Unlink(RegionLink* link);

  size_t smallThreshold_;
  RegionLink smallRegions_;
  RegionLink largeRegions_;
  Mutex lock_;
  bool locked_;
  bool keepsSpareRegion_;
  size_t regionSize_;
  DedicatedBlock* dedicatedBlocks_;
  Region* spareRegion_;  // an empty region kept for the next request, or null
};
