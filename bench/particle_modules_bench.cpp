// The size, size by speed and velocity by age kernels and the collision module's world path, in one
// program:
// - one million particles through the three kernels (curve segments, random fractions for the
//   two-constant size), against a memcpy of the same stream bytes they read and write: the
//   bandwidth bound (goal: within 2x of it);
// - one million particles through the sprite sheet's positions (single rows picked at random, a
//   progress curve) and 100,000 trails of up to 64 points through one trail step and the vertex
//   count, each against a memcpy of the bytes it reads and writes (goal: within 2x of it); the
//   trail step also against the same bytes copied where they lie in the rings;
// - 10,000 particles falling onto 100 boxes of the 2D and of the 3D world through the collision
//   module, with the plane cache (refresh slices of 1,000) against without it (goal: the cached step
//   at most 0.3x of the uncached one).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "bench/physics2d_bench_scene.h"
#include "objects/transforms/transform.h"
#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_state.h"
#include "particles/modules/age_velocity_module.h"
#include "particles/modules/collision_response_module.h"
#include "particles/modules/core_settings_module.h"
#include "particles/modules/size_scaling_modules.h"
#include "particles/modules/sprite_sheet_module.h"
#include "particles/modules/trail_history_module.h"
#include "particles/particle_constants.h"
#include "physics/colliders/primitive_colliders.h"
#include "physics/system/physics3d_system.h"
#include "physics/system/physics_module.h"
#include "physics2d/colliders/primitive_colliders_2d.h"

namespace {

constexpr int32_t kKernelParticles = 1000000;
constexpr int32_t kCollisionParticles = 10000;
constexpr int32_t kTrailParticles = 100000;
constexpr int32_t kTrailPoints = 64;
constexpr int32_t kSlice = 1000;
constexpr float kStep = 0.02f;

void FillBuffer(ParticleBuffer& buffer, int32_t count, bool spread) {
  buffer.Reserve(count + 4);
  buffer.Resize(count);
  std::mt19937 random(17);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int32_t i = 0; i < count; ++i) {
    buffer.normalizedAge[i] = unit(random);
    buffer.randomSeed[i] = static_cast<uint32_t>(random());
    buffer.positionX[i] = spread ? unit(random) * 60.0f : 0.0f;
    buffer.positionY[i] = spread ? 0.99f + unit(random) * 0.05f : 0.0f;
    buffer.positionZ[i] = 0.0f;
    buffer.velocityX[i] = spread ? 0.0f : unit(random) * 4.0f;
    buffer.velocityY[i] = spread ? -5.0f : unit(random);
    buffer.velocityZ[i] = 0.0f;
    buffer.moduleVelocityX[i] = buffer.moduleVelocityY[i] = buffer.moduleVelocityZ[i] = 0.0f;
    buffer.sizeX[i] = 0.1f;
    buffer.inverseLifetime[i] = 0.5f;
  }
  buffer.PadToMultipleOfFour();
}

// A system simulating in world space at the origin.
void PrepareWorldSpaceSystem(CoreSettingsModule& main, ParticleEffectState& system) {
  main.Reset();
  main.particleSpace = kWorldSpace;
  system.localToWorld.SetIdentity();
  system.worldToLocal.SetIdentity();
}

void UseRamp(RangeCurve& curve, float scalar) {
  SetRampCurve(curve.maxCurve, curve.maxSegments);
  curve.mode = kRangeCurveCurve;
  curve.SetScalar(scalar);
}

