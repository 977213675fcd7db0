// Screen-element grids on the null device: 100,000 nine-slice grids a round through
// BuildElementQuadMesh (pixel snapping, the 16 vertices and 54 indices written into dynamic-buffer
// chunks, in frames of 1,000 grids) against a plain loop that memcpys the same 16 vertices and 54
// indices into one block, the two in turn in every iteration. Goal: within 2 times.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"
#include "graphics/device/null_render_device.h"
#include "render/pipeline/immediate/immediate_texture_drawing.h"

namespace {
constexpr int32_t kGrids = 100000;
constexpr int32_t kGridsPerFrame = 1000;
constexpr int32_t kVertexBytes = 16 * kTextureQuadStride;
constexpr int32_t kIndexBytes = 54 * 2;

void BM_ElementGrids(benchmark::State& state) {
  NullRenderDevice device;
  DynamicVertexBuffer* buffer = device.GetDynamicVertexBuffer();
  const uint8_t color[4] = {255, 255, 255, 255};
  const TextureBorders borders{4, 8, 2, 6};
  // The peer copies one grid's bytes as the engine writes them.
  std::vector<uint8_t> vertices(kVertexBytes), indices(kIndexBytes);
  ChunkHandle sample = kNoChunk;
  if (!BuildElementQuadMesh(*buffer, {0, 0, 1, 1}, 64, 32, {10.3f, 20.7f, 100, 50}, borders, color, &sample)) {
    state.SkipWithError("a chunk could not be acquired");
    return;
  }
  std::memcpy(vertices.data(), sample.vertexPointer, kVertexBytes);
  std::memcpy(indices.data(), sample.indexPointer, kIndexBytes);
  std::vector<uint8_t> block(size_t{kGridsPerFrame} * (kVertexBytes + kIndexBytes));
  int32_t frame = 0;
  bool acquired = true;
  RunPaired(
      state, "memcpy", double{kGrids},
      [&] {
        for (int32_t done = 0; done < kGrids; done += kGridsPerFrame) {
          for (int32_t i = 0; i < kGridsPerFrame; ++i) {
            ChunkHandle chunk = kNoChunk;
            const auto x = static_cast<float>(i % 640);
            if (!BuildElementQuadMesh(*buffer, {0, 0, 1, 1}, 64, 32, {x + 0.3f, 20.7f, 100, 50}, borders, color,
                                      &chunk)) {
              acquired = false;
              return;
            }
          }
          AdvanceDynamicGeometryFrame();
          device.RecycleDynamicVertexBuffer(++frame);
        }
      },
      [&] {
        for (int32_t done = 0; done < kGrids; done += kGridsPerFrame) {
          uint8_t* out = block.data();
          for (int32_t i = 0; i < kGridsPerFrame; ++i) {
            std::memcpy(out, vertices.data(), kVertexBytes);
            std::memcpy(out + kVertexBytes, indices.data(), kIndexBytes);
            out += kVertexBytes + kIndexBytes;
            benchmark::ClobberMemory();
          }
          benchmark::DoNotOptimize(block.data());
        }
      });
  if (!acquired) state.SkipWithError("a chunk could not be acquired");
  state.SetItemsProcessed(state.iterations() * int64_t{kGrids});
}

BENCHMARK(BM_ElementGrids)->UseRealTime()->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
