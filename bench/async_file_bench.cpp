// Sequential read of a 256 MiB page-cached file in 64 KiB blocks: through the asynchronous file
// service (two requests in flight, as the block sources double-buffer), and with pread in a loop on
// the calling thread. The ratio printed at the end is service time over pread time; the difference
// is the cost of queueing, waking the worker and waiting per block.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "files/async_file_worker.h"

namespace {

constexpr size_t kFileSize = size_t{256} << 20;
constexpr uint32_t kBlockSize = 64 * 1024;

std::string gPath;
double gSeconds[2];
int64_t gRuns[2];

void MakeFile() {
  char pattern[] = "/tmp/async_file_bench_XXXXXX";
  int file = mkstemp(pattern);
  gPath = pattern;
  std::vector<uint8_t> block(1 << 20);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 131);
  for (size_t written = 0; written < kFileSize; written += block.size()) {
    if (write(file, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
  }
  close(file);
}

void Note(int which, benchmark::State& state, std::chrono::steady_clock::duration elapsed) {
  gSeconds[which] += std::chrono::duration<double>(elapsed).count();
  gRuns[which] += 1;
  state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(kFileSize));
}

void BM_AsyncService(benchmark::State& state) {
  AsyncFileWorker files;
  std::vector<uint8_t> buffers(2 * kBlockSize);
  AsyncFileRequest requests[2];
  CoreString path(gPath.c_str());
  uint64_t sum = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto issue = [&](int slot, uint64_t offset) {
      AsyncFileRequest& r = requests[slot];
      r.path = path;
      r.buffer = buffers.data() + slot * kBlockSize;
      r.size = kBlockSize;
      r.offset = offset;
      r.kind = kAsyncFileRead;
      files.Enqueue(&r);
    };
    issue(0, 0);
    uint64_t offset = kBlockSize;
    for (int slot = 0; offset <= kFileSize; slot ^= 1) {
      if (offset < kFileSize) issue(slot ^ 1, offset);
      files.Wait(&requests[slot]);
      if (requests[slot].status.load() != kAsyncFileDone) state.SkipWithError("read failed");
      sum += buffers[slot * kBlockSize + 7];
      offset += kBlockSize;
    }
    Note(0, state, std::chrono::steady_clock::now() - start);
  }
  benchmark::DoNotOptimize(sum);
}

void BM_PreadLoop(benchmark::State& state) {
  int file = open(gPath.c_str(), O_RDONLY);
  std::vector<uint8_t> buffer(kBlockSize);
  uint64_t sum = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (uint64_t offset = 0; offset < kFileSize; offset += kBlockSize) {
      if (pread(file, buffer.data(), kBlockSize, static_cast<off_t>(offset)) != kBlockSize) {
        state.SkipWithError("read failed");
      }
      sum += buffer[7];
    }
    Note(1, state, std::chrono::steady_clock::now() - start);
  }
  close(file);
  benchmark::DoNotOptimize(sum);
}

BENCHMARK(BM_AsyncService)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreadLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  MakeFile();
  if (RunWithRatios(argc, argv) != 0) return 1;
  if (gRuns[0] > 0 && gRuns[1] > 0) {
    double service = gSeconds[0] / static_cast<double>(gRuns[0]);
    double direct = gSeconds[1] / static_cast<double>(gRuns[1]);
    std::printf("async service / pread loop: %.3f ms / %.3f ms per 256 MiB\n", service * 1e3, direct * 1e3);
    std::printf("ratio async_service pread_loop %.3f\n", service / direct);
  }
  std::remove(gPath.c_str());
  return 0;
}
