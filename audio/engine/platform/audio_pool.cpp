/*
 * Serves allocations from one block by cutting it into chunks laid end to end, with the pool's own
 * state in the first. A request is tried against the small exact bins, then the large size
 * classes, and last the top, the uncut space at the end. Freeing merges a chunk with its free
 * neighbours at once, so two free chunks never lie side by side, and one next to the top becomes
 * part of it. The code relies on this, on the header flags and on the bin maps agreeing with the
 * lists, so each step that changes one updates the others.
 */
#include "audio/engine/platform/audio_pool.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/engine/core/block_allocator_interface.h"

namespace {

// Header flag bits: the chunk before is in use, this chunk is in use.
constexpr uint32_t kPreviousInUse = 0x1;
constexpr uint32_t kInUse = 0x2;
// Chunk sizes are multiples of 8, which leaves the low three bits of a header free for flags.
constexpr uint32_t kFlagBits = 0x7;
// A block's memory starts after the previous chunk's foot word and this chunk's header.
constexpr uint32_t kMemoryOffset = 8;
constexpr uint32_t kTrimThreshold = 0x200000;
constexpr uint32_t kMagic = 0x58585858;
constexpr uint32_t kFlagNoMapping = 0x1;
constexpr uint32_t kFlagNoContiguousGrowth = 0x2;

struct PoolParams {
  uint32_t magic = 0;
  uint32_t pageSize = 0;
  uint32_t granularity = 0;
  uint32_t trimThreshold = 0;
  uint32_t mappingThreshold = 0;
  uint32_t defaultFlags = 0;
};
PoolParams params;

// Adds the 4-byte header and rounds up to 8: 100 bytes give (100 + 11) & ~7 = 104. The floor of 16
// is what a free chunk needs for its header and two links. Callers refuse sizes from kRequestLimit
// up first, so the sum cannot wrap.
uint32_t RequestToChunk(uint32_t bytes) { return bytes <= 10 ? 16u : (bytes + 4 + 7) & ~7u; }

void* CreateOperation(void* base, uint32_t length, uint32_t) { return AudioPool::Create(base, length); }
void* AllocateOperation(void* state, uint32_t size) {
  return AudioPool::Allocate(static_cast<AudioPool*>(state), size);
}
void FreeOperation(void* state, void* block) { AudioPool::Free(static_cast<AudioPool*>(state), block); }
void* ReallocateOperation(void* state, void* block, uint32_t size) {
  return AudioPool::Reallocate(static_cast<AudioPool*>(state), block, size);
}
uint32_t ChunkSizeOperation(const void* block) { return AudioPool::ChunkSize(block); }

// Filled by position, so the order here must follow the interface's fields.
const BlockAllocatorInterface kOperations = {CreateOperation, AllocateOperation, FreeOperation, ReallocateOperation,
                                             ChunkSizeOperation};

}  // namespace

static_assert(sizeof(AudioPool) + kMemoryOffset <= AudioPool::kStateChunkSize, "the state must fit its chunk");

// The magic word doubles as the mark that the values are set, so it is written last.
void AudioPool::InitParams() {
  if (params.magic != 0) return;
  long page = sysconf(_SC_PAGESIZE);
  params.pageSize = page > 0 ? static_cast<uint32_t>(page) : 4096u;
  params.granularity = params.pageSize;
  params.trimThreshold = kTrimThreshold;
  params.mappingThreshold = 0xFFFFFFFFu;
  params.defaultFlags = kFlagNoMapping | kFlagNoContiguousGrowth;
  params.magic = kMagic;
}

const BlockAllocatorInterface* AudioPool::Operations() { return &kOperations; }

AudioPool* AudioPool::Create(void* base, uint32_t capacity) {
  InitParams();
  if (base == nullptr) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(base);
  // Bytes to the next multiple of 8: an address ending in 4 skips 4, one already aligned skips 0.
  // They are taken off the capacity before the size checks.
  const uint32_t skip = static_cast<uint32_t>((8 - (start & 7)) & 7);
  if (capacity < skip) return nullptr;
  capacity -= skip;
  if (capacity < kStateChunkSize + kTopFootSize + 1) return nullptr;
  if (static_cast<uint64_t>(capacity) + kStateChunkSize + kTopFootSize + params.pageSize > 0xFFFFFFFFull)
    return nullptr;
  unsigned char* aligned = static_cast<unsigned char*>(base) + skip;
  AudioPool* pool = new (aligned + kMemoryOffset) AudioPool();
  pool->magic_ = params.magic;
  pool->capacity_ = capacity;
  pool->base_ = aligned;
  pool->flags_ = params.defaultFlags;
  // The state chunk counts as in use and has no free chunk before it, so no merge reaches into it.
  // As it sits at offset 0, no other chunk has that offset, and 0 can mean "none" in links and
  // bins.
  pool->Head(0) = kStateChunkSize | kInUse | kPreviousInUse;
  pool->top_ = kStateChunkSize;
  // A block of 1048576 bytes starts with a top of 1048576 - 464 - 40 = 1048072. The 40 bytes held
  // back keep the top's header inside the block even when the top shrinks to 0.
  pool->topSize_ = capacity - kStateChunkSize - kTopFootSize;
  pool->leastOffset_ = kStateChunkSize;
  pool->footprint_ = pool->maxFootprint_ = capacity;
  pool->Head(pool->top_) = kPreviousInUse;
  pool->SetTopHead();
  return pool;
}

