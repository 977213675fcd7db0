// The trail history module (slot 22): lets a share of the particles leave a trail, a ring of recent
// positions per particle, each point stamped with the module's running time. After the particles
// move it retires the points older than their lifetime and adds the particle's position when it
// has moved far enough; at the end of the update it counts the vertices the renderer's strips need.
// The rings live in the particle buffer, side by side; when one fills, all double, up to a cap.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "objects/core/archive_types.h"
#include "particles/core/particle_module_slots.h"
#include "particles/modules/particle_property.h"
#include "particles/values/color_range.h"
#include "particles/values/range_curve.h"

class ParticleBuffer;
class ParticleEffectComponent;
struct CoreSettingsModule;
struct ParticleEffectState;

class TrailHistoryModule : public PendingParticleModule {
 public:
  static const char* const kTransferTypeName;

  TrailHistoryModule();

  float trailRatio = 1.0f;     // share of particles with a trail
  RangeCurve trailLifetime;    // a point's lifetime as a share of the particle's
  float minPointDistance = 0.0f;
  int32_t uvMode = 0;
  bool pointsInWorldSpace = false;
  bool rendererFlagA = true;
  bool rendererFlagB = true;
  bool lifetimeScalesWithSize = false;
  bool rendererFlagC = true;
  ColorRange trailAgeColour;
  RangeCurve widthAlongTrail;
  ColorRange colourAlongTrail;
  float trailClock = 0.0f;
  int32_t trailVertexCount = 0;
  // Clear: dead particles whose ring still holds points are frozen and kept. Not stored.
  uint8_t removeDeadWithHistory = 0;
  bool capReported = false;  // the ring cap was reported for this system

  void ResetDefaults();
  // The ratio and point lifetime in [0, 1]; the distance and width at least 0.
  ENGINE_DECLARE_PARTICLE_MODULE_TRANSFERS;

  // Retires and adds points for the particles from first on; dt4 holds the step in every lane.
  void UpdateTrails(const CoreSettingsModule& main, const ParticleEffectState& state, ParticleBuffer& buffer,
                    int32_t first, __m128 dt4);
  // 2 x (points + 2) per particle with points.
  void CountVertices(const ParticleBuffer& buffer);

  // 0 the ratio, 1 the point lifetime's scalar, 2 the point distance, 3 the width's scalar.
  float GetParameter(int32_t index) const;
  void SetParameter(int32_t index, float value);
  static void RegisterProperties(const void* owner, ParticlePropertyList& list);
  static float GetProperty(ParticleEffectComponent& component, int32_t index);
  static void SetProperty(ParticleEffectComponent& component, int32_t index, float value);
};
