// A module property as a value source: a constant, one curve, a random value between two curves or
// between two constants. It keeps two-segment copies of its curves (valid when both curves have at
// most three keys with the end keys at 0 and 1) so that four particles cost two Horner evaluations.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "curves/keyframe_curve.h"
#include "particles/values/particle_curve.h"

enum RangeCurveMode : int16_t {
  kRangeCurveConstant = 0,
  kRangeCurveCurve = 1,
  kRangeCurveRandomBetweenCurves = 2,
  kRangeCurveRandomBetweenConstants = 3,
};

// A whole curve setting as a script hands it over or reads it back: the curves are those of the
// script's curve objects (null where an object is null or carries no curve).
struct RangeCurveSetting {
  int32_t mode;
  float multiplier;
  const AnimationCurve* minCurve;
  const AnimationCurve* maxCurve;
  float minConstant;
  float maxConstant;
};

// The scale of the two-constant mode never falls below this, so that the keys (constant / scale)
// stay finite and the constants read back.
constexpr double kRangeCurveConstantsScaleFloor = 1e-4;

struct alignas(16) RangeCurve {
  static const char* const kTransferTypeName;

  ParticleCurve maxSegments;
  ParticleCurve minSegments;  // of minCurve in modes 2 and 3, else maxCurve's again
  float scalar;
  int16_t mode;
  uint8_t segmentsValid;
  AnimationCurve maxCurve;
  AnimationCurve minCurve;

  // Construct: scalar kUnitFloat, mode 0, the max curve flat at kUnitFloat and the min curve flat at
  // 0 (clamp wraps, key arrays under kMemoryTagAnimationContainers), segments built.
  RangeCurve();
  void Construct();

  // Builds both segment copies with the scalar; true when both conversions succeed.
  bool BuildSegments(float withScalar, int16_t withMode);
  void SetScalar(float value);
  void SetMode(int16_t value);
  // The scalar kept in [low, high] (a NaN scalar becomes low), the segments rebuilt.
  void ClampScalar(float low, float high);
  // Constant mode with value as the scalar, the segments rebuilt.
  void SetConstant(float value) {
    scalar = value;
    mode = kRangeCurveConstant;
    RefreshSegments();
  }
  // After the curves were edited: rebuilds the segments.
  void RefreshSegments() { segmentsValid = BuildSegments(scalar, mode) ? 1 : 0; }

  // The whole setting from a script: the mode's low 16 bits; constants become single keys (the
  // flat unit key K in mode 0; in mode 3 each constant over the larger one, floored), curves are
  // copied (K where none is given); the segments are rebuilt.
  void AssignFromValue(const RangeCurveSetting& value);
  // The setting as a script reads it; only the fields the mode names are written: the constants in
  // modes 0 and 3, otherwise the multiplier and the curves (this range's own, for the caller to copy;
  // the min curve only in mode 2 and above).
  void ToValue(RangeCurveSetting& value) const;

  // Four values at the lane times with the lane random fractions.
  __m128 Sample4(__m128 times, __m128 randoms) const;
  // The same through per-lane keyframe evaluation (callers' own caches: safe on job threads).
  __m128 Evaluate4(__m128 times, __m128 randoms) const;

  // (min, max) of the value over the curves' keys, times scalar (a negative scalar is not reordered).
  ParticleValueRange GetValueRange() const;
  // (min, max) of the first and second integral of the value over the lifetime.
  ParticleValueRange GetIntegralRange() const;
  ParticleValueRange GetDoubleIntegralRange() const;
  // True when each curve the mode uses needs at most eight segments.
  bool CanBuildSegmented() const;
  // blocks[0] from maxCurve, blocks[1] from minCurve in modes 2 and 3 (else maxCurve), with the scalar.
  void BuildSegmented(SegmentedCurve blocks[2]) const;

  // The pair (max, min) copied for integration: from the segment copies (valid only with
  // segmentsValid), or built as segmented curves; prepared for the first or the second integral.
  void PrepareIntegralPair(ParticleCurve pair[2]) const;
  void PrepareDoubleIntegralPair(ParticleCurve pair[2]) const;
  void PrepareIntegralPair(SegmentedCurve pair[2]) const;
  void PrepareDoubleIntegralPair(SegmentedCurve pair[2]) const;

  // Stored form: scalar, the two curves, the mode and alignment. Every reader rebuilds the segments;
  // a stored mode outside 0..3 is reported and read as constant.
  template <class Archive>
  void Transfer(Archive& archive);

  bool UsesMinCurve() const { return mode == kRangeCurveRandomBetweenCurves || mode == kRangeCurveRandomBetweenConstants; }
};

// lo + (hi - lo) r in four lanes: how a range blends its two ends by a random fraction.
inline __m128 RangeLerp4(__m128 lo, __m128 hi, __m128 r) { return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(hi, lo), r), lo); }

// A range's four-lane sample with its constant modes resolved once, for a loop that samples the
// same range group after group: the values of RangeCurve::Sample4, without a call for the two
// constant modes. The range must outlive it and stay unchanged while it is used.
class RangeCurveLanes {
 public:
  explicit RangeCurveLanes(const RangeCurve& curve);
  __m128 Sample4(__m128 times, __m128 randoms) const {
    if (kind_ == kOneValue) return low_;
    if (kind_ == kTwoValues) return RangeLerp4(low_, high_, randoms);
    return curve_->Sample4(times, randoms);
  }

 private:
  enum Kind { kOneValue, kTwoValues, kCurves };
  const RangeCurve* curve_;
  Kind kind_;
  __m128 low_, high_;
};

class NamedFieldReader;
// The named read of a curve field that a writer may have stored as a plain float: a float becomes
// the constant curve of that value (segments rebuilt); a curve is read as usual; anything else, or
// an absent field, leaves the curve as it was.
void ReadCurveOrPlainFloat(NamedFieldReader& reader, RangeCurve& curve, const char* fieldName);

// Replace curve by two flat keys of value at 0 and kUnitFloat, or by the unit ramp (slope
// kUnitFloat), and rebuild segments from it with scalar kUnitFloat.
// entry point for callers outside the engine (editing tools) that flatten a curve: nothing in game calls it.
void SetFlatCurve(AnimationCurve& curve, ParticleCurve& segments, float value);
void SetRampCurve(AnimationCurve& curve, ParticleCurve& segments);
// Replace curve by the straight line from (0, from) to (kUnitFloat, to), both slopes the line's.
void SetLinearCurve(AnimationCurve& curve, ParticleCurve& segments, float from, float to);

// (max - min) x r + min of a prepared pair's first or second integral at four times.
template <class Curve>
inline __m128 LerpIntegralPair(const Curve pair[2], __m128 times, __m128 randoms) {
  const __m128 hi = pair[0].Integral4(times);
  const __m128 lo = pair[1].Integral4(times);
  return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(hi, lo), randoms), lo);
}
template <class Curve>
inline __m128 LerpDoubleIntegralPair(const Curve pair[2], __m128 times, __m128 randoms) {
  const __m128 hi = pair[0].DoubleIntegral4(times);
  const __m128 lo = pair[1].DoubleIntegral4(times);
  return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(hi, lo), randoms), lo);
}
