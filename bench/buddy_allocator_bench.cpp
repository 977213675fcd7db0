// The lock-free buddy allocator against the same allocator behind one std::mutex, on 1, 4, 8 and 15
// threads that each allocate blocks of 256 B to 64 KiB and free them again (at most eight held per
// thread); and a million page-allocator pieces of 16 to 48 bytes, released all at once, against
// malloc and free of the same sizes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <random>
#include <vector>

#include "animation/clips/page_allocator.h"
#include "bench/bench_support.h"
#include "foundation/memory/buddy_allocator.h"

namespace {

constexpr uint32_t kMinBlock = 256, kMaxBlock = 65536, kTopBlocks = 256;
constexpr int kHeldPerThread = 8;
constexpr int kSizeCount = 4096;

BuddyAllocator& SharedBuddy() {
  static BuddyAllocator buddy(23, kMinBlock, kMaxBlock, kTopBlocks);
  return buddy;
}

// Sizes spread over the levels: most small, some large, as a device-memory pool sees them.
std::vector<uint32_t> BlockSizes(uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint32_t> sizes(kSizeCount);
  for (uint32_t& size : sizes) size = kMinBlock + random() % ((kMinBlock << (random() % 9)) - kMinBlock + 1);
  return sizes;
}

// The same algorithm with every call taken under one lock.
struct LockedBuddy {
  std::mutex mutex;
  BuddyAllocator* buddy;
  BuddyHandle Allocate(uint32_t size) {
    std::lock_guard<std::mutex> lock(mutex);
    return buddy->Allocate(size);
  }
  void Free(BuddyHandle handle) {
    std::lock_guard<std::mutex> lock(mutex);
    buddy->Free(handle);
  }
};

template <typename Allocator>
void AllocateAndFree(benchmark::State& state, Allocator& allocator) {
  const std::vector<uint32_t> sizes = BlockSizes(17 + static_cast<uint32_t>(state.thread_index()));
  BuddyHandle held[kHeldPerThread] = {};
  size_t next = 0;
  int64_t failures = 0;
  for (auto _ : state) {
    BuddyHandle& slot = held[next % kHeldPerThread];
    allocator.Free(slot);
    slot = allocator.Allocate(sizes[next % kSizeCount]);
    failures += slot == kInvalidBuddyHandle ? 1 : 0;
    ++next;
  }
  for (BuddyHandle handle : held) allocator.Free(handle);
  // One allocation and one free per iteration.
  state.SetItemsProcessed(state.iterations() * 2);
  state.counters["failed"] = benchmark::Counter(static_cast<double>(failures), benchmark::Counter::kAvgThreads);
}

struct DirectBuddy {
  BuddyAllocator* buddy;
  BuddyHandle Allocate(uint32_t size) { return buddy->Allocate(size); }
  void Free(BuddyHandle handle) { buddy->Free(handle); }
};

void BM_LockFreeBuddy(benchmark::State& state) {
  DirectBuddy direct{&SharedBuddy()};
  AllocateAndFree(state, direct);
}

void BM_MutexBuddy(benchmark::State& state) {
  static LockedBuddy locked{{}, &SharedBuddy()};
  AllocateAndFree(state, locked);
}

BENCHMARK(BM_LockFreeBuddy)->Threads(1)->Threads(4)->Threads(8)->Threads(15)->UseRealTime();
BENCHMARK(BM_MutexBuddy)->Threads(1)->Threads(4)->Threads(8)->Threads(15)->UseRealTime();

constexpr int kPieces = 1000000;

void BM_PageAllocatorPieces(benchmark::State& state) {
  std::vector<uint32_t> sizes(kPieces);
  std::mt19937 random(5);
  for (uint32_t& size : sizes) size = 16 + random() % 33;
  std::vector<void*> pointers(kPieces);
  RunPaired(
      state, "malloc", kPieces,
      [&] {
        PageAllocator pages(4096);
        for (int i = 0; i < kPieces; ++i) pointers[i] = pages.Allocate(sizes[i], 16);
        benchmark::DoNotOptimize(pointers.data());
        benchmark::ClobberMemory();
      },
      [&] {
        for (int i = 0; i < kPieces; ++i) pointers[i] = std::malloc(sizes[i]);
        benchmark::DoNotOptimize(pointers.data());
        benchmark::ClobberMemory();
        for (int i = 0; i < kPieces; ++i) std::free(pointers[i]);
      });
}
BENCHMARK(BM_PageAllocatorPieces)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return RunWithRatios(argc, argv,
                       {{"BM_LockFreeBuddy/real_time/threads:1", "BM_MutexBuddy/real_time/threads:1"},
                        {"BM_LockFreeBuddy/real_time/threads:4", "BM_MutexBuddy/real_time/threads:4"},
                        {"BM_LockFreeBuddy/real_time/threads:8", "BM_MutexBuddy/real_time/threads:8"},
                        {"BM_LockFreeBuddy/real_time/threads:15", "BM_MutexBuddy/real_time/threads:15"}});
}
