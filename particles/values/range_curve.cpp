/*
 * Samples, measures, stores and assigns a value source made of a scalar, a mode and two keyframe
 * curves. The curves are the source data. The two segment copies are derived from them with the
 * scalar already multiplied in, so a change of scalar, mode or keys must be followed by
 * RefreshSegments, as the setters, the script assignment and a reading transfer do. Sampling takes
 * the segment copies while segmentsValid is set and otherwise goes back to the keys. The integral
 * functions work on prepared copies, either of those segments or of segmented curves built afresh
 * from the keys.
 */
#include "particles/values/range_curve.h"

#include <cstring>

#include "curves/curve_key_editing.h"
#include "foundation/reporting/report.h"
#include "particles/particle_constants.h"
#include "serialization/archives/archives.h"

const char* const RangeCurve::kTransferTypeName = "RangeCurve";

namespace {

// The cache is invalidated last, once the keys have their final form, so that no later evaluation
// relies on a lookup made for the former keys.
void ReplaceWithTwoKeys(AnimationCurve& curve, const CurveKey& first, const CurveKey& second) {
  curve.keys.Clear();
  // Room for both keys at once (one block, not a growth per key); a failure leaves the growth to AddKey.
  curve.keys.ReserveElements(2);
  curve.AddKey(first);
  curve.AddKey(second);
  curve.RemoveNonFiniteKeys();
  curve.InvalidateCache();
}

// Construct calls this before it adds keys, so the key arrays already carry their memory tag when
// they first grow.
void PrepareCurve(AnimationCurve& curve) {
  curve.keys.tag = kMemoryTagAnimationContainers;
  curve.preWrapMode = kCurveWrapClamp;
  curve.postWrapMode = kCurveWrapClamp;
  curve.auxMode = kCurveDefaultAuxMode;
}

// An empty curve counts as 0, so a range between constants still gives a defined value without
// keys.
inline float FirstKeyValue(const AnimationCurve& curve) {
  return curve.keys.size > 0 ? curve.keys.data[0].value : 0.0f;
}

// The curve at four times, each lane through the keyframe evaluation with a cache of its own.
__m128 EvaluateCurveLanes(const AnimationCurve& curve, __m128 times) {
  // The aligned store and load below need 16-byte arrays. The zeros in v are the result for a
  // curve without keys.
  alignas(16) float t[4];
  alignas(16) float v[4] = {0, 0, 0, 0};
  _mm_store_ps(t, times);
  if (curve.keys.size > 0) {
    // Evaluate writes only the cache it is given.
    AnimationCurve& readable = const_cast<AnimationCurve&>(curve);
    // The cache is local to the call and the lanes use it in turn, so threads sampling the same
    // curve share no lookup state.
    AnimationCurve::Cache cache;
    cache.Reset();
    for (int k = 0; k < 4; ++k) v[k] = readable.Evaluate(t[k], &cache);
  }
  return _mm_load_ps(v);
}

}  // namespace

RangeCurve::RangeCurve() { Construct(); }

namespace {

// The two flat keys of a new range's curve, placed as AddKey would place them (in time order, both
// finite, so nothing is refused or dropped); false when the key array could not grow.
bool PlaceTwoFlatKeys(AnimationCurve& curve, float value) {
  curve.keys.Clear();
  curve.InvalidateCache();
  // Room must exist before the direct writes below, and the size is raised after them. A failed
  // reserve leaves the curve without keys, and Construct then takes its slower path.
  if (!curve.keys.ReserveElements(2)) return false;
  curve.keys.data[0] = CurveKeyInitFlat(0.0f, value);
  curve.keys.data[1] = CurveKeyInitFlat(kUnitFloat, value);
  curve.keys.size = 2;
  return true;
}

// The segments of the new range's curve (flat at kUnitFloat, scalar kUnitFloat): the same for every
// range, and a component makes dozens of ranges, so they are computed once per process.
struct DefaultRangeSegments {
  ParticleCurve segments;
  bool valid;
};

const DefaultRangeSegments& GetDefaultRangeSegments() {
  // A function-local static is initialised once even when several threads arrive together. The
  // curve is temporary; what stays is the finished segments and whether they could be built.
  static const DefaultRangeSegments built = [] {
    DefaultRangeSegments made{};
    AnimationCurve curve;
    PrepareCurve(curve);
    ReplaceWithTwoKeys(curve, CurveKeyInitFlat(0.0f, kUnitFloat), CurveKeyInitFlat(kUnitFloat, kUnitFloat));
    made.valid = made.segments.BuildFromCurve(curve, kUnitFloat);
    return made;
  }();
  return built;
}

}  // namespace

