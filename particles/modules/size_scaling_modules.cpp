/*
 * Multiplies particle sizes by curve factors, read at a particle's normalised age or at its speed
 * mapped through a range. ScaleSizes runs whole buffers through ScaleAll, which picks one
 * ScaleStream kernel per axis; ScaleParticleSize does the same for one particle through ScaleOne.
 * Both paths must keep the same seed offsets, formulas and clamping, or a particle would get two
 * different sizes. Sizes are changed in place, so the two modules' factors multiply. Property
 * writes wait for the particle update first, and the speed range must keep a span above 0, which
 * ValidateAfterLoad restores.
 */
#include "particles/modules/size_scaling_modules.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_effect_manager.h"
#include "particles/modules/core_settings_module.h"
#include "particles/modules/module_constants.h"
#include "particles/particle_constants.h"
#include "particles/values/simd_random.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/value_transfers.h"

const char* const SizeByAgeModule::kTransferTypeName = "SizeByAgeModule";
const char* const SpeedSizeModule::kTransferTypeName = "SpeedSizeModule";

namespace {

// These follow the curve indices 0 to 2 and are also positions in kSpeedSizePropertyNames, so the
// two must change together.
constexpr int32_t kSpeedLowProperty = 3;
constexpr int32_t kSpeedHighProperty = 4;
constexpr const char* kSizeByAgePropertyNames[] = {"sizeByAgeX", "sizeByAgeY", "sizeByAgeZ"};
constexpr const char* kSpeedSizePropertyNames[] = {"speedSizeX", "speedSizeY", "speedSizeZ", "speedSizeRangeLow",
                                                   "speedSizeRangeHigh"};

// The curve time of four particles: the normalised age, or the speed through the range.
struct SizeTime {
  bool bySpeed;
  __m128 scale;
  __m128 offset;

