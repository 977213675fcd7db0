#include "particles/modules/spin_modules.h"

#include <cmath>
#include <limits>

#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_effect_manager.h"
#include "particles/modules/core_settings_module.h"
#include "particles/particle_constants.h"
#include "particles/values/particle_lanes.h"
#include "particles/values/simd_random.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/value_transfers.h"

const char* const AgeSpinModule::kTransferTypeName = "AgeSpinModule";
const char* const SpeedSpinModule::kTransferTypeName = "SpeedSpinModule";

namespace {

constexpr int32_t kSpeedLowProperty = 3;
constexpr int32_t kSpeedHighProperty = 4;
constexpr const char* kAgeSpinPropertyNames[] = {"ageSpinX", "ageSpinY", "ageSpinZ"};
constexpr const char* kSpeedSpinPropertyNames[] = {"speedSpinX", "speedSpinY", "speedSpinZ", "speedSpinRangeLow",
                                                   "speedSpinRangeHigh"};

// The curve time of a group: the age, or the speed through the range.
struct SpinTime {
  bool bySpeed;
  __m128 scale;
  __m128 offset;

  __m128 At(const ParticleBuffer& buffer, int32_t i) const {
    if (!bySpeed) return _mm_mul_ps(_mm_load_ps(buffer.normalizedAge.data + i), _mm_set1_ps(kRotationAgeToCurveTime));
    __m128 w = _mm_setzero_ps();
    const ParticleStream* v[3] = {&buffer.velocityX, &buffer.velocityY, &buffer.velocityZ};
    const ParticleStream* m[3] = {&buffer.moduleVelocityX, &buffer.moduleVelocityY, &buffer.moduleVelocityZ};
    for (int a = 0; a < 3; ++a) {
      const __m128 total = _mm_add_ps(_mm_load_ps(v[a]->data + i), _mm_load_ps(m[a]->data + i));
      w = _mm_add_ps(w, _mm_mul_ps(total, total));
    }
    const __m128 t = _mm_add_ps(_mm_mul_ps(_mm_sqrt_ps(w), scale), offset);
    // max before min: a NaN time becomes 0.
    return _mm_min_ps(_mm_max_ps(t, _mm_setzero_ps()), _mm_set1_ps(kSpeedTimeUpperBound));
  }
};

// The fraction of the curve and the sign of a group; both depend on the seeds alone.
struct SpinDraws {
  __m128 fraction;
  __m128 sign;
};
SpinDraws DrawSpin(const ParticleBuffer& buffer, int32_t i, const uint32_t (&offsets)[2][4], __m128 flipChance) {
  const __m128i seeds = _mm_load_si128(reinterpret_cast<const __m128i*>(buffer.randomSeed.data + i));
  const __m128 r = SimdRandom::DrawOnce(_mm_add_epi32(seeds, _mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets[0]))));
  const __m128 u = SimdRandom::DrawOnce(_mm_add_epi32(seeds, _mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets[1]))));
  const __m128 keep = _mm_cmplt_ps(flipChance, u);
  return {r, particle_lanes::Select(keep, _mm_set1_ps(kFlipKeep), _mm_set1_ps(kFlipMirror))};
}

enum class RateKind { kConstant, kCurve, kTwoCurves, kGeneral };

RateKind KindOf(const RangeCurve& curve) {
  if (curve.mode == kRangeCurveConstant) return RateKind::kConstant;
  if (curve.segmentsValid == 0) return RateKind::kGeneral;
  return curve.UsesMinCurve() ? RateKind::kTwoCurves : RateKind::kCurve;
}