void BM_SizeAndVelocityKernels(benchmark::State& state) {
  ParticleBuffer buffer;
  FillBuffer(buffer, kKernelParticles, false);
  SizeByAgeModule byAge;
  UseRamp(byAge.sizeCurveX, 2.0f);
  SpeedSizeModule bySpeed;
  SetFlatCurve(bySpeed.sizeCurveX.maxCurve, bySpeed.sizeCurveX.maxSegments, 2.0f);
  SetFlatCurve(bySpeed.sizeCurveX.minCurve, bySpeed.sizeCurveX.minSegments, 0.5f);
  bySpeed.sizeCurveX.mode = kRangeCurveRandomBetweenCurves;
  bySpeed.sizeCurveX.RefreshSegments();
  bySpeed.speedRange = Float2{0.0f, 5.0f};
  AgeVelocityModule velocity;
  velocity.inWorldFrame = true;
  UseRamp(velocity.velocityCurveX, 1.0f);
  UseRamp(velocity.velocityCurveY, 2.0f);
  UseRamp(velocity.velocityCurveZ, 3.0f);
  CoreSettingsModule main;
  ParticleEffectState system;
  PrepareWorldSpaceSystem(main, system);
  const size_t n = (kKernelParticles + 3) & ~3;
  std::vector<float, PeerAllocator<float>> sizes(n, 1.0f);
  // The streams the kernels touch: the sizes (read and written twice), age (twice), seeds, the six
  // velocity streams of the speed, and the age velocity's three written streams. The peer copies as
  // many bytes as they read.
  const float* sources[] = {sizes.data(), buffer.normalizedAge.data, sizes.data(),
                            reinterpret_cast<const float*>(buffer.randomSeed.data),
                            buffer.velocityX.data, buffer.velocityY.data, buffer.velocityZ.data,
                            buffer.moduleVelocityX.data, buffer.moduleVelocityY.data, buffer.moduleVelocityZ.data,
                            buffer.normalizedAge.data, buffer.moduleVelocityX.data, buffer.moduleVelocityY.data,
                            buffer.moduleVelocityZ.data};
  constexpr size_t kStreams = sizeof(sources) / sizeof(sources[0]);
  std::vector<std::vector<float, PeerAllocator<float>>> copies(kStreams, std::vector<float, PeerAllocator<float>>(n));
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      byAge.ScaleSizes(buffer, sizes.data(), nullptr, nullptr);
      bySpeed.ScaleSizes(buffer, sizes.data(), nullptr, nullptr);
      velocity.Apply(main, system, buffer, 0, static_cast<int32_t>(n));
      benchmark::ClobberMemory();
    });
    times.peer += TimeNanoseconds([&] {
      for (size_t s = 0; s < kStreams; ++s) std::memcpy(copies[s].data(), sources[s], n * sizeof(float));
      benchmark::ClobberMemory();
    });
    // Keep the values bounded over the iterations; not timed.
    std::fill(sizes.begin(), sizes.end(), 1.0f);
    std::memset(buffer.moduleVelocityX.data, 0, n * sizeof(float));
    std::memset(buffer.moduleVelocityY.data, 0, n * sizeof(float));
    std::memset(buffer.moduleVelocityZ.data, 0, n * sizeof(float));
  }
  times.Report(state, "memcpy", kKernelParticles);
}
BENCHMARK(BM_SizeAndVelocityKernels)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SheetPositions(benchmark::State& state) {
  ParticleBuffer buffer;
  FillBuffer(buffer, kKernelParticles, false);
  SpriteSheetModule sheet;
  sheet.enabled = true;
  sheet.tilesX = 4;
  sheet.tilesY = 4;
  sheet.sheetMode = kSheetSingleRow;
  sheet.cycles = 2.0f;
  const size_t n = (kKernelParticles + 3) & ~3;
  std::vector<float, PeerAllocator<float>> out(n), ageCopy(n), seedCopy(n);
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      sheet.ComputeSheetPositions(buffer, out.data());
      benchmark::ClobberMemory();
    });
    // Reads age and seed, writes the position: two stream copies move as many bytes and more.
    times.peer += TimeNanoseconds([&] {
      std::memcpy(ageCopy.data(), buffer.normalizedAge.data, n * sizeof(float));
      std::memcpy(seedCopy.data(), buffer.randomSeed.data, n * sizeof(float));
      benchmark::ClobberMemory();
    });
  }
  times.Report(state, "memcpy", kKernelParticles);
}
BENCHMARK(BM_SheetPositions)->Unit(benchmark::kMillisecond)->UseRealTime();

