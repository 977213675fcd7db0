#include "platform/raknet/peer_block_pool.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

constexpr size_t kClassStep = 64;
constexpr uint32_t kClassCount = kPeerBlockLargest / kClassStep;
// The class index of a block the system allocator serves alone.
constexpr uint32_t kUnpooled = 0xFFFFFFFFu;
// Every block starts with its class, so that a free needs no size; 16 bytes keep the payload aligned.
constexpr size_t kHeaderSize = 16;
// Threads move free blocks to and from the shared lists in batches of this many, so that the shared
// lock is taken once per batch, not once per block.
constexpr uint32_t kBatchLength = 64;
constexpr uint32_t kSharedBatchesPerClass = kPeerBlockKeptPerClass / kBatchLength;
// How many blocks ahead an allocation fetches the block it will hand out later.
constexpr uint32_t kFetchAhead = 4;

struct Batch {
  Batch* next;
  void* blocks[kBatchLength];
};

struct SharedClass {
  std::mutex mutex;
  Batch* full = nullptr;
  uint32_t fullCount = 0;
  Batch* spare = nullptr;  // emptied batch records, for the next hand-over
};

// Never destroyed: connection threads may still free blocks while the program ends.
SharedClass* Shared() {
  static SharedClass* classes = new SharedClass[kClassCount];
  return classes;
}

// Each thread's free blocks as a stack of addresses: handing out a block reads no block memory, and
// the blocks next in line can be fetched ahead. A thread that ends hands its blocks to the shared
// lists.
// Set once the thread's cache is gone (a block freed later in the thread's end goes to the system).
thread_local bool tCacheGone = false;

struct ThreadCache {
  void* blocks[kClassCount][2 * kBatchLength];
  uint32_t counts[kClassCount] = {};

  ~ThreadCache() {
    for (uint32_t i = 0; i < kClassCount; ++i) {
      while (counts[i] > 0) GiveBatch(i);
    }
    tCacheGone = true;
  }

  // Moves the top batch (or what there is) of class index to the shared list.
  void GiveBatch(uint32_t index) {
    const uint32_t length = counts[index] < kBatchLength ? counts[index] : kBatchLength;
    counts[index] -= length;
    void** top = &blocks[index][counts[index]];
    SharedClass& shared = Shared()[index];
    {
      std::lock_guard<std::mutex> lock(shared.mutex);
      if (shared.fullCount < kSharedBatchesPerClass) {
        Batch* batch = shared.spare;
        if (batch != nullptr) {
          shared.spare = batch->next;
        } else {
          batch = static_cast<Batch*>(std::malloc(sizeof(Batch)));
        }
        if (batch != nullptr) {
          std::memcpy(batch->blocks, top, length * sizeof(void*));
          // A short batch (a thread's last blocks) is filled up with nulls.
          for (uint32_t i = length; i < kBatchLength; ++i) batch->blocks[i] = nullptr;
          batch->next = shared.full;
          shared.full = batch;
          ++shared.fullCount;
          return;
        }
      }
    }
    for (uint32_t i = 0; i < length; ++i) std::free(top[i]);
  }

  // Takes one batch of class index from the shared list; false when it has none.
  bool TakeBatch(uint32_t index) {
    SharedClass& shared = Shared()[index];
    std::lock_guard<std::mutex> lock(shared.mutex);
    Batch* batch = shared.full;
    if (batch == nullptr) return false;
    shared.full = batch->next;
    --shared.fullCount;
    uint32_t count = 0;
    for (void* block : batch->blocks) {
      if (block != nullptr) blocks[index][count++] = block;
    }
    counts[index] = count;
    batch->next = shared.spare;
    shared.spare = batch;
    return count > 0;
  }
};

// The cache itself lives on the heap: as a thread-local object its 16 KiB would be part of every
// thread's static thread storage, which comes out of each thread's stack, and threads started with
// small stacks (the audio feeder's) would overflow them.
struct CacheHolder {
  ThreadCache* cache = nullptr;
  ~CacheHolder() {
    if (cache == nullptr) return;
    cache->~ThreadCache();
    std::free(cache);
    cache = nullptr;
  }
};

// Null when the cache cannot be made (or is gone): the block then goes to the system allocator.
ThreadCache* Cache() {
  if (tCacheGone) return nullptr;
  thread_local CacheHolder holder;
  if (holder.cache == nullptr) {
    void* memory = std::malloc(sizeof(ThreadCache));
    if (memory == nullptr) return nullptr;
    holder.cache = new (memory) ThreadCache();
  }
  return holder.cache;
}

}  // namespace

void* AllocatePeerBlock(size_t size) {
  if (size > kPeerBlockLargest) {
    if (size > SIZE_MAX - 2 * kHeaderSize) return nullptr;
    void* raw = std::aligned_alloc(kHeaderSize, (size + 2 * kHeaderSize - 1) / kHeaderSize * kHeaderSize);
    if (raw == nullptr) return nullptr;
    *static_cast<uint32_t*>(raw) = kUnpooled;
    return static_cast<char*>(raw) + kHeaderSize;
  }
  const uint32_t index = size == 0 ? 0 : static_cast<uint32_t>((size - 1) / kClassStep);
  void* raw;
  ThreadCache* pooled = Cache();
  if (pooled != nullptr && (pooled->counts[index] > 0 || pooled->TakeBatch(index))) {
    ThreadCache& cache = *pooled;
    uint32_t& count = cache.counts[index];
    raw = cache.blocks[index][--count];
    // Blocks come back from the threads that sent them, so they are rarely in this core's cache:
    // fetching one a few allocations early hides the miss. A kept block still holds its class.
    if (count >= kFetchAhead) {
      __builtin_prefetch(static_cast<char*>(cache.blocks[index][count - kFetchAhead]) + kHeaderSize, 1);
    }
    return static_cast<char*>(raw) + kHeaderSize;
  }
  raw = std::aligned_alloc(kHeaderSize, kHeaderSize + (index + 1) * kClassStep);
  if (raw == nullptr) return nullptr;
  *static_cast<uint32_t*>(raw) = index;
  return static_cast<char*>(raw) + kHeaderSize;
}

void FreePeerBlock(void* block) {
  if (block == nullptr) return;
  void* raw = static_cast<char*>(block) - kHeaderSize;
  const uint32_t index = *static_cast<uint32_t*>(raw);
  if (index >= kClassCount) {
    std::free(raw);
    return;
  }
  ThreadCache* pooled = Cache();
  if (pooled == nullptr) {
    std::free(raw);
    return;
  }
  ThreadCache& cache = *pooled;
  uint32_t& count = cache.counts[index];
  cache.blocks[index][count++] = raw;
  if (count == 2 * kBatchLength) cache.GiveBatch(index);
}

uint32_t CountSharedPeerBlockBatches() {
  uint32_t total = 0;
  for (uint32_t i = 0; i < kClassCount; ++i) {
    std::lock_guard<std::mutex> lock(Shared()[i].mutex);
    total += Shared()[i].fullCount;
  }
  return total;
}
