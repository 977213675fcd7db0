// A full classic emitter: 16,250 particles emitted from the volume shape and one affector update,
// against a plain loop over the same 60-byte records doing the same arithmetic (the same draws,
// shell sampler, colour keys, drag, growth and movement) without the engine's bookkeeping. The goal
// is a ratio within 1.2.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/math/shared_random_state.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "particles/classic/classic_particle_affector.h"
#include "particles/classic/classic_particle_module.h"
#include "particles/classic/classic_volume_emitter.h"

namespace {

constexpr int32_t kCount = kClassicMaxParticles;
constexpr float kDt = 1.0f / 30.0f;

template <class T>
T* NewComponent() {
  return static_cast<T*>(CreateObjectOfType(&T::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
}

// The peer: the same records and steps, written as one loop each.
struct PlainParticle {
  float p[3], v[3], size, rotation, spin, lifeLeft, lifeTotal;
  uint32_t color;
};
static_assert(sizeof(PlainParticle) == 48);

// The peer draws from the same one-lane state, as a plain loop would.
struct PlainXorshift {
  SharedRandomState state;
  float Next() { return state.DrawFraction(); }
};

void PlainEmit(std::vector<PlainParticle>& out, PlainXorshift& r) {
  out.resize(kCount);
  for (PlainParticle& q : out) {
    const float life = (1.0f - r.Next()) * 5.0f + 0.0f;
    q.lifeTotal = life;
    q.lifeLeft = life + kDt + kClassicLifePad;
    r.Next();
    r.Next();
    const float z = 1.0f - 2.0f * r.Next();
    const float azimuth = (1.0f - r.Next()) * kRandomFullTurn;
    const float m = std::sqrt(std::fmax(0.0f, 1.0f - z * z));
    const float s = std::pow(r.Next(), 1.0f / 3.0f);
    q.p[0] = std::cos(azimuth) * m * s;
    q.p[1] = std::sin(azimuth) * m * s;
    q.p[2] = z * s;
    const float jz = 1.0f - 2.0f * r.Next();
    const float ja = (1.0f - r.Next()) * kRandomFullTurn;
    const float jm = std::sqrt(std::fmax(0.0f, 1.0f - jz * jz)) * std::pow(r.Next(), 1.0f / 3.0f);
    q.v[0] = std::cos(ja) * jm;
    q.v[1] = std::sin(ja) * jm;
    q.v[2] = jz * std::pow(r.Next(), 0.0f);
    q.rotation = 0.0f;
    q.spin = r.Next() * 0.0f;
    q.color = 0xFFFFFFFFu;
    q.size = (1.0f - r.Next()) * 1.0f + 0.0f;
  }
}

void PlainAffect(std::vector<PlainParticle>& ps, const uint32_t keys[5], float drag) {
  const float dragFactor = std::pow(drag, kDt);
  size_t i = 0;
  while (i < ps.size()) {
    PlainParticle& q = ps[i];
    q.lifeLeft -= kDt;
    if (q.lifeLeft <= 0.0f) {
      q = ps.back();
      ps.pop_back();
      continue;
    }
    float t = std::fmin(q.lifeLeft * 4.0f / q.lifeTotal, 4.0f - kClassicEpsilon);
    const int k = static_cast<int>(t);
    const uint32_t f = static_cast<uint32_t>((t - k) * 255.0f + 0.5f);
    q.color = LerpClassicColor(keys[k], keys[k + 1], f);
    for (int a = 0; a < 3; ++a) {
      q.v[a] *= dragFactor;
      q.p[a] += q.v[a] * kDt;
    }
    q.rotation += q.spin * kDt;
    ++i;
  }
}

void BM_ClassicEmitAndAffect(benchmark::State& state) {
  ClassicVolumeEmitter* emitter = NewComponent<ClassicVolumeEmitter>();
  ClassicParticleAffector* affector = NewComponent<ClassicParticleAffector>();
  if (emitter == nullptr || affector == nullptr) std::abort();
  emitter->velocityJitter = Float3{1.0f, 1.0f, 1.0f};
  affector->drag = 0.5f;
  std::vector<PlainParticle> plain;
  plain.reserve(kCount);
  PlainXorshift random;
  random.state.Seed(3);
  uint32_t keys[5];
  for (int k = 0; k < 5; ++k) std::memcpy(&keys[k], &affector->colorKeys[4 - k], 4);
  RunPaired(
      state, "plain_loop", kCount,
      [&] {
        emitter->ClearParticles();
        emitter->Emit(kCount, 1.0f / kDt);
        affector->Animate(emitter->particles, emitter->frameState, kDt);
        benchmark::DoNotOptimize(emitter->particles.data);
        benchmark::ClobberMemory();
      },
      [&] {
        plain.clear();
        PlainEmit(plain, random);
        PlainAffect(plain, keys, 0.5f);
        benchmark::DoNotOptimize(plain.data());
        benchmark::ClobberMemory();
      },
      4);
  DestroyObjectNow(emitter);
  DestroyObjectNow(affector);
}
BENCHMARK(BM_ClassicEmitAndAffect);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  if (!StartObjectSystem(&RegisterClassicParticleClasses)) return 1;
  return RunWithRatios(argc, argv);
}
