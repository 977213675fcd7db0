// The values every new particle starts with (lifetime, speed, colour, sizes, rotations, flip chance),
// the system's particle limit and the strength of world gravity on its particles. Always in effect:
// the spawn kernels and the first module pass use it whatever its enabled byte holds.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "objects/core/archive_types.h"
#include "foundation/math/vector_math.h"
#include "particles/core/particle_module_slots.h"
#include "particles/modules/particle_property.h"
#include "particles/particle_constants.h"
#include "particles/values/color_range.h"
#include "particles/values/range_curve.h"
#include "particles/values/simd_random.h"

class ParticleBuffer;
class ParticleEffectComponent;
struct CoreSettingsModule;
struct ParticleEffectState;

// The per-spawn tint, size scale, rotation offset and axis a sub-emitter spawn sets; neutral else.
struct ParticleSpawnOverrides {
  uint32_t tint = 0xFFFFFFFFu;
  Float3 sizeScale{kUnitFloat, kUnitFloat, kUnitFloat};
  Float3 rotationOffset{};
  Float3 axis{};
};

class StartValuesModule : public PendingParticleModule {
 public:
  static const char* const kTransferTypeName;
  static constexpr int16_t kTransferVersion = 3;

  StartValuesModule();

  RangeCurve lifetimeAtSpawn;
  RangeCurve speedAtSpawn;
  ColorRange colorAtSpawn;
  RangeCurve sizeAtSpawnX;
  RangeCurve sizeAtSpawnY;
  RangeCurve sizeAtSpawnZ;
  RangeCurve rotationAtSpawnX;
  RangeCurve rotationAtSpawnY;
  RangeCurve rotationAtSpawnZ;
  float flipRotationChance = 0.0f;
  int32_t particleLimit = kDefaultParticleLimit;  // BeginSpawn and JoinLiveList read it
  bool sizePerAxis = false;
  bool rotationPerAxis = false;
  RangeCurve gravityScale;
  // Not stored: filled by old named data only; the module set moves it into the emitter velocity.
  float legacyEmitterVelocityScale = 0.0f;
  // The generator spawned particles draw their seeds from; seeded with 0 in every lane.
  SimdRandom spawnRandom;
  ParticleSpawnOverrides spawnOverrides;

  // Lane k from seed + kSpawnRandomLaneStride * k (the rest of each lane by the seeding rule).
  void SeedRandom(uint32_t seed);
  // The defaults: fresh value sources (lifetime and speed kStartScalarDefault, rotations and gravity
  // scale 0), limit kDefaultParticleLimit, enabled, neutral overrides; the generator is left alone.
  void Reset();
  void SetSpawnOverrides(uint32_t tint, const Float3& sizeScale, const Float3& rotationOffset, const Float3& axis);
  void ClearSpawnOverrides() { spawnOverrides = ParticleSpawnOverrides{}; }

  // Every kind first sets enabled (so writers store true), then the header and the fields.
  ENGINE_DECLARE_PARTICLE_MODULE_TRANSFERS;

  // The world gravity the scale multiplies: zero for a scale of kBaselineFloat (without asking the
  // physics module), the physics module's gravity, or kFallbackGravity with one warning per process.
  Float3 QueryGravity() const;
  // The velocity change of one step (lane 0 of dt4) from a gravity scale that is not random, in the
  // particle space; false when the world has no gravity.
  bool ConstantGravityStep(const CoreSettingsModule& main, const ParticleEffectState& state, __m128 dt4,
                           float step[3]) const;
  // The first module pass over [first, end) (whole groups of four): gravity into the velocities,
  // the module velocities cleared, and the angular velocities when a rotation module runs.
  void UpdateStep(const CoreSettingsModule& main, const ParticleEffectState& state, ParticleBuffer& buffer,
                  int32_t first, int32_t end, __m128 dt4, bool rotationModuleActive) const;

  // The animatable properties (kStartValuesPropertyCount of them).
  static void RegisterProperties(const void* owner, ParticlePropertyList& list);
  static float GetProperty(ParticleEffectComponent& component, int32_t index);
  static void SetProperty(ParticleEffectComponent& component, int32_t index, float value);
};
constexpr int32_t kStartValuesPropertyCount = 20;

// Tests: forget that the fallback-gravity warning was raised.
void ResetFallbackGravityWarning();
