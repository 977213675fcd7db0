// The engine memory pool: a boundary-tag allocator laid over a block the host gives the engine. It
// never asks the system for memory; the block is all there is. Chunk arithmetic is 32-bit (4-byte
// headers, 8-byte alignment, free-list links as offsets from the block's base), so a block stays
// below 4 GiB. Not thread-safe: the memory front end serialises every call under its lock.
#pragma once

#include <cstdint>

struct BlockAllocatorInterface;

class AudioPool {
 public:
  // Requests at or above this are refused without touching the pool.
  static constexpr uint32_t kRequestLimit = 0xFFFFFFC0u;
  // The chunk the pool's own state sits in, and the slack kept at the end of the block.
  static constexpr uint32_t kStateChunkSize = 464;
  static constexpr uint32_t kTopFootSize = 40;
  static constexpr uint32_t kMinimumChunk = 16;
  // Free chunks of this size or more live in the size-class bins; smaller ones in exact bins.
  static constexpr uint32_t kLargeChunk = 256;

  // Page size and granularity, the trim threshold and the magic word, set once per process.
  static void InitParams();
  // The pool's state at the (8-byte aligned) base, or null for a block below 505 bytes or one so
  // large that the state, top foot and a page would wrap 32 bits.
  static AudioPool* Create(void* base, uint32_t capacity);
  // Null when bytes >= kRequestLimit or nothing can serve it.
  static void* Allocate(AudioPool* pool, uint32_t bytes);
  // Null, a pointer outside the pool or a block not in use is ignored.
  static void Free(AudioPool* pool, void* block);
  // Null block: Allocate. Null for an invalid block or a refused size, the old block then intact.
  static void* Reallocate(AudioPool* pool, void* block, uint32_t bytes);
  // The chunk size of a block in use, header included (what the memory counters count).
  static uint32_t ChunkSize(const void* block);

  // The five operations in the form the memory front end calls.
  static const BlockAllocatorInterface* Operations();

  // Bookkeeping a caller may read (tests, reports).
  uint32_t TopSize() const { return topSize_; }
  uint32_t Footprint() const { return footprint_; }
  uint32_t MaxFootprint() const { return maxFootprint_; }
  // The largest free chunk, the top included.
  // entry point for tests' checks: the largest free run of the pool; game has no reader.
  uint32_t LargestFree() const;

 private:
  static constexpr int32_t kSmallBins = 32;
  static constexpr int32_t kLargeBins = 64;

  uint32_t Offset(const void* address) const;
  unsigned char* At(uint32_t offset) const { return base_ + offset; }
  uint32_t& Head(uint32_t chunk) const;
  uint32_t& PrevFoot(uint32_t chunk) const;
  uint32_t& NextLink(uint32_t chunk) const;
  uint32_t& PrevLink(uint32_t chunk) const;
  // The chunk of a block handed out, or 0 when the block is not one of this pool's chunks in use.
  uint32_t ChunkInUse(const void* block) const;
  static int32_t LargeIndex(uint32_t size);
  void Link(uint32_t chunk, uint32_t size);
  void Unlink(uint32_t chunk, uint32_t size);
  // Marks chunk (size) in use, splitting off a remainder of at least kMinimumChunk.
  void* Carve(uint32_t chunk, uint32_t size, uint32_t need);
  void* FromTop(uint32_t need);
  uint32_t TakeLarge(uint32_t need);
  void Release(uint32_t chunk);
  void SetTopHead();

  uint32_t magic_ = 0;
  uint32_t capacity_ = 0;
  uint32_t smallMap_ = 0;
  uint64_t largeMap_ = 0;
  uint32_t top_ = 0;
  uint32_t topSize_ = 0;
  uint32_t leastOffset_ = 0;
  uint32_t footprint_ = 0;
  uint32_t maxFootprint_ = 0;
  uint32_t trimCheck_ = 0;
  uint32_t flags_ = 0;
  // Offsets of the first chunk of each bin (0: empty).
  uint32_t smallBins_[kSmallBins] = {};
  uint32_t largeBins_[kLargeBins] = {};
  unsigned char* base_ = nullptr;
};
