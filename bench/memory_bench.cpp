// Allocation and free through the tagged interface (tags 0, 1 and 8) against the C library's malloc
// and mimalloc: small blocks (16-128 bytes) and medium blocks (1-64 KiB), on one thread and on 8.
//
// Linking mimalloc replaces malloc for the whole process, so the C library is measured through its
// own entry points (__libc_malloc, __libc_free).
#include <benchmark/benchmark.h>
#include <mimalloc.h>

#include <cstddef>
#include <cstdint>

#include "foundation/memory/memory_manager.h"
#include "foundation/system/platform_services.h"

extern "C" void* __libc_malloc(size_t size);
extern "C" void __libc_free(void* pointer);

namespace {

enum Allocator { kTag0, kTag1, kTag8, kLibcMalloc, kMimalloc };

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
// a stack heap (tag 1) and release it at the end.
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

// Allocates a batch of blocks of varied sizes, touches each, frees them newest first.
template <Allocator kind>
void RunBatches(benchmark::State& state, size_t minimum, size_t maximum, int batch) {
  EngineThreadScope scope;
  constexpr int kMaxBatch = 64;
  size_t sizes[kMaxBatch];
  uint32_t seed = 12345u + static_cast<uint32_t>(state.thread_index());
  for (int i = 0; i < batch; ++i) {
    seed = seed * 1664525u + 1013904223u;
    sizes[i] = minimum + (seed >> 8) % (maximum - minimum + 1);
  }
  void* blocks[kMaxBatch];
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) {
      blocks[i] = Allocate<kind>(sizes[i]);
      static_cast<char*>(blocks[i])[0] = static_cast<char>(i);
    }
    benchmark::DoNotOptimize(blocks);
    for (int i = batch - 1; i >= 0; --i) Free<kind>(blocks[i]);
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

template <Allocator kind>
void BM_SmallBlocks(benchmark::State& state) {
  RunBatches<kind>(state, 16, 128, 64);
}

template <Allocator kind>
void BM_MediumBlocks(benchmark::State& state) {
  // Eight blocks of at most 64 KiB fit in a worker's stack heap.
  RunBatches<kind>(state, 1024, 65536, 8);
}

#define ALLOCATOR_BENCHMARKS(function)                                             \
  BENCHMARK_TEMPLATE(function, kTag0)->Threads(1)->Threads(8)->UseRealTime();       \
  BENCHMARK_TEMPLATE(function, kTag1)->Threads(1)->Threads(8)->UseRealTime();       \
  BENCHMARK_TEMPLATE(function, kTag8)->Threads(1)->Threads(8)->UseRealTime();       \
  BENCHMARK_TEMPLATE(function, kLibcMalloc)->Threads(1)->Threads(8)->UseRealTime(); \
  BENCHMARK_TEMPLATE(function, kMimalloc)->Threads(1)->Threads(8)->UseRealTime()

ALLOCATOR_BENCHMARKS(BM_SmallBlocks);
ALLOCATOR_BENCHMARKS(BM_MediumBlocks);

}  // namespace

int main(int argc, char** argv) {
  // The engine's start-up order: set-up of the heaps on the main thread before anything else.
  SetMainThreadId(CurrentThreadId());
  InitializeMainThreadHeap();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
