// The general-purpose heap of the memory system: large regions obtained from the system,
// each managed as a TLSF pool, in two most-recently-used lists (small and large requests); requests
// too large for a region get a dedicated system allocation. A region goes back to the system as soon
// as its last block is freed (with the exact-size lists or the thread caches below, once no list, bin
// or thread holds it). A locked heap may be used from any thread; an unlocked one allocates
// and frees on the main thread only, but other threads may ask Contains and GetBlockSize. Only the
// start of a live block belongs to the heap: a freed block or an address inside a block is refused
// (another thread asking an unlocked heap learns only whether a region holds the address).
// Counter changes are serialised (by the lock, or by the one owning thread), so they are plain stores.
//
// The heap never allocates through the tagged allocator: region and dedicated records are system
// allocations of their own, so it works before main() and when constructed in place in a static arena.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/memory/memory_heap.h"
#include "foundation/memory/tlsf_pool.h"
#include "foundation/threads/mutex.h"

struct TlsfControl;

class RegionHeap : public MemoryHeap {
 public:
  // regionSize: bytes per new region; smallThreshold: a rounded request below it uses the small-region
  // list (0: only the large list is used); locked: every allocate, reallocate and free takes the lock.
  RegionHeap(size_t regionSize, size_t smallThreshold, bool locked, const char* name);
  // Returns every region and dedicated block to the system.
  ~RegionHeap() override;

  ENGINE_MEMORY_HEAP_BLOCK_OVERRIDES
  bool CheckIntegrity() override;

  // Keeps the last emptied region (one at a time) until ReleaseSpareRegion instead of returning it to
  // the system at once; off by default. The standard heaps release it at every frame's upkeep.
  void KeepSpareRegion(bool keep) { keepsSpareRegion_ = keep; }
  // Also returns the blocks waiting on the exact-size lists to their pools.
  void ReleaseSpareRegion();

  // Keeps freed blocks of kExactListMinimum to kExactListMaximum bytes on a list per request class,
  // so that the next request of that class takes one back without splitting and merging pool blocks
  // again. A listed block counts as freed in every statistic and is no live block (Contains,
  // GetBlockSize, a second free and reallocation treat it as freed), but its pool keeps it, and its
  // region stays, until the lists are emptied: when they pass kExactListBudget bytes, and at every
  // ReleaseSpareRegion. Off by default; only before the heap's first allocation.
  void KeepExactSizeLists() {
    exactLists_ = true;
    ownerLists_ = !locked_;
  }
  static constexpr size_t kExactListMinimum = 256;
  static constexpr size_t kExactListMaximum = 0x10000;
  static constexpr size_t kExactListBudget = 0x400000;
  static constexpr uint32_t kExactListLength = 64;

  // A locked heap may also keep a cache per thread in front of the pools: a thread keeps the blocks
  // of the exact-size lists' range that it frees in bins of its own and takes them back without the
  // lock. A block in a thread's bins counts as freed in the used bytes and the block count (the peak
  // takes it in as used until the bins go back) and is no live block (Contains, GetBlockSize, a
  // second free and reallocation treat it as freed). The blocks go back (to the exact-size lists when
  // the heap keeps them, where other threads asking for their sizes take them several at a time)
  // when the thread's bins pass kThreadCacheBudget bytes or one bin kThreadCacheBinLength blocks, at
  // the thread's clean-up (ThreadCleanup), when it exits, and at ReleaseSpareRegion on that thread. A thread frees without the lock only into the few regions it
  // holds on to (kThreadCacheRegions, kept until its bins are emptied); a region held on to stays even
  // when its last block is freed. Only for heaps that live as long as the process (the standard heaps),
  // and only before the heap's first allocation; an unlocked heap ignores it.
  // A thread carves the blocks of that range from regions of its own, which it owns until its bins are
  // emptied, so that threads do not meet in one pool. When a thread's bins overflow, the blocks of
  // regions that another thread owns go first, without the lock, onto their region's list of blocks
  // freed elsewhere; the owner takes them into its bins when its own bins miss. A block on such a
  // list counts as freed like a binned one.
  void EnableThreadCache() { threadCached_ = locked_; }
  bool HasThreadCache() const { return threadCached_; }
  static constexpr size_t kThreadCacheBudget = 0x200000;
  static constexpr uint32_t kThreadCacheBinLength = 32;
  static constexpr uint32_t kThreadCacheRegions = 16;
  // Threads beyond this many free and allocate through the lock.
  static constexpr uint32_t kMaxCachedThreads = 128;
  // A request takes a binned block of its class or of one of this many classes above it.
  static constexpr uint32_t kThreadCacheClassWindow = 8;
  // Blocks a thread takes from the exact-size lists at once.
  static constexpr uint32_t kThreadCacheRefill = 16;
  // Binned bytes of other threads' regions at which they go to their owners: well below the budget,
  // so that an owner taking them back stays below it too.
  static constexpr size_t kThreadCacheSpill = kThreadCacheBudget / 4;
  // Empties the calling thread's bins.
  void ThreadCleanup() override;