uint32_t AudioPool::Offset(const void* address) const {
  return static_cast<uint32_t>(static_cast<const unsigned char*>(address) - base_);
}
uint32_t& AudioPool::Head(uint32_t chunk) const { return *reinterpret_cast<uint32_t*>(At(chunk + 4)); }
uint32_t& AudioPool::PrevFoot(uint32_t chunk) const { return *reinterpret_cast<uint32_t*>(At(chunk)); }
uint32_t& AudioPool::NextLink(uint32_t chunk) const { return *reinterpret_cast<uint32_t*>(At(chunk + 8)); }
uint32_t& AudioPool::PrevLink(uint32_t chunk) const { return *reinterpret_cast<uint32_t*>(At(chunk + 12)); }

void AudioPool::SetTopHead() {
  // The top's header keeps the previous-in-use bit of the chunk before it.
  uint32_t& head = Head(top_);
  head = (topSize_ & ~kFlagBits) | (head & kPreviousInUse);
}

uint32_t AudioPool::ChunkInUse(const void* block) const {
  const unsigned char* address = static_cast<const unsigned char*>(block);
  // The upper bound also turns away a block whose chunk has since become the top, because its
  // memory would start at exactly top_ + 8.
  if (address < base_ + leastOffset_ + kMemoryOffset || address >= base_ + top_ + kMemoryOffset) return 0;
  const uint32_t memory = Offset(block);
  if ((memory & 7) != 0) return 0;
  const uint32_t chunk = memory - kMemoryOffset;
  const uint32_t head = Head(chunk);
  const uint32_t size = head & ~kFlagBits;
  // The size is checked against the top before it is used to find the next header, so a bad size
  // cannot lead the read past the chunks.
  if ((head & kInUse) == 0 || size < kMinimumChunk || size > top_ - chunk) return 0;
  // The next chunk's header must agree that this one is in use.
  if ((Head(chunk + size) & kPreviousInUse) == 0) return 0;
  return chunk;
}

// For sizes from 256 up: 256 gives 0, 384 gives 1, 512 gives 2, and 1000 gives 2 * (9 - 8) + 1 =
// 3. The low bit tells the upper half of a power of two from the lower.
int32_t AudioPool::LargeIndex(uint32_t size) {
  // Two classes per power of two from 256 up.
  const int32_t log = 31 - __builtin_clz(size);
  const int32_t index = 2 * (log - 8) + static_cast<int32_t>((size >> (log - 1)) & 1u);
  return std::min(index, kLargeBins - 1);
}

// Puts a free chunk at the front of its list and sets the bin's map bit. The links overwrite the
// first 8 bytes of the former block's memory. Small bins hold one size each: 16 goes to bin 2, 248
// to bin 31.
void AudioPool::Link(uint32_t chunk, uint32_t size) {
  uint32_t* bin;
  if (size < kLargeChunk) {
    const int32_t index = static_cast<int32_t>(size >> 3);
    bin = &smallBins_[index];
    smallMap_ |= 1u << index;
  } else {
    const int32_t index = LargeIndex(size);
    bin = &largeBins_[index];
    largeMap_ |= 1ull << index;
  }
  NextLink(chunk) = *bin;
  PrevLink(chunk) = 0;
  if (*bin != 0) PrevLink(*bin) = chunk;
  *bin = chunk;
}

