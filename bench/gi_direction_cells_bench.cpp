// Direction-cell lookups through the four-slot block cache against the same lookups decoding their
// blocks every time (the cache emptied before each), for a coherent sweep of nearby directions and
// for random ones, with the share of cached lookups that decoded nothing; and reading a 2048 × 2048
// RTEX file through the chunk reader against one fread of the same bytes.
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "bench/gi_bench_main.h"
#include "gi/runtime/kernels/direction_cells.h"
#include "gi/runtime/streams/gi_file_stream.h"
#include "gi/runtime/streams/rtex_texture.h"
#include "gi/tests/runtime/direction_cells_fixture.h"

namespace {

using namespace direction_cells_test;

constexpr int kLookupsPerRun = 4096;

// 32 rings of up to 64 cells, 256 items of 4 bits, 16 cells a block: 2 KiB blocks.
std::vector<uint8_t> SphereBlob() {
  CellBlobLayout layout;
  for (int ring = 0; ring < 32; ++ring) {
    const double polar = 3.14159265 * (ring + 0.5) / 32;
    layout.ringCells.push_back(static_cast<uint16_t>(4 + 60 * std::sin(polar)));
  }
  layout.cellsPerBlock = 16;
  layout.entriesPerByte = 2;
  layout.itemCount = 256;
  layout.cellByte = [](uint32_t cell, uint32_t byte) { return static_cast<uint8_t>((cell * 13 + byte * 7) % 251); };
  return BuildCellBlob(layout);
}

std::vector<std::array<float, 4>> Directions(bool coherent) {
  std::vector<std::array<float, 4>> directions(kLookupsPerRun);
  std::mt19937 random(5);
  std::uniform_real_distribution<float> lane(-1.0f, 1.0f);
  for (int i = 0; i < kLookupsPerRun; ++i) {
    if (coherent) {
      // A slow spiral: about a fifth of a degree between neighbours.
      const float t = 0.0035f * static_cast<float>(i);
      directions[i] = {std::cos(t) * std::cos(0.3f * t), std::sin(0.3f * t), std::sin(t) * std::cos(0.3f * t), 0.0f};
    } else {
      directions[i] = {lane(random), lane(random), lane(random), 0.0f};
    }
  }
  return directions;
}

void DirectionLookups(benchmark::State& state) {
  const bool coherent = state.range(0) != 0;
  const std::vector<uint8_t> blob = SphereBlob();
  const auto directions = Directions(coherent);
  CacheBlock cached(blob, 256), uncached(blob, 256);
  const uint8_t* data[4];
  uint8_t weights[4];
  uint32_t sink = 0;
  int64_t lookups = 0, quiet = 0;
  RunPaired(
      state, "no_cache", kLookupsPerRun,
      [&] {
        for (const auto& d : directions) {
          int32_t before[4];
          std::memcpy(before, cached.cache->slotBlock, sizeof before);
          LookupDirectionCells(blob.data(), 256, d.data(), cached.cache, data, weights);
          quiet += std::memcmp(before, cached.cache->slotBlock, sizeof before) == 0 ? 1 : 0;
          ++lookups;
          sink += data[0][0] + weights[0];
        }
      },
      [&] {
        for (const auto& d : directions) {
          for (int32_t& slot : uncached.cache->slotBlock) slot = -1;
          LookupDirectionCells(blob.data(), 256, d.data(), uncached.cache, data, weights);
          sink += data[0][0] + weights[0];
        }
      });
  benchmark::DoNotOptimize(sink);
  state.counters["hit_rate"] = static_cast<double>(quiet) / static_cast<double>(lookups);
}
BENCHMARK(DirectionLookups)->Arg(1)->Arg(0)->ArgNames({"coherent"});

void RtexRead(benchmark::State& state) {
  char path[] = "/tmp/gi_rtex_benchXXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  close(fd);
  std::vector<uint32_t> texels(2048 * 2048);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint32_t>(i * 2654435761u);
  {
    RtexTexture texture;
    texture.width = texture.height = 2048;
    texture.texels = texels.data();
    GiFileStream file(path, GiFileStream::Mode::kWrite);
    WriteRtexForm(texture, file);
    texture.texels = nullptr;
  }
  std::vector<uint8_t> bytes(52 - 4 + texels.size() * 4);
  uint64_t sink = 0;
  RunPaired(
      state, "fread", 1,
      [&] {
        RtexTexture texture;
        GiFileStream file(path, GiFileStream::Mode::kRead);
        ReadRtexForm(texture, file);
        sink += texture.texels != nullptr ? texture.texels[12345] : 0;
      },
      [&] {
        FILE* file = std::fopen(path, "rb");
        if (file == nullptr) return;
        sink += std::fread(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
      });
  benchmark::DoNotOptimize(sink);
  std::remove(path);
}
BENCHMARK(RtexRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunGiBenchmarks(argc, argv); }
