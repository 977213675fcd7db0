// The age tint (slot 7): multiplies a particle's colour by a colour range sampled at its normalised
// age. It tints the render copy of the colours and single colours on request; the stored colour
// stream never changes. Created disabled.
#pragma once

#include <cstdint>

#include "objects/core/archive_types.h"
#include "particles/core/particle_module_slots.h"
#include "particles/modules/color_tint.h"
#include "particles/modules/particle_property.h"
#include "particles/values/color_range.h"

class ParticleBuffer;
class ParticleEffectComponent;
struct ScriptParticle;

constexpr int32_t kParticleSlotAgeTint = 7;

class AgeTintModule : public PendingParticleModule {
 public:
  static const char* const kTransferTypeName;

  AgeTintModule();

  ColorRange colorOverAge;

  void Reset();
  ENGINE_DECLARE_PARTICLE_MODULE_TRANSFERS;

  // Tints colors, the render copy of buffer's colours (16-byte aligned, count rounded up to four).
  void Apply(const ParticleBuffer& buffer, uint32_t* colors) const;
  // Tints one particle's colour in place; a start lifetime of kBaselineFloat samples time 0.
  void ApplyOne(const ScriptParticle& particle, uint32_t& color) const;

  static void RegisterProperties(const void* owner, ParticlePropertyList& list);
  static float GetProperty(ParticleEffectComponent& component, int32_t index);
  static void SetProperty(ParticleEffectComponent& component, int32_t index, float value);
};
