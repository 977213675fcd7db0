// The velocity modules of the particle update against straightforward scalar forms, in one program:
// - the speed limit's speed path (constant limit, damping 0.5) over 100,000 particles, against a
//   scalar loop that takes std::pow for every particle;
// - the axis curve force with random-between-curves forces over 100,000 particles, against the same
//   forces from the keyframe curves evaluated lane by lane.
// Prints the engine-to-peer time ratios (goals: the speed limit 4x faster, the force 3x).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_state.h"
#include "particles/modules/axis_curve_force_module.h"
#include "particles/modules/core_settings_module.h"
#include "particles/modules/speed_limit_module.h"
#include "particles/particle_constants.h"

namespace {

// Both benchmarks fill an engine particle buffer and plain arrays with identical values, then time
// an engine module on the first and a hand-written scalar loop on the second. The speed limit
// changes the velocities it depends on, so they are restored before each timed part. The force
// loop only adds to the velocities and lets them build up from pass to pass. Curves, seeds and
// constants are shared, so both sides work from the same inputs.
constexpr int32_t kParticleCount = 100000;
constexpr float kStep = 0.02f;

using PeerFloats = std::vector<float, PeerAllocator<float>>;

// The peer's streams: the same values as the engine's buffer.
struct PlainParticles {
  // The v streams are the particles' own velocity and the m streams the module velocity. Only
  // their sum is tested against the speed limit.
  PeerFloats age, vx, vy, vz, mx, my, mz;
  std::vector<uint32_t, PeerAllocator<uint32_t>> seed;
};

void FillBuffer(ParticleBuffer& buffer, PlainParticles& plain) {
  buffer.Reserve(kParticleCount + 4);
  buffer.Resize(kParticleCount);
  // The fixed seed gives the same particles on every run.
  std::mt19937 random(17);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_real_distribution<float> velocity(-20.0f, 20.0f);
  for (int32_t i = 0; i < kParticleCount; ++i) {
    buffer.normalizedAge[i] = unit(random);
    buffer.randomSeed[i] = static_cast<uint32_t>(random());
    buffer.velocityX[i] = velocity(random);
    buffer.velocityY[i] = velocity(random);
    buffer.velocityZ[i] = velocity(random);
    buffer.moduleVelocityX[i] = buffer.moduleVelocityY[i] = buffer.moduleVelocityZ[i] = 0.5f;
    buffer.inverseLifetime[i] = 0.5f;
  }
  // Padding comes after the fill. The count is already a multiple of four, and the plain copies
  // below take exactly kParticleCount values.
  buffer.PadToMultipleOfFour();
  const size_t n = kParticleCount;
  plain.age.assign(buffer.normalizedAge.data, buffer.normalizedAge.data + n);
  plain.vx.assign(buffer.velocityX.data, buffer.velocityX.data + n);
  plain.vy.assign(buffer.velocityY.data, buffer.velocityY.data + n);
  plain.vz.assign(buffer.velocityZ.data, buffer.velocityZ.data + n);
  plain.mx.assign(n, 0.5f);
  plain.my.assign(n, 0.5f);
  plain.mz.assign(n, 0.5f);
  plain.seed.assign(buffer.randomSeed.data, buffer.randomSeed.data + n);
}

void BM_SpeedLimitSpeedPath(benchmark::State& state) {
  ParticleBuffer buffer;
  PlainParticles plain;
  FillBuffer(buffer, plain);
  // Untouched copies of the starting velocities, from which both sides are reset.
  const std::vector<float> startX(plain.vx.begin(), plain.vx.end());
  const std::vector<float> startY(plain.vy.begin(), plain.vy.end());
  const std::vector<float> startZ(plain.vz.begin(), plain.vz.end());
  SpeedLimitModule limit;
  limit.enabled = true;
  limit.maxSpeed.SetScalar(5.0f);
  limit.overspeedDamping = 0.5f;
  CoreSettingsModule main;
  ParticleEffectState system;
  const float damping = limit.overspeedDamping;
  const float limitSpeed = limit.maxSpeed.scalar;
  // Both start every run from the same velocities, so that each limits the same particles; the
  // restore is not timed.
  auto restore = [&](float* x, float* y, float* z) {
    std::memcpy(x, startX.data(), sizeof(float) * kParticleCount);
    std::memcpy(y, startY.data(), sizeof(float) * kParticleCount);
    std::memcpy(z, startZ.data(), sizeof(float) * kParticleCount);
  };
  // Timing each side by hand leaves room for the untimed restore between the two measured parts.
  PairedTimes times;
  for (auto _ : state) {
    restore(buffer.velocityX.data, buffer.velocityY.data, buffer.velocityZ.data);
    times.engine += TimeNanoseconds([&] {
      limit.Update(main, system, buffer, 0, kParticleCount, _mm_set1_ps(kStep));
      benchmark::ClobberMemory();
    });
    restore(plain.vx.data(), plain.vy.data(), plain.vz.data());
    times.peer += TimeNanoseconds([&] {
      for (int32_t i = 0; i < kParticleCount; ++i) {
        const float x = plain.vx[i] + plain.mx[i], y = plain.vy[i] + plain.my[i], z = plain.vz[i] + plain.mz[i];
        const float speed = std::sqrt(x * x + y * y + z * z);
        // Equal or lower speeds are left alone, and so is a NaN speed, as the comparison is then
        // false. What remains is above the limit of 5, so the division by speed below cannot be by
        // zero.
        if (!(limitSpeed < speed)) continue;
        // The share of the excess speed removed in this step: 0 would leave the speed as it is and
        // 1 would bring it down to the limit.
        const float f = 1.0f - static_cast<float>(std::pow(1.0 - damping, static_cast<double>(kDampenRate[0] * kStep)));
        const float scale = (speed + (limitSpeed - speed) * f) / speed;
        // The scale applies to the total velocity, and the module part is then taken off again
        // because it is stored separately. With an own velocity of 9.5, a module velocity of 0.5
        // and nothing on the other axes, the speed is 10. If f were 0.5, the scale would be (10 -
        // 2.5) / 10 = 0.75 and the stored value 7.5 - 0.5 = 7.
        plain.vx[i] = x * scale - plain.mx[i];
        plain.vy[i] = y * scale - plain.my[i];
        plain.vz[i] = z * scale - plain.mz[i];
      }
      benchmark::DoNotOptimize(plain.vx.data());
      benchmark::ClobberMemory();
    });
  }
  times.Report(state, "scalar_pow", kParticleCount);
}
BENCHMARK(BM_SpeedLimitSpeedPath);

// A three-key curve (segments valid) and a two-key one.
void MakeRandomCurves(RangeCurve& curve, float top) {
  // Old keys are cleared first, so that the curve holds only the keys added here, in rising time
  // order. With a top of 3 the upper curve goes through 0.6, 3 and 1.5, and the lower one rises
  // from -3 to 0, all before the scalar of 2 is applied.
  curve.maxCurve.keys.Clear();
  curve.maxCurve.AddKey(CurveKey{0.0f, 0.2f * top, 0.0f, 1.0f});
  curve.maxCurve.AddKey(CurveKey{0.4f, top, 0.5f, -0.5f});
  curve.maxCurve.AddKey(CurveKey{1.0f, 0.5f * top, 0.0f, 0.0f});
  curve.maxCurve.InvalidateCache();
  curve.minCurve.keys.Clear();
  curve.minCurve.AddKey(CurveKey{0.0f, -top, 0.0f, 1.0f});
  curve.minCurve.AddKey(CurveKey{1.0f, 0.0f, 1.0f, 0.0f});
  curve.minCurve.InvalidateCache();
  curve.scalar = 2.0f;
  curve.SetMode(kRangeCurveRandomBetweenCurves);
}

void BM_AxisForceRandomCurves(benchmark::State& state) {
  ParticleBuffer buffer;
  PlainParticles plain;
  FillBuffer(buffer, plain);
  AxisCurveForceModule force;
  force.enabled = true;
  MakeRandomCurves(force.forceX, 3.0f);
  // A negative top puts the maximum curve below the minimum one. The blend in the peer loop works
  // either way, since it only interpolates between the two.
  MakeRandomCurves(force.forceY, -1.0f);
  MakeRandomCurves(force.forceZ, 2.0f);
  // Nothing is timed unless all three forces have valid segments.
  if (force.forceX.segmentsValid == 0 || force.forceY.segmentsValid == 0 || force.forceZ.segmentsValid == 0) {
    state.SkipWithError("the curves did not convert");
    return;
  }
  CoreSettingsModule main;
  ParticleEffectState system;
  // The peer evaluates the very curves the engine module holds, so a change to the forces reaches
  // both sides.
  RangeCurve* curves[3] = {&force.forceX, &force.forceY, &force.forceZ};
  float* peerVelocity[3] = {plain.vx.data(), plain.vy.data(), plain.vz.data()};
  RunPaired(
      state, "keyframe_per_lane", kParticleCount,
      [&] {
        force.UpdateStep(main, system, buffer, 0, kParticleCount, _mm_set1_ps(kStep));
        benchmark::ClobberMemory();
      },
      [&] {
        // One cache for each axis and curve, index 0 for the maximum and 1 for the minimum, so no
        // curve is handed another's cached state. They are reset at the start of every pass.
        AnimationCurve::Cache caches[3][2];
        for (auto& pair : caches) {
          pair[0].Reset();
          pair[1].Reset();
        }
        for (int32_t i = 0; i < kParticleCount; ++i) {
          uint32_t random[4];
          // Reseeding from the particle's own seed gives it the same random numbers in every pass,
          // whatever order the particles are visited in.
          SeedParticleRandom(random, plain.seed[i] + kForceSeedOffset[0]);
          float r[3];
          // The direction matters: the first number drawn goes to Z, then Y, then X. Counting
          // upwards would give the axes different numbers.
          for (int a = 2; a >= 0; --a) r[a] = static_cast<float>(NextParticleRandom(random) & kRandomMask) * kRandomScale;
          const float t = plain.age[i] * kAgeToUnit;
          for (int a = 0; a < 3; ++a) {
            const float hi = curves[a]->maxCurve.Evaluate(t, &caches[a][0]) * curves[a]->scalar;
            const float lo = curves[a]->minCurve.Evaluate(t, &caches[a][1]) * curves[a]->scalar;
            // Blends from the lower to the upper force and integrates over the step. For X at time
            // 0, hi is 0.6 * 2 = 1.2 and lo is -3 * 2 = -6, so r = 0.5 gives a force of -2.4 and a
            // velocity change of -0.048.
            peerVelocity[a][i] += ((hi - lo) * r[a] + lo) * kStep;
          }
        }
        benchmark::DoNotOptimize(plain.vx.data());
        benchmark::ClobberMemory();
      });
}
BENCHMARK(BM_AxisForceRandomCurves);

}  // namespace

int main(int argc, char** argv) {
  // The heaps are set up before any benchmark body creates its particle buffer.
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
