// The speed limit (slot 13): slows particles whose speed, or whose velocity along each axis, exceeds
// a limit over their life, in the particle space or the other one. The excess shrinks gradually: the
// damping is the part of it removed per unit of time. Created disabled.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "objects/core/archive_types.h"
#include "particles/core/particle_module_slots.h"
#include "particles/modules/particle_property.h"
#include "particles/values/range_curve.h"

class ParticleBuffer;
class ParticleEffectComponent;
struct CoreSettingsModule;
struct ParticleEffectState;

constexpr int32_t kParticleSlotSpeedLimit = 13;

class SpeedLimitModule : public PendingParticleModule {
 public:
  static const char* const kTransferTypeName;

  SpeedLimitModule();

  RangeCurve maxSpeedX;
  RangeCurve maxSpeedY;
  RangeCurve maxSpeedZ;
  RangeCurve maxSpeed;
  bool inWorldSpace = false;
  bool perAxisCurves = false;
  float overspeedDamping = 1.0f;

  void Reset();
  // The damping held to [0, kUnitFloat] (a NaN to 0), each scalar not above kNonNegativeFloor to 0.
  ENGINE_DECLARE_PARTICLE_MODULE_TRANSFERS;

  // Limits the total velocity (velocity + module velocity) of whole groups [first, end) by writing
  // the velocity; the module velocity stays.
  void Update(const CoreSettingsModule& main, const ParticleEffectState& state, ParticleBuffer& buffer, int32_t first,
              int32_t end, __m128 stepVector) const;
  // The fraction of the excess one step of stepVector removes, per lane.
  __m128 DampenFactor(__m128 stepVector) const;

  // 0 to 3 the scalars of maxSpeedX, Y, Z and maxSpeed, 4 the damping (held to [0, kUnitFloat]).
  static void RegisterProperties(const void* owner, ParticlePropertyList& list);
  static float GetProperty(ParticleEffectComponent& component, int32_t index);
  static void SetProperty(ParticleEffectComponent& component, int32_t index, float value);
};

// Lane-wise |v| moved toward limit by factor where limit < |v|, keeping the sign of v.
__m128 ApplyVelocityLimit(__m128 v, __m128 limit, __m128 factor);
