// The pack writer's throughput with LZ4 blocks of 128 KiB against the lz4 command-line tool
// compressing the same 128 MiB into a file, and with LZMA blocks of 1 MiB against
// `xz --format=lzma` on 32 MiB, both at level 1 (both sides write their output to /tmp), and the
// ratios of the output sizes.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "files/archives/pack_writer.h"
#include "foundation/files/file_system.h"
#include "foundation/tests/compression/mixed_data.h"

namespace {

// A fixture built on first use keeps mixed test data in memory and writes the same bytes to two
// plain files, so the pack writer works from memory while the tools read files. Each benchmark
// hands its compression settings and a shell command to one shared routine, which runs both sides
// and stores the output sizes in two global arrays. After the run, main turns those sizes into
// ratios and removes the temporary folder.
constexpr size_t kDataSize = 128u << 20;
// Must not exceed kDataSize, because the LZMA runs use the first 32 MiB of the same buffer.
constexpr size_t kLzmaDataSize = 32u << 20;
// Both data sizes are whole multiples of this, which WriteArchive needs because it adds full
// pieces only: 128 MiB gives member0 to member127, and 32 MiB gives member0 to member31.
constexpr size_t kPieceSize = 1u << 20;

struct Fixture {
  std::string folder;
  std::string plain;
  std::string lzmaPlain;
  std::vector<uint8_t> data;
};

Fixture& TheFixture() {
  // The initialiser runs once, on the first call. Its two streams close when the lambda returns,
  // so both files are complete before a tool reads them.
  static Fixture fixture = [] {
    Fixture f;
    CreateFileSystem();
    char pattern[] = "/tmp/pack_write_bench_XXXXXX";
    f.folder = mkdtemp(pattern);
    f.data = MixedData(kDataSize, 9);
    f.plain = f.folder + "/plain.bin";
    std::ofstream out(f.plain, std::ios::binary);
    out.write(reinterpret_cast<const char*>(f.data.data()), static_cast<std::streamsize>(f.data.size()));
    f.lzmaPlain = f.folder + "/plain_lzma.bin";
    std::ofstream lzma(f.lzmaPlain, std::ios::binary);
    lzma.write(reinterpret_cast<const char*>(f.data.data()), static_cast<std::streamsize>(kLzmaDataSize));
    return f;
  }();
  return fixture;
}

uint64_t FileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

// Index 0 is LZ4 and index 1 is LZMA, the order of the names in main. Zero means not measured, or
// a file whose size could not be read.
uint64_t gArchiveSize[2] = {};
uint64_t gToolSize[2] = {};

// One archive of dataSize bytes in pieces, compressed in blocks of the kind; false when it failed.
bool WriteArchive(const std::string& path, uint32_t kind, uint32_t level, uint32_t blockSize, size_t dataSize) {
  Fixture& f = TheFixture();
  PackWriter writer;
  // After the first failure ok stays false, which ends the loop and keeps Finalize from being
  // called.
  bool ok = writer.Open(path.c_str(), false) && writer.ConfigureBlocks(kind, level, blockSize);
  for (size_t at = 0; ok && at < dataSize; at += kPieceSize) {
    ok = writer.WriteData(f.data.data() + at, kPieceSize) &&
         writer.AddEntry(("data/member" + std::to_string(at / kPieceSize)).c_str(), 0, at, kPieceSize);
  }
  return ok && writer.Finalize(nullptr);
}

// The writer and the command-line compressor on the same data in turn in every iteration.
void WriteAgainstTool(benchmark::State& state, int which, uint32_t kind, uint32_t level, uint32_t blockSize,
                      size_t dataSize, const std::string& command, const std::string& toolOutput, const char* peer) {
  // Asking for the fixture here builds the test data before any timing starts.
  const std::string path = TheFixture().folder + "/out.pack";
  // Once set, this makes both lambdas skip their work, and the error is reported after the paired
  // run.
  bool failed = false;
  RunPaired(
      state, peer, static_cast<double>(dataSize >> 20),
      [&] { failed = failed || !WriteArchive(path, kind, level, blockSize, dataSize); },
      [&] { failed = failed || std::system(command.c_str()) != 0; });
  if (failed) state.SkipWithError("the writer or the tool failed");
  gArchiveSize[which] = FileSize(path);
  gToolSize[which] = FileSize(toolOutput);
  state.counters["output_bytes"] = static_cast<double>(gArchiveSize[which]);
  state.counters["tool_output_bytes"] = static_cast<double>(gToolSize[which]);
  state.SetBytesProcessed(static_cast<int64_t>(dataSize * state.iterations()));
}

void BM_PackWriteLz4(benchmark::State& state) {
  Fixture& f = TheFixture();
  const std::string out = f.folder + "/out.lz4";
  // The -f option lets lz4 overwrite the output left by the previous iteration.
  WriteAgainstTool(state, 0, kCompressionLz4, 5, 128u << 10, kDataSize, "lz4 -q -1 -f " + f.plain + " " + out, out,
                   "lz4_tool");
}
void BM_PackWriteLzma(benchmark::State& state) {
  Fixture& f = TheFixture();
  const std::string out = f.folder + "/out.lzma";
  WriteAgainstTool(state, 1, kCompressionLzma, 1, 1u << 20, kLzmaDataSize,
                   "xz --format=lzma -1 -k -c " + f.lzmaPlain + " > " + out, out, "xz_tool");
}

BENCHMARK(BM_PackWriteLz4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PackWriteLzma)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  if (RunWithRatios(argc, argv) != 0) {
    return 1;
  }
  const char* names[2] = {"lz4", "lzma"};
  for (int i = 0; i < 2; ++i) {
    // A benchmark filtered out on the command line has no tool size, and dividing by it would be a
    // division by zero.
    if (gToolSize[i] == 0) continue;
    std::printf("size ratio archive / %s file = %.3f (%llu vs %llu bytes)\n", names[i],
                static_cast<double>(gArchiveSize[i]) / static_cast<double>(gToolSize[i]),
                static_cast<unsigned long long>(gArchiveSize[i]), static_cast<unsigned long long>(gToolSize[i]));
  }
  std::system(("rm -rf " + TheFixture().folder).c_str());
  return 0;
}
