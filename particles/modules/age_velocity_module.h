// The velocity by age module (slot 9): gives every particle an extra velocity that follows one curve
// per axis over its normalised age, in the system's space or in world space. It adds to the
// animated velocity each step, tells the bounds how far it can move a particle over a time span,
// and moves particles made already aged by the integral of the curves. Created disabled.
#pragma once

#include <cstdint>

#include "foundation/math/min_max_box.h"
#include "objects/core/archive_types.h"
#include "particles/core/particle_module_slots.h"
#include "particles/modules/particle_property.h"
#include "particles/values/range_curve.h"

class ParticleBuffer;
class ParticleEffectComponent;
struct CoreSettingsModule;
struct Matrix44;
struct ParticleEffectState;

constexpr int32_t kParticleSlotAgeVelocity = 9;

class AgeVelocityModule : public PendingParticleModule {
 public:
  static const char* const kTransferTypeName;

  AgeVelocityModule();

  RangeCurve velocityCurveX;
  RangeCurve velocityCurveY;
  RangeCurve velocityCurveZ;
  bool inWorldFrame = false;

  // The three scalars 0 (modes and keys kept), the system's space; the enabled byte stays.
  void Reset();
  ENGINE_DECLARE_PARTICLE_MODULE_TRANSFERS;

  // animated velocity += the curves' velocity at the age, over whole groups [first, end).
  void Apply(const CoreSettingsModule& main, const ParticleEffectState& state, ParticleBuffer& buffer, int32_t first,
             int32_t end) const;
  // The box of the displacement the module can cause over span; with inWorldFrame the box of its
  // eight corners through matrix.
  void GetBoundsContribution(MinMaxBox& box, const Matrix44& matrix, float span) const;
  // True when every curve admits the segmented integral form, so the bounds box holds.
  bool AllowsProceduralBounds() const;
  // Every particle of the buffer (made already aged): position += the integral of the curves over
  // its age, in distance units.
  void ApplyClosedForm(const CoreSettingsModule& main, const ParticleEffectState& state, ParticleBuffer& buffer) const;

  // 0 to 2 the three scalars.
  static void RegisterProperties(const void* owner, ParticlePropertyList& list);
  static float GetProperty(ParticleEffectComponent& component, int32_t index);
  static void SetProperty(ParticleEffectComponent& component, int32_t index, float value);
};
