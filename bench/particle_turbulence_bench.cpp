// The turbulence over 100,000 particles:
// - the three-dimensional job body with one and with four octaves on one thread, against a scalar
//   per-particle evaluation of the same formulas (the same tables, fade curve, octave sum and curl);
// - the same step split into jobs on four threads (three workers and the waiting thread) against one.
// Prints the engine-to-peer time ratios (goals: the body 3x faster than the scalar form; four
// threads 3x faster than one, a ratio of 1/3 or less).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/jobs/job_scheduler.h"
#include "particles/core/particle_buffer.h"
#include "particles/modules/core_settings_module.h"
#include "particles/modules/gradient_noise.h"
#include "particles/modules/turbulence_module.h"
#include "particles/particle_constants.h"

namespace {

// Measures the turbulence step against a scalar peer, then one thread against four. FillBuffer
// makes random particles and copies their positions into PlainParticles, so both forms sample the
// same points. The peer works in layers: Derivatives3 gives two partial derivatives of gradient
// noise, Fractal3 sums octaves of them, and ScalarStep combines three such sums into a curl added
// to the module velocity.
constexpr int32_t kParticleCount = 100000;

using PeerFloats = std::vector<float, PeerAllocator<float>>;

struct PlainParticles {
  PeerFloats x, y, z, mx, my, mz;
};

void FillBuffer(ParticleBuffer& buffer, PlainParticles& plain) {
  buffer.Reserve(kParticleCount + 4);
  buffer.Resize(kParticleCount);
  std::mt19937 random(23);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_real_distribution<float> position(-30.0f, 30.0f);
  for (int32_t i = 0; i < kParticleCount; ++i) {
    buffer.normalizedAge[i] = unit(random);
    buffer.randomSeed[i] = static_cast<uint32_t>(random());
    buffer.positionX[i] = position(random);
    buffer.positionY[i] = position(random);
    buffer.positionZ[i] = position(random);
    buffer.moduleVelocityX[i] = buffer.moduleVelocityY[i] = buffer.moduleVelocityZ[i] = 0.0f;
  }
  buffer.PadToMultipleOfFour();
  const size_t n = kParticleCount;
  plain.x.assign(buffer.positionX.data, buffer.positionX.data + n);
  plain.y.assign(buffer.positionY.data, buffer.positionY.data + n);
  plain.z.assign(buffer.positionZ.data, buffer.positionZ.data + n);
  plain.mx.assign(n, 0.0f);
  plain.my.assign(n, 0.0f);
  plain.mz.assign(n, 0.0f);
}

// ---- The scalar form ------------------------------------------------------------------------------

struct Pair {
  float a, b;
};

// Runs from 0 at t = 0 through 0.5 at 0.5 to 1 at 1 with no slope at the ends, which hides the
// joins between cells.
float Fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }
// Must remain the exact derivative of Fade, or the derivatives below stop matching the noise; at t
// = 0.5 it is 1.875.
float FadeSlope(float t) { return 30.0f * t * t * (t - 1.0f) * (t - 1.0f); }
float Lerp(float a, float b, float s) { return a + (b - a) * s; }

Pair Derivatives3(float x, float y, float z, float f) {
  x *= f;
  y *= f;
  z *= f;
  // Floor rather than truncation keeps the fractions between 0 and 1 for negative coordinates:
  // -0.3 falls in cell -1 with fraction 0.7.
  const float fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
  const int i = static_cast<int>(fx) & kNoiseLatticeMask, j = static_cast<int>(fy) & kNoiseLatticeMask,
            k = static_cast<int>(fz) & kNoiseLatticeMask;
  const float u = x - fx, v = y - fy, w = z - fz;
  float n[8], gx[8], gy[8];
  for (int c = 0; c < 8; ++c) {
    const int di = c & 1, dj = (c >> 1) & 1, dk = c >> 2;
    // Indices can reach the largest table entry plus the mask plus one, so the table must extend
    // that far without wrapping.
    const int h = kNoisePermutation[kNoisePermutation[kNoisePermutation[i + di] + j + dj] + k + dk] & 15;
    const float* g = kNoiseGradients3D[h];
    gx[c] = g[0];
    gy[c] = g[1];
    n[c] = g[0] * (u - di) + g[1] * (v - dj) + g[2] * (w - dk);
  }
  const float su = Fade(u), sv = Fade(v), sw = Fade(w);
  // Differences between neighbours along x, blended over y and z: how much the noise changes as
  // the x weight moves.
  const float ex = Lerp(Lerp(n[1] - n[0], n[3] - n[2], sv), Lerp(n[5] - n[4], n[7] - n[6], sv), sw);
  const float ey = Lerp(Lerp(n[2] - n[0], n[3] - n[1], su), Lerp(n[6] - n[4], n[7] - n[5], su), sw);
  const float gxi = Lerp(Lerp(Lerp(gx[0], gx[1], su), Lerp(gx[2], gx[3], su), sv),
                         Lerp(Lerp(gx[4], gx[5], su), Lerp(gx[6], gx[7], su), sv), sw);
  const float gyi = Lerp(Lerp(Lerp(gy[0], gy[1], su), Lerp(gy[2], gy[3], su), sv),
                         Lerp(Lerp(gy[4], gy[5], su), Lerp(gy[6], gy[7], su), sv), sw);
  // Product rule: the blended gradient plus the change of the blend weights, then times f because
  // the inputs were scaled by f.
  return {(gxi + FadeSlope(u) * ex) * f, (gyi + FadeSlope(v) * ey) * f};
}

