// Particles taking on their emitter's velocity in world-space systems: the velocity at birth or the
// current one, times a multiplier over the particle's age. Created disabled (slot 10).
#pragma once

#include <cstdint>

#include "objects/core/archive_types.h"
#include "particles/core/particle_module_slots.h"
#include "particles/modules/particle_property.h"
#include "particles/values/range_curve.h"

class ParticleBuffer;
class ParticleEffectComponent;
struct CoreSettingsModule;
struct ParticleEffectState;

constexpr int32_t kParticleSlotEmitterVelocity = 10;

enum EmitterVelocityMode : int32_t {
  kEmitterVelocityAtBirth = 0,
  kEmitterVelocityCurrent = 1,
};

class EmitterVelocityModule : public PendingParticleModule {
 public:
  static const char* const kTransferTypeName;

  EmitterVelocityModule();

  EmitterVelocityMode followMode;
  RangeCurve velocityScale;

  void Reset();
  // A stored mode other than AtBirth and Current loads as AtBirth.
  ENGINE_DECLARE_PARTICLE_MODULE_TRANSFERS;

  // Adds the scaled emitter velocity to the module velocities of [first, end) (whole groups); world
  // space only, and not for a constant multiplier at birth (applied once at spawn).
  void UpdateStep(const CoreSettingsModule& main, const ParticleEffectState& state, ParticleBuffer& buffer,
                  int32_t first, int32_t end) const;

  // One property: index 0, the multiplier's scalar.
  static void RegisterProperties(const void* owner, ParticlePropertyList& list);
  static float GetProperty(ParticleEffectComponent& component, int32_t index);
  static void SetProperty(ParticleEffectComponent& component, int32_t index, float value);
};
