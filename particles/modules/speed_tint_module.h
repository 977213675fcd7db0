// The speed tint (slot 17): multiplies a particle's colour by a colour range sampled at its speed,
// mapped onto the unit range through the module's speed range. It tints the render copy of the
// colours and single colours on request; the stored colour stream never changes. Created disabled.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "objects/core/archive_types.h"
#include "particles/core/particle_module_slots.h"
#include "particles/modules/particle_property.h"
#include "particles/values/color_range.h"

class ParticleBuffer;
class ParticleEffectComponent;
struct ScriptParticle;

constexpr int32_t kParticleSlotSpeedTint = 17;

class SpeedTintModule : public PendingParticleModule {
 public:
  static const char* const kTransferTypeName;

  SpeedTintModule();

  ColorRange colorOverSpeed;
  Float2 speedRange;  // x the min, y the max

  void Reset();
  // A min not kSpeedRangeGap below the max becomes max - kSpeedRangeGap, so the range always maps.
  ENGINE_DECLARE_PARTICLE_MODULE_TRANSFERS;

  void Apply(const ParticleBuffer& buffer, uint32_t* colors) const;
  void ApplyOne(const ScriptParticle& particle, uint32_t& color) const;
  // The unit time of a speed: (speed * scale + offset) held to [0, kUnitFloat].
  float SpeedTime(float speed) const;

  // The eight colour bytes, then 8 the speed range's min and 9 its max; setting either applies the
  // load rule.
  static void RegisterProperties(const void* owner, ParticlePropertyList& list);
  static float GetProperty(ParticleEffectComponent& component, int32_t index);
  static void SetProperty(ParticleEffectComponent& component, int32_t index, float value);
};