  // With scale 0.25 and offset -0.5, a squared speed of 9 gives 3 x 0.25 - 0.5 = 0.25; speeds of 2
  // and below give 0.
  __m128 FromSpeedSquared(__m128 w) const {
    const __m128 t = _mm_add_ps(_mm_mul_ps(_mm_sqrt_ps(w), scale), offset);
    // max before min: a NaN time becomes 0.
    return _mm_min_ps(_mm_max_ps(t, _mm_setzero_ps()), _mm_set1_ps(kUnitFloat));
  }
  // i must be a multiple of four for the aligned loads. The module velocity is added before
  // squaring, so a velocity of 3 and a module velocity of -3 cancel out.
  __m128 At(const ParticleBuffer& buffer, int32_t i) const {
    if (!bySpeed) return _mm_load_ps(buffer.normalizedAge.data + i);
    // The squares summed from 0 in x, y, z order.
    auto square = [i](const ParticleStream& v, const ParticleStream& m) {
      const __m128 total = _mm_add_ps(_mm_load_ps(v.data + i), _mm_load_ps(m.data + i));
      return _mm_mul_ps(total, total);
    };
    __m128 w = _mm_add_ps(_mm_setzero_ps(), square(buffer.velocityX, buffer.moduleVelocityX));
    w = _mm_add_ps(w, square(buffer.velocityY, buffer.moduleVelocityY));
    w = _mm_add_ps(w, square(buffer.velocityZ, buffer.moduleVelocityZ));
    return FromSpeedSquared(w);
  }
  __m128 Of(const ScriptParticle& particle) const {
    if (!bySpeed) {
      // A lifetime of 5 with 2 remaining gives 0.6. A zero lifetime counts as age 0 instead of
      // dividing by it.
      const float age = particle.startLifetime != 0.0f
                            ? (particle.startLifetime - particle.remainingLifetime) / particle.startLifetime
                            : 0.0f;
      return _mm_set1_ps(age);
    }
    // Summed from 0 in the same x, y, z order as At, since float addition rounds differently in
    // another order.
    float w = 0.0f;
    for (int a = 0; a < 3; ++a) {
      const float total = particle.velocity[a] + particle.moduleVelocity[a];
      w += total * total;
    }
    return FromSpeedSquared(_mm_set1_ps(w));
  }
};

enum class FactorKind { kConstant, kTwoSegments, kOneSegment, kGeneral };

// Constant mode is tested first because it needs no segments. A curve without valid segments goes
// to the general kind, which evaluates through the curve itself.
FactorKind KindOf(const RangeCurve& curve) {
  if (curve.mode == kRangeCurveConstant) return FactorKind::kConstant;
  if (curve.segmentsValid == 0) return FactorKind::kGeneral;
  return curve.UsesMinCurve() ? FactorKind::kTwoSegments : FactorKind::kOneSegment;
}

// The factor of four particles at curve times t with fractions r, never below 0.
template <FactorKind kKind>
__m128 Factor4(const RangeCurve& curve, __m128 t, __m128 r) {
  __m128 f;
  if constexpr (kKind == FactorKind::kConstant) {
    f = _mm_set1_ps(curve.scalar);
  } else if constexpr (kKind == FactorKind::kTwoSegments) {
    const __m128 hi = curve.maxSegments.Evaluate4(t);
    const __m128 lo = curve.minSegments.Evaluate4(t);
    // With lo 1, hi 2 and r 0.25 the factor is 1.25. ScaleStream repeats this formula and has to
    // stay in step with it.
    f = _mm_add_ps(lo, _mm_mul_ps(_mm_sub_ps(hi, lo), r));
  } else if constexpr (kKind == FactorKind::kOneSegment) {
    f = curve.maxSegments.Evaluate4(t);
  } else {
    f = curve.Evaluate4(t, r);
  }
  // A negative curve value would flip the size; it becomes 0, as does a NaN, because the max
  // returns its second operand then.
  return _mm_max_ps(f, _mm_setzero_ps());
}

__m128 FactorOf(const RangeCurve& curve, __m128 t, __m128 r) {
  switch (KindOf(curve)) {
    case FactorKind::kConstant:
      return Factor4<FactorKind::kConstant>(curve, t, r);
    case FactorKind::kTwoSegments:
      return Factor4<FactorKind::kTwoSegments>(curve, t, r);
    case FactorKind::kOneSegment:
      return Factor4<FactorKind::kOneSegment>(curve, t, r);
    case FactorKind::kGeneral:
      break;
  }
  return Factor4<FactorKind::kGeneral>(curve, t, r);
}

// One kernel per axis, chosen once: the constant one needs neither time nor fraction. The segment
// coefficients are broadcast once for the stream (the same values as Factor4's).
template <FactorKind kKind>
void ScaleStream(const RangeCurve& curve, const SizeTime& timeSource, uint32_t seedOffset,
                 const ParticleBuffer& buffer, float* sizes) {
  // A copy the size stores cannot reach: its fields stay in registers.
  const SizeTime time = timeSource;
  // Rounded up to whole groups: 5 particles make 8, so each stream, sizes included, needs storage
  // up to the next multiple of four.
  const int32_t end = (buffer.Count() + 3) & ~3;
  const __m128i offset = _mm_set1_epi32(static_cast<int>(seedOffset));
  if constexpr (kKind == FactorKind::kTwoSegments || kKind == FactorKind::kOneSegment) {
    const ParticleCurveLanes high(curve.maxSegments), low(curve.minSegments);
    for (int32_t i = 0; i < end; i += 4) {
      const __m128 t = time.At(buffer, i);
      __m128 f = high.Evaluate4(t);
      if constexpr (kKind == FactorKind::kTwoSegments) {
        const __m128i seeds = _mm_load_si128(reinterpret_cast<const __m128i*>(buffer.randomSeed.data + i));
        // The fraction comes from the particle's seed and the offset alone, not from a running
        // generator, so with an unchanged seed it is the same in each update and on each axis. The
        // sum wraps modulo 2^32, as the unsigned one in ScaleOne does.
        const __m128 r = SimdRandom::DrawOnce(_mm_add_epi32(seeds, offset));
        const __m128 lo = low.Evaluate4(t);
        f = _mm_add_ps(lo, _mm_mul_ps(_mm_sub_ps(f, lo), r));
      }
      _mm_store_ps(sizes + i, _mm_mul_ps(_mm_load_ps(sizes + i), _mm_max_ps(f, _mm_setzero_ps())));
    }
    return;
  }
  for (int32_t i = 0; i < end; i += 4) {
    __m128 t = _mm_setzero_ps();
    __m128 r = _mm_setzero_ps();
    // For a constant curve both stay 0, and the speed's square root is never taken.
    if constexpr (kKind != FactorKind::kConstant) t = time.At(buffer, i);
    if constexpr (kKind == FactorKind::kGeneral) {
      const __m128i seeds = _mm_load_si128(reinterpret_cast<const __m128i*>(buffer.randomSeed.data + i));
      r = SimdRandom::DrawOnce(_mm_add_epi32(seeds, offset));
    }
    _mm_store_ps(sizes + i, _mm_mul_ps(_mm_load_ps(sizes + i), Factor4<kKind>(curve, t, r)));
  }
}

void ScaleAll(const SizeScaleModule& module, const SizeTime& time, uint32_t seedOffset, const ParticleBuffer& buffer,
              float* sizeX, float* sizeY, float* sizeZ) {
  if (buffer.Count() == 0) return;
  float* streams[3] = {sizeX, sizeY, sizeZ};
  // Without 3D sizes only the x stream is read and written; sizeY and sizeZ are not touched.
  const int32_t axes = buffer.has3DSize ? 3 : 1;
  for (int32_t a = 0; a < axes; ++a) {
    const RangeCurve& curve = module.CurveOfAxis(a);
    switch (KindOf(curve)) {
      case FactorKind::kConstant:
        ScaleStream<FactorKind::kConstant>(curve, time, seedOffset, buffer, streams[a]);
        break;
      case FactorKind::kTwoSegments:
        ScaleStream<FactorKind::kTwoSegments>(curve, time, seedOffset, buffer, streams[a]);
        break;
      case FactorKind::kOneSegment:
        ScaleStream<FactorKind::kOneSegment>(curve, time, seedOffset, buffer, streams[a]);
        break;
      case FactorKind::kGeneral:
        ScaleStream<FactorKind::kGeneral>(curve, time, seedOffset, buffer, streams[a]);
        break;
    }
  }
}

// The one-particle path: the four-lane evaluation in lane 0, so both paths agree bit for bit.
void ScaleOne(const SizeScaleModule& module, const SizeTime& time, uint32_t seedOffset,
              const ScriptParticle& particle, bool threeAxis, float sizes[3]) {
  const __m128 t = time.Of(particle);
  // One time and one fraction serve every axis, as in the streams, so axes that share a curve get
  // the same factor.
  const __m128 r = _mm_set1_ps(RandomFractionFromSeed(particle.randomSeed + seedOffset));
  const int32_t axes = threeAxis ? 3 : 1;
  for (int32_t a = 0; a < axes; ++a) sizes[a] *= _mm_cvtss_f32(FactorOf(module.CurveOfAxis(a), t, r));
}

// Built anew on each call, so a changed range counts from the next call on. The mapping needs a
// low end below the high one, which ValidateAfterLoad sees to.
SizeTime SpeedTimeOf(const Float2& range) {
  const RangeToUnit map = RemapRangeToUnit(range.x, range.y);
  return SizeTime{true, _mm_set1_ps(map.scale), _mm_set1_ps(map.offset)};
}

constexpr SizeTime kByAge{false, {}, {}};

// The slot alone tells the type for the cast; the property functions test the result for null
// before use.
SizeByAgeModule* SizeByAgeOf(ParticleEffectComponent& component) {
  return static_cast<SizeByAgeModule*>(component.ModuleAt(kParticleSlotSizeByAge));
}
SpeedSizeModule* SpeedSizeOf(ParticleEffectComponent& component) {
  return static_cast<SpeedSizeModule*>(component.ModuleAt(kParticleSlotSpeedSize));
}

}  // namespace

