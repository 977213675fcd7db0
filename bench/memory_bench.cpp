// Allocation and free through the tagged interface (tags 0, 1 and 8) against the C library's malloc,
// mimalloc and jemalloc, each workload on 1 thread and on 8:
//   SameSizeLifo   a batch of 64 blocks of one size, freed newest first;
//   RandomSizes    a batch of 64 blocks of random sizes, freed in a random order;
//   CrossThread    blocks of random sizes handed to the neighbouring thread, which frees them (on one
//                  thread the thread frees its own); not for tag 1, whose blocks stay on their thread.
// Small blocks are 16-128 bytes, medium blocks 1-64 KiB. The heaps are set up as the game sets them
// up (the main thread's heaps first; benchmark threads are engine threads with a stack heap).
//
// Every iteration runs a stretch of the workload on the engine's tag and then the same stretch on
// each peer, each timed, so that all see the same machine load; the ratios printed ("ratio <name>
// <peer> <engine time / peer time>", the mean over the threads) are of those sums. Below 1 the engine
// is faster.
//
// Linking mimalloc replaces malloc for the whole process (its __libc_malloc too), so the C library's
// malloc and free are looked up in the C library itself, and jemalloc is measured through mallocx and
// dallocx.
//
// For medium blocks the headline peers are mimalloc and jemalloc. The C library's figure is printed
// but is none: its free gives the top of the heap back to the system (a trim through brk or madvise)
// on nearly every batch, so its time is mostly system calls and page faults, far above the others,
// and the trims' TLB shoot-downs interrupt the other threads' stretches too.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <jemalloc/jemalloc.h>
#include <mimalloc.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/system/platform_services.h"

namespace {

// The C library's own allocator, found in the C library rather than through the process's symbol
// order, which puts mimalloc first.
void* (*gLibcMalloc)(size_t) = nullptr;
void (*gLibcFree)(void*) = nullptr;

bool FindLibcAllocator() {
  void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (libc == nullptr) return false;
  gLibcMalloc = reinterpret_cast<void* (*)(size_t)>(dlsym(libc, "malloc"));
  gLibcFree = reinterpret_cast<void (*)(void*)>(dlsym(libc, "free"));
  // The same entry points as mimalloc's would mean the look-up found the replacement after all.
  return gLibcMalloc != nullptr && gLibcFree != nullptr && reinterpret_cast<void*>(gLibcMalloc) != reinterpret_cast<void*>(&mi_malloc);
}

enum Allocator { kTag0, kTag1, kTag8, kLibcMalloc, kMimalloc, kJemalloc, kAllocatorCount };
constexpr const char* kAllocatorNames[] = {"tag0", "tag1", "tag8", "glibc", "mimalloc", "jemalloc"};

template <Allocator kind>
inline void* Allocate(size_t size) {
  if constexpr (kind == kTag0) return AllocateTagged(size, 16, 0, 0, __FILE__, __LINE__);
  if constexpr (kind == kTag1) return AllocateTagged(size, 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__);
  if constexpr (kind == kTag8) return AllocateTagged(size, 16, kMemoryTagOperatorNew, 0, __FILE__, __LINE__);
  if constexpr (kind == kLibcMalloc) return gLibcMalloc(size);
  if constexpr (kind == kMimalloc) return mi_malloc(size);
  if constexpr (kind == kJemalloc) return mallocx(size, 0);
}

template <Allocator kind>
inline void Free(void* pointer) {
  if constexpr (kind == kTag0) FreeTagged(pointer, 0);
  if constexpr (kind == kTag1) FreeTagged(pointer, kMemoryTagThreadTemp);
  if constexpr (kind == kTag8) FreeTagged(pointer, kMemoryTagOperatorNew);
  if constexpr (kind == kLibcMalloc) gLibcFree(pointer);
  if constexpr (kind == kMimalloc) mi_free(pointer);
  if constexpr (kind == kJemalloc) dallocx(pointer, 0);
}

// Benchmark threads other than the main one are engine threads for the duration of a run: they get
// a stack heap (tag 1) and release their heaps at the end.
class EngineThreadScope {
 public:
  EngineThreadScope() : worker_(!IsMainThread()) {
    if (worker_) InitializeThreadHeap(0x100000);
  }
  ~EngineThreadScope() {
    if (worker_) ThreadHeapCleanup();
  }

