// The pack writer's throughput with LZ4 blocks of 128 KiB against the lz4 command-line tool
// compressing the same 128 MiB into a file (both sides write their output to /tmp), and the
// ratio of the two output sizes.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "files/archives/pack_writer.h"
#include "foundation/files/file_system.h"
#include "foundation/tests/compression/mixed_data.h"

namespace {

constexpr size_t kDataSize = 128u << 20;
constexpr size_t kPieceSize = 1u << 20;

struct Fixture {
  std::string folder;
  std::string plain;
  std::vector<uint8_t> data;
};

Fixture& TheFixture() {
  static Fixture fixture = [] {
    Fixture f;
    CreateFileSystem();
    char pattern[] = "/tmp/pack_write_bench_XXXXXX";
    f.folder = mkdtemp(pattern);
    f.data = MixedData(kDataSize, 9);
    f.plain = f.folder + "/plain.bin";
    std::ofstream out(f.plain, std::ios::binary);
    out.write(reinterpret_cast<const char*>(f.data.data()), static_cast<std::streamsize>(f.data.size()));
    return f;
  }();
  return fixture;
}

uint64_t FileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

uint64_t gArchiveSize = 0;
uint64_t gToolSize = 0;

void BM_PackWriteLz4(benchmark::State& state) {
  Fixture& f = TheFixture();
  std::string path = f.folder + "/out.pack";
  for (auto _ : state) {
    PackWriter writer;
    bool ok = writer.Open(path.c_str(), false) && writer.ConfigureBlocks(kCompressionLz4, 5, 128u << 10);
    for (size_t at = 0; ok && at < f.data.size(); at += kPieceSize) {
      ok = writer.WriteData(f.data.data() + at, kPieceSize) &&
           writer.AddEntry(("data/member" + std::to_string(at / kPieceSize)).c_str(), 0, at, kPieceSize);
    }
    if (!ok || !writer.Finalize(nullptr)) state.SkipWithError("the writer failed");
  }
  gArchiveSize = FileSize(path);
  state.counters["output_bytes"] = static_cast<double>(gArchiveSize);
  state.SetBytesProcessed(static_cast<int64_t>(kDataSize * state.iterations()));
}

void BM_ToolLz4Compress(benchmark::State& state) {
  Fixture& f = TheFixture();
  std::string out = f.folder + "/out.lz4";
  std::string command = "lz4 -q -1 -f " + f.plain + " " + out;
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("the tool failed");
  }
  gToolSize = FileSize(out);
  state.counters["output_bytes"] = static_cast<double>(gToolSize);
  state.SetBytesProcessed(static_cast<int64_t>(kDataSize * state.iterations()));
}

BENCHMARK(BM_PackWriteLz4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ToolLz4Compress)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(std::vector<std::pair<std::string, std::string>>{
      {"BM_PackWriteLz4/real_time", "BM_ToolLz4Compress/real_time"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (gToolSize > 0) {
    std::printf("size ratio archive / lz4 frame = %.3f (%llu vs %llu bytes)\n",
                static_cast<double>(gArchiveSize) / static_cast<double>(gToolSize),
                static_cast<unsigned long long>(gArchiveSize), static_cast<unsigned long long>(gToolSize));
  }
  std::system(("rm -rf " + TheFixture().folder).c_str());
  benchmark::Shutdown();
  return 0;
}