Pair Fractal3(const TurbulenceModule& m, float x, float y, float z) {
  float f = m.frequency, weight = 1.0f, total = 1.0f;
  Pair sum = Derivatives3(x, y, z, f);
  for (int32_t k = 2; k <= m.octaveCount; ++k) {
    f *= m.octaveFrequencyFactor;
    weight *= m.octaveAmplitudeFactor;
    total += weight;
    const Pair d = Derivatives3(x, y, z, f);
    sum.a += d.a * weight;
    sum.b += d.b * weight;
  }
  // Dividing by the summed weights makes the result a weighted average, so extra octaves add
  // detail rather than strength; four octaves at factor 0.5 sum to 1.875.
  return {sum.a / total, sum.b / total};
}

void ScalarStep(const TurbulenceModule& m, const float offsets[3], PlainParticles& p) {
  // Cancels the factor f that differentiation brings in, so a higher frequency gives finer swirls
  // without faster ones. The frequency must not be zero.
  const float strength = m.amplitudeX.scalar / m.frequency;
  const float ox = offsets[0] * kOffsetRange, oy = offsets[1] * kOffsetRange, oz = offsets[2] * kOffsetRange;
  const float sigma = m.driftOffset;
  for (int32_t i = 0; i < kParticleCount; ++i) {
    const float X = p.x[i] + ox, Y = p.y[i] + oy, Z = p.z[i] + oz, Xp = X + kPotentialOffset;
    // The argument order chooses the derivatives: a yields them along Z and Y, b along X and Z,
    // and c along Y and X.
    const Pair a = Fractal3(m, Z, Y, X + sigma);
    const Pair b = Fractal3(m, Xp, Z, Y + sigma);
    const Pair c = Fractal3(m, Y, Xp, Z + sigma);
    // These differences form the curl of the three potentials, a flow free of divergence. The sums
    // accumulate over runs, but the positions stay put, so the work does not change.
    p.mx[i] += strength * (c.a - b.b);
    p.my[i] += strength * (a.a - c.b);
    p.mz[i] += strength * (b.a - a.b);
  }
}

// ---- Benchmarks -----------------------------------------------------------------------------------

void BM_Turbulence3DBody(benchmark::State& state) {
  ParticleBuffer buffer;
  PlainParticles plain;
  FillBuffer(buffer, plain);
  TurbulenceModule module;
  module.octaveCount = static_cast<int32_t>(state.range(0));
  CoreSettingsModule main;
  float offsets[3];
  TurbulenceModule::ComputeNoiseOffsets(main.randomSeed, offsets);
  TurbulenceJobData data{&module, &buffer, 0, kParticleCount, {offsets[0], offsets[1], offsets[2]}};
  RunPaired(
      state, "scalar_per_particle", kParticleCount,
      [&] {
        TurbulenceJob3D(&data);
        benchmark::ClobberMemory();
      },
      [&] {
        ScalarStep(module, offsets, plain);
        benchmark::DoNotOptimize(plain.mx.data());
        benchmark::ClobberMemory();
      });
}
BENCHMARK(BM_Turbulence3DBody)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// The whole step through its jobs on `threads` threads: the waiting thread and threads - 1 workers
// (one thread: no scheduler, the jobs run in turn).
void BM_TurbulenceJobs(benchmark::State& state) {
  const int32_t threads = static_cast<int32_t>(state.range(0));
  ParticleBuffer buffer;
  PlainParticles plain;
  FillBuffer(buffer, plain);
  TurbulenceModule module;
  module.octaveCount = 4;
  module.octaveAmplitudeFactor = 0.5f;
  CoreSettingsModule main;
  if (threads > 1 && !CreateGlobalJobScheduler("bench", "bench.worker", threads - 1)) {
    state.SkipWithError("no scheduler");
    return;
  }
  for (auto _ : state) {
    module.RunNoiseJobs(&TurbulenceJob3D, main, buffer, 0, kParticleCount);
    benchmark::ClobberMemory();
  }
  if (threads > 1) DestroyGlobalJobScheduler();
  state.SetItemsProcessed(state.iterations() * kParticleCount);
}
// Wall time is needed because the library's default counts only the main thread's CPU time, which
// would leave out the workers' share. It also adds the /real_time suffix to the names.
BENCHMARK(BM_TurbulenceJobs)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  // These strings must match the registered names exactly, argument and suffix included; four
  // threads are divided by one, so 0.33 means three times faster.
  return RunWithRatios(argc, argv, {{"BM_TurbulenceJobs/4/real_time", "BM_TurbulenceJobs/1/real_time"}});
}