 private:
  bool worker_;
};

constexpr int kBatch = 64;
constexpr int kMaxThreads = 8;

struct Sizes {
  size_t minimum;
  size_t maximum;
};
constexpr Sizes kSmall{16, 128};
// Eight blocks of at most 64 KiB fit in a worker's stack heap.
constexpr Sizes kMedium{1024, 65536};

uint32_t NextRandom(uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return seed >> 8;
}

// Batches per timed stretch: long enough that reading the clock is a small part of it.
constexpr int kRepeats = 16;

// A thread's sizes and free orders for RandomSizes: a few hundred precomputed batches, so that the
// pattern does not repeat every iteration.
struct RandomPatterns {
  static constexpr int kPatterns = 256;
  std::vector<size_t> sizes = std::vector<size_t>(kPatterns * kBatch);
  std::vector<uint8_t> order = std::vector<uint8_t>(kPatterns * kBatch);
  RandomPatterns(Sizes range, int batch, uint32_t seed) {
    for (int p = 0; p < kPatterns; ++p) {
      for (int i = 0; i < batch; ++i) {
        sizes[p * kBatch + i] = range.minimum + NextRandom(seed) % (range.maximum - range.minimum + 1);
        order[p * kBatch + i] = static_cast<uint8_t>(i);
      }
      for (int i = batch - 1; i > 0; --i) std::swap(order[p * kBatch + i], order[p * kBatch + NextRandom(seed) % (i + 1)]);
    }
  }
};

template <Allocator kind>
void SameSizeLifo(size_t size, int batch) {
  void* blocks[kBatch];
  for (int r = 0; r < kRepeats; ++r) {
    for (int i = 0; i < batch; ++i) {
      blocks[i] = Allocate<kind>(size);
      static_cast<char*>(blocks[i])[0] = static_cast<char>(i);
    }
    benchmark::DoNotOptimize(blocks);
    for (int i = batch - 1; i >= 0; --i) Free<kind>(blocks[i]);
  }
}

template <Allocator kind>
void RandomSizes(const RandomPatterns& patterns, int& pattern, int batch) {
  void* blocks[kBatch];
  for (int r = 0; r < kRepeats; ++r) {
    const size_t* size = &patterns.sizes[pattern * kBatch];
    const uint8_t* order = &patterns.order[pattern * kBatch];
    for (int i = 0; i < batch; ++i) {
      blocks[i] = Allocate<kind>(size[i]);
      static_cast<char*>(blocks[i])[0] = static_cast<char>(i);
    }
    benchmark::DoNotOptimize(blocks);
    for (int i = 0; i < batch; ++i) Free<kind>(blocks[order[i]]);
    pattern = (pattern + 1) % RandomPatterns::kPatterns;
  }
}

// One row of slots per allocator and thread: a thread puts its new blocks into its own row and frees
// what its neighbour left in the neighbour's row of the same allocator, so that most blocks are freed
// by another thread than the one that allocated them.
struct alignas(64) SlotRow {
  std::atomic<void*> slots[kBatch];
};
SlotRow gRows[kAllocatorCount][kMaxThreads];

template <Allocator kind>
void CrossThread(int self, int threads, const size_t* sizes, int batch) {
  SlotRow& own = gRows[kind][self];
  SlotRow& neighbour = gRows[kind][(self + threads - 1) % threads];
  for (int r = 0; r < kRepeats; ++r) {
    for (int i = 0; i < batch; ++i) {
      void* block = Allocate<kind>(sizes[i]);
      static_cast<char*>(block)[0] = static_cast<char>(i);
      // A block the neighbour has not taken yet goes back here.
      if (void* stale = own.slots[i].exchange(block, std::memory_order_acq_rel)) Free<kind>(stale);
    }
    for (int i = 0; i < batch; ++i) {
      if (void* block = neighbour.slots[i].exchange(nullptr, std::memory_order_acq_rel)) Free<kind>(block);
    }
  }
}

// What is left in this thread's row; the neighbour may still take some, each block goes once.
template <Allocator kind>
void DrainRow(int self, int batch) {
  for (int i = 0; i < batch; ++i) {
    if (void* block = gRows[kind][self].slots[i].exchange(nullptr, std::memory_order_acq_rel)) Free<kind>(block);
  }
}

enum Workload { kSameSizeLifo, kRandomSizes, kCrossThread };
constexpr const char* kWorkloadNames[] = {"SameSizeLifo", "RandomSizes", "CrossThread"};
constexpr Allocator kPeers[] = {kLibcMalloc, kMimalloc, kJemalloc};

// The engine's tag and each peer in turn, a timed stretch each per iteration.
template <Allocator engine>
void Compare(benchmark::State& state, Workload workload, Sizes sizes, int batch) {
  EngineThreadScope scope;
  const int self = state.thread_index();
  const int threads = state.threads();
  const size_t sameSize = (sizes.minimum + sizes.maximum) / 2;
  const RandomPatterns patterns(sizes, batch, 12345u + static_cast<uint32_t>(self));
  int pattern[kAllocatorCount] = {};
  uint32_t seed = 777u + static_cast<uint32_t>(self);
  size_t crossSizes[kBatch];
  for (int i = 0; i < batch; ++i) crossSizes[i] = sizes.minimum + NextRandom(seed) % (sizes.maximum - sizes.minimum + 1);
  double nanoseconds[kAllocatorCount] = {};
  auto stretch = [&]<Allocator kind>() {
    nanoseconds[kind] += TimeNanoseconds([&] {
      if (workload == kSameSizeLifo) SameSizeLifo<kind>(sameSize, batch);
      if (workload == kRandomSizes) RandomSizes<kind>(patterns, pattern[kind], batch);
      if (workload == kCrossThread) CrossThread<kind>(self, threads, crossSizes, batch);
    });
  };
  for (auto _ : state) {
    stretch.template operator()<engine>();
    stretch.template operator()<kLibcMalloc>();
    stretch.template operator()<kMimalloc>();
    stretch.template operator()<kJemalloc>();
  }
  if (workload == kCrossThread) {
    DrainRow<engine>(self, batch);
    DrainRow<kLibcMalloc>(self, batch);
    DrainRow<kMimalloc>(self, batch);
    DrainRow<kJemalloc>(self, batch);
  }
  const double items = static_cast<double>(state.iterations()) * kRepeats * batch;
  state.SetItemsProcessed(static_cast<int64_t>(items));
  state.counters["engine_ns"] = benchmark::Counter(nanoseconds[engine] / items, benchmark::Counter::kAvgThreads);
  for (Allocator peer : kPeers) {
    const double ratio = nanoseconds[peer] > 0 ? nanoseconds[engine] / nanoseconds[peer] : 0;
    state.counters[std::string("x_") + kAllocatorNames[peer]] = benchmark::Counter(ratio, benchmark::Counter::kAvgThreads);
  }
}

template <Allocator engine>
void RegisterAllocator(const char* sizeName, Sizes sizes, int batch) {
  for (Workload workload : {kSameSizeLifo, kRandomSizes, kCrossThread}) {
    if (engine == kTag1 && workload == kCrossThread) continue;
    std::string name = std::string(sizeName) + "/" + kWorkloadNames[workload] + "/" + kAllocatorNames[engine];
    benchmark::RegisterBenchmark(name.c_str(), [workload, sizes, batch](benchmark::State& state) {
      Compare<engine>(state, workload, sizes, batch);
    })->Threads(1)->Threads(kMaxThreads)->UseRealTime();
  }
}

void RegisterAll() {
  struct Group {
    const char* name;
    Sizes sizes;
    int batch;
  };
  for (const Group& group : {Group{"Small", kSmall, kBatch}, Group{"Medium", kMedium, 8}}) {
    RegisterAllocator<kTag0>(group.name, group.sizes, group.batch);
    RegisterAllocator<kTag1>(group.name, group.sizes, group.batch);
    RegisterAllocator<kTag8>(group.name, group.sizes, group.batch);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The game's start-up order: set-up of the heaps on the main thread before anything else.
  SetUpGameHeaps();
  if (!FindLibcAllocator()) {
    std::fprintf(stderr, "bench_memory: the C library's malloc and free were not found\n");
    return EXIT_FAILURE;
  }
  RegisterAll();
  int result = RunWithRatios(argc, argv);
  std::printf("headline peers for medium blocks: mimalloc, jemalloc (the C library trims its heap top on nearly"
              " every medium batch: its figure is mostly system calls)\n");
  return result;
}