  // The front paths for the memory manager's routing, for requests of alignment 16 at most: a block
  // of the calling thread's bins (a cached heap) or of the exact-size lists (an unlocked heap, on its
  // owning thread only), or null; and a free into them, false when the block is not taken there
  // (the full path then decides).
  // Requests above 1 KiB and frees on an unlocked heap's lists are served here without a call: the
  // main thread's medium blocks.
  void* AllocateFromFront(size_t size) {
    if (ownerLists_ && size - 1 < kExactListMaximum) {
      size_t rounded = RoundFrontRequest(size);
      // From 1 KiB up a request's own class holds every listed block that serves it.
      if (rounded >= 1024) {
        void* block = PopListed(ExactClassOf(rounded));
        if (block != nullptr) AddSerialised(blockCount_, 1);
        return block;
      }
    }
    return AllocateFromThreadBins(size);
  }
  // Another thread's request: its bin of the request's own class, without a call. The classes above
  // it and the blocks given back by other threads are the slow path's.
  [[gnu::always_inline]] void* AllocateFromThreadBins(size_t size) {
    if (threadCached_ && size - 1 < kExactListMaximum) {
      size_t rounded = RoundFrontRequest(size);
      ThreadCache* cache = rounded >= kExactListMinimum ? CachedSlotOfCaller() : nullptr;
      if (cache != nullptr) {
        uint32_t c = ExactClassOf(rounded);
        if (void* block = cache->bins[c].head) return PopFromBin(*cache, c, block);
      }
    }
    return AllocateFromFrontSlowly(size);
  }
  // The same, and when the lists miss on an unlocked heap with lists (its owning thread's) a block of
  // its pools: the full path would only ask the lists again before going there. Null when the pools
  // cannot serve it; the full path then gives the waiting blocks back, takes a dedicated block or
  // reports.
  // Inlined into the manager's medium front, its one caller on the hot path.
  [[gnu::always_inline]] void* AllocateFromFrontOrPools(size_t size) {
    if (!ownerLists_) return AllocateFromThreadBins(size);
    if (size - 1 >= kExactListMaximum) return AllocateFromFront(size);
    // The request is rounded once for the lists and the pools alike. Below the lists' range, too, the
    // full path has nothing to ask before the pools.
    size_t rounded = RoundFrontRequest(size);
    void* block = nullptr;
    if (rounded >= 1024) {
      block = PopListed(ExactClassOf(rounded));
    } else if (InCachedRange(rounded)) {
      // TakeListed's classes for a request below 1 KiB lie in the first two mask words: it is called
      // only when one of them holds a block.
      static_assert(kExactListMinimum == 256, "classes 0 to 66 are the requests from 256 bytes to 1 KiB");
      uint32_t first = ExactClassOf(rounded);
      unsigned __int128 mask = static_cast<unsigned __int128>(listedMask_[1]) << 64 | listedMask_[0];
      if (((mask >> first) & 0xF) != 0) block = TakeListed(rounded);
    }
    if (block == nullptr) {
      RegionLink& list = rounded < smallThreshold_ ? smallRegions_ : largeRegions_;
      // AllocateInPools for a rounded front request: at most kExactListMaximum bytes and a multiple of
      // 16, so from 32 up the pool takes it without rounding it again.
      static_assert(kExactListMaximum <= kTlsfRounded16Maximum);
      Region* front = list.next != &list ? reinterpret_cast<Region*>(list.next) : nullptr;
      void* served = nullptr;
      if (front != nullptr && size < regionSize_) {
        if (rounded >= 32) {
          served = TlsfCarveRounded16(front->pool, rounded);
          if (served == nullptr) served = TlsfAllocateRounded16(front->pool, rounded);
        } else {
          served = TlsfAllocateAligned(front->pool, 16, rounded);
        }
      }
      block = served != nullptr ? NoteServed(front, served) : AllocateInOtherPools(list, size, 16, rounded, front);
    }
    if (block != nullptr) AddSerialised(blockCount_, 1);
    return block;
  }
  bool FreeToFront(void* pointer) {
    if (!ownerLists_) return FreeToCache(pointer);
    uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    if (address - frontRegionStart_ >= frontRegionBytes_ && !RememberRegionOf(pointer)) return false;
    // Only what looks like the start of a used block of the lists' range that waits on no list: a
    // second free takes the full path, which reports it. The block's own size word is all that is
    // read here; the neighbours' links are checked when the lists go back to the pools.
    if (address % 16 != 0) return false;
    size_t size = TlsfUsedBlockSizeIn(frontRegionPool_, frontRegionBytes_, pointer, kExactListMinimum, kExactListMaximum);
    if (size == 0 || IsListed(pointer)) return false;
    return PutListed(pointer, size);
  }
  // A cached heap's free into the calling thread's bins without the lock, for a block of a region the
  // thread holds on to; false leaves it to the full path. The owning thread of an unlocked heap with
  // lists frees the blocks of its cached heap beside it here.
  bool FreeToCache(void* pointer) {
    if (!threadCached_) return false;
    ThreadCache* cache = CachedSlotOfCaller();
    return cache != nullptr && PutCachedUnlocked(*cache, pointer);
  }
  // Less the blocks waiting in the threads' bins.
  size_t GetUsedBytes() override;
  size_t GetBlockCount() const override;

