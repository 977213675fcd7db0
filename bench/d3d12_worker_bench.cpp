// The recording side of the Direct3D 12 queue worker: 100,000 submissions of one command list each
// written into the worker's ring while its thread consumes them, against boost::lockfree::spsc_queue
// moving a 24-byte payload of the same values (fence value, count, list) to a consuming thread
// through a queue of the same 64 KiB. The lists belong to no device, so the worker's side costs
// only its read and the state pass; the time measured is the writer's.
#include <benchmark/benchmark.h>

#include <boost/lockfree/spsc_queue.hpp>

#include <atomic>
#include <cstdint>
#include <thread>

#include "bench/bench_support.h"
#include "graphics/d3d12/d3d12_worker.h"

namespace {

constexpr uint32_t kSubmissions = 100000;

struct Submission {
  uint64_t fenceValue;
  uint64_t count;
  D3D12CommandList* list;
};
static_assert(sizeof(Submission) == 24);

void BM_WorkerSubmitCommandLists(benchmark::State& state) {
  D3D12CommandList list;
  D3D12CommandList* lists[1] = {&list};
  for (auto _ : state) {
    state.PauseTiming();
    D3D12Worker worker;
    worker.Construct(true);
    worker.Start();
    state.ResumeTiming();
    for (uint32_t i = 0; i < kSubmissions; ++i) worker.SubmitCommandLists(i + 1, lists, 1);
    state.PauseTiming();
    worker.Stop();
    worker.Destroy();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSubmissions);
}

void BM_SpscQueueSubmissions(benchmark::State& state) {
  D3D12CommandList list;
  uint64_t sum = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto* queue = new boost::lockfree::spsc_queue<Submission>(D3D12Worker::kRingBytes / sizeof(Submission));
    std::atomic<bool> done{false};
    std::thread consumer([&] {
      uint32_t received = 0;
      Submission submission;
      while (received < kSubmissions) {
        if (queue->pop(submission)) {
          sum += submission.fenceValue;
          ++received;
        }
      }
      done.store(true, std::memory_order_release);
    });
    state.ResumeTiming();
    for (uint32_t i = 0; i < kSubmissions; ++i) {
      const Submission submission{i + 1u, 1, &list};
      while (!queue->push(submission)) {
      }
    }
    state.PauseTiming();
    consumer.join();
    delete queue;
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSubmissions);
}

BENCHMARK(BM_WorkerSubmitCommandLists)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpscQueueSubmissions)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv, {{"BM_WorkerSubmitCommandLists/real_time", "BM_SpscQueueSubmissions/real_time"}});
}