template <RateKind kKind>
void AddRate(const RangeCurve& curve, const SpinTime& time, const uint32_t (&offsets)[2][4], __m128 flipChance,
             const ParticleBuffer& buffer, ParticleStream& stream, int32_t first, int32_t end) {
  const __m128 constant = _mm_set1_ps(curve.scalar);
  for (int32_t i = first; i < end; i += 4) {
    const SpinDraws draws = DrawSpin(buffer, i, offsets, flipChance);
    __m128 value;
    if constexpr (kKind == RateKind::kConstant) {
      value = constant;
    } else {
      const __m128 t = time.At(buffer, i);
      if constexpr (kKind == RateKind::kCurve) {
        value = curve.maxSegments.Evaluate4(t);
      } else if constexpr (kKind == RateKind::kTwoCurves) {
        const __m128 a = curve.maxSegments.Evaluate4(t);
        const __m128 b = curve.minSegments.Evaluate4(t);
        value = _mm_add_ps(b, _mm_mul_ps(_mm_sub_ps(a, b), draws.fraction));
      } else {
        value = curve.Evaluate4(t, draws.fraction);
      }
    }
    float* out = stream.data + i;
    _mm_store_ps(out, _mm_add_ps(_mm_load_ps(out), _mm_mul_ps(draws.sign, value)));
  }
}

// The curves in use and the streams they act on; only z without separate axes (or without the
// buffer's 3D rotation streams).
int32_t ActiveAxes(const SpinRateModule& module, ParticleBuffer& b, bool rotations, const RangeCurve* curves[3],
                   ParticleStream* streams[3]) {
  const ParticleBuffer& buffer = b;
  curves[0] = &module.rotationRateZ;
  streams[0] = rotations ? &b.rotationZ : &b.angularVelocityZ;
  if (!module.perAxisCurves || !buffer.has3DRotation) return 1;
  curves[1] = &module.rotationRateX;
  streams[1] = rotations ? &b.rotationX : &b.angularVelocityX;
  curves[2] = &module.rotationRateY;
  streams[2] = rotations ? &b.rotationY : &b.angularVelocityY;
  return 3;
}

void StepSpin(const SpinRateModule& module, const SpinTime& time, const uint32_t (&offsets)[2][4], ParticleBuffer& buffer,
              __m128 flipChance, int32_t first, int32_t end) {
  if (!buffer.hasAngularVelocity) return;
  const RangeCurve* curves[3];
  ParticleStream* streams[3];
  const int32_t axes = ActiveAxes(module, buffer, false, curves, streams);
  for (int32_t a = 0; a < axes; ++a) {
    const RangeCurve& curve = *curves[a];
    switch (KindOf(curve)) {
      case RateKind::kConstant:
        AddRate<RateKind::kConstant>(curve, time, offsets, flipChance, buffer, *streams[a], first, end);
        break;
      case RateKind::kCurve:
        AddRate<RateKind::kCurve>(curve, time, offsets, flipChance, buffer, *streams[a], first, end);
        break;
      case RateKind::kTwoCurves:
        AddRate<RateKind::kTwoCurves>(curve, time, offsets, flipChance, buffer, *streams[a], first, end);
        break;
      case RateKind::kGeneral:
        AddRate<RateKind::kGeneral>(curve, time, offsets, flipChance, buffer, *streams[a], first, end);
        break;
    }
  }
}

template <class Curve>
void AddRotationIntegral(const Curve pair[2], __m128 flipChance, ParticleBuffer& buffer, ParticleStream& stream) {
  const SpinTime byAge{false, _mm_setzero_ps(), _mm_setzero_ps()};
  const int32_t end = (buffer.Count() + 3) & ~3;
  for (int32_t i = 0; i < end; i += 4) {
    const SpinDraws draws = DrawSpin(buffer, i, kLifetimeRotationSeedOffsets, flipChance);
    const __m128 t = byAge.At(buffer, i);
    const __m128 L = particle_lanes::RefinedReciprocal(_mm_load_ps(buffer.inverseLifetime.data + i));
    float* out = stream.data + i;
    const __m128 turned = _mm_mul_ps(_mm_mul_ps(draws.sign, LerpIntegralPair(pair, t, draws.fraction)), L);
    _mm_store_ps(out, _mm_add_ps(_mm_load_ps(out), turned));
  }
}