void RangeCurve::Construct() {
  scalar = kUnitFloat;
  mode = kRangeCurveConstant;
  PrepareCurve(maxCurve);
  PrepareCurve(minCurve);
  const DefaultRangeSegments& defaults = GetDefaultRangeSegments();
  // A failure at any of the three steps redoes both curves, since one may already be filled while
  // the other is empty. RefreshSegments then decides segmentsValid from the keys that were really
  // stored.
  if (!defaults.valid || !PlaceTwoFlatKeys(maxCurve, kUnitFloat) || !PlaceTwoFlatKeys(minCurve, 0.0f)) {
    ReplaceWithTwoKeys(maxCurve, CurveKeyInitFlat(0.0f, kUnitFloat), CurveKeyInitFlat(kUnitFloat, kUnitFloat));
    ReplaceWithTwoKeys(minCurve, CurveKeyInitFlat(0.0f, 0.0f), CurveKeyInitFlat(kUnitFloat, 0.0f));
    RefreshSegments();
    return;
  }
  // In the constant mode both segment copies are the max curve's.
  maxSegments = defaults.segments;
  minSegments = defaults.segments;
  segmentsValid = 1;
}

bool RangeCurve::BuildSegments(float withScalar, int16_t withMode) {
  const bool usesMin = withMode == kRangeCurveRandomBetweenCurves || withMode == kRangeCurveRandomBetweenConstants;
  // Both conversions run before the results are combined. A failed one leaves its old coefficients
  // in place, so the copies may be read only when the returned flag says so.
  const bool maxBuilt = maxSegments.BuildFromCurve(maxCurve, withScalar);
  const bool minBuilt = minSegments.BuildFromCurve(usesMin ? minCurve : maxCurve, withScalar);
  return maxBuilt && minBuilt;
}

void RangeCurve::SetScalar(float value) {
  scalar = value;
  RefreshSegments();
}

void RangeCurve::ClampScalar(float low, float high) {
  float s = scalar;
  // The negated test is also true for NaN, which a plain s < low would let through.
  if (!(s >= low)) s = low;
  if (s > high) s = high;
  SetScalar(s);
}

void RangeCurve::SetMode(int16_t value) {
  mode = value;
  RefreshSegments();
}

__m128 RangeCurve::Sample4(__m128 times, __m128 randoms) const {
  if (mode == kRangeCurveConstant) return _mm_set1_ps(scalar);
  if (mode == kRangeCurveRandomBetweenConstants) {
    // Both ends come from the first keys, and the times play no part. With keys 0.5 and 1, scalar
    // 4 and random 0.25, the ends are 2 and 4 and the lane gets 2.5.
    const __m128 lo = _mm_set1_ps(FirstKeyValue(minCurve) * scalar);
    const __m128 hi = _mm_set1_ps(FirstKeyValue(maxCurve) * scalar);
    return RangeLerp4(lo, hi, randoms);
  }
  // In the single-curve mode both copies hold the same curve, so the difference is zero and the
  // random fraction has no effect. The scalar is not applied here because the coefficients contain
  // it.
  if ((mode == kRangeCurveCurve || mode == kRangeCurveRandomBetweenCurves) && segmentsValid != 0) {
    return RangeLerp4(minSegments.Evaluate4(times), maxSegments.Evaluate4(times), randoms);
  }
  return Evaluate4(times, randoms);
}

