// The transport's lock-free pieces against their peers: SpscQueue passing pointers between two
// threads against boost::lockfree::spsc_queue, and PacketPool take and release against malloc and
// free of the same block sizes. Each iteration times the engine and the peer on the same load.
#include <benchmark/benchmark.h>

#include <boost/lockfree/spsc_queue.hpp>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "network/transport/transport_queues.h"

namespace {

constexpr uintptr_t kPointers = 1u << 20;
constexpr uint32_t kCapacity = 1024;

void PassThroughSpscQueue() {
  SpscQueue queue(kCapacity);
  std::thread consumer([&] {
    uintptr_t seen = 0;
    while (seen < kPointers) {
      if (queue.Pop() != nullptr) ++seen;
    }
  });
  // The same bound as the peer's ring: a producer that runs ahead waits instead of growing the queue.
  for (uintptr_t i = 1; i <= kPointers; ++i) {
    while (!queue.HasRoomFor(1, kCapacity)) {
    }
    queue.Push(reinterpret_cast<void*>(i));
  }
  consumer.join();
}

void PassThroughBoost() {
  auto queue = std::make_unique<boost::lockfree::spsc_queue<void*>>(kCapacity);
  std::thread consumer([&] {
    uintptr_t seen = 0;
    void* item;
    while (seen < kPointers) {
      if (queue->pop(item)) ++seen;
    }
  });
  for (uintptr_t i = 1; i <= kPointers; ++i) {
    while (!queue->push(reinterpret_cast<void*>(i))) {
    }
  }
  consumer.join();
}

void BM_SpscQueueTwoThreads(benchmark::State& state) {
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds(PassThroughSpscQueue);
    times.peer += TimeNanoseconds(PassThroughBoost);
  }
  times.Report(state, "boost_spsc_queue", static_cast<double>(kPointers));
}

// The cost of the operations themselves, without the cache traffic between two threads.
void BM_SpscQueueOneThread(benchmark::State& state) {
  SpscQueue queue(kCapacity);
  boost::lockfree::spsc_queue<void*> peer(kCapacity);
  PairedTimes times;
  constexpr uintptr_t kItems = 1u << 16;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      for (uintptr_t i = 1; i <= kItems; ++i) {
        queue.Push(reinterpret_cast<void*>(i));
        benchmark::DoNotOptimize(queue.Pop());
      }
    });
    times.peer += TimeNanoseconds([&] {
      void* item = nullptr;
      for (uintptr_t i = 1; i <= kItems; ++i) {
        peer.push(reinterpret_cast<void*>(i));
        peer.pop(item);
        benchmark::DoNotOptimize(item);
      }
    });
  }
  times.Report(state, "boost_spsc_queue", static_cast<double>(kItems));
}

// A step of a worker: a burst of datagram buffers taken, then released, as one receive step does.
constexpr int kBurst = 64;
constexpr uint32_t kPayload = 2000;

void BM_PacketPoolTakeRelease(benchmark::State& state) {
  PacketPool pool(kPayload + static_cast<uint32_t>(sizeof(PacketBuffer)), 1024);
  PacketBuffer* buffers[kBurst];
  void* blocks[kBurst];
  PairedTimes times;
  constexpr int kRounds = 4096;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kBurst; ++i) buffers[i] = pool.TakeBuffer(kPayload);
        benchmark::DoNotOptimize(buffers);
        for (int i = 0; i < kBurst; ++i) ReleaseBuffer(&pool, buffers[i]);
      }
    });
    times.peer += TimeNanoseconds([&] {
      for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kBurst; ++i) blocks[i] = std::malloc(kPayload + sizeof(PacketBuffer));
        benchmark::DoNotOptimize(blocks);
        for (int i = 0; i < kBurst; ++i) std::free(blocks[i]);
      }
    });
  }
  times.Report(state, "malloc_free", static_cast<double>(kRounds) * kBurst);
}

BENCHMARK(BM_SpscQueueTwoThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpscQueueOneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PacketPoolTakeRelease)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
