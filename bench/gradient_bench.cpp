// The four-lane blended gradient evaluation against a loop of the scalar evaluation over the same
// 1,000,000 times (a gradient of five colour keys and three alpha keys), the two in turn in every
// iteration. Prints the four-lane-to-scalar time ratio.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/math/gradient.h"

namespace {

constexpr size_t kTimeCount = 1000000;

Gradient FiveKeys() {
  Gradient g;
  ColorKeyRecord colors[] = {{0.1f, 0.9f, 0.3f, 1, 0.0f}, {1, 0.2f, 0, 1, 0.2f}, {0, 0, 1, 1, 0.45f},
                             {0.5f, 0.5f, 0.5f, 1, 0.7f}, {1, 1, 0, 1, 1.0f}};
  AlphaKeyRecord alphas[] = {{1.0f, 0.0f}, {0.0f, 0.4f}, {0.6f, 1.0f}};
  g.SetKeys(colors, 5, alphas, 3);
  return g;
}

void BM_GradientEvaluateBlended(benchmark::State& state) {
  const Gradient gradient = FiveKeys();
  std::mt19937 random(5);
  std::uniform_real_distribution<float> time(0.0f, 1.0f);
  std::vector<float, PeerAllocator<float>> times(kTimeCount);
  for (float& t : times) t = time(random);
  std::vector<PackedColor, PeerAllocator<PackedColor>> out(kTimeCount);
  RunPaired(
      state, "scalar", kTimeCount,
      [&] {
        for (size_t i = 0; i < kTimeCount; i += 4) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(&out[i]), gradient.EvaluateBlended(_mm_loadu_ps(&times[i])));
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
      },
      [&] {
        for (size_t i = 0; i < kTimeCount; ++i) out[i] = gradient.Evaluate(times[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
      });
}
BENCHMARK(BM_GradientEvaluateBlended);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