// 100,000 particles whose rings of 64 points are full, one step apart from the next; both peers
// copy the streams the step reads (seed, age, inverse lifetime, the position) and the ring indices,
// and per particle three points (the tail, the newest and the new one).
struct TrailFixture {
  ParticleBuffer buffer;
  TrailHistoryModule trail;
  CoreSettingsModule main;
  ParticleEffectState system;
  const __m128 dt4 = _mm_set1_ps(kStep);
  std::vector<std::vector<float, PeerAllocator<float>>> copies;
  std::vector<const void*> sources;
  TrailFixture() {
    FillBuffer(buffer, kTrailParticles, false);
    for (int32_t i = 0; i < kTrailParticles; ++i) buffer.normalizedAge[i] = 0.1f;
    buffer.EnableHistoryRings();
    trail.enabled = true;
    trail.minPointDistance = 0.001f;
    // 64 points of 0.02 s live: 1.28 s, a share 0.64 of a two-second lifetime.
    trail.trailLifetime.SetScalar(static_cast<float>(kTrailPoints) * kStep * 0.5f);
    PrepareWorldSpaceSystem(main, system);
    // Fill the rings; not timed.
    for (int32_t step = 0; step < kTrailPoints + 4; ++step) {
      Move();
      trail.UpdateTrails(main, system, buffer, 0, dt4);
    }
    sources = {buffer.randomSeed.data,        buffer.normalizedAge.data,      buffer.inverseLifetime.data,
               buffer.positionX.data,         buffer.positionY.data,          buffer.positionZ.data,
               buffer.historyRings.head.data, buffer.historyRings.start.data, buffer.historyRings.count.data};
    copies.assign(sources.size(), std::vector<float, PeerAllocator<float>>(kTrailParticles));
  }
  void Move() {
    for (int32_t i = 0; i < kTrailParticles; ++i) buffer.positionX[i] += 0.01f;
  }
  void Step() {
    trail.UpdateTrails(main, system, buffer, 0, dt4);
    trail.CountVertices(buffer);
  }
  void CopyStreams() {
    for (size_t s = 0; s < sources.size(); ++s) std::memcpy(copies[s].data(), sources[s], kTrailParticles * sizeof(float));
  }
};

// A trail step timed against peer, each iteration after the particles move.
template <class Peer>
void RunTrailStep(benchmark::State& state, TrailFixture& f, const char* peerName, Peer peer) {
  PairedTimes times;
  for (auto _ : state) {
    f.Move();
    times.engine += TimeNanoseconds([&] {
      f.Step();
      benchmark::ClobberMemory();
    });
    times.peer += TimeNanoseconds([&] {
      f.CopyStreams();
      peer();
      benchmark::ClobberMemory();
    });
  }
  benchmark::DoNotOptimize(f.trail.trailVertexCount);
  times.Report(state, peerName, kTrailParticles);
}

// Against the streams and the points copied between compact arrays: 8.4 MB each way, which the
// processor's last cache holds, where the step's rings spread over 100 MB.
void BM_TrailStepAndVertexCount(benchmark::State& state) {
  TrailFixture f;
  std::vector<ParticleScriptVector, PeerAllocator<ParticleScriptVector>> points(3 * kTrailParticles),
      pointCopies(3 * kTrailParticles);
  RunTrailStep(state, f, "memcpy", [&] {
    std::memcpy(pointCopies.data(), points.data(), points.size() * sizeof(ParticleScriptVector));
  });
}
BENCHMARK(BM_TrailStepAndVertexCount)->Unit(benchmark::kMillisecond)->UseRealTime();