// The size must be the one the chunk was linked with, since it selects the bin. The bin is touched
// only when the chunk is first in its list, and the map bit is cleared when the list runs empty.
void AudioPool::Unlink(uint32_t chunk, uint32_t size) {
  const uint32_t next = NextLink(chunk);
  const uint32_t previous = PrevLink(chunk);
  if (next != 0) PrevLink(next) = previous;
  if (previous != 0) {
    NextLink(previous) = next;
    return;
  }
  if (size < kLargeChunk) {
    const int32_t index = static_cast<int32_t>(size >> 3);
    smallBins_[index] = next;
    if (next == 0) smallMap_ &= ~(1u << index);
  } else {
    const int32_t index = LargeIndex(size);
    largeBins_[index] = next;
    if (next == 0) largeMap_ &= ~(1ull << index);
  }
}

// The chunk must be off its list already. A remainder of 0 or 8 bytes is too small to stand alone
// and stays with the block: 120 for a need of 104 splits off 16, while 112 is handed out whole.
void* AudioPool::Carve(uint32_t chunk, uint32_t size, uint32_t need) {
  const uint32_t previousBit = Head(chunk) & kPreviousInUse;
  if (size - need >= kMinimumChunk) {
    const uint32_t rest = chunk + need;
    const uint32_t restSize = size - need;
    Head(chunk) = need | kInUse | previousBit;
    Head(rest) = restSize | kPreviousInUse;
    // The header after the remainder needs no change: its previous-in-use bit is already clear,
    // because the whole chunk was free.
    PrevFoot(rest + restSize) = restSize;
    Link(rest, restSize);
  } else {
    Head(chunk) = size | kInUse | previousBit;
    Head(chunk + size) |= kPreviousInUse;
  }
  return At(chunk + kMemoryOffset);
}

void* AudioPool::FromTop(uint32_t need) {
  if (topSize_ < need) return nullptr;
  const uint32_t chunk = top_;
  const uint32_t previousBit = Head(chunk) & kPreviousInUse;
  top_ += need;
  topSize_ -= need;
  Head(chunk) = need | kInUse | previousBit;
  // This place may hold old data, so the header is set afresh before SetTopHead, which keeps the
  // bit it finds there.
  Head(top_) = kPreviousInUse;
  SetTopHead();
  return At(chunk + kMemoryOffset);
}

uint32_t AudioPool::TakeLarge(uint32_t need) {
  // The best fit in the request's own class, else the first chunk of the next class that has one
  // (every chunk there is larger than the request).
  const int32_t index = need >= kLargeChunk ? LargeIndex(need) : 0;
  uint32_t best = 0;
  uint32_t bestSize = 0;
  // A need below 256 scans class 0, where every chunk fits, for the smallest one. An exact fit
  // ends the scan early.
  for (uint32_t chunk = largeBins_[index]; chunk != 0; chunk = NextLink(chunk)) {
    const uint32_t size = Head(chunk) & ~kFlagBits;
    if (size >= need && (best == 0 || size < bestSize)) {
      best = chunk;
      bestSize = size;
      if (size == need) break;
    }
  }
  if (best == 0) {
    // The test on the index avoids a shift by 64, which C++ leaves undefined.
    const uint64_t above = index + 1 < kLargeBins ? largeMap_ & (~0ull << (index + 1)) : 0;
    if (above == 0) return 0;
    best = largeBins_[__builtin_ctzll(above)];
    bestSize = Head(best) & ~kFlagBits;
  }
  Unlink(best, bestSize);
  return best;
}

void* AudioPool::Allocate(AudioPool* pool, uint32_t bytes) {
  if (pool == nullptr || bytes >= kRequestLimit) return nullptr;
  const uint32_t need = RequestToChunk(bytes);
  if (need < kLargeChunk) {
    const int32_t index = static_cast<int32_t>(need >> 3);
    // Keeps the bins of this size and larger. For 100 bytes the need is 104, bin 13; if the first
    // bin set from there is 15, its 120-byte chunk is taken and Carve returns 16 bytes to a bin.
    const uint32_t fits = pool->smallMap_ & (~0u << index);
    if (fits != 0) {
      const uint32_t chunk = pool->smallBins_[__builtin_ctz(fits)];
      const uint32_t size = pool->Head(chunk) & ~kFlagBits;
      pool->Unlink(chunk, size);
      return pool->Carve(chunk, size, need);
    }
  }
  if (pool->largeMap_ != 0) {
    const uint32_t chunk = pool->TakeLarge(need);
    if (chunk != 0) return pool->Carve(chunk, pool->Head(chunk) & ~kFlagBits, need);
  }
  return pool->FromTop(need);
}

