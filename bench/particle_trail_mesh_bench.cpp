// Mesh emission: triangle placement of 100,000 samples on a 1,000-triangle table (sorted largest
// first, as the shape keeps it) against a scalar scan per sample (goal: at least 2x). Prints the
// engine-to-peer time ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/math/xorshift_random.h"
#include "particles/modules/mesh_emission_sampling.h"

namespace {

constexpr int kTriangles = 1000;
constexpr int kSamples = 100000;

void BM_TrianglePlacement(benchmark::State& state) {
  std::vector<EmissionTriangle> table(kTriangles);
  float total = 0.0f;
  for (int t = 0; t < kTriangles; ++t) {
    // Areas spread over two orders of magnitude, as a modelled mesh's are.
    table[t] = EmissionTriangle{{255, 255, 255, 255}, 0.01f + static_cast<float>((t * 7919) % 1000) * 0.001f,
                                0, 1, 2};
  }
  std::sort(table.begin(), table.end(), [](const EmissionTriangle& a, const EmissionTriangle& b) {
    return a.area > b.area;
  });
  for (const EmissionTriangle& t : table) total += t.area;
  std::vector<int32_t> picked(kSamples), peerPicked(kSamples);
  XorshiftRandom4 seeded;
  seeded.Seed(1u);
  SimdRandom random;
  std::memcpy(&random, &seeded, sizeof random);
  SimdRandom peerRandom = random;
  RunPaired(
      state, "per_sample_scan", static_cast<double>(kSamples),
      [&] {
        for (int i = 0; i < kSamples; i += 4) PickTriangleByArea(table.data(), kTriangles, total, random, &picked[i]);
        benchmark::ClobberMemory();
      },
      [&] {
        for (int i = 0; i < kSamples; i += 4) {
          alignas(16) float u[4];
          _mm_store_ps(u, peerRandom.NextFloats());
          for (int lane = 0; lane < 4; ++lane) {
            const float target = (1.0f - u[lane]) * total;
            float sum = 0.0f;
            int32_t found = kTriangles - 1;
            for (int t = 0; t < kTriangles; ++t) {
              sum += table[t].area;
              if (target <= sum) {
                found = t;
                break;
              }
            }
            peerPicked[i + lane] = found;
          }
        }
        benchmark::ClobberMemory();
      });
  state.SetItemsProcessed(static_cast<int64_t>(kSamples) * state.iterations());
}
BENCHMARK(BM_TrianglePlacement)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