__m128 RangeCurve::Evaluate4(__m128 times, __m128 randoms) const {
  const __m128 s = _mm_set1_ps(scalar);
  // The keys are stored without the scalar, unlike the segment copies, so it is multiplied in
  // here.
  const __m128 hi = _mm_mul_ps(EvaluateCurveLanes(maxCurve, times), s);
  if (mode != kRangeCurveRandomBetweenCurves) return hi;
  const __m128 lo = _mm_mul_ps(EvaluateCurveLanes(minCurve, times), s);
  return RangeLerp4(lo, hi, randoms);
}

// The constant modes copy their finished values, while the curve modes keep the pointer and go
// through RangeCurve::Sample4 for each group. That is why the range has to stay unchanged
// meanwhile.
RangeCurveLanes::RangeCurveLanes(const RangeCurve& curve) : curve_(&curve), kind_(kCurves) {
  low_ = high_ = _mm_setzero_ps();
  if (curve.mode == kRangeCurveConstant) {
    kind_ = kOneValue;
    low_ = _mm_set1_ps(curve.scalar);
  } else if (curve.mode == kRangeCurveRandomBetweenConstants) {
    kind_ = kTwoValues;
    low_ = _mm_set1_ps(FirstKeyValue(curve.minCurve) * curve.scalar);
    high_ = _mm_set1_ps(FirstKeyValue(curve.maxCurve) * curve.scalar);
  }
}

ParticleValueRange RangeCurve::GetValueRange() const {
  // Starting from the empty range lets the first merged value set both ends. The keys carry no
  // scalar, so it is applied afterwards: extremes -1 and 3 with scalar 2 give -2 and 6.
  ParticleValueRange range{kHuge, -kHuge};
  MergeCurveValueRange(range, maxCurve);
  if (UsesMinCurve()) MergeCurveValueRange(range, minCurve);
  range.min *= scalar;
  range.max *= scalar;
  return range;
}

namespace {

// Both curves prepared and measured; as the segment copies when they are valid, else as segmented
// curves.
template <bool kDouble, class Curve>
ParticleValueRange MeasurePair(const RangeCurve& source) {
  // The type of the pair picks the overload that fills it. Both ranges start at 0 because an
  // integral from time 0 begins there.
  Curve pair[2];
  ParticleValueRange a{0.0f, 0.0f};
  ParticleValueRange b{0.0f, 0.0f};
  if constexpr (kDouble) {
    source.PrepareDoubleIntegralPair(pair);
    pair[0].DoubleIntegralRange(a);
    pair[1].DoubleIntegralRange(b);
  } else {
    source.PrepareIntegralPair(pair);
    pair[0].IntegralRange(a);
    pair[1].IntegralRange(b);
  }
  // A random fraction from 0 to 1 stays between the two integrals, so the union bounds the blend:
  // 0 to 2 and -1 to 1 give -1 to 2.
  return {a.min < b.min ? a.min : b.min, a.max > b.max ? a.max : b.max};
}

// With segmentsValid clear the result rests on BuildSegmented, so CanBuildSegmented should hold
// before the integral ranges are asked for.
template <bool kDouble>
ParticleValueRange MeasureIntegrals(const RangeCurve& source) {
  return source.segmentsValid != 0 ? MeasurePair<kDouble, ParticleCurve>(source)
                                   : MeasurePair<kDouble, SegmentedCurve>(source);
}

}  // namespace

ParticleValueRange RangeCurve::GetIntegralRange() const { return MeasureIntegrals<false>(*this); }
ParticleValueRange RangeCurve::GetDoubleIntegralRange() const { return MeasureIntegrals<true>(*this); }

// The min curve is counted only when the mode reads it, so a long curve left unused does not rule
// the range out.
bool RangeCurve::CanBuildSegmented() const {
  if (CountCurveSegments(maxCurve) > kMaxCurveSegments) return false;
  return !UsesMinCurve() || CountCurveSegments(minCurve) <= kMaxCurveSegments;
}

// The max curve must come first: the integral blends take element 0 as the high end and element 1
// as the low end.
void RangeCurve::BuildSegmented(SegmentedCurve blocks[2]) const {
  blocks[0].BuildFromCurve(maxCurve, scalar);
  blocks[1].BuildFromCurve(UsesMinCurve() ? minCurve : maxCurve, scalar);
}

