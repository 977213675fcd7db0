// The loading operations' queue of fixed-size entries between one producer and one consumer thread:
// 4-byte (object ids) and 12-byte (texture uploads) entries pushed by a producer thread and peeked
// and consumed by this thread, against boost::lockfree::spsc_queue moving the same entries between
// the same two threads. Both start from the room the loading operations' first chunks give (4096
// and 12288 bytes); the peer's ring keeps that room, while ours grows by chunks when the consumer
// falls behind.
#include <benchmark/benchmark.h>

#include <boost/lockfree/spsc_queue.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

#include "bench/bench_support.h"
#include "foundation/containers/chunked_item_queue.h"

namespace {

constexpr uint32_t kEntries = 1u << 20;
constexpr MemoryTag kBenchTag = 9;

template <size_t kBytes>
using Entry = std::array<uint32_t, kBytes / 4>;

template <size_t kBytes>
Entry<kBytes> MakeEntry(uint32_t i) {
  Entry<kBytes> entry{};
  for (size_t k = 0; k < entry.size(); ++k) entry[k] = i + static_cast<uint32_t>(k);
  return entry;
}

template <size_t kBytes>
constexpr uint32_t kFirstChunkBytes = kBytes == 4 ? 4096 : 12288;

template <size_t kBytes>
void BM_ChunkedQueue(benchmark::State& state) {
  uint64_t sum = 0;
  for (auto _ : state) {
    ChunkedItemQueue queue(kBytes, kFirstChunkBytes<kBytes>, kBenchTag);
    std::thread producer([&queue] {
      for (uint32_t i = 0; i < kEntries; ++i) {
        const Entry<kBytes> entry = MakeEntry<kBytes>(i);
        while (!queue.Push(&entry)) {
        }
      }
    });
    for (uint32_t received = 0; received < kEntries;) {
      void* item = nullptr;
      if (!queue.Peek(&item)) continue;
      uint32_t first;
      std::memcpy(&first, item, 4);
      sum += first;
      queue.Pop();
      ++received;
    }
    producer.join();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEntries);
}

template <size_t kBytes>
void BM_SpscQueue(benchmark::State& state) {
  uint64_t sum = 0;
  for (auto _ : state) {
    auto* queue = new boost::lockfree::spsc_queue<Entry<kBytes>>(kFirstChunkBytes<kBytes> / kBytes);
    std::thread producer([queue] {
      for (uint32_t i = 0; i < kEntries; ++i) {
        const Entry<kBytes> entry = MakeEntry<kBytes>(i);
        while (!queue->push(entry)) {
        }
      }
    });
    for (uint32_t received = 0; received < kEntries;) {
      Entry<kBytes> entry;
      if (!queue->pop(entry)) continue;
      sum += entry[0];
      ++received;
    }
    producer.join();
    delete queue;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEntries);
}

BENCHMARK_TEMPLATE(BM_ChunkedQueue, 4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SpscQueue, 4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ChunkedQueue, 12)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SpscQueue, 12)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv,
                       {{"BM_ChunkedQueue<4>/real_time", "BM_SpscQueue<4>/real_time"},
                        {"BM_ChunkedQueue<12>/real_time", "BM_SpscQueue<12>/real_time"}});
}