// ---- Shared fields -----------------------------------------------------------------------------------

const RangeCurve& SizeScaleModule::CurveOfAxis(int32_t a) const {
  // With perAxis off the x curve drives all three axes, and whatever the y and z curves hold is
  // ignored.
  if (!perAxis || a == 0) return sizeCurveX;
  return a == 1 ? sizeCurveY : sizeCurveZ;
}

void SizeScaleModule::ResetCurves() {
  enabled = false;
  RangeCurve* curves[3] = {&sizeCurveX, &sizeCurveY, &sizeCurveZ};
  for (RangeCurve* curve : curves) {
    curve->Construct();
    curve->SetMode(kRangeCurveCurve);
  }
  perAxis = false;
}

// perAxis is left to the modules, because the speed module stores its range between the curves and
// that flag.
template <class Archive>
void SizeScaleModule::TransferCurves(Archive& archive) {
  TransferHeader(archive);
  archive.Transfer(sizeCurveX, "x");
  archive.Transfer(sizeCurveY, "y");
  archive.Transfer(sizeCurveZ, "z");
}

float SizeScaleModule::GetCurveProperty(int32_t index) const {
  const RangeCurve* curves[kCurvePropertyCount] = {&sizeCurveX, &sizeCurveY, &sizeCurveZ};
  return index >= 0 && index < kCurvePropertyCount ? curves[index]->scalar : 0.0f;
}

