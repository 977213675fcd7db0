// A full classic emitter: 16,250 particles emitted from the volume shape and one affector update,
// against a plain loop over the same 60-byte records doing the same arithmetic (the same draws,
// shell sampler, colour keys, drag, growth and movement) without the engine's bookkeeping. The goal
// is a ratio within 1.2. Then the quad builder over 16,250 particles in modes 0, 1, 2 (with its sort)
// and 5, against a memcpy of the 2.34 MB of vertices one draw writes and, for mode 2, that copy plus
// a std::sort of 16,250 (float, int) pairs: goals within 2× of the copy and within 1.2× of copy and
// sort.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/math/shared_random_state.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "particles/classic/classic_particle_affector.h"
#include "particles/classic/classic_particle_module.h"
#include "particles/classic/classic_quad_builder.h"
#include "particles/classic/classic_volume_emitter.h"

namespace {

constexpr int32_t kCount = kClassicMaxParticles;
constexpr float kDt = 1.0f / 30.0f;

// The caller owns the object: the benchmark aborts on a null result and hands the others back
// through DestroyObjectNow at its end.
template <class T>
T* NewComponent() {
  return static_cast<T*>(CreateObjectOfType(&T::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
}

// The peer: the same records and steps, written as one loop each.
struct PlainParticle {
  float p[3], v[3], size, rotation, spin, lifeLeft, lifeTotal;
  uint32_t color;
};
// Eleven floats and one 32-bit colour make 12 four-byte fields, 48 bytes with no padding.
static_assert(sizeof(PlainParticle) == 48);

// The peer draws from the same one-lane state, as a plain loop would.
struct PlainXorshift {
  // Each draw advances this state, so the order of the calls decides which field gets which
  // number.
  SharedRandomState state;
  float Next() { return state.DrawFraction(); }
};

// 3x3 column-major rotation times a vector.
inline void Rotate(const float m[9], const float v[3], float out[3]) {
  // The result must not share storage with v: out[0] is written before the later rows read v[0].
  for (int a = 0; a < 3; ++a) out[a] = m[a] * v[0] + m[3 + a] * v[1] + m[6 + a] * v[2];
}
// Scales the direction to the given length, rotates it and adds it to v. A vector no longer than
// the epsilon adds zero, which avoids dividing by zero.
inline void AddNormalized(float x, float y, float z, float scale, const float m[9], float v[3]) {
  const float length = std::sqrt(x * x + y * y + z * z);
  const float d[3] = {length > kClassicEpsilon ? x / length * scale : 0.0f,
                      length > kClassicEpsilon ? y / length * scale : 0.0f,
                      length > kClassicEpsilon ? z / length * scale : 0.0f};
  float r[3];
  Rotate(m, d, r);
  for (int a = 0; a < 3; ++a) v[a] += r[a];
}
// Takes two draws for a uniform direction: height along z is uniform, then the azimuth. A first
// draw of 0.5 gives z = 0 and a ring radius of 1; a draw of 0 gives the pole. The fmax keeps
// rounding from handing sqrt a negative number.
inline void Sphere(PlainXorshift& r, float out[3]) {
  const float z = 1.0f - 2.0f * r.Next();
  const float azimuth = (1.0f - r.Next()) * kRandomFullTurn;
  const float m = std::sqrt(std::fmax(0.0f, 1.0f - z * z));
  out[0] = std::cos(azimuth) * m;
  out[1] = std::sin(azimuth) * m;
  out[2] = z;
}

// The volume emitter's eleven draws and its arithmetic per particle, with the same settings.
void PlainEmit(std::vector<PlainParticle>& out, PlainXorshift& r, float box[6]) {
  constexpr float kRotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float jitter[3] = {1.0f, 1.0f, 1.0f};
  // The caller clears the vector first and has reserved kCount, so this fills zeroed records
  // without allocating inside the timed pass.
  out.resize(kCount);
  for (PlainParticle& q : out) {
    const float life = std::fmin(std::fmax((1.0f - r.Next()) * kClassicDefaultLife + 0.0f, 0.0f), kClassicMaxLife);
    q.lifeTotal = life;
    // PlainAffect subtracts kDt straight after emission, so the extra step leaves a new particle
    // with its full life plus the pad.
    q.lifeLeft = life + kDt + kClassicLifePad;
    const float t = (1.0f - r.Next()) * kDt;
    const float along = r.Next();
    float d[3];
    Sphere(r, d);
    const float u = r.Next();
    // Blends between radius 0 with weight u and radius 1 with weight 1 - u before the power; u =
    // 0.25 gives a base of 0.75.
    const float shell = std::pow(u * 0.0f + 1.0f - u, kShellExponent);
    const float offset[3] = {d[0] * shell, d[1] * shell, d[2] * shell};
    float moved[3];
    Rotate(kRotation, offset, moved);
    // The zero factors stand for settings that are off here, so the position is just the rotated
    // shell offset while the arithmetic stays written out.
    for (int a = 0; a < 3; ++a) q.p[a] = 0.0f + 0.0f * t + 0.0f * along + moved[a];
    float j[3];
    Sphere(r, j);
    const float s = std::pow(r.Next(), kUnitBallRadiusExponent);
    const float scaled[3] = {j[0] * s * jitter[0], j[1] * s * jitter[1], j[2] * s * jitter[2]};
    // This assigns the velocity, so it has to come before the AddNormalized calls, which add to
    // it.
    Rotate(kRotation, scaled, q.v);
    q.rotation = 0.0f;
    const float spin = r.Next();
    q.spin = ((1.0f - spin) * 0.0f - spin * 0.0f + 0.0f) * kClassicDegreesToRadians;
    // A scale of 0 in these three calls leaves the velocity at the jitter value; they are here for
    // their square roots, divisions and rotations.
    AddNormalized(offset[2], 0.0f, -offset[0], 0.0f, kRotation, q.v);
    AddNormalized(offset[0], 0.0f, -offset[1], 0.0f, kRotation, q.v);
    AddNormalized(offset[0], offset[1], offset[2], 0.0f, kRotation, q.v);
    q.color = 0xFFFFFFFFu;
    const float sr = r.Next();
    // Both ends of the range are the default size, so the draw does not change the result, but it
    // still advances the random state.
    q.size = (1.0f - sr) * kClassicDefaultSize + sr * kClassicDefaultSize;
    for (int a = 0; a < 3; ++a) {
      box[a] = std::fmin(box[a], q.p[a]);
      box[3 + a] = std::fmax(box[3 + a], q.p[a]);
    }
  }
}

// The affector's pass: life, colour, drag, the random force (three draws), swirl, movement,
// growth, bounds and spin.
void PlainAffect(std::vector<PlainParticle>& ps, const uint32_t keys[5], float drag, PlainXorshift& r, float box[6]) {
  // Drag is the share of velocity kept per second, turned into a per-step factor: 0.5 at 1/30 s
  // gives about 0.977, and thirty such steps multiply to 0.5.
  const float dragFactor = std::pow(drag, kDt);
  const float growthFactor = std::pow(1.0f, kDt);
  const float w[3] = {0.0f, 0.0f, 0.0f};
  size_t i = 0;
  while (i < ps.size()) {
    PlainParticle& q = ps[i];
    q.lifeLeft -= kDt;
    if (q.lifeLeft <= 0.0f) {
      // The last record fills the dead one's slot, so order is not kept. The index stays put
      // because the moved record has not been updated yet.
      q = ps.back();
      ps.pop_back();
      continue;
    }
    // Remaining life picks one of four segments between five keys. With 1.25 s left of 2 s, t is
    // 2.5, so k is 2 and f is 128, about halfway from keys[2] to keys[3]. The clamp keeps keys[k +
    // 1] inside the array when lifeLeft exceeds lifeTotal, and also catches the infinity from a
    // zero lifeTotal.
    float t = std::fmin(q.lifeLeft * 4.0f / q.lifeTotal, 4.0f - kClassicEpsilon);
    const int k = static_cast<int>(t);
    const uint32_t f = static_cast<uint32_t>((t - k) * 255.0f + 0.5f);
    q.color = LerpClassicColor(keys[k], keys[k + 1], f);
    float v[3];
    // Runs from z down to x, so the first of the three draws goes to z. The local copy lets the
    // swirl below read all three components before any is overwritten.
    for (int a = 2; a >= 0; --a) {
      const float u = r.Next();
      v[a] = q.v[a] * dragFactor + 0.0f + ((1.0f - u) * 0.0f + u * -0.0f);
    }
    q.v[0] = v[0] + (w[1] * v[2] - w[2] * v[1]);
    q.v[1] = v[1] + (w[2] * v[0] - w[0] * v[2]);
    q.v[2] = v[2] + (w[0] * v[1] - w[1] * v[0]);
    for (int a = 0; a < 3; ++a) {
      // Position moves by the velocity just updated, not by the one the step began with.
      q.p[a] += q.v[a] * kDt;
      box[a] = std::fmin(box[a], q.p[a]);
      box[3 + a] = std::fmax(box[3 + a], q.p[a]);
    }
    q.size *= growthFactor;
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
  // PlainAffect indexes keys by remaining life, so a new particle sits near keys[4]. Reversing the
  // order puts the affector's colorKeys[0] there, at birth.
  for (int k = 0; k < 5; ++k) std::memcpy(&keys[k], &affector->colorKeys[4 - k], 4);
  RunPaired(
      state, "plain_loop", kCount,
      [&] {
        // Emptying the emitter makes every pass start from no particles; Animate then works on the
        // list and frame state Emit has filled.
        emitter->ClearParticles();
        emitter->Emit(kCount, 1.0f / kDt);
        affector->Animate(emitter->particles, emitter->frameState, kDt);
        benchmark::DoNotOptimize(emitter->particles.data);
        benchmark::ClobberMemory();
      },
      [&] {
        plain.clear();
        // The box starts inside out, minima at the large value and maxima at its negative, so the
        // first particle sets both. Emission and movement widen the same box.
        float box[6] = {kClassicEmptyBoxValue, kClassicEmptyBoxValue, kClassicEmptyBoxValue,
                        -kClassicEmptyBoxValue, -kClassicEmptyBoxValue, -kClassicEmptyBoxValue};
        PlainEmit(plain, random, box);
        PlainAffect(plain, keys, 0.5f, random, box);
        benchmark::DoNotOptimize(box);
        benchmark::DoNotOptimize(plain.data());
        benchmark::ClobberMemory();
      },
      4);
  DestroyObjectNow(emitter);
  DestroyObjectNow(affector);
}
BENCHMARK(BM_ClassicEmitAndAffect);

// Particles scattered in front of a camera at the origin looking down -z, moving and rotated.
std::vector<ClassicParticle> QuadParticles() {
  std::vector<ClassicParticle> particles(kCount);
  SharedRandomState random;
  // The fixed seed gives every mode the same particles.
  random.Seed(7);
  for (ClassicParticle& p : particles) {
    // Depth runs from -5 to -55; a draw of 0.5 puts a particle at z = -30.
    p.position = Float3{random.DrawFraction() * 20.0f - 10.0f, random.DrawFraction() * 20.0f - 10.0f,
                        -5.0f - random.DrawFraction() * 50.0f};
    p.velocity = Float3{random.DrawFraction() - 0.5f, random.DrawFraction(), random.DrawFraction() - 0.5f};
    p.size = 0.5f;
    p.rotation = random.DrawFraction();
    p.lifeTotal = 2.0f;
    p.lifeLeft = random.DrawFraction() * 2.0f;
    p.color = Rgba8Color{200, 100, 50, 255};
  }
  return particles;
}

void BM_ClassicQuads(benchmark::State& state) {
  const auto mode = static_cast<int32_t>(state.range(0));
  std::vector<ClassicParticle> particles = QuadParticles();
  // Four corners per particle make 65,000 vertices.
  std::vector<ClassicQuadVertex> out(static_cast<size_t>(kCount) * 4);
  std::vector<ClassicQuadVertex> source(out.size());
  std::vector<ClassicQuadVertex> copy(out.size());
  ClassicQuadBatch batch{};
  batch.particleToWorld.SetIdentity();
  batch.worldToCamera.SetIdentity();
  batch.cameraRotation = Quat{0.0f, 0.0f, 0.0f, 1.0f};
  batch.sizeScale = -0.25f;
  batch.stretchLength = 2.0f;
  batch.renderMode = mode;
  batch.worldSimulation = 1;
  batch.particleCount = kCount;
  batch.particleCopy = particles.data();
  std::vector<std::pair<float, int32_t>> pairs(static_cast<size_t>(kCount));
  const bool sorted = mode == kClassicModeSortedBillboard;
  RunPaired(
      state, sorted ? "memcpy_and_sort" : "memcpy", kCount,
      [&] {
        // A failed build ends the program, so its time cannot enter the ratio.
        if (!BuildClassicQuads(out.data(), batch, particles.data(), nullptr, false)) std::abort();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
      },
      [&] {
        std::memcpy(copy.data(), source.data(), copy.size() * sizeof(ClassicQuadVertex));
        if (sorted) {
          // The camera looks down -z, so -z is the depth: z = -10 gives key 10 and sorts ahead of
          // z = -30. The pairs are refilled on each pass because the previous one left them
          // sorted.
          for (int32_t i = 0; i < kCount; ++i) pairs[static_cast<size_t>(i)] = {-particles[static_cast<size_t>(i)].position.z, i};
          std::sort(pairs.begin(), pairs.end(),
                    [](const std::pair<float, int32_t>& a, const std::pair<float, int32_t>& b) { return a.first < b.first; });
          benchmark::DoNotOptimize(pairs.data());
        }
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
      });
}
BENCHMARK(BM_ClassicQuads)->Arg(kClassicModeBillboard)->Arg(kClassicModeStretched)->Arg(kClassicModeSortedBillboard)->Arg(kClassicModeUpright)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  // The classes must be registered before NewComponent can create an emitter or affector.
  if (!StartObjectSystem(&RegisterClassicParticleClasses)) return 1;
  return RunWithRatios(argc, argv);
}