AgeSpinModule* AgeSpinOf(ParticleEffectComponent& component) {
  return static_cast<AgeSpinModule*>(component.ModuleAt(kParticleSlotAgeSpin));
}
SpeedSpinModule* SpeedSpinOf(ParticleEffectComponent& component) {
  return static_cast<SpeedSpinModule*>(component.ModuleAt(kParticleSlotSpeedSpin));
}

}  // namespace

// ---- Shared fields -----------------------------------------------------------------------------------

void SpinRateModule::ResetRates() {
  enabled = false;
  rotationRateX.Construct();
  rotationRateY.Construct();
  rotationRateZ.Construct();
  rotationRateX.SetScalar(0.0f);
  rotationRateY.SetScalar(0.0f);
  rotationRateZ.SetScalar(kDefaultRotationRate);
  perAxisCurves = false;
}

template <class Archive>
void SpinRateModule::TransferRates(Archive& archive) {
  TransferHeader(archive);
  archive.Transfer(rotationRateX, "x");
  archive.Transfer(rotationRateY, "y");
  archive.Transfer(rotationRateZ, "z");
  archive.Transfer(perAxisCurves, "perAxisCurves");
  archive.Align();
}

float SpinRateModule::GetRateProperty(int32_t index) const {
  const RangeCurve* curves[kRatePropertyCount] = {&rotationRateX, &rotationRateY, &rotationRateZ};
  return index >= 0 && index < kRatePropertyCount ? curves[index]->scalar : 0.0f;
}

bool SpinRateModule::SetRateProperty(int32_t index, float value) {
  RangeCurve* curves[kRatePropertyCount] = {&rotationRateX, &rotationRateY, &rotationRateZ};
  if (index < 0 || index >= kRatePropertyCount) return false;
  curves[index]->SetScalar(value);
  return true;
}

// ---- Spin by age ---------------------------------------------------------------------------------------

AgeSpinModule::AgeSpinModule() : SpinRateModule(kParticleSlotAgeSpin) { Reset(); }

void AgeSpinModule::Reset() { ResetRates(); }

template <class Archive>
void AgeSpinModule::Transfer(Archive& archive) {
  TransferRates(archive);
}
ENGINE_INSTANTIATE_TRANSFERS(AgeSpinModule);

ENGINE_DEFINE_PARTICLE_MODULE_TRANSFERS(AgeSpinModule)
void AgeSpinModule::RemapReferences(ReferenceRemapper&) {}
void AgeSpinModule::ValidateAfterLoad() {}

void AgeSpinModule::UpdateStep(ParticleBuffer& buffer, __m128 flipChance, int32_t first, int32_t end) const {
  const SpinTime byAge{false, _mm_setzero_ps(), _mm_setzero_ps()};
  StepSpin(*this, byAge, kLifetimeRotationSeedOffsets, buffer, flipChance, first, end);
}

void AgeSpinModule::AddIntegratedRotation(ParticleBuffer& buffer, __m128 flipChance) const {
  if (buffer.Count() == 0) return;
  buffer.PadToMultipleOfFour();
  const RangeCurve* curves[3];
  ParticleStream* streams[3];
  const int32_t axes = ActiveAxes(*this, buffer, true, curves, streams);
  for (int32_t a = 0; a < axes; ++a) {
    if (curves[a]->segmentsValid != 0) {
      ParticleCurve pair[2];
      curves[a]->PrepareIntegralPair(pair);
      AddRotationIntegral(pair, flipChance, buffer, *streams[a]);
    } else {
      SegmentedCurve pair[2];
      curves[a]->PrepareIntegralPair(pair);
      AddRotationIntegral(pair, flipChance, buffer, *streams[a]);
    }
  }
}

bool AgeSpinModule::AllowsProceduralBounds() const {
  if (!rotationRateZ.CanBuildSegmented()) return false;
  return !perAxisCurves || (rotationRateX.CanBuildSegmented() && rotationRateY.CanBuildSegmented());
}

