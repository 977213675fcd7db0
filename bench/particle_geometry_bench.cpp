// The quad index job of the particle geometry jobs: the shared index list of 16,384 quads (the
// largest a pass writes) against the device layer's quad-to-triangle index writer on the same count
// (the goal: within 1.2x). Prints the engine-to-peer time ratio.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/bench_support.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"
#include "particles/rendering/particle_geometry_jobs.h"
#include "particles/rendering/particle_vertex_writers.h"

namespace {

constexpr uint32_t kQuads = kQuadIndexJobLimit;

void BM_QuadIndexJob(benchmark::State& state) {
  std::vector<uint16_t> engineIndices(6 * kQuads);
  std::vector<uint16_t> peerIndices(6 * kQuads);
  RunPaired(
      state, "write_quad_triangle_indices", 6.0 * kQuads,
      [&] {
        WriteParticleQuadIndices(engineIndices.data(), 6 * kQuads);
        benchmark::ClobberMemory();
      },
      [&] {
        WriteQuadTriangleIndices(peerIndices.data(), nullptr, static_cast<int32_t>(4 * kQuads));
        benchmark::ClobberMemory();
      },
      8);
  if (engineIndices != peerIndices) state.SkipWithError("the two index lists differ");
}
BENCHMARK(BM_QuadIndexJob);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
