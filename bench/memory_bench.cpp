// Allocation and free through the tagged interface (tags 0, 1 and 8) against the C library's malloc
// and mimalloc, each workload on 1 thread and on 8:
//   SameSizeLifo   a batch of 64 blocks of one size, freed newest first;
//   RandomSizes    a batch of 64 blocks of random sizes, freed in a random order;
//   CrossThread    blocks of random sizes handed to the neighbouring thread, which frees them (on one
//                  thread the thread frees its own); not for tag 1, whose blocks stay on their thread.
// Small blocks are 16-128 bytes, medium blocks 1-64 KiB. The heaps are set up as the game sets them
// up (the main thread's heaps first; benchmark threads are engine threads with a stack heap).
//
// At the end every engine figure is printed as the ratio of its time to each peer's time, from the
// best of the repetitions (--benchmark_repetitions=N) of each benchmark; below 1 the engine is faster.
//
// Linking mimalloc replaces malloc for the whole process, so the C library is measured through its
// own entry points (__libc_malloc, __libc_free).
#include <benchmark/benchmark.h>
#include <mimalloc.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "foundation/memory/memory_manager.h"
#include "foundation/system/platform_services.h"

extern "C" void* __libc_malloc(size_t size);
extern "C" void __libc_free(void* pointer);