bool SizeScaleModule::SetCurveProperty(int32_t index, float value) {
  RangeCurve* curves[kCurvePropertyCount] = {&sizeCurveX, &sizeCurveY, &sizeCurveZ};
  if (index < 0 || index >= kCurvePropertyCount) return false;
  curves[index]->SetScalar(value);
  return true;
}

// ---- Size by age ---------------------------------------------------------------------------------------

SizeByAgeModule::SizeByAgeModule() : SizeScaleModule(kParticleSlotSizeByAge) { Reset(); }

void SizeByAgeModule::Reset() { ResetCurves(); }

template <class Archive>
void SizeByAgeModule::Transfer(Archive& archive) {
  TransferCurves(archive);
  if constexpr (Archive::kKind != ArchiveKind::kReferenceRemapper) {
    archive.Transfer(perAxis, "perAxis");
    archive.Align();
  }
}
// Transfer is a template defined here, so its instances have to be made here for other translation
// units to link to.
ENGINE_INSTANTIATE_TRANSFERS(SizeByAgeModule);

ENGINE_DEFINE_PARTICLE_MODULE_TRANSFERS(SizeByAgeModule)
void SizeByAgeModule::RemapReferences(ReferenceRemapper&) {}
// Nothing to correct: the age is already the curve time, with no range to keep in order.
void SizeByAgeModule::ValidateAfterLoad() {}

void SizeByAgeModule::ScaleSizes(const ParticleBuffer& buffer, float* sizeX, float* sizeY, float* sizeZ) const {
  ScaleAll(*this, kByAge, kLifetimeSizeSeedOffset, buffer, sizeX, sizeY, sizeZ);
}

void SizeByAgeModule::ScaleParticleSize(const ScriptParticle& particle, bool threeAxis, float sizes[3]) const {
  ScaleOne(*this, kByAge, kLifetimeSizeSeedOffset, particle, threeAxis, sizes);
}

void SizeByAgeModule::RegisterProperties(const void* owner, ParticlePropertyList& list) {
  for (int32_t i = 0; i < kCurvePropertyCount; ++i) {
    list.PushBack(ParticleAnimatedProperty{owner, i, kAnimatedPropertyFloat, kSizeByAgePropertyNames[i]});
  }
}

float SizeByAgeModule::GetProperty(ParticleEffectComponent& component, int32_t index) {
  const SizeByAgeModule* module = SizeByAgeOf(component);
  return module != nullptr ? module->GetCurveProperty(index) : 0.0f;
}

void SizeByAgeModule::SetProperty(ParticleEffectComponent& component, int32_t index, float value) {
  SizeByAgeModule* module = SizeByAgeOf(component);
  if (module == nullptr || index < 0 || index >= kCurvePropertyCount) return;
  // A running update may be reading the curves, so the wait has to come before the change.
  WaitForParticleUpdate(true);
  module->SetCurveProperty(index, value);
}

// ---- Size by speed -------------------------------------------------------------------------------------

SpeedSizeModule::SpeedSizeModule() : SizeScaleModule(kParticleSlotSpeedSize) { Reset(); }

void SpeedSizeModule::Reset() {
  ResetCurves();
  speedRange = Float2{0.0f, kUnitFloat};
}

template <class Archive>
void SpeedSizeModule::Transfer(Archive& archive) {
  TransferCurves(archive);
  if constexpr (Archive::kKind != ArchiveKind::kReferenceRemapper) {
    // The order of the fields is their order in a binary archive: the range goes before perAxis,
    // and moving it would misread stored data.
    TransferValueField(speedRange, "speedRange", archive);
    archive.Transfer(perAxis, "perAxis");
    archive.Align();
  }
}
ENGINE_INSTANTIATE_TRANSFERS(SpeedSizeModule);

