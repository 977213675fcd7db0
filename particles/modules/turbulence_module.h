// The turbulence (slot 14): pushes every live particle through a smoothly varying, divergence-free
// velocity field, the curl of three gradient-noise potentials sampled at the particle, added to its
// module velocity with a strength over its age. The field scrolls along one axis over time (the
// drift). Each step splits the particles into jobs of at most 500, run from inside the system's
// update job and waited for (the waiting thread helps). Created disabled.
#pragma once

#include <cstdint>

#include "objects/core/archive_types.h"
#include "particles/core/particle_module_slots.h"
#include "particles/modules/particle_property.h"
#include "particles/values/range_curve.h"

class ParticleBuffer;
class ParticleEffectComponent;
struct CoreSettingsModule;

constexpr int32_t kParticleSlotTurbulence = 14;
constexpr int32_t kTurbulenceMaxJobParticles = 500;

class TurbulenceModule;

// What one noise job covers: particles [begin, end) (begin a multiple of four) and the system's
// three sample offsets.
struct TurbulenceJobData {
  const TurbulenceModule* module;
  ParticleBuffer* buffer;
  int32_t begin;
  int32_t end;
  float offsets[3];
};

// The split of n particles: jobCount jobs of chunk particles (a multiple of four), the last one
// holding what remains.
struct TurbulenceJobPlan {
  int32_t jobCount;
  int32_t chunk;
};
TurbulenceJobPlan PlanTurbulenceJobs(int32_t n);

// The six job bodies: potentials of one, two or three dimensions, with three strength and remap
// curves (Separate) or with the x curves for all components.
void TurbulenceJob1DSeparate(void* data);
void TurbulenceJob1D(void* data);
void TurbulenceJob2DSeparate(void* data);
void TurbulenceJob2D(void* data);
void TurbulenceJob3DSeparate(void* data);
void TurbulenceJob3D(void* data);

class TurbulenceModule : public PendingParticleModule {
 public:
  static const char* const kTransferTypeName;
  using JobBody = void (*)(void*);

  TurbulenceModule();

  RangeCurve amplitudeX;
  RangeCurve amplitudeY;
  RangeCurve amplitudeZ;
  bool perAxisCurves = false;
  float frequency = 0.0f;
  bool divideByFrequency = true;
  int32_t octaveCount = 1;
  float octaveAmplitudeFactor = 0.0f;
  float octaveFrequencyFactor = 0.0f;
  int32_t noiseDimension = 2;  // 0 one-, 1 two-, 2 three-dimensional potentials
  RangeCurve driftSpeed;
  RangeCurve remapCurveX;
  RangeCurve remapCurveY;
  RangeCurve remapCurveZ;
  bool useRemapCurves = false;
  // Not stored: how far the field has scrolled.
  float driftOffset = 0.0f;

  void Reset();
  void ResetDrift() { driftOffset = 0.0f; }
  ENGINE_DECLARE_PARTICLE_MODULE_TRANSFERS;

  // The drift advanced by its speed at the system's normalised time, then the noise velocity added
  // to every particle of [first, end); returns when every job is done.
  void UpdateStep(const CoreSettingsModule& main, ParticleBuffer& buffer, int32_t first, int32_t end,
                  float systemTime, float dt);
  // The job body the settings choose; null for a dimension outside 0..2.
  JobBody ChooseJobBody() const;
  void RunNoiseJobs(JobBody body, const CoreSettingsModule& main, ParticleBuffer& buffer, int32_t first,
                    int32_t end) const;
  // Three sample offsets in [0, 1) from the system's seed.
  static void ComputeNoiseOffsets(uint32_t seed, float offsets[3]);

  // 0 to 2 the strength scalars, 3 frequency, 4 divideByFrequency, 5 and 6 the octave factors, 7 the
  // drift speed scalar, 8 to 10 the remap scalars. Stored as given.
  static void RegisterProperties(const void* owner, ParticlePropertyList& list);
  static float GetProperty(ParticleEffectComponent& component, int32_t index);
  static void SetProperty(ParticleEffectComponent& component, int32_t index, float value);
};