namespace {

enum Allocator { kTag0, kTag1, kTag8, kLibcMalloc, kMimalloc };
constexpr const char* kAllocatorNames[] = {"tag0", "tag1", "tag8", "glibc", "mimalloc"};

template <Allocator kind>
inline void* Allocate(size_t size) {
  if constexpr (kind == kTag0) return AllocateTagged(size, 16, 0, 0, __FILE__, __LINE__);
  if constexpr (kind == kTag1) return AllocateTagged(size, 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__);
  if constexpr (kind == kTag8) return AllocateTagged(size, 16, kMemoryTagOperatorNew, 0, __FILE__, __LINE__);
  if constexpr (kind == kLibcMalloc) return __libc_malloc(size);
  if constexpr (kind == kMimalloc) return mi_malloc(size);
}

template <Allocator kind>
inline void Free(void* pointer) {
  if constexpr (kind == kTag0) FreeTagged(pointer, 0);
  if constexpr (kind == kTag1) FreeTagged(pointer, kMemoryTagThreadTemp);
  if constexpr (kind == kTag8) FreeTagged(pointer, kMemoryTagOperatorNew);
  if constexpr (kind == kLibcMalloc) __libc_free(pointer);
  if constexpr (kind == kMimalloc) mi_free(pointer);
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

template <Allocator kind>
void SameSizeLifo(benchmark::State& state, Sizes sizes, int batch) {
  EngineThreadScope scope;
  const size_t size = (sizes.minimum + sizes.maximum) / 2;
  void* blocks[kBatch];
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) {
      blocks[i] = Allocate<kind>(size);
      static_cast<char*>(blocks[i])[0] = static_cast<char>(i);
    }
    benchmark::DoNotOptimize(blocks);
    for (int i = batch - 1; i >= 0; --i) Free<kind>(blocks[i]);
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

template <Allocator kind>
void RandomSizes(benchmark::State& state, Sizes sizes, int batch) {
  EngineThreadScope scope;
  uint32_t seed = 12345u + static_cast<uint32_t>(state.thread_index());
  // A few hundred precomputed batches, so that the pattern does not repeat every iteration.
  constexpr int kPatterns = 256;
  std::vector<size_t> sizeTable(kPatterns * kBatch);
  std::vector<uint8_t> orderTable(kPatterns * kBatch);
  for (int p = 0; p < kPatterns; ++p) {
    for (int i = 0; i < batch; ++i) {
      sizeTable[p * kBatch + i] = sizes.minimum + NextRandom(seed) % (sizes.maximum - sizes.minimum + 1);
      orderTable[p * kBatch + i] = static_cast<uint8_t>(i);
    }
    for (int i = batch - 1; i > 0; --i) std::swap(orderTable[p * kBatch + i], orderTable[p * kBatch + NextRandom(seed) % (i + 1)]);
  }
  void* blocks[kBatch];
  int pattern = 0;
  for (auto _ : state) {
    const size_t* size = &sizeTable[pattern * kBatch];
    const uint8_t* order = &orderTable[pattern * kBatch];
    for (int i = 0; i < batch; ++i) {
      blocks[i] = Allocate<kind>(size[i]);
      static_cast<char*>(blocks[i])[0] = static_cast<char>(i);
    }
    benchmark::DoNotOptimize(blocks);
    for (int i = 0; i < batch; ++i) Free<kind>(blocks[order[i]]);
    pattern = (pattern + 1) % kPatterns;
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

// One row of slots per thread: a thread puts its new blocks into its own row and frees what its
// neighbour left in the neighbour's row, so that most blocks are freed by another thread than the
// one that allocated them.
struct alignas(64) SlotRow {
  std::atomic<void*> slots[kBatch];
};
SlotRow gRows[kMaxThreads];

template <Allocator kind>
void CrossThread(benchmark::State& state, Sizes sizes, int batch) {
  EngineThreadScope scope;
  const int self = state.thread_index();
  const int threads = state.threads();
  SlotRow& own = gRows[self];
  SlotRow& neighbour = gRows[(self + threads - 1) % threads];
  uint32_t seed = 777u + static_cast<uint32_t>(self);
  size_t sizeTable[kBatch];
  for (int i = 0; i < batch; ++i) sizeTable[i] = sizes.minimum + NextRandom(seed) % (sizes.maximum - sizes.minimum + 1);
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) {
      void* block = Allocate<kind>(sizeTable[i]);
      static_cast<char*>(block)[0] = static_cast<char>(i);
      // A block the neighbour has not taken yet goes back here.
      if (void* stale = own.slots[i].exchange(block, std::memory_order_acq_rel)) Free<kind>(stale);
    }
    for (int i = 0; i < batch; ++i) {
      if (void* block = neighbour.slots[i].exchange(nullptr, std::memory_order_acq_rel)) Free<kind>(block);
    }
  }
  // What is left in this thread's row; the neighbour may still take some, each block goes once.
  for (int i = 0; i < batch; ++i) {
    if (void* block = own.slots[i].exchange(nullptr, std::memory_order_acq_rel)) Free<kind>(block);
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

using Workload = void (*)(benchmark::State&, Sizes, int);

template <Allocator kind>
void RegisterAllocator(const char* sizeName, Sizes sizes, int batch) {
  struct Entry {
    const char* name;
    Workload run;
  };
  const Entry entries[] = {
      {"SameSizeLifo", SameSizeLifo<kind>},
      {"RandomSizes", RandomSizes<kind>},
      {"CrossThread", CrossThread<kind>},
  };
  for (const Entry& entry : entries) {
    if (kind == kTag1 && entry.run == static_cast<Workload>(CrossThread<kind>)) continue;
    std::string name = std::string(sizeName) + "/" + entry.name + "/" + kAllocatorNames[kind];
    benchmark::RegisterBenchmark(name.c_str(), [entry, sizes, batch](benchmark::State& state) {
      entry.run(state, sizes, batch);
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
    RegisterAllocator<kLibcMalloc>(group.name, group.sizes, group.batch);
    RegisterAllocator<kMimalloc>(group.name, group.sizes, group.batch);
  }
}

// Keeps the best time per item of every benchmark, then prints each engine figure against its peers.
class AllocatorRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0 || run.error_occurred) continue;
      auto items = run.counters.find("items_per_second");
      if (items == run.counters.end() || items->second.value <= 0) continue;
      double nanosecondsPerItem = 1e9 / items->second.value;
      std::string name = run.benchmark_name();
      auto found = best_.find(name);
      if (found == best_.end() || nanosecondsPerItem < found->second) best_[name] = nanosecondsPerItem;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nEngine time per allocation and free against the peers (best of the repetitions):\n");
    for (const auto& [name, engine] : best_) {
      // name: Group/Workload/allocator/real_time/threads:N
      size_t first = name.find('/');
      size_t second = name.find('/', first + 1);
      size_t third = name.find('/', second + 1);
      if (first == std::string::npos || second == std::string::npos || third == std::string::npos) continue;
      std::string allocator = name.substr(second + 1, third - second - 1);
      if (allocator != "tag0" && allocator != "tag1" && allocator != "tag8") continue;
      std::string prefix = name.substr(0, second + 1);
      std::string suffix = name.substr(third);
      auto glibc = best_.find(prefix + "glibc" + suffix);
      auto mimalloc = best_.find(prefix + "mimalloc" + suffix);
      if (glibc == best_.end() || mimalloc == best_.end()) continue;
      std::printf("  %-48s %7.2f ns   x%5.2f glibc   x%5.2f mimalloc\n", name.c_str(), engine, engine / glibc->second,
                  engine / mimalloc->second);
    }
  }

 private:
  std::map<std::string, double> best_;
};

}  // namespace

int main(int argc, char** argv) {
  // The game's start-up order: set-up of the heaps on the main thread before anything else.
  SetMainThreadId(CurrentThreadId());
  InitializeMainThreadHeap();
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  AllocatorRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