// Preparing rescales coefficients in place, so it works on copies; the stored segments must stay
// plain for Evaluate4. The first and second integral need different preparation, hence a fresh
// copy for each.
void RangeCurve::PrepareIntegralPair(ParticleCurve pair[2]) const {
  pair[0] = maxSegments;
  pair[1] = minSegments;
  pair[0].PrepareIntegral();
  pair[1].PrepareIntegral();
}

void RangeCurve::PrepareDoubleIntegralPair(ParticleCurve pair[2]) const {
  pair[0] = maxSegments;
  pair[1] = minSegments;
  pair[0].PrepareDoubleIntegral();
  pair[1].PrepareDoubleIntegral();
}

// This overload starts from the keys and not from the segment copies, so it also serves ranges
// whose segmentsValid is clear.
void RangeCurve::PrepareIntegralPair(SegmentedCurve pair[2]) const {
  BuildSegmented(pair);
  pair[0].PrepareIntegral();
  pair[1].PrepareIntegral();
}

void RangeCurve::PrepareDoubleIntegralPair(SegmentedCurve pair[2]) const {
  BuildSegmented(pair);
  pair[0].PrepareDoubleIntegral();
  pair[1].PrepareDoubleIntegral();
}

// The segment copies are not stored. A reading archive checks the mode before rebuilding them,
// because the mode decides which curve the second copy is built from.
template <class Archive>
void RangeCurve::Transfer(Archive& archive) {
  archive.Transfer(scalar, "scalar");
  archive.Transfer(maxCurve, "maxCurve");
  archive.Transfer(minCurve, "minCurve");
  archive.Transfer(mode, "mode");
  archive.Align();
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    if (mode < kRangeCurveConstant || mode > kRangeCurveRandomBetweenConstants) {
      ENGINE_REPORT(kReportError, "A stored value curve has the unknown mode %d; it reads as a constant",
                    static_cast<int>(mode));
      mode = kRangeCurveConstant;
    }
    RefreshSegments();
  }
}
ENGINE_INSTANTIATE_TRANSFERS(RangeCurve);

void ReadCurveOrPlainFloat(NamedFieldReader& reader, RangeCurve& curve, const char* fieldName) {
  NamedFieldConverter converter = nullptr;
  const int found = reader.BeginField(fieldName, RecordTypeName<RangeCurve>(), &converter, false);
  // An absent field returns without EndField; the other outcomes, including a stored type that is
  // neither a curve nor a float, reach the EndField below.
  if (found == kFieldAbsent) return;
  if (found > 0) {
    curve.Transfer(reader);
  } else if (reader.currentFrame != nullptr && std::strcmp(reader.currentFrame->node.TypeName(), kTypeNameFloat) == 0) {
    float value = 0.0f;
    reader.ReadFieldValue(&value, sizeof value);
    curve.SetConstant(value);
  }
  reader.EndField();
}

// The segments are built with kUnitFloat, not with a range's scalar, and no segmentsValid flag is
// touched, so a caller passing a range's members has to keep those in step.
void SetFlatCurve(AnimationCurve& curve, ParticleCurve& segments, float value) {
  ReplaceWithTwoKeys(curve, CurveKeyInitFlat(0.0f, value), CurveKeyInitFlat(kUnitFloat, value));
  segments.BuildFromCurve(curve, kUnitFloat);
}

void SetLinearCurve(AnimationCurve& curve, ParticleCurve& segments, float from, float to) {
  // Giving both keys the slope of the line itself reduces the cubic between them to that line:
  // from 2 to 5 it passes 3.5 halfway.
  const float slope = (to - from) / kUnitFloat;
  ReplaceWithTwoKeys(curve, CurveKey{0.0f, from, slope, slope}, CurveKey{kUnitFloat, to, slope, slope});
  segments.BuildFromCurve(curve, kUnitFloat);
}

