// The particle value sources against the straightforward forms, in one program:
// - RangeCurve::Sample4 on a three-key curve with valid segments over 1,000,000 particle ages,
//   against the same values from the keyframe curve's evaluation lane by lane;
// - SimdRandom::NextFloats against four scalar xorshift128 generators stepped one after the other,
//   1,000,000 floats each.
// Prints the engine-to-peer time ratios.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "particles/values/range_curve.h"
#include "particles/values/simd_random.h"

namespace {

// Each benchmark prepares its inputs and a shared output buffer untimed, then gives RunPaired two
// closures, the engine's and the scalar peer's, that fill the whole buffer. DoNotOptimize and
// ClobberMemory after each fill keep the compiler from dropping stores that no one reads. The
// count has to stay a multiple of four, because the vector loops handle four floats at a time and
// have no tail loop.
constexpr size_t kParticleCount = 1000000;

void BM_RangeCurveSample4(benchmark::State& state) {
  RangeCurve range;
  range.maxCurve.keys.Clear();
  range.maxCurve.AddKey(CurveKey{0.0f, 0.5f, 0.0f, 2.0f});
  range.maxCurve.AddKey(CurveKey{0.35f, 1.5f, -1.0f, -1.0f});
  range.maxCurve.AddKey(CurveKey{1.0f, 0.25f, 0.5f, 0.0f});
  range.maxCurve.InvalidateCache();
  range.scalar = 2.0f;
  range.SetMode(kRangeCurveCurve);
  // A curve without valid segments would not exercise the path being measured, so the run is
  // skipped with an error instead of reporting a ratio.
  if (range.segmentsValid == 0) {
    state.SkipWithError("the curve did not convert");
    return;
  }
  std::mt19937 random(11);
  std::uniform_real_distribution<float> age(0.0f, 1.0f);
  std::vector<float, PeerAllocator<float>> ages(kParticleCount);
  std::vector<float, PeerAllocator<float>> randoms(kParticleCount);
  for (size_t i = 0; i < kParticleCount; ++i) {
    ages[i] = age(random);
    randoms[i] = age(random);
  }
  std::vector<float, PeerAllocator<float>> out(kParticleCount);
  AnimationCurve& curve = range.maxCurve;
  RunPaired(
      state, "keyframe_per_lane", kParticleCount,
      [&] {
        for (size_t i = 0; i < kParticleCount; i += 4) {
          _mm_storeu_ps(&out[i], range.Sample4(_mm_loadu_ps(&ages[i]), _mm_loadu_ps(&randoms[i])));
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
      },
      [&] {
        AnimationCurve::Cache cache;
        cache.Reset();
        // The curve is evaluated directly here, so the range's scalar of 2 has to be applied by
        // hand. The cache lives across all ages of one pass and is reset at the start of the next.
        for (size_t i = 0; i < kParticleCount; ++i) out[i] = curve.Evaluate(ages[i], &cache) * range.scalar;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
      });
}
BENCHMARK(BM_RangeCurveSample4);

struct ScalarXorshift {
  uint32_t x, y, z, w;
  // Spreads one seed over the four words with wrapping 32-bit arithmetic. The state can't be all
  // zero, where xorshift would stick: a seed of 0 gives y = 1.
  void Seed(uint32_t seed) {
    x = seed;
    y = x * 1812433253u + 1u;
    z = y * 1812433253u + 1u;
    w = z * 1812433253u + 1u;
  }
  float NextFloat() {
    const uint32_t t = x ^ (x << 11);
    x = y;
    y = z;
    z = w;
    w = w ^ (w >> 19) ^ t ^ (t >> 8);
    // The low 23 bits scaled by 2^-23 give [0, 1): the largest result is 8388607 / 8388608, which
    // a float holds exactly.
    return static_cast<float>(w & 0x7FFFFFu) * (1.0f / 8388608.0f);
  }
};

void BM_SimdRandomNextFloats(benchmark::State& state) {
  constexpr size_t kFloats = 4 * kParticleCount;
  std::vector<float, PeerAllocator<float>> out(kFloats);
  SimdRandom simd;
  simd.Seed(1, 2, 3, 4);
  ScalarXorshift scalar[4];
  // Seeds 1 to 4 match simd.Seed(1, 2, 3, 4), and generator k fills out[i + k], the place of lane
  // k.
  for (uint32_t k = 0; k < 4; ++k) scalar[k].Seed(k + 1);
  RunPaired(
      state, "scalar_xorshift4", kFloats,
      [&] {
        for (size_t i = 0; i < kFloats; i += 4) _mm_storeu_ps(&out[i], simd.NextFloats());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
      },
      [&] {
        for (size_t i = 0; i < kFloats; i += 4) {
          for (int k = 0; k < 4; ++k) out[i + k] = scalar[k].NextFloat();
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
      });
}
BENCHMARK(BM_SimdRandomNextFloats);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