void AgeSpinModule::RegisterProperties(const void* owner, ParticlePropertyList& list) {
  for (int32_t i = 0; i < kRatePropertyCount; ++i) {
    list.PushBack(ParticleAnimatedProperty{owner, i, kAnimatedPropertyFloat, kAgeSpinPropertyNames[i]});
  }
}

float AgeSpinModule::GetProperty(ParticleEffectComponent& component, int32_t index) {
  const AgeSpinModule* module = AgeSpinOf(component);
  return module != nullptr ? module->GetRateProperty(index) : 0.0f;
}

void AgeSpinModule::SetProperty(ParticleEffectComponent& component, int32_t index, float value) {
  AgeSpinModule* module = AgeSpinOf(component);
  if (module == nullptr || index < 0 || index >= kRatePropertyCount) return;
  WaitForParticleUpdate(true);
  module->SetRateProperty(index, value);
}

// ---- Spin by speed -------------------------------------------------------------------------------------

SpeedSpinModule::SpeedSpinModule() : SpinRateModule(kParticleSlotSpeedSpin) { Reset(); }

void SpeedSpinModule::Reset() {
  ResetRates();
  speedRange = Float2{0.0f, kUnitFloat};
}

template <class Archive>
void SpeedSpinModule::Transfer(Archive& archive) {
  TransferRates(archive);
  TransferValueField(speedRange, "speedRange", archive);
}
ENGINE_INSTANTIATE_TRANSFERS(SpeedSpinModule);

ENGINE_DEFINE_PARTICLE_MODULE_TRANSFERS(SpeedSpinModule)
void SpeedSpinModule::RemapReferences(ReferenceRemapper&) {}

void SpeedSpinModule::ValidateAfterLoad() {
  // Written so that a NaN high is replaced too.
  const double low = static_cast<double>(speedRange.x);
  if (!(static_cast<double>(speedRange.y) > low + kMinSpeedRangeWidth)) {
    speedRange.y = static_cast<float>(low + kMinSpeedRangeWidth);
    // Where the width is lost in the float precision of a huge speed, the next float up.
    if (!(speedRange.y > speedRange.x)) speedRange.y = std::nextafter(speedRange.x, std::numeric_limits<float>::infinity());
  }
}

void SpeedSpinModule::UpdateStep(ParticleBuffer& buffer, __m128 flipChance, int32_t first, int32_t end) const {
  const RangeToUnit map = RemapRangeToUnit(speedRange.x, speedRange.y);
  const SpinTime bySpeed{true, _mm_set1_ps(map.scale), _mm_set1_ps(map.offset)};
  StepSpin(*this, bySpeed, kSpeedRotationSeedOffsets, buffer, flipChance, first, end);
}

void SpeedSpinModule::RegisterProperties(const void* owner, ParticlePropertyList& list) {
  for (int32_t i = 0; i <= kSpeedHighProperty; ++i) {
    list.PushBack(ParticleAnimatedProperty{owner, i, kAnimatedPropertyFloat, kSpeedSpinPropertyNames[i]});
  }
}

float SpeedSpinModule::GetProperty(ParticleEffectComponent& component, int32_t index) {
  const SpeedSpinModule* module = SpeedSpinOf(component);
  if (module == nullptr) return 0.0f;
  if (index == kSpeedLowProperty) return module->speedRange.x;
  if (index == kSpeedHighProperty) return module->speedRange.y;
  return module->GetRateProperty(index);
}

void SpeedSpinModule::SetProperty(ParticleEffectComponent& component, int32_t index, float value) {
  SpeedSpinModule* module = SpeedSpinOf(component);
  if (module == nullptr || index < 0 || index > kSpeedHighProperty) return;
  WaitForParticleUpdate(true);
  if (index < kRatePropertyCount) {
    module->SetRateProperty(index, value);
    return;
  }
  (index == kSpeedLowProperty ? module->speedRange.x : module->speedRange.y) = value;
  // The speed time divides by the range's width: an animated or scripted range keeps the load rule.
  module->ValidateAfterLoad();
}
