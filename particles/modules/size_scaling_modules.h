// The size by age (slot 5) and size by speed (slot 15) modules: each multiplies the sizes a frame
// draws by a curve over the particle's normalised age, or over its speed mapped through a speed
// range. Neither changes the particle streams: they scale the render copies, and answer for one
// particle when a script asks for its current size. Without separate axes the x curve scales every
// axis. Both are created disabled with a factor of 1.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "objects/core/archive_types.h"
#include "particles/core/particle_module_slots.h"
#include "particles/modules/particle_property.h"
#include "particles/values/range_curve.h"

class ParticleBuffer;
class ParticleEffectComponent;
struct ScriptParticle;

constexpr int32_t kParticleSlotSizeByAge = 5;
constexpr int32_t kParticleSlotSpeedSize = 15;

// The fields both modules share: the three size curves and the separate-axes switch.
class SizeScaleModule : public PendingParticleModule {
 public:
  RangeCurve sizeCurveX;
  RangeCurve sizeCurveY;
  RangeCurve sizeCurveZ;
  bool perAxis = false;

  static constexpr int32_t kCurvePropertyCount = 3;

  // The curve of axis a (0 to 2) as the switch selects it.
  const RangeCurve& CurveOfAxis(int32_t a) const;

 protected:
  explicit SizeScaleModule(int32_t slotNumber) : PendingParticleModule(slotNumber) {}
  // Curve mode with the fresh curves (factor 1), one curve for all axes, disabled.
  void ResetCurves();
  template <class Archive>
  void TransferCurves(Archive& archive);
  float GetCurveProperty(int32_t index) const;
  bool SetCurveProperty(int32_t index, float value);
};

class SizeByAgeModule : public SizeScaleModule {
 public:
  static const char* const kTransferTypeName;

  SizeByAgeModule();
  void Reset();
  ENGINE_DECLARE_PARTICLE_MODULE_TRANSFERS;

  // Multiplies the render copies of the sizes (x, and y and z with three-axis sizes) of every
  // particle; the arrays hold the count rounded up to four.
  void ScaleSizes(const ParticleBuffer& buffer, float* sizeX, float* sizeY, float* sizeZ) const;
  // The same for one particle record: sizes[0], or all three with threeAxis.
  void ScaleParticleSize(const ScriptParticle& particle, bool threeAxis, float sizes[3]) const;

  static void RegisterProperties(const void* owner, ParticlePropertyList& list);
  static float GetProperty(ParticleEffectComponent& component, int32_t index);
  static void SetProperty(ParticleEffectComponent& component, int32_t index, float value);
};


class SpeedSizeModule : public SizeScaleModule {
 public:
  static const char* const kTransferTypeName;

  SpeedSizeModule();

  Float2 speedRange;  // x the speed mapped to curve time 0, y the one mapped to 1

  void Reset();
  // The low speed is kept at most high - kMinSpeedSpan, so the range always maps.
  ENGINE_DECLARE_PARTICLE_MODULE_TRANSFERS;

  void ScaleSizes(const ParticleBuffer& buffer, float* sizeX, float* sizeY, float* sizeZ) const;
  void ScaleParticleSize(const ScriptParticle& particle, bool threeAxis, float sizes[3]) const;

  // 0 to 2 the scalars, 3 the low and 4 the high speed (both keep the load rule).
  static void RegisterProperties(const void* owner, ParticlePropertyList& list);
  static float GetProperty(ParticleEffectComponent& component, int32_t index);
  static void SetProperty(ParticleEffectComponent& component, int32_t index, float value);
};

// One particle's size as a single length after the size modules given (null: not enabled): its x
// size, or with three-axis sizes the cube root of the volume for mesh particles and the square
// root of the x-y area for billboards.
float ParticleSizeAsLength(const SizeByAgeModule* byAge, const SpeedSizeModule* bySpeed, const ScriptParticle& particle,
                           bool threeAxis, bool mesh);
