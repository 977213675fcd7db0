// Bursts of new particles through SpawnWithOverrides (non-temporal stores), in one program:
// - 10,000 particles against a scalar loop that fills the same 30 words of each particle from four
//   scalar xorshift128 generators (the goal: at least 3x);
// - the same kernel with ordinary stores, for a 10,000-particle burst (its streams stay in cache)
//   and a 1,000,000-particle burst (they do not).
// Prints the engine-to-peer time ratios.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/bench_support.h"
#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_state.h"
#include "particles/modules/core_settings_module.h"
#include "particles/modules/spawn_kernels.h"
#include "particles/modules/start_values_module.h"

namespace {

// A scalar xorshift128 generator: the particle system's own scalar step.
struct ScalarXorshift {
  uint32_t state[4];
  void Seed(uint32_t seed) { SeedParticleRandom(state, seed); }
  uint32_t Next() { return NextParticleRandom(state); }
  float NextFloat() { return static_cast<float>(Next() & kRandomMask) * kRandomScale; }
};

// A system whose particles carry all 30 words.
struct SpawnSetup {
  StartValuesModule module;
  CoreSettingsModule main;
  ParticleBuffer buffer;
  Matrix44 transform;
  explicit SpawnSetup(int32_t count) {
    buffer.Enable3DRotation();
    buffer.EnableAngularVelocity();
    buffer.Enable3DSize();
    buffer.EnableZeroVectorGroup();
    buffer.EnableDefaultVectorGroup();
    buffer.SetCustomStreamCount(2);
    buffer.Reserve(count);
    buffer.Resize(count);
    transform.SetIdentity();
    transform.m[12] = 1.0f;
    module.SeedRandom(7);
    module.rotationPerAxis = true;
    module.sizePerAxis = true;
    module.flipRotationChance = 0.5f;
  }
};

// The same values one particle at a time: what a plain loop over the particles does.
void ScalarSpawn(SpawnSetup& s, ScalarXorshift random[4]) {
  ParticleBuffer& b = s.buffer;
  const StartValuesModule& m = s.module;
  const int32_t count = b.Count();
  const float lifetime = m.lifetimeAtSpawn.scalar > 0.0001f ? m.lifetimeAtSpawn.scalar : 0.0001f;
  for (int32_t i = 0; i < count; ++i) {
    ScalarXorshift& r = random[i & 3];
    const uint32_t seed = r.Next();
    ScalarXorshift group;
    group.Seed(seed + kSpawnSeedOffset[0]);
    const float flip = m.flipRotationChance < group.NextFloat() ? 1.0f : -1.0f;
    b.randomSeed.data[i] = seed;
    b.positionX.data[i] = s.transform.m[12];
    b.positionY.data[i] = s.transform.m[13];
    b.positionZ.data[i] = s.transform.m[14];
    b.velocityX.data[i] = s.transform.m[8];
    b.velocityY.data[i] = s.transform.m[9];
    b.velocityZ.data[i] = s.transform.m[10];
    b.moduleVelocityX.data[i] = b.moduleVelocityY.data[i] = b.moduleVelocityZ.data[i] = 0.0f;
    b.normalizedAge.data[i] = 0.0f;
    r.Next();
    b.inverseLifetime.data[i] = 1.0f / lifetime;
    r.Next();
    b.sizeX.data[i] = m.sizeAtSpawnX.scalar;
    r.Next();
    b.sizeY.data[i] = m.sizeAtSpawnY.scalar;
    r.Next();
    b.sizeZ.data[i] = m.sizeAtSpawnZ.scalar;
    r.Next();
    b.rotationZ.data[i] = m.rotationAtSpawnZ.scalar * flip;
    r.Next();
    b.rotationX.data[i] = m.rotationAtSpawnX.scalar * flip;
    r.Next();
    b.rotationY.data[i] = m.rotationAtSpawnY.scalar * flip;
    b.angularVelocityX.data[i] = b.angularVelocityY.data[i] = b.angularVelocityZ.data[i] = 0.0f;
    b.zeroVectorX.data[i] = b.zeroVectorY.data[i] = b.zeroVectorZ.data[i] = 0.0f;
    r.Next();
    b.color.data[i] = 0xFFFFFFFFu;
    b.defaultVectorX.data[i] = 0.0f;
    b.defaultVectorY.data[i] = 0.0f;
    b.defaultVectorZ.data[i] = 1.0f;
    b.customStream[0].data[i] = 0;
    b.customStream[1].data[i] = 0;
  }
}

void BM_SpawnBurstAgainstScalarLoop(benchmark::State& state) {
  constexpr int32_t kCount = 10000;
  SpawnSetup setup(kCount);
  ScalarXorshift random[4];
  for (uint32_t k = 0; k < 4; ++k) random[k].Seed(7 + 367 * k);
  RunPaired(
      state, "scalar_loop", kCount,
      [&] {
        SpawnWithOverrides(setup.module, setup.main, setup.buffer, setup.transform, 0, 0.0f);
        benchmark::ClobberMemory();
      },
      [&] {
        ScalarSpawn(setup, random);
        benchmark::ClobberMemory();
      },
      4);
}
BENCHMARK(BM_SpawnBurstAgainstScalarLoop);

void SpawnAgainstCachedStores(benchmark::State& state, int32_t count, int runs) {
  SpawnSetup setup(count);
  RunPaired(
      state, "cached_stores", count,
      [&] {
        SpawnWithOverrides(setup.module, setup.main, setup.buffer, setup.transform, 0, 0.0f);
        benchmark::ClobberMemory();
      },
      [&] {
        SpawnWithCachedStores(setup.module, setup.main, setup.buffer, setup.transform, 0, 0.0f);
        benchmark::ClobberMemory();
      },
      runs);
}
void BM_SpawnStreamsInCache(benchmark::State& state) { SpawnAgainstCachedStores(state, 10000, 4); }
void BM_SpawnStreamsOutOfCache(benchmark::State& state) { SpawnAgainstCachedStores(state, 1000000, 1); }
BENCHMARK(BM_SpawnStreamsInCache);
BENCHMARK(BM_SpawnStreamsOutOfCache);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
