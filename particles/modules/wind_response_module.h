// The wind response (slot 12): the scene's zones (the zone components in the global zone list)
// accelerate the particles, directional zones along their axis and spherical zones outward with a
// falloff to their radius. Each update takes a snapshot of the zones while the systems are
// prepared on the main thread, where zones come and go and transforms move (the update job only
// reads the snapshot), and frees it when the update finishes, so every step of one update sees the
// same zones and strengths. The module holds one setting, a multiplier of every
// zone's strength. Created disabled.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "foundation/math/vector_math.h"
#include "objects/core/archive_types.h"
#include "particles/core/particle_module_slots.h"
#include "particles/modules/particle_property.h"

class ParticleBuffer;
class ParticleEffectComponent;
struct CoreSettingsModule;
struct ParticleEffectState;

// One zone as one update sees it.
struct WindSample {
  Float3 position;  // world position
  Float3 axis;      // the zone's forward axis
  int32_t kind;     // kZoneModeDirectional, or kZoneModeSpherical for every other zone mode
  float radius;
  float strength;   // the pulsing strength at the snapshot's time
};

class WindResponseModule : public PendingParticleModule {
 public:
  static const char* const kTransferTypeName;

  WindResponseModule() : PendingParticleModule(kParticleSlotWind) { Reset(); }

  float windScale = 1.0f;

  void Reset();
  ENGINE_DECLARE_PARTICLE_MODULE_TRANSFERS;

  // The snapshot's time, and one sample per listed zone in the list's walking order (the order the
  // zones were added), on the temporary heap.
  static void PrepareWindSnapshot(ParticleEffectState& state);
  // Frees the snapshot; safe when there is none.
  static void ReleaseWindSnapshot(ParticleEffectState& state);
  // The strength of a zone at a time: its main strength moved by the pulse.
  static float PulsedStrength(float mainStrength, float pulseMagnitude, float pulseFrequency, float time);

  // velocity += every zone's push over whole groups [first, end).
  void ApplyWind(const CoreSettingsModule& main, const ParticleEffectState& state, ParticleBuffer& buffer,
                 int32_t first, int32_t end, __m128 dt4) const;

  // 0 windScale, stored as given.
  static void RegisterProperties(const void* owner, ParticlePropertyList& list);
  static float GetProperty(ParticleEffectComponent& component, int32_t index);
  static void SetProperty(ParticleEffectComponent& component, int32_t index, float value);
};
