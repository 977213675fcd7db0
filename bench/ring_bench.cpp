// Threaded ring throughput between a writer and a reader thread, for 16-byte records and 4 KiB
// chunks, against a lock-free single-producer single-consumer queue of the same capacity carrying
// the same bytes between two threads (boost::lockfree::spsc_queue). Each iteration streams 64 MiB
// through the ring and then through the queue, each timed, so both see the same machine load; the
// ratio is of those pairs.
#include <benchmark/benchmark.h>

#include <boost/lockfree/spsc_queue.hpp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/threads/threaded_ring_buffer.h"

namespace {

constexpr uint32_t kRingSize = 1u << 20;
constexpr size_t kStreamBytes = size_t{64} << 20;

template <uint32_t kRecordBytes>
void StreamThroughRing(uint8_t* destination, const uint8_t* source) {
  const size_t records = kStreamBytes / kRecordBytes;
  ThreadedRingBuffer ring(ThreadedRingBuffer::kThreaded, kRingSize);
  std::thread reader([&] {
    for (size_t i = 0; i < records; ++i) {
      const void* bytes = ring.ReserveRead(kRecordBytes);
      std::memcpy(destination, bytes, kRecordBytes);
      // Give space back in batches of about 4 KiB, as a consumer of small records does.
      if (kRecordBytes >= 4096 || (i & 255) == 255) ring.ReleaseReads();
    }
    ring.ReleaseReads();
  });
  for (size_t i = 0; i < records; ++i) {
    void* room = ring.ReserveWrite(kRecordBytes);
    std::memcpy(room, source, kRecordBytes);
    if (kRecordBytes >= 4096 || (i & 255) == 255) ring.SubmitWrites();
  }
  ring.SubmitWrites();
  reader.join();
}

// The queue's element is the record for 16 bytes; 4 KiB chunks go as bytes, pushed and popped in
// bulk, so that both sides copy each byte in and out once.
template <uint32_t kRecordBytes>
void StreamThroughQueue(uint8_t* destination, const uint8_t* source) {
  struct Record16 {
    uint8_t bytes[16];
  };
  using Element = std::conditional_t<kRecordBytes == 16, Record16, uint8_t>;
  constexpr size_t kElements = kRecordBytes == 16 ? 1 : kRecordBytes;
  const size_t records = kStreamBytes / kRecordBytes;
  auto queue = std::make_unique<boost::lockfree::spsc_queue<Element>>(kRingSize / sizeof(Element));
  std::thread reader([&] {
    Element* out = reinterpret_cast<Element*>(destination);
    for (size_t i = 0; i < records; ++i) {
      size_t taken = 0;
      while (taken < kElements) taken += queue->pop(out + taken, kElements - taken);
    }
  });
  const Element* in = reinterpret_cast<const Element*>(source);
  for (size_t i = 0; i < records; ++i) {
    size_t given = 0;
    while (given < kElements) given += queue->push(in + given, kElements - given);
  }
  reader.join();
}

template <uint32_t kRecordBytes>
void RingAgainstQueue(benchmark::State& state) {
  std::vector<uint8_t> source(kRecordBytes, 0x5a);
  std::vector<uint8_t> destination(kRecordBytes);
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] { StreamThroughRing<kRecordBytes>(destination.data(), source.data()); });
    times.peer += TimeNanoseconds([&] { StreamThroughQueue<kRecordBytes>(destination.data(), source.data()); });
    benchmark::DoNotOptimize(destination.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kStreamBytes));
  times.Report(state, "spsc_queue", static_cast<double>(kStreamBytes / kRecordBytes));
}

void BM_Ring16ByteRecords(benchmark::State& state) { RingAgainstQueue<16>(state); }
void BM_Ring4KiBChunks(benchmark::State& state) { RingAgainstQueue<4096>(state); }

BENCHMARK(BM_Ring16ByteRecords)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ring4KiBChunks)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