void SetRampCurve(AnimationCurve& curve, ParticleCurve& segments) {
  // The two slopes facing the span between the keys make the ramp; the outer ones are zero and do
  // not shape it.
  ReplaceWithTwoKeys(curve, CurveKey{0.0f, 0.0f, 0.0f, kUnitFloat}, CurveKey{kUnitFloat, kUnitFloat, kUnitFloat, 0.0f});
  segments.BuildFromCurve(curve, kUnitFloat);
}

namespace {

// The curve becomes exactly the one key (a non-finite key leaves it empty), its caches reset.
void SetSingleKey(AnimationCurve& curve, const CurveKey& key) {
  curve.keys.Clear();
  curve.AddKey(key);
  curve.RemoveNonFiniteKeys();
  curve.InvalidateCache();
}

// The script's curve, or the flat unit key where it gave none.
void AssignCurveOrFlat(AnimationCurve& curve, const AnimationCurve* source) {
  // ToValue hands out pointers to the range's own curves, so a setting read and passed straight
  // back can name the curve itself, which is then left as it is.
  if (source != nullptr && source != &curve) {
    curve = *source;
  } else if (source == nullptr) {
    SetSingleKey(curve, CurveKeyInitFlat(0.0f, kUnitFloat));
  }
}

}  // namespace

void RangeCurve::AssignFromValue(const RangeCurveSetting& value) {
  // The narrowing keeps the low 16 bits, so 65538 becomes mode 2.
  mode = static_cast<int16_t>(static_cast<uint16_t>(value.mode));
  float multiplier = value.multiplier;
  switch (mode) {
    case kRangeCurveConstant:
      SetSingleKey(minCurve, CurveKeyInitFlat(0.0f, kUnitFloat));
      SetSingleKey(maxCurve, CurveKeyInitFlat(0.0f, kUnitFloat));
      // The whole value sits in the scalar here, and the setting's multiplier is ignored.
      multiplier = value.maxConstant;
      break;
    case kRangeCurveCurve:
      SetSingleKey(minCurve, CurveKeyInitFlat(0.0f, kUnitFloat));
      AssignCurveOrFlat(maxCurve, value.maxCurve);
      break;
    case kRangeCurveRandomBetweenCurves:
      AssignCurveOrFlat(minCurve, value.minCurve);
      AssignCurveOrFlat(maxCurve, value.maxCurve);
      break;
    default: {
      // The quotients in double precision: the keys times the scale give the constants back.
      double scale = value.minConstant > value.maxConstant ? value.minConstant : value.maxConstant;
      // The floor prevents a division by zero when both constants are 0 and covers negative pairs.
      // Constants 2 and 4 give scale 4 and keys 0.5 and 1; -3 and -1 give scale 0.0001 and keys
      // -30000 and -10000.
      if (!(scale >= kRangeCurveConstantsScaleFloor)) scale = kRangeCurveConstantsScaleFloor;
      SetSingleKey(minCurve, CurveKeyInitFlat(0.0f, static_cast<float>(value.minConstant / scale)));
      SetSingleKey(maxCurve, CurveKeyInitFlat(0.0f, static_cast<float>(value.maxConstant / scale)));
      multiplier = static_cast<float>(scale);
      break;
    }
  }
  // The scalar has to be set before the rebuild, which multiplies it into the coefficients.
  scalar = multiplier;
  RefreshSegments();
}

void RangeCurve::ToValue(RangeCurveSetting& value) const {
  value.mode = mode;
  if (mode == kRangeCurveConstant) {
    value.minConstant = 0.0f;
    value.maxConstant = scalar;
    return;
  }
  if (mode == kRangeCurveRandomBetweenConstants) {
    // This reverses the division in AssignFromValue: keys 0.5 and 1 with scalar 4 read back as 2
    // and 4.
    value.minConstant = FirstKeyValue(minCurve) * scalar;
    value.maxConstant = FirstKeyValue(maxCurve) * scalar;
    return;
  }
  value.multiplier = scalar;
  // The pointers refer to this range's members, so they hold only as long as the range exists, and
  // later edits show through them.
  value.maxCurve = &maxCurve;
  if (mode != kRangeCurveCurve) value.minCurve = &minCurve;
}