  size_t GetRegionSize() const { return regionSize_; }
  size_t GetSmallThreshold() const { return smallThreshold_; }
  bool IsLocked() const { return locked_; }

  // Inspection (tests, usage report). Take the lock.
  // entry point for tests' checks: how many small regions are made; game has no reader.
  size_t GetSmallRegionCount();
  // entry point for tests' checks: how many large regions are made; game has no reader.
  size_t GetLargeRegionCount();
  // entry point for tests' checks: how many dedicated blocks a region heap holds; game has no reader.
  size_t GetDedicatedBlockCount();

  // The request rounding: size rounded up to the alignment, then (above 32 bytes) to a
  // multiple of 2^g with g the highest set bit of r / 32. SIZE_MAX when the rounding would pass
  // SIZE_MAX. Alignments are powers of two; another value is raised to the next power of two (here
  // and in every operation of the heap).
  static size_t RoundRequest(size_t size, size_t alignment);
  // The multiple a request already rounded to its alignment is rounded up to: 2^g with g the highest
  // set bit of aligned / 32, above 32 bytes.
  static size_t ClassStep(size_t aligned) {
    return aligned > 32 ? size_t{1} << (63 - __builtin_clzll(aligned / 32)) : 1;
  }
  // RoundRequest at alignment 16 for 1 to kExactListMaximum bytes, where nothing overflows.
  static size_t RoundFrontRequest(size_t size) {
    size_t aligned = (size + 15) & ~size_t{15};
    size_t step = ClassStep(aligned);
    return (aligned + step - 1) & ~(step - 1);
  }