void AudioPool::Release(uint32_t chunk) {
  // Cleared first: a header left inside a merged chunk must not pass for a block in use.
  Head(chunk) &= ~kInUse;
  uint32_t size = Head(chunk) & ~kFlagBits;
  if ((Head(chunk) & kPreviousInUse) == 0) {
    // This word holds the previous chunk's size only while that chunk is free; in use, it belongs
    // to that block's data, hence the flag test first.
    const uint32_t previousSize = PrevFoot(chunk);
    chunk -= previousSize;
    Unlink(chunk, previousSize);
    size += previousSize;
  }
  const uint32_t next = chunk + size;
  if (next == top_) {
    top_ = chunk;
    topSize_ += size;
    // The chunk before is surely in use here, because a free one was merged above.
    Head(top_) = kPreviousInUse;
    SetTopHead();
    // The segment is the caller's: there is nothing to give back, only the check to reset.
    if (topSize_ > params.trimThreshold) trimCheck_ = 0;
    return;
  }
  const uint32_t nextHead = Head(next);
  if ((nextHead & kInUse) == 0) {
    const uint32_t nextSize = nextHead & ~kFlagBits;
    Unlink(next, nextSize);
    size += nextSize;
  }
  Head(chunk) = size | kPreviousInUse;
  // The size goes in the foot and the next header loses its previous-in-use bit, so that freeing
  // the next chunk later can find this one and merge backward.
  PrevFoot(chunk + size) = size;
  Head(chunk + size) &= ~kPreviousInUse;
  Link(chunk, size);
}

void AudioPool::Free(AudioPool* pool, void* block) {
  if (pool == nullptr || block == nullptr) return;
  const uint32_t chunk = pool->ChunkInUse(block);
  if (chunk == 0) return;
  pool->Release(chunk);
}

// Tries to keep the block in place, by cutting its tail or growing into the top, and otherwise
// moves it. A size of 0 does not free: the block shrinks to a 16-byte chunk and stays valid.
void* AudioPool::Reallocate(AudioPool* pool, void* block, uint32_t bytes) {
  if (block == nullptr) return Allocate(pool, bytes);
  if (pool == nullptr || bytes >= kRequestLimit) return nullptr;
  const uint32_t chunk = pool->ChunkInUse(block);
  if (chunk == 0) return nullptr;
  const uint32_t need = RequestToChunk(bytes);
  const uint32_t previousBit = pool->Head(chunk) & kPreviousInUse;
  const uint32_t size = pool->Head(chunk) & ~kFlagBits;
  if (size >= need) {
    if (size - need >= kMinimumChunk) {
      // The tail becomes a chunk in use of its own and is freed, so it joins what follows.
      const uint32_t rest = chunk + need;
      pool->Head(chunk) = need | kInUse | previousBit;
      // The previous-in-use flag keeps Release from merging the tail back into the block that was
      // just shortened.
      pool->Head(rest) = (size - need) | kInUse | kPreviousInUse;
      pool->Release(rest);
    }
    return block;
  }
  // Only the chunk right before the top can grow in place; the top gives up just the difference
  // and no data moves.
  if (chunk + size == pool->top_ && pool->topSize_ >= need - size) {
    pool->topSize_ -= need - size;
    pool->top_ = chunk + need;
    pool->Head(chunk) = need | kInUse | previousBit;
    pool->Head(pool->top_) = kPreviousInUse;
    pool->SetTopHead();
    return block;
  }
  // The new block is taken before the old one is released, so a failure leaves the old data
  // untouched.
  void* moved = Allocate(pool, bytes);
  if (moved == nullptr) return nullptr;
  // A chunk carries size - 4 bytes of data: the header costs 4, while the next chunk's foot word
  // counts as this block's memory.
  std::memcpy(moved, block, std::min(size - 4, bytes));
  pool->Release(chunk);
  return moved;
}

// Reads the header just before the block without checking it against a pool, so the block must be
// one in use.
uint32_t AudioPool::ChunkSize(const void* block) {
  if (block == nullptr) return 0;
  return *reinterpret_cast<const uint32_t*>(static_cast<const unsigned char*>(block) - 4) & ~kFlagBits;
}

// Walks each free list in full. The result is a chunk size with its header: a free chunk of 104
// serves requests up to 100 bytes.
uint32_t AudioPool::LargestFree() const {
  uint32_t largest = topSize_;
  for (int32_t index = 0; index < kSmallBins; ++index)
    for (uint32_t chunk = smallBins_[index]; chunk != 0; chunk = NextLink(chunk))
      largest = std::max(largest, Head(chunk) & ~kFlagBits);
  for (int32_t index = 0; index < kLargeBins; ++index)
    for (uint32_t chunk = largeBins_[index]; chunk != 0; chunk = NextLink(chunk))
      largest = std::max(largest, Head(chunk) & ~kFlagBits);
  return largest;
}
