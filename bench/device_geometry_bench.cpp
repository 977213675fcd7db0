// Dynamic vertex buffer chunks on the null device: acquire, write and release of 64-vertex chunks of
// 24-byte vertices, a frame of 1,024 chunks at a time, against memcpy of the same bytes into one
// block (the bound of any path that writes the vertices once), the two in turn in every iteration.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/system/platform_services.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"
#include "graphics/device/null_render_device.h"

namespace {
constexpr int32_t kStride = 24;
constexpr int32_t kVertices = 64;
constexpr int32_t kChunkBytes = kStride * kVertices;
constexpr int32_t kChunksPerFrame = 1024;

// The device's chunks and the memcpy bound in turn in every iteration, a frame each.
void BM_DynamicChunks(benchmark::State& state) {
  NullRenderDevice device;
  DynamicVertexBuffer* buffer = device.GetDynamicVertexBuffer();
  std::vector<uint8_t> source(kChunkBytes, 0x5a);
  std::vector<uint8_t> block(size_t{kChunksPerFrame} * kChunkBytes);
  int32_t frame = 0;
  bool acquired = true;
  RunPaired(
      state, "memcpy", double{kChunksPerFrame} * kChunkBytes,
      [&] {
        for (int32_t i = 0; i < kChunksPerFrame; ++i) {
          ChunkHandle handle = kNoChunk;
          if (!buffer->AcquireChunk(kStride, kVertices, 0, 0, &handle)) {
            acquired = false;
            return;
          }
          std::memcpy(handle.vertexPointer, source.data(), kChunkBytes);
          buffer->ReleaseChunk(&handle, kVertices, 0);
        }
        AdvanceDynamicGeometryFrame();
        device.RecycleDynamicVertexBuffer(++frame);
      },
      [&] {
        for (int32_t i = 0; i < kChunksPerFrame; ++i) {
          std::memcpy(block.data() + size_t(i) * kChunkBytes, source.data(), kChunkBytes);
          benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(block.data());
      });
  if (!acquired) state.SkipWithError("a chunk could not be acquired");
  state.SetBytesProcessed(state.iterations() * int64_t{kChunksPerFrame} * kChunkBytes);
}

BENCHMARK(BM_DynamicChunks)->UseRealTime();
}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
