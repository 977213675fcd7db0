// Sequential read of a 256 MiB page-cached file in 64 KiB blocks: through the asynchronous file
// service (two requests in flight, as the block sources double-buffer), and with pread in a loop on
// the calling thread, the two in turn in every iteration. The ratio printed at the end is service
// time over pread time; the difference is the cost of queueing, waking the worker and waiting per
// block.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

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

// The whole file through the service and through the pread loop in turn in every iteration.
void BM_AsyncService(benchmark::State& state) {
  AsyncFileWorker files;
  std::vector<uint8_t> buffers(2 * kBlockSize);
  AsyncFileRequest requests[2];
  CoreString path(gPath.c_str());
  int file = open(gPath.c_str(), O_RDONLY);
  std::vector<uint8_t> buffer(kBlockSize);
  uint64_t sum = 0;
  bool failed = false;
  RunPaired(
      state, "pread_loop", static_cast<double>(kFileSize),
      [&] {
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
          failed = failed || requests[slot].status.load() != kAsyncFileDone;
          sum += buffers[slot * kBlockSize + 7];
          offset += kBlockSize;
        }
      },
      [&] {
        for (uint64_t offset = 0; offset < kFileSize; offset += kBlockSize) {
          failed = failed || pread(file, buffer.data(), kBlockSize, static_cast<off_t>(offset)) != kBlockSize;
          sum += buffer[7];
        }
      });
  close(file);
  if (failed) state.SkipWithError("read failed");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFileSize));
  benchmark::DoNotOptimize(sum);
}

BENCHMARK(BM_AsyncService)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  MakeFile();
  if (RunWithRatios(argc, argv) != 0) return 1;
  std::remove(gPath.c_str());
  return 0;
}