  // The dedicated path tries the system this many times before it gives up.
  static constexpr int kDedicatedAttempts = 5;
  // Sleep after failed attempt n (1 to 4) is n x this delay, in microseconds, taken while the heap
  // lock is held; process-wide, default kDefaultDedicatedRetryDelayMicroseconds. Tests set 0.
  static constexpr uint32_t kDefaultDedicatedRetryDelayMicroseconds = 50000;
  static void SetDedicatedRetryDelay(uint32_t microseconds);
  static uint32_t GetDedicatedRetryDelay();

 private:
  struct DedicatedBlock;
  // Head of a circular doubly linked region list (the sentinel; a region's links come first).
  struct RegionLink {
    RegionLink* prev;
    RegionLink* next;
  };
  struct Region {
    RegionLink link;  // first: the lists hold RegionLink pointers
    TlsfPool pool;    // the control structure at the start of memory
    char* memory;
    size_t size;
    size_t liveBlocks;
    size_t holds;  // threads whose caches hold on to the region
    RegionLink* list;  // smallRegions_ or largeRegions_
    // The thread cache that carves from the region and takes back the blocks other threads free in it
    // (null: none); set and cleared under the lock by that thread, read by the others without it.
    std::atomic<void*> owner;
    // Blocks that other threads gave back to the owner: pushed without the lock, taken off whole. Kept
    // off the cache line of the fields above, which the owner's carving writes.
    char spacing[64];
    std::atomic<void*> remoteHead;
    std::atomic<size_t> remoteBytes;
    std::atomic<size_t> remoteBlocks;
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
  // The older regions and a new one, when the front region's pool cannot serve the request (front:
  // the front region that was asked, or null).
  void* AllocateInOtherPools(RegionLink& list, size_t size, size_t alignment, size_t rounded, Region* front);
  // A block just taken from the region's pool: the region's and the heap's counters.
  void* NoteServed(Region* served, void* block) {
    if (served == spareRegion_) spareRegion_ = nullptr;
    served->liveBlocks += 1;
    AddUsedSerialised(TlsfBlockSize(block));
    return block;
  }
  // The exact-size lists: a listed block's first word links the list, its second holds ListMark.
  static constexpr uint32_t kExactClassCount = 257;
  static constexpr uint32_t kExactClassWords = (kExactClassCount + 63) / 64;  // of a bit per class
  static uint32_t ExactClassOf(size_t size) {
    // The request rounding's classes: 32 to each power of two; a block size between two classes
    // belongs to the lower one, whose requests it can serve.
    int high = 63 - __builtin_clzll(size);
    return static_cast<uint32_t>((high - 8) * 32) + static_cast<uint32_t>(size >> (high - 5)) - 32;
  }
  uintptr_t ListMark(const void* block) const { return reinterpret_cast<uintptr_t>(block) ^ listSalt_; }
  bool IsListed(const void* block) const {
    uintptr_t mark;
    std::memcpy(&mark, static_cast<const char*>(block) + sizeof(void*), sizeof mark);
    return mark == ListMark(block);
  }
  // The first block of a class's list, taken off as used, or null.
  void* PopListed(uint32_t c) {
    void* block = listed_[c].head;
    if (block == nullptr) return nullptr;
    void* next;
    std::memcpy(&next, block, sizeof next);
    listed_[c].head = next;
    if (next == nullptr) listedMask_[c / 64] &= ~(uint64_t{1} << (c % 64));
    listed_[c].count -= 1;
    size_t size = TlsfBlockSize(block);
    listedBytes_ -= size;
    uintptr_t cleared = 0;
    std::memcpy(static_cast<char*>(block) + sizeof(void*), &cleared, sizeof cleared);
    AddUsedSerialised(size);
    return block;
  }
  void* TakeListed(size_t rounded);
  // A live block goes onto its class's list as freed; false when it is outside the lists' range or
  // its list is full.
  bool PutListed(void* block) {
    size_t size = TlsfBlockSize(block);
    if (size < kExactListMinimum || size > kExactListMaximum || reinterpret_cast<uintptr_t>(block) % 16 != 0) {
      return false;
    }
    return PutListed(block, size);
  }
  // The same for a block of the range, 16-aligned, whose size the caller read.
  bool PutListed(void* block, size_t size) {
    uint32_t c = ExactClassOf(size);
    if (listed_[c].count >= kExactListLength) return false;
    if (__builtin_expect(listedBytes_ + size > kExactListBudget, 0)) EmptyExactLists();
    // The region's live count keeps counting the block until the lists are emptied.
    void* next = listed_[c].head;
    std::memcpy(block, &next, sizeof next);
    uintptr_t mark = ListMark(block);
    std::memcpy(static_cast<char*>(block) + sizeof(void*), &mark, sizeof mark);
    listed_[c].head = block;
    listedMask_[c / 64] |= uint64_t{1} << (c % 64);
    listed_[c].count += 1;
    listedBytes_ += size;
    SubtractSerialised(usedBytes_, size);
    SubtractSerialised(blockCount_, 1);
    return true;
  }
  // The front paths' out-of-line parts: the thread caches, and requests below 1 KiB.
  void* AllocateFromFrontSlowly(size_t size);
  // The owning thread's front free path remembers the region it last freed into; false when no region
  // holds the address.
  bool RememberRegionOf(const void* pointer);
  void EmptyExactLists();
  // Under the lock: the caller's bins and the exact-size lists go back to the pools; false when
  // nothing waited there.
  bool GiveBackWaitingBlocks();
  // Frees a block of the region in its pool; an emptied region waits as the spare or goes back.
  void FreeInRegion(Region* region, void* pointer);
  void RegionEmptied(Region* region);
  // The thread caches. Trivially destructible and constant-initialised: a plain TLS access.
  // The fields up to the first held region's pointer share the first cache line: a request, and a
  // free into the region held first (usually the thread's own), read nothing else of it but a bin.
  // The heap a slot serves is in ThreadCaches::owners.
  struct alignas(64) ThreadCache {
    // Written by its thread only, read by the heap's statistics.
    std::atomic<size_t> bytes;
    std::atomic<size_t> blocks;
    uint32_t regionCount;
    struct HeldRegion {
      uintptr_t start;
      uintptr_t end;
      TlsfControl* pool;
      bool owned;  // the thread carves from the region
      Region* region;
    } regions[kThreadCacheRegions];
    // Binned blocks of regions that another thread owned when they were freed; a hint for the spill.
    uint32_t foreignBlocks;
    size_t foreignBytes;
    // The classes those blocks went into: a spill walks only their bins.
    uint64_t foreignClasses[kExactClassWords];
    // A bin's head and count side by side: a free or a request touches one cache line of them.
    struct Bin {
      void* head;
      uint32_t count;  // may pass kThreadCacheBinLength while blocks given back come in
    } bins[kExactClassCount];
  };
  // Enough for the standard heaps' shared regions and a few more locked heaps with caches.
  static constexpr int kThreadCacheSlots = 8;
  struct ThreadCaches {
    // The heap of each slot (null: free), side by side: finding the caller's slot reads one line.
    RegionHeap* owners[kThreadCacheSlots];
    ThreadCache slots[kThreadCacheSlots];
    bool exitHookSet;
  };
  static inline constinit thread_local ThreadCaches threadCaches_{};
  static void FlushAtThreadExit(void* caches);
  // This heap's slot of the calling thread; with claim, a free slot is taken when it has none.
  ThreadCache* CacheOfCaller(bool claim);
  ThreadCache* CachedSlotOfCaller() {
    ThreadCaches& caches = threadCaches_;
    for (int i = 0; i < kThreadCacheSlots; ++i) {
      if (caches.owners[i] == this) return &caches.slots[i];
    }
    return nullptr;
  }
  // The calling thread's record of which heap a slot of its own serves.
  static RegionHeap*& OwnerOfSlot(ThreadCache& cache) {
    ThreadCaches& caches = threadCaches_;
    return caches.owners[&cache - caches.slots];
  }
  // The first block of a bin, taken off as used.
  void* PopFromBin(ThreadCache& cache, uint32_t c, void* block) {
    void* next;
    std::memcpy(&next, block, sizeof next);
    cache.bins[c].head = next;
    cache.bins[c].count -= 1;
    size_t size;
    std::memcpy(&size, static_cast<const char*>(block) + 2 * sizeof(void*), sizeof size);
    cache.blocks.store(cache.blocks.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    cache.bytes.store(cache.bytes.load(std::memory_order_relaxed) - size, std::memory_order_relaxed);
    uintptr_t cleared = 0;
    std::memcpy(static_cast<char*>(block) + sizeof(void*), &cleared, sizeof cleared);
    return block;
  }
  static bool InCachedRange(size_t rounded) { return rounded >= kExactListMinimum && rounded <= kExactListMaximum; }
  void* TakeCached(ThreadCache& cache, size_t rounded);
  void* TakeFromBins(ThreadCache& cache, uint32_t first, uint32_t last);
  // Without the lock: a block of a held region goes into the bins; false leaves it to the locked path.
  // Inline: the other threads' medium free path.
  [[gnu::always_inline]] bool PutCachedUnlocked(ThreadCache& cache, void* pointer) {
    uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    if (address % 16 != 0) return false;
    for (uint32_t i = 0; i < cache.regionCount; ++i) {
      const ThreadCache::HeldRegion& held = cache.regions[i];
      if (address - held.start >= held.end - held.start) continue;
      // A held region cannot go away, so its pool's words stay readable; the caller owns the block, so
      // its own size word changes only in its flag for the previous block. Only that word is read
      // here: the neighbours' headers lie on other cache lines, often another thread's, and are
      // checked when the bins go back to the pool, under the lock. A block already in a bin (a
      // second free) takes the locked path, which refuses it.
      size_t size = TlsfUsedBlockSizeIn(held.pool, held.end - held.start, pointer, kExactListMinimum, kExactListMaximum);
      if (size == 0 || IsListed(pointer)) return false;
      bool foreign = !held.owned && held.region->owner.load(std::memory_order_relaxed) != nullptr;
      PushToBin(cache, pointer, size);
      if (foreign) NoteForeignBlock(cache, size);
      return true;
    }
    return false;
  }
  // Under the lock: a live block of the region goes into the bins when the thread holds or can hold
  // on to the region.
  bool PutCachedLocked(Region* region, void* pointer);
  // A binned block's words: the next block of the bin, ListMark, the size the bin counted.
  void PushToBin(ThreadCache& cache, void* pointer, size_t size) {
    if (__builtin_expect(LinkIntoBin(cache, pointer, size), 0)) BinsOverflowed(cache, ExactClassOf(size));
  }
  // PushToBin without the limits' check; true when a limit is passed.
  bool LinkIntoBin(ThreadCache& cache, void* pointer, size_t size) {
    uint32_t c = ExactClassOf(size);
    void* next = cache.bins[c].head;
    std::memcpy(pointer, &next, sizeof next);
    uintptr_t mark = ListMark(pointer);
    std::memcpy(static_cast<char*>(pointer) + sizeof(void*), &mark, sizeof mark);
    std::memcpy(static_cast<char*>(pointer) + 2 * sizeof(void*), &size, sizeof size);
    cache.bins[c].head = pointer;
    // Taken into locals first: the counters' atomic accesses would make the compiler read them again.
    uint32_t count = cache.bins[c].count + 1u;
    cache.bins[c].count = count;
    size_t bytes = cache.bytes.load(std::memory_order_relaxed) + size;
    cache.blocks.store(cache.blocks.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    cache.bytes.store(bytes, std::memory_order_relaxed);
    return bytes > kThreadCacheBudget || count > kThreadCacheBinLength;
  }
  static size_t BinnedSize(const void* block);
  // False when the thread holds kThreadCacheRegions others already.
  bool HoldRegion(ThreadCache& cache, Region* region);
  // Under the lock: a block of the caller's own regions of the list, of a region nobody owns (which
  // the caller then owns) or of a new region of its own; null when none serves or the caller can hold
  // no more regions.
  void* AllocateInOwnRegion(ThreadCache& cache, RegionLink& list, size_t size, size_t rounded);
  bool OwnRegion(ThreadCache& cache, Region* region);
  // Without the lock: the bins' blocks of regions that other threads own go onto those regions'
  // remote lists.
  void SpillForeignBlocks(ThreadCache& cache);
  // A block of another thread's region went into the bins: past kThreadCacheSpill bytes they spill.
  void NoteForeignBlock(ThreadCache& cache, size_t size);
  void PushRemote(Region* region, void* head, void* tail, size_t bytes, size_t blocks);
  // Without the lock, on the owner: the remote lists of the regions it owns go into its bins; false
  // when they were empty.
  bool TakeRemoteBlocks(ThreadCache& cache);
  // Under the lock: a region's remote list goes back to the pools.
  void GiveBackRemoteBlocks(Region* region);
  // The bins passed a limit: foreign blocks go to their owners, then what is still over goes back
  // under the lock.
  void BinsOverflowed(ThreadCache& cache, uint32_t classIndex);
  // The remote lists' blocks, which count as freed; under the lock.
  void SumRemoteBlocks(size_t* bytes, size_t* blocks) const;
  // Returns the bin's blocks, or with all every bin's, to the pools; all also lets go of the regions.
  void FlushThreadCache(ThreadCache& cache, uint32_t classIndex, bool all);
  // Region index upkeep; false when the index cannot grow (nothing changed then).
  bool IndexRegion(Region* region);
  void UnindexRegion(Region* region);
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

  // What the front paths read on every call comes first, on the line after the counters, so that a
  // call after other work finds what it reads of the heap in one cache line or two.
  bool threadCached_;
  bool ownerLists_;  // exact-size lists on an unlocked heap: the owning thread's front paths use them
  bool exactLists_;
  bool locked_;
  bool keepsSpareRegion_;
  bool givingBack_;  // GiveBackWaitingBlocks runs: an emptied region stays as the spare
  uintptr_t listSalt_;
  // The region the owning thread's front free path last found (start 0, bytes 0: none); cleared when
  // that region goes back to the system.
  uintptr_t frontRegionStart_;
  size_t frontRegionBytes_;
  TlsfPool frontRegionPool_;
  size_t listedBytes_;
  // A bit per class whose list holds a block, so that a request looking over several classes finds
  // the first one that can serve it without reading every head.
  uint64_t listedMask_[kExactClassWords];
  size_t smallThreshold_;
  size_t regionSize_;
  RegionLink smallRegions_;
  RegionLink largeRegions_;
  // A list's head and count side by side.
  struct ListedClass {
    void* head;
    uint32_t count;
  } listed_[kExactClassCount];
  Mutex lock_;
  DedicatedBlock* dedicatedBlocks_;
  Region* spareRegion_;  // an empty region kept for the next request, or null
  // Every region, sorted by address, so that a free finds its region by a binary search.
  Region** regionIndex_;
  size_t regionIndexCount_;
  size_t regionIndexCapacity_;
  // The threads' caches of this heap, for the statistics; under the lock.
  ThreadCache* caches_[kMaxCachedThreads];
  uint32_t cacheCount_;
};
