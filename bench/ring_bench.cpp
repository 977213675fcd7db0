// Threaded ring throughput between a writer and a reader thread, for 16-byte records and 4 KiB
// chunks, against memcpy of the same bytes on one thread (the bandwidth any byte stream is bounded
// by).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.h"
#include "foundation/threads/threaded_ring_buffer.h"

namespace {

constexpr uint32_t kRingSize = 1u << 20;
constexpr size_t kStreamBytes = size_t{64} << 20;

struct Record16 {
  uint64_t a;
  uint64_t b;
};

template <uint32_t kRecordBytes>
void StreamThroughRing(benchmark::State& state) {
  const size_t records = kStreamBytes / kRecordBytes;
  std::vector<uint8_t> source(kRecordBytes, 0x5a);
  std::vector<uint8_t> destination(kRecordBytes);
  for (auto _ : state) {
    ThreadedRingBuffer ring(ThreadedRingBuffer::kThreaded, kRingSize);
    std::thread reader([&] {
      for (size_t i = 0; i < records; ++i) {
        const void* bytes = ring.ReserveRead(kRecordBytes);
        std::memcpy(destination.data(), bytes, kRecordBytes);
        // Give space back in batches of about 4 KiB, as a consumer of small records does.
        if (kRecordBytes >= 4096 || (i & 255) == 255) ring.ReleaseReads();
      }
      ring.ReleaseReads();
    });
    for (size_t i = 0; i < records; ++i) {
      void* room = ring.ReserveWrite(kRecordBytes);
      std::memcpy(room, source.data(), kRecordBytes);
      if (kRecordBytes >= 4096 || (i & 255) == 255) ring.SubmitWrites();
    }
    ring.SubmitWrites();
    reader.join();
    benchmark::DoNotOptimize(destination.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kStreamBytes));
}

template <uint32_t kRecordBytes>
void CopyWithMemcpy(benchmark::State& state) {
  const size_t records = kStreamBytes / kRecordBytes;
  std::vector<uint8_t> source(kRecordBytes, 0x5a);
  std::vector<uint8_t> buffer(kRingSize);
  for (auto _ : state) {
    size_t offset = 0;
    for (size_t i = 0; i < records; ++i) {
      std::memcpy(buffer.data() + offset, source.data(), kRecordBytes);
      benchmark::ClobberMemory();
      offset = (offset + kRecordBytes) & (kRingSize - 1);
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kStreamBytes));
}

void BM_Ring16ByteRecords(benchmark::State& state) { StreamThroughRing<16>(state); }
void BM_Memcpy16ByteRecords(benchmark::State& state) { CopyWithMemcpy<16>(state); }
void BM_Ring4KiBChunks(benchmark::State& state) { StreamThroughRing<4096>(state); }
void BM_Memcpy4KiBChunks(benchmark::State& state) { CopyWithMemcpy<4096>(state); }

BENCHMARK(BM_Ring16ByteRecords)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy16ByteRecords)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ring4KiBChunks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy4KiBChunks)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return RunWithRatios(argc, argv,
                       {{"BM_Ring16ByteRecords", "BM_Memcpy16ByteRecords"}, {"BM_Ring4KiBChunks", "BM_Memcpy4KiBChunks"}});
}