// Against the same bytes where they lie: per particle the peer copies out its tail and newest
// points from its ring and copies the slot after the newest out and back (the bytes the step
// writes there, the ring's contents kept for the next step).
void BM_TrailStepAgainstRingPlacedCopy(benchmark::State& state) {
  TrailFixture f;
  std::vector<ParticleScriptVector, PeerAllocator<ParticleScriptVector>> pointCopies(3 * kTrailParticles);
  RunTrailStep(state, f, "ring_copy", [&] {
    const ParticleHistoryRing& rings = f.buffer.historyRings;
    ParticleScriptVector* ring = rings.points.data;
    const size_t r = rings.ringLength;
    for (size_t i = 0; i < static_cast<size_t>(kTrailParticles); ++i) {
      const size_t next = rings.head.data[i] + 1 >= r ? 0 : rings.head.data[i] + 1;
      std::memcpy(&pointCopies[3 * i], ring + i * r + rings.start.data[i], sizeof(ParticleScriptVector));
      std::memcpy(&pointCopies[3 * i + 1], ring + i * r + rings.head.data[i], sizeof(ParticleScriptVector));
      std::memcpy(&pointCopies[3 * i + 2], ring + i * r + next, sizeof(ParticleScriptVector));
      std::memcpy(ring + i * r + next, &pointCopies[3 * i + 2], sizeof(ParticleScriptVector));
    }
  });
}
BENCHMARK(BM_TrailStepAgainstRingPlacedCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// 100 boxes of 2 on a 10 x 10 grid with tops at y = 1 and six apart, in the 2D and the 3D world.
void MakeBoxes() {
  static bool made = [] {
    for (int i = 0; i < 100; ++i) {
      const Float3 place{6.0f * static_cast<float>(i % 10), -6.0f * static_cast<float>(i / 10), 0.0f};
      Entity* entity = NewActiveBenchEntity2D("box");
      GetTransformOfEntity(entity)->SetLocalPosition(place);
      auto* box = static_cast<BoxCollision2D*>(AddNewComponentOfClass(entity, kClassIdBoxCollision2D));
      box->size = Float2{2.0f, 2.0f};
      box->RebuildShapes(false, nullptr);
      Entity* solid = NewActiveBenchEntity2D("box3d");
      GetTransformOfEntity(solid)->SetLocalPosition(place);
      auto* box3D = static_cast<BoxCollision*>(AddNewComponentOfClass(solid, kClassIdBoxCollision));
      box3D->SetSize(Float3{2.0f, 2.0f, 2.0f});
    }
    return true;
  }();
  (void)made;
}

struct CollisionRun {
  CoreSettingsModule main;
  ParticleEffectState state;
  ParticleBuffer buffer;
  ParticleBuffer start;
  CollisionResponseModule module;
  CollisionRun(int32_t quality, int32_t world) {
    PrepareWorldSpaceSystem(main, state);
    module.enabled = true;
    module.collisionTarget = kCollideWithWorld;
    module.worldKind = world;
    module.cacheQuality = quality;
    FillBuffer(buffer, kCollisionParticles, true);
    FillBuffer(start, kCollisionParticles, true);
  }
  // Every step starts from the same particles; not timed.
  void Restore() {
    std::memcpy(buffer.positionY.data, start.positionY.data, sizeof(float) * kCollisionParticles);
    std::memcpy(buffer.velocityY.data, start.velocityY.data, sizeof(float) * kCollisionParticles);
    state.collisionBudgetAligned = module.cacheQuality > 0 ? kSlice : 0;
  }
  void Collide() { module.Run(main, state, buffer, 0, _mm_set1_ps(kStep)); }
  size_t Step() {
    Restore();
    Collide();
    size_t bounced = 0;
    for (int32_t i = 0; i < kCollisionParticles; ++i) bounced += buffer.velocityY[i] > 0.0f ? 1 : 0;
    return bounced;
  }
};

void RunWorldCollision(benchmark::State& state, int32_t world) {
  MakeBoxes();
  CollisionRun cached(1, world), uncached(0, world);
  // A full cycle of slices fills the cache first.
  for (int i = 0; i < kCollisionParticles / kSlice; ++i) cached.Step();
  if (cached.Step() == 0 || uncached.Step() == 0) {
    state.SkipWithError("no particle hit a box");
    return;
  }
  PairedTimes times;
  for (auto _ : state) {
    cached.Restore();
    times.engine += TimeNanoseconds([&] {
      cached.Collide();
      benchmark::ClobberMemory();
    });
    uncached.Restore();
    times.peer += TimeNanoseconds([&] {
      uncached.Collide();
      benchmark::ClobberMemory();
    });
  }
  times.Report(state, "uncached", kCollisionParticles);
}
void BM_WorldCollision2DCachedAgainstUncached(benchmark::State& state) { RunWorldCollision(state, kCollisionWorld2D); }
void BM_WorldCollision3DCachedAgainstUncached(benchmark::State& state) { RunWorldCollision(state, kCollisionWorld3D); }
BENCHMARK(BM_WorldCollision2DCachedAgainstUncached)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WorldCollision3DCachedAgainstUncached)->Unit(benchmark::kMillisecond)->UseRealTime();

void RegisterBothPhysicsClasses() {
  RegisterPhysicsClasses();
  RegisterPhysics2DClasses();
}

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  StartPhysics2DModule(nullptr);
  StartObjectSystem(&RegisterBothPhysicsClasses);
  auto* settings = static_cast<Physics2DSystem*>(
      CreateObjectOfType(&Physics2DSystem::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  settings->ResetToDefaults();
  SetGlobalSlot(kSlotPhysics2DSystem, settings);
  SetGlobalSlot(kSlotPhysics3DSystem,
                CreateObjectOfType(&Physics3DSystem::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  return RunWithRatios(argc, argv);
}
