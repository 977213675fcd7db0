// The shape placement and the particle sort, in one program:
// - SpawnShapeModule::Emit of a sphere and of a cone over 100,000 particles against a scalar loop of
//   the same formulas with std::sin, std::cos and std::cbrt (the goal: at least 3x);
// - SortParticles by depth over 100,000 particles against building the same (index, depth) pairs
//   and std::sort by descending key (the goal: within 1.2x).
// Prints the engine-to-peer time ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/bench_support.h"
#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_state.h"
#include "particles/modules/spawn_shape_module.h"
#include "particles/modules/start_values_module.h"
#include "particles/rendering/particle_render_state.h"

namespace {

// Times two particle kernels against plain scalar code doing the same work. For shape emission,
// two EmitSetup objects start with equal particles, because each side moves its own particles in
// place from run to run. For sorting, one SortSetup buffer feeds both sides, and each has its own
// array of pairs. The two sides go to RunPaired as lambdas, with buffers and arrays built
// beforehand.
constexpr int32_t kCount = 100000;
constexpr float kTwoPi = 6.28318530717959f;

struct ScalarXorshift {
  uint32_t state[4];
  void Seed(uint32_t seed) { SeedParticleRandom(state, seed); }
  float NextFloat() { return static_cast<float>(NextParticleRandom(state) & kRandomMask) * kRandomScale; }
};

// Particles moving up at speed 2 from scattered positions, and an emitter turned a little.
struct EmitSetup {
  SpawnShapeModule shape;
  ParticleEffectState state;
  ParticleBuffer buffer;
  Matrix44 transform;
  explicit EmitSetup(int32_t shapeType) {
    buffer.Reserve(kCount);
    buffer.Resize(kCount);
    for (int32_t i = 0; i < kCount; ++i) {
      buffer.positionX.data[i] = static_cast<float>(i % 17);
      buffer.positionY.data[i] = static_cast<float>(i % 5);
      buffer.positionZ.data[i] = 0.0f;
      buffer.velocityX.data[i] = buffer.velocityY.data[i] = 0.0f;
      buffer.velocityZ.data[i] = 2.0f;
    }
    transform.SetTR(Float3{0.0f, 0.0f, 0.0f}, Quat{0.0f, 0.1986693f, 0.0f, 0.9800666f});
    shape.shapeType = shapeType;
    shape.radius = 2.0f;
    shape.angle = 25.0f;
    shape.random.Seed(11);
  }
};

// What a plain loop over the particles does for the same shape, one particle at a time.
void ScalarEmit(EmitSetup& s, ScalarXorshift random[4], bool sphere) {
  ParticleBuffer& b = s.buffer;
  const float* m = s.transform.m;
  const float r = s.shape.radius;
  const float alpha = s.shape.angle * 0.017453292519943295f;
  const float sa = std::sin(alpha), ca = std::cos(alpha);
  for (int32_t i = 0; i < kCount; ++i) {
    // Particle i draws from generator i & 3, so particles 0 to 3 use one each and particle 4
    // returns to the first.
    ScalarXorshift& g = random[i & 3];
    float p[3], d[3];
    if (sphere) {
      // A height drawn evenly along the axis spreads directions evenly over the sphere; an evenly
      // drawn polar angle would crowd the poles.
      const float z = 1.0f - 2.0f * g.NextFloat();
      const float phi = (1.0f - g.NextFloat()) * kTwoPi;
      const float rho = std::sqrt(std::max(1.0f - z * z, 0.0f));
      // The cube root fills the volume evenly: a remainder of 0.5 gives 2 * 0.794 = 1.59, the
      // radius that encloses half of the ball.
      const float k = r * std::cbrt(1.0f - g.NextFloat());
      p[0] = rho * std::cos(phi) * k;
      p[1] = rho * std::sin(phi) * k;
      p[2] = z * k;
      d[0] = p[0];
      d[1] = p[1];
      d[2] = p[2];
    } else {
      const float phi = (1.0f - g.NextFloat()) * kTwoPi;
      // The square root fills the disc evenly by area, so 0.25 lands at half the radius.
      const float k = std::sqrt(1.0f - g.NextFloat());
      const float qx = std::cos(phi) * k, qy = std::sin(phi) * k;
      p[0] = r * qx;
      p[1] = r * qy;
      p[2] = 0.0f;
      // At the rim (k = 1) the direction leans the full 25 degrees from the axis, and at the
      // centre it points straight along z.
      d[0] = sa * qx;
      d[1] = sa * qy;
      d[2] = ca;
    }
    const float length2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // A direction shorter than about 1e-6 has no usable heading, so the zero stops the particle
    // instead of dividing by almost nothing.
    const float inverse = length2 > 1e-12f ? 1.0f / std::sqrt(length2) : 0.0f;
    const float vx = b.velocityX.data[i], vy = b.velocityY.data[i], vz = b.velocityZ.data[i];
    // Folding the normalisation into the speed keeps the old speed under the new direction, so a
    // speed of 2 stays near 2 over repeated runs.
    const float speed = std::sqrt(vx * vx + vy * vy + vz * vz) * inverse;
    const float dx = d[0] * speed, dy = d[1] * speed, dz = d[2] * speed;
    b.velocityX.data[i] = m[0] * dx + m[4] * dy + m[8] * dz;
    b.velocityY.data[i] = m[1] * dx + m[5] * dy + m[9] * dz;
    b.velocityZ.data[i] = m[2] * dx + m[6] * dy + m[10] * dz;
    // The particle already has its position and p is an offset from it, so only the rotation is
    // applied and the translation in m is left out.
    b.positionX.data[i] += m[0] * p[0] + m[4] * p[1] + m[8] * p[2];
    b.positionY.data[i] += m[1] * p[0] + m[5] * p[1] + m[9] * p[2];
    b.positionZ.data[i] += m[2] * p[0] + m[6] * p[1] + m[10] * p[2];
  }
}

void EmitAgainstScalarLoop(benchmark::State& state, int32_t shapeType) {
  EmitSetup engine(shapeType);
  EmitSetup peer(shapeType);
  ScalarXorshift random[4];
  for (uint32_t k = 0; k < 4; ++k) random[k].Seed(11 + 367 * k);
  RunPaired(
      state, "scalar_loop", kCount,
      [&] {
        engine.shape.Emit(engine.state, engine.buffer, engine.transform, 0, false);
        benchmark::ClobberMemory();
      },
      [&] {
        ScalarEmit(peer, random, shapeType == kShapeSphere);
        benchmark::ClobberMemory();
      });
}
void BM_SphereEmit(benchmark::State& state) { EmitAgainstScalarLoop(state, kShapeSphere); }
void BM_ConeEmit(benchmark::State& state) { EmitAgainstScalarLoop(state, kShapeCone); }
BENCHMARK(BM_SphereEmit);
BENCHMARK(BM_ConeEmit);

// Particles scattered in front of a camera at the origin looking down -z.
struct SortSetup {
  ParticleBuffer buffer;
  Matrix44 localToView;
  Matrix44 viewToLocal;
  std::vector<ParticleSortPair> pairs;
  SortSetup() : pairs(kCount + 4) {
    buffer.Reserve(kCount + 4);
    buffer.Resize(kCount);
    ScalarXorshift random;
    random.Seed(5);
    for (int32_t i = 0; i < kCount; ++i) {
      buffer.positionX.data[i] = random.NextFloat() * 20.0f - 10.0f;
      buffer.positionY.data[i] = random.NextFloat() * 20.0f - 10.0f;
      buffer.positionZ.data[i] = -random.NextFloat() * 100.0f;
    }
    // With identity matrices, depth in view space is just positionZ, which lets the peer use that
    // stream as its sort key.
    localToView.SetIdentity();
    viewToLocal.SetIdentity();
  }
};

void BM_SortByDepth(benchmark::State& state) {
  SortSetup setup;
  ParticleRenderScratch scratch{};
  scratch.sortPairs = setup.pairs.data();
  std::vector<std::pair<uint32_t, float>, PeerAllocator<std::pair<uint32_t, float>>> peerPairs(kCount);
  RunPaired(
      state, "std_sort_pairs", kCount,
      [&] {
        SortParticles(setup.localToView, setup.viewToLocal, setup.buffer, kParticleSortByDepth, scratch);
        benchmark::ClobberMemory();
      },
      [&] {
        const ParticleBuffer& b = setup.buffer;
        // The pairs are rebuilt in each run because the sort below leaves them ordered, and
        // sorting an ordered array again would be different work.
        for (int32_t i = 0; i < kCount; ++i) peerPairs[static_cast<size_t>(i)] = {static_cast<uint32_t>(i), b.positionZ.data[i]};
        // Descending z puts -5 before -50, so the particle nearer to the camera comes first.
        std::sort(peerPairs.begin(), peerPairs.end(), [](const auto& a, const auto& c) { return a.second > c.second; });
        benchmark::ClobberMemory();
      });
}
BENCHMARK(BM_SortByDepth);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