ENGINE_DEFINE_PARTICLE_MODULE_TRANSFERS(SpeedSizeModule)
void SpeedSizeModule::RemapReferences(ReferenceRemapper&) {}

void SpeedSizeModule::ValidateAfterLoad() {
  // Written so that a NaN low is replaced too.
  const double high = static_cast<double>(speedRange.y);
  // High is the end that stays: a range of 8 to 5 becomes 4.99 to 5. The difference is taken in
  // double, where 0.01 survives; at a high of 1e9, floats lie 64 apart, so the result rounds back
  // to 1e9 and the next test lowers it to 999999936.
  if (!(static_cast<double>(speedRange.x) <= high - kMinSpeedSpan)) speedRange.x = static_cast<float>(high - kMinSpeedSpan);
  // Where the span is lost in the precision of a huge speed, the next float down.
  if (!(speedRange.x < speedRange.y)) speedRange.x = std::nextafter(speedRange.y, -std::numeric_limits<float>::infinity());
}

void SpeedSizeModule::ScaleSizes(const ParticleBuffer& buffer, float* sizeX, float* sizeY, float* sizeZ) const {
  ScaleAll(*this, SpeedTimeOf(speedRange), kSpeedSizeSeedOffset, buffer, sizeX, sizeY, sizeZ);
}

void SpeedSizeModule::ScaleParticleSize(const ScriptParticle& particle, bool threeAxis, float sizes[3]) const {
  ScaleOne(*this, SpeedTimeOf(speedRange), kSpeedSizeSeedOffset, particle, threeAxis, sizes);
}

void SpeedSizeModule::RegisterProperties(const void* owner, ParticlePropertyList& list) {
  for (int32_t i = 0; i <= kSpeedHighProperty; ++i) {
    list.PushBack(ParticleAnimatedProperty{owner, i, kAnimatedPropertyFloat, kSpeedSizePropertyNames[i]});
  }
}

float SpeedSizeModule::GetProperty(ParticleEffectComponent& component, int32_t index) {
  const SpeedSizeModule* module = SpeedSizeOf(component);
  if (module == nullptr) return 0.0f;
  if (index == kSpeedLowProperty) return module->speedRange.x;
  if (index == kSpeedHighProperty) return module->speedRange.y;
  return module->GetCurveProperty(index);
}

// The range is corrected after each write to it, so the order of two writes matters. Going from
// 0..1 to 5..9, the low end written first is cut to 0.99 and stays there; with the high end first,
// both values hold.
void SpeedSizeModule::SetProperty(ParticleEffectComponent& component, int32_t index, float value) {
  SpeedSizeModule* module = SpeedSizeOf(component);
  if (module == nullptr || index < 0 || index > kSpeedHighProperty) return;
  WaitForParticleUpdate(true);
  if (index < kCurvePropertyCount) {
    module->SetCurveProperty(index, value);
    return;
  }
  (index == kSpeedLowProperty ? module->speedRange.x : module->speedRange.y) = value;
  // The speed time divides by the range's span: an animated or scripted range keeps the load rule.
  module->ValidateAfterLoad();
}

// Brings a particle's size down to one length after the modules' factors; a null module adds no
// factor. The work is done on a copy, so the particle itself keeps its size.
float ParticleSizeAsLength(const SizeByAgeModule* byAge, const SpeedSizeModule* bySpeed, const ScriptParticle& particle,
                           bool threeAxis, bool mesh) {
  float sizes[3] = {particle.size[0], particle.size[1], particle.size[2]};
  if (byAge != nullptr) byAge->ScaleParticleSize(particle, threeAxis, sizes);
  if (bySpeed != nullptr) bySpeed->ScaleParticleSize(particle, threeAxis, sizes);
  if (!threeAxis) return sizes[0];
  if (mesh) {
    return static_cast<float>(std::pow(static_cast<double>(sizes[0] * sizes[1] * sizes[2]),
                                       static_cast<double>(kTrailVolumeExponent)));
  }
  // The geometric mean of x and y: 4 and 9 give 6. z plays no part, unlike in the mesh case.
  return std::sqrt(sizes[0] * sizes[1]);
}
