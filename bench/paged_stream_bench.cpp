// A 64 MiB temporary file read and then written in 100-byte elements through the GI data stream's
// 4,096-byte page, against fread and fwrite with a stdio buffer of the same 4,096 bytes, the two in
// turn in every iteration. The ratios printed at the end are stream time over stdio time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/files/file.h"
#include "foundation/files/file_system.h"
#include "foundation/files/file_system_handler.h"
#include "gi/integration/data/gi_data_reader.h"

namespace {

// One temporary file serves both benchmarks: main creates it through stdio before the run and
// deletes it afterwards. Each benchmark opens the file anew for both sides in every pass, walks it
// from the start in fixed-size elements and collects errors in a single flag. Opening is therefore
// part of the measured time on both sides.
constexpr size_t kFileSize = size_t{64} << 20;
constexpr uint32_t kElementSize = 100;
// The division rounds down: 67,108,864 / 100 gives 671,088 elements, and the last 64 bytes of the
// file are not touched. Elements also straddle pages, since 4,096 is not a multiple of 100: the
// element at offset 4,000 has 96 bytes in the first page and 4 in the next.
constexpr size_t kElementCount = kFileSize / kElementSize;

std::string gFolder;
std::string gPath;

void MakeFile() {
  char pattern[] = "/tmp/paged_stream_bench_XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  gFolder = pattern;
  gPath = gFolder + "/data.bin";
  FILE* file = std::fopen(gPath.c_str(), "wb");
  if (file == nullptr) std::abort();
  std::vector<uint8_t> block(1 << 20);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 131);
  // The file size has to be a multiple of the 1 MiB block, or the last write would go past it.
  // Here it takes 64 writes.
  for (size_t written = 0; written < kFileSize; written += block.size()) {
    if (std::fwrite(block.data(), 1, block.size(), file) != block.size()) std::abort();
  }
  std::fclose(file);
}

void BM_PagedStreamRead(benchmark::State& state) {
  uint8_t element[kElementSize];
  uint64_t sum = 0;
  bool failed = false;
  RunPaired(
      state, "fread_4096", static_cast<double>(kElementCount),
      [&] {
        File file;
        failed = failed || !file.OpenPath(gPath.c_str(), kFileOpenRead, 0);
        // Declared after the file, so it is destroyed first, while the file it was constructed on
        // still exists.
        GiDataReader stream;
        GiDataReader::Construct(&stream, &file);
        for (size_t i = 0; i < kElementCount; ++i) {
          failed = failed || stream.Read(element, kElementSize, 1) != 1;
          // Summing one byte per element makes the data count as used, together with the
          // DoNotOptimize after the run.
          sum += element[7];
        }
      },
      [&] {
        FILE* file = std::fopen(gPath.c_str(), "rb");
        // setvbuf has to come before the first read or write on the stream.
        std::setvbuf(file, nullptr, _IOFBF, kGiDataPageSize);
        for (size_t i = 0; i < kElementCount; ++i) {
          failed = failed || std::fread(element, kElementSize, 1, file) != 1;
          sum += element[7];
        }
        std::fclose(file);
      });
  if (failed) state.SkipWithError("read failed");
  benchmark::DoNotOptimize(sum);
}

void BM_PagedStreamWrite(benchmark::State& state) {
  uint8_t element[kElementSize];
  for (uint32_t i = 0; i < kElementSize; ++i) element[i] = static_cast<uint8_t>(i);
  bool failed = false;
  RunPaired(
      state, "fwrite_4096", static_cast<double>(kElementCount),
      [&] {
        File file;
        failed = failed || !file.OpenPath(gPath.c_str(), kFileOpenReadWrite, 0);
        GiDataReader stream;
        GiDataReader::Construct(&stream, &file);
        for (size_t i = 0; i < kElementCount; ++i) failed = failed || stream.Write(element, kElementSize, 1) != 1;
        // The elements end 64 bytes short of a page boundary, so the last page is only partly
        // filled. Flushing here puts its write, and any failure, inside the measured pass.
        failed = failed || !stream.Flush();
      },
      [&] {
        // Mode r+b keeps the existing contents and length, where wb would first cut the file to
        // zero bytes.
        FILE* file = std::fopen(gPath.c_str(), "r+b");
        std::setvbuf(file, nullptr, _IOFBF, kGiDataPageSize);
        for (size_t i = 0; i < kElementCount; ++i) failed = failed || std::fwrite(element, kElementSize, 1, file) != 1;
        failed = failed || std::fflush(file) != 0;
        std::fclose(file);
      });
  if (failed) state.SkipWithError("write failed");
}

BENCHMARK(BM_PagedStreamRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PagedStreamWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  MakeFile();
  CreateFileSystem();
  const int result = RunWithRatios(argc, argv);
  DestroyFileSystem();
  std::remove(gPath.c_str());
  // rmdir removes only an empty folder, so the file has to go first.
  rmdir(gFolder.c_str());
  return result != 0 ? 1 : 0;
}
