/*
 * Rewrites animation curves as cubic segments and evaluates their first and second integrals for
 * four lanes at once. ParticleCurve holds two segments and refuses curves that do not fit;
 * SegmentedCurve takes more, with a running base per segment. The order of calls matters: build,
 * then one of the two prepare steps, then the matching integral and range methods. Preparing
 * rescales the coefficients in place, so the plain curve is gone afterwards and a second prepare
 * would scale it twice. The last functions find where cubics cross zero or turn, which yields the
 * extremes.
 */
#include "particles/values/particle_curve.h"

#include <cmath>
#include <cstring>

#include "foundation/math/equation_solvers.h"
#include "particles/particle_constants.h"

namespace {

// Factors run from the highest power down: a u^3 integrates to a/4 u^4. One u is taken out of the
// sum, so the prepared coefficients still form a cubic and evaluation multiplies by u at the end.
const float kIntegralScale[4] = {1.0f / 4.0f, 1.0f / 3.0f, 1.0f / 2.0f, 1.0f};
// Integrating twice turns a u^3 into a/20 u^5 and a constant d into d/2 u^2; here u squared is
// taken out.
const float kDoubleIntegralScale[4] = {1.0f / 20.0f, 1.0f / 12.0f, 1.0f / 6.0f, 1.0f / 2.0f};

inline __m128 Horner4(const float c[4], __m128 u) {
  __m128 v = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(c[0]), u), _mm_set1_ps(c[1]));
  v = _mm_add_ps(_mm_mul_ps(v, u), _mm_set1_ps(c[2]));
  return _mm_add_ps(_mm_mul_ps(v, u), _mm_set1_ps(c[3]));
}
inline float Horner(const float c[4], float u) { return ((c[0] * u + c[1]) * u + c[2]) * u + c[3]; }

inline __m128 Select(__m128 mask, __m128 taken, __m128 kept) {
  return _mm_or_ps(_mm_and_ps(mask, taken), _mm_andnot_ps(mask, kept));
}

// The first integral of an unscaled cubic from 0 to u.
inline float CubicIntegral(const float c[4], float u) {
  // Expects coefficients that have not been through Scale, so callers must use it before preparing
  // them.
  return u * (c[3] + u * (c[2] * 0.5f + u * (c[1] * (1.0f / 3.0f) + u * c[0] * 0.25f)));
}

void Scale(float c[4], const float factor[4], float by = 1.0f) {
  for (int k = 0; k < 4; ++k) c[k] *= factor[k] * by;
}

void CacheCoefficients(const AnimationCurve& curve, int32_t lhs, int32_t rhs, float out[4]) {
  AnimationCurve::Cache cache;
  curve.CacheSegment(cache, lhs, rhs, 0.0f);
  out[0] = cache.a;
  out[1] = cache.b;
  out[2] = cache.c;
  out[3] = cache.d;
}

// b t^2 + c t + d = 0: linear when b is nearly 0, none when c is too.
int SolveQuadraticRoots(float b, float c, float d, float* out) {
  if (std::fabs(b) < kQuadraticLeadEpsilon) {
    if (std::fabs(c) < kQuadraticLeadEpsilon) return 0;
    out[0] = -d / c;
    return 1;
  }
  const float discriminant = c * c - 4.0f * b * d;
  // The negated test also sends a NaN discriminant to the case without roots. A discriminant of 0
  // yields the same root twice.
  if (!(discriminant >= 0.0f)) return 0;
  const float s = std::sqrt(discriminant);
  out[0] = (-c + s) / (2.0f * b);
  out[1] = (-c - s) / (2.0f * b);
  return 2;
}

void MergeLanes(ParticleValueRange& range, __m128 values) {
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, values);
  for (float v : lanes) range.Merge(v);
}

template <class Curve>
void SampleDoubleIntegral(const Curve& curve, ParticleValueRange& range) {
  __m128 times = _mm_loadu_ps(kDoubleIntegralSampleStart);
  const __m128 step = _mm_set1_ps(kDoubleIntegralSampleStep);
  for (int i = 0; i < kDoubleIntegralSampleSteps; ++i) {
    MergeLanes(range, curve.DoubleIntegral4(times));
    times = _mm_add_ps(times, step);
  }
}

// Every lane evaluated on the segment that holds its time: from the first segment that ends at or
// after the smallest lane's time, until all four lanes are placed.
template <class Value>
__m128 EvaluateSegments(const SegmentedCurve& curve, __m128 times, Value value) {
  // The clamp keeps the indexes inside the arrays and leaves at least one segment to evaluate.
  const int32_t count = curve.segmentCount < 1 ? 1 : (curve.segmentCount > kMaxCurveSegments ? kMaxCurveSegments
                                                                                              : curve.segmentCount);
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, times);
  float smallest = lanes[0];
  for (float t : lanes) smallest = t < smallest ? t : smallest;
  int32_t i = 0;
  while (i < count - 1 && curve.segmentEnd[i] < smallest) ++i;
  __m128 result = _mm_setzero_ps();
  __m128 done = _mm_setzero_ps();
  for (; i < count; ++i) {
    // The last segment accepts whatever is left, including times past its end and NaN, so no lane
    // stays unplaced.
    __m128 inside = i == count - 1 ? _mm_castsi128_ps(_mm_set1_epi32(-1))
                                   : _mm_cmple_ps(times, _mm_set1_ps(curve.segmentEnd[i]));
    // Segment ends rise, so a lane placed earlier would pass the later tests too; done preserves
    // its first match. With ends at 0.3 and 0.7 before a last segment, the times 0.1, 0.5, 0.9 and
    // 0.3 fall in segments 0, 1, 2 and 0.
    const __m128 take = _mm_andnot_ps(done, inside);
    if (_mm_movemask_ps(take) == 0) continue;
    const __m128 u = _mm_sub_ps(times, _mm_set1_ps(curve.SegmentStart(i)));
    result = Select(take, value(i, u), result);
    done = _mm_or_ps(done, take);
    if (_mm_movemask_ps(done) == 0xF) break;
  }
  return result;
}

}  // namespace

// ---- ParticleCurve -----------------------------------------------------------------------------------

bool ParticleCurve::BuildFromCurve(const AnimationCurve& curve, float scalar) {
  const int32_t n = static_cast<int32_t>(curve.keys.size);
  // Both refusals come before a member is written, so a false return leaves the object as it was.
  if (n > 3) return false;
  if (n >= 2) {
    const double first = curve.keys.data[0].time;
    const double last = curve.keys.data[n - 1].time;
    // Written so that a NaN time fails too.
    if (!(std::fabs(first - kCurveStartTime) <= kTimeEpsilon) || !(std::fabs(last - kUnitDouble) <= kTimeEpsilon)) {
      return false;
    }
  }
  std::memset(segment0, 0, sizeof segment0);
  std::memset(segment1, 0, sizeof segment1);
  splitTime = kUnitFloat;
  integralAtSplit = 0.0f;
  if (n == 0) return true;
  if (n == 1) {
    segment0[3] = segment1[3] = curve.keys.data[0].value * scalar;
    return true;
  }
  CacheCoefficients(curve, 0, 1, segment0);
  if (n == 3) {
    CacheCoefficients(curve, 1, 2, segment1);
    splitTime = curve.keys.data[1].time;
  } else {
    std::memcpy(segment1, segment0, sizeof segment1);
  }
  for (int k = 0; k < 4; ++k) {
    segment0[k] *= scalar;
    segment1[k] *= scalar;
  }
  return true;
}

void ParticleCurve::PrepareIntegral() {
  Scale(segment0, kIntegralScale);
  Scale(segment1, kIntegralScale);
}

void ParticleCurve::PrepareDoubleIntegral() {
  // Must be taken while segment0 is still unscaled: it is the plain first integral from the start
  // to the split.
  integralAtSplit = CubicIntegral(segment0, splitTime);
  Scale(segment0, kDoubleIntegralScale);
  Scale(segment1, kDoubleIntegralScale);
}

__m128 ParticleCurve::Integral4(__m128 times) const {
  const __m128 split = _mm_set1_ps(splitTime);
  // f is the time spent in the first segment and g the time in the second. With a split at 0.4,
  // time 0.7 gives 0.4 and 0.3, while time 0.2 gives 0.2 and 0, so the second term vanishes.
  const __m128 f = _mm_min_ps(times, split);
  const __m128 g = _mm_max_ps(_mm_sub_ps(times, split), _mm_setzero_ps());
  return _mm_add_ps(_mm_mul_ps(Horner4(segment0, f), f), _mm_mul_ps(Horner4(segment1, g), g));
}

__m128 ParticleCurve::DoubleIntegral4(__m128 times) const {
  const __m128 split = _mm_set1_ps(splitTime);
  const __m128 f = _mm_min_ps(times, split);
  const __m128 g = _mm_max_ps(_mm_sub_ps(times, split), _mm_setzero_ps());
  const __m128 first = _mm_mul_ps(Horner4(segment0, f), _mm_mul_ps(f, f));
  const __m128 second = _mm_mul_ps(Horner4(segment1, g), _mm_mul_ps(g, g));
  // Past the split, the first integral reached there goes on adding linearly. For a constant 2
  // split at 0.5, time 1 gives 0.25 + 0.25 + 0.5 * 1 = 1, which is 2 * 1^2 / 2.
  return _mm_add_ps(_mm_add_ps(first, second), _mm_mul_ps(g, _mm_set1_ps(integralAtSplit)));
}

namespace {

// The extremes of base + H(u) u over [0, length] for a segment whose prepared coefficients are p:
// at the roots of the curve itself (p undone) and at the end.
void MergeIntegralSegment(ParticleValueRange& range, const float p[4], float base, float length) {
  float roots[3];
  // An integral turns where its curve is zero; the factors 4, 3 and 2 undo the scaling of
  // PrepareIntegral.
  const int count = SolveParticleCubic(p[0] * 4.0f, p[1] * 3.0f, p[2] * 2.0f, p[3], roots);
  for (int i = 0; i < count; ++i) {
    // The segment's start is not merged here, because callers have already merged it as 0 or as
    // the end of the segment before.
    if (roots[i] > 0.0f && roots[i] < length) range.Merge(base + Horner(p, roots[i]) * roots[i]);
  }
  range.Merge(base + Horner(p, length) * length);
}

}  // namespace

void ParticleCurve::IntegralRange(ParticleValueRange& range) const {
  range.Merge(0.0f);
  const float split = splitTime < kUnitFloat ? splitTime : kUnitFloat;
  MergeIntegralSegment(range, segment0, 0.0f, split > 0.0f ? split : 0.0f);
  if (split < kUnitFloat) {
    // Worked out afresh because PrepareIntegral does not fill integralAtSplit.
    const float atSplit = Horner(segment0, split) * split;
    MergeIntegralSegment(range, segment1, atSplit, kUnitFloat - split);
  }
}

void ParticleCurve::DoubleIntegralRange(ParticleValueRange& range) const { SampleDoubleIntegral(*this, range); }

// ---- SegmentedCurve ----------------------------------------------------------------------------------

int32_t CountCurveSegments(const AnimationCurve& curve) {
  const int32_t n = static_cast<int32_t>(curve.keys.size);
  if (n < 2) return 1;
  // Three keys that touch neither end of the range give 2 + 1 + 1 = 4. Times are compared exactly,
  // and the count is not capped at kMaxCurveSegments as the build is.
  return n - 1 + (curve.keys.data[0].time != kBaselineFloat ? 1 : 0) +
         (curve.keys.data[n - 1].time != kUnitFloat ? 1 : 0);
}

void SegmentedCurve::BuildFromCurve(const AnimationCurve& curve, float scalar) {
  std::memset(this, 0, sizeof *this);
  segmentCount = 1;
  segmentEnd[0] = kSegmentEndMarker;
  const int32_t n = static_cast<int32_t>(curve.keys.size);
  if (n == 0) return;
  if (n == 1) {
    coefficients[0][3] = curve.keys.data[0].value * scalar;
    return;
  }
  int32_t count = 0;
  // The storage is already zeroed, so a constant needs only its last coefficient. The value goes
  // in unscaled, since the loop at the end applies scalar to each segment.
  auto addConstant = [&](float value, float end) {
    if (count >= kMaxCurveSegments) return;
    coefficients[count][3] = value;
    segmentEnd[count++] = end;
  };
  const CurveKey* keys = curve.keys.data;
  if (keys[0].time != kBaselineFloat) addConstant(keys[0].value, keys[0].time);
  for (int32_t i = 0; i + 1 < n && count < kMaxCurveSegments; ++i) {
    CacheCoefficients(curve, i, i + 1, coefficients[count]);
    segmentEnd[count++] = keys[i + 1].time;
  }
  if (keys[n - 1].time != kUnitFloat) addConstant(keys[n - 1].value, kSegmentEndMarker);
  // Overwrites the end of whichever segment came last, also when the cap cut the curve short, so
  // the final segment is open-ended.
  segmentEnd[count - 1] = kSegmentEndMarker;
  segmentCount = count;
  for (int32_t i = 0; i < count; ++i) {
    for (int k = 0; k < 4; ++k) coefficients[i][k] *= scalar;
  }
}

namespace {

float SegmentLength(const SegmentedCurve& curve, int32_t i) {
  const float length = curve.segmentEnd[i] - curve.SegmentStart(i);
  // An end at or before the start, or a NaN difference, counts as length 0 and adds no area.
  return length > 0.0f ? length : 0.0f;
}

void FillFirstIntegralBases(SegmentedCurve& curve) {
  curve.firstIntegralBase[0] = 0.0f;
  for (int32_t i = 1; i < curve.segmentCount; ++i) {
    curve.firstIntegralBase[i] =
        curve.firstIntegralBase[i - 1] + CubicIntegral(curve.coefficients[i - 1], SegmentLength(curve, i - 1));
  }
}

}  // namespace

void SegmentedCurve::PrepareIntegral() {
  // The bases are areas under the plain curve, so they must be filled before the coefficients are
  // scaled.
  FillFirstIntegralBases(*this);
  for (int32_t i = 0; i < segmentCount; ++i) Scale(coefficients[i], kIntegralScale);
}

void SegmentedCurve::PrepareDoubleIntegral() {
  FillFirstIntegralBases(*this);
  for (int32_t i = 0; i < segmentCount; ++i) Scale(coefficients[i], kDoubleIntegralScale);
  secondIntegralBase[0] = 0.0f;
  for (int32_t i = 1; i < segmentCount; ++i) {
    const float d = SegmentLength(*this, i - 1);
    // Needs the scaled coefficients and the finished first bases. A first segment of constant 2
    // and length 0.5 has the scaled coefficient 1, so the next base is 0 + 1 * 0.5 * 0.5 + 0 * 0.5
    // = 0.25.
    secondIntegralBase[i] =
        secondIntegralBase[i - 1] + Horner(coefficients[i - 1], d) * d * d + firstIntegralBase[i - 1] * d;
  }
}

__m128 SegmentedCurve::Integral4(__m128 times) const {
  return EvaluateSegments(*this, times, [this](int32_t i, __m128 u) {
    return _mm_add_ps(_mm_mul_ps(Horner4(coefficients[i], u), u), _mm_set1_ps(firstIntegralBase[i]));
  });
}

__m128 SegmentedCurve::DoubleIntegral4(__m128 times) const {
  return EvaluateSegments(*this, times, [this](int32_t i, __m128 u) {
    const __m128 curved = _mm_mul_ps(Horner4(coefficients[i], u), _mm_mul_ps(u, u));
    const __m128 linear = _mm_mul_ps(_mm_set1_ps(firstIntegralBase[i]), u);
    return _mm_add_ps(_mm_add_ps(curved, linear), _mm_set1_ps(secondIntegralBase[i]));
  });
}

void SegmentedCurve::IntegralRange(ParticleValueRange& range) const {
  range.Merge(0.0f);
  for (int32_t i = 0; i < segmentCount && i < kMaxCurveSegments; ++i) {
    const float start = SegmentStart(i);
    if (i > 0 && start >= kUnitFloat) break;
    // Extremes count only up to the unit time, so an end beyond it is cut back, as is that of the
    // open last segment.
    const float end = segmentEnd[i] < kUnitFloat ? segmentEnd[i] : kUnitFloat;
    const float length = end - start > 0.0f ? end - start : 0.0f;
    MergeIntegralSegment(range, coefficients[i], firstIntegralBase[i], length);
  }
}

void SegmentedCurve::DoubleIntegralRange(ParticleValueRange& range) const { SampleDoubleIntegral(*this, range); }

// ---- Roots and value extremes ------------------------------------------------------------------------

int SolveParticleCubic(float a, float b, float c, float d, float roots[3]) {
  if (std::fabs(a) < kCubicLeadEpsilon) return SolveQuadraticRoots(b, c, d, roots);
  double r[3] = {0, 0, 0};
  const int found = SolveCubic(double(b) / a, double(c) / a, double(d) / a, &r[0], &r[1], &r[2]);
  double largest = r[0];
  for (int i = 1; i < found; ++i) largest = r[i] > largest ? r[i] : largest;
  const float root0 = static_cast<float>(largest);
  roots[0] = root0;
  // Dividing out the largest root leaves a quadratic for the other two. For 1, -6, 11, -6 that
  // root is 3, the quadratic is 1, -3, 2, and roots becomes 3, 2, 1. The total never exceeds the
  // three places in roots.
  return 1 + SolveQuadraticRoots(a, a * root0 + b, (a * root0 + b) * root0 + c, roots + 1);
}

void MergeCurveValueRange(ParticleValueRange& range, const AnimationCurve& curve) {
  const int32_t n = static_cast<int32_t>(curve.keys.size);
  // An empty curve leaves range as it was, and a single key merges just its value. The values are
  // those of the curve itself, with no scalar applied.
  if (n == 0) return;
  const CurveKey* keys = curve.keys.data;
  range.Merge(keys[0].value);
  for (int32_t i = 0; i + 1 < n; ++i) {
    float p[4];
    CacheCoefficients(curve, i, i + 1, p);
    // The derivative 3a u^2 + 2b u + c.
    const float qa = 3.0f * p[0];
    const float qb = 2.0f * p[1];
    float roots[2];
    int count = 0;
    if (std::fabs(qa) < kCubicLeadEpsilon) {
      if (std::fabs(qb) >= kCubicLeadEpsilon) {
        roots[0] = -p[2] / qb;
        count = 1;
      }
    } else {
      count = SolveQuadratic(qa, qb, p[2], &roots[0], &roots[1]);
    }
    for (int k = 0; k < count; ++k) {
      // Roots count from key i, so its time is added before the comparison with the next key. For
      // -4u^2 + 4u between two keys of value 0 at times 0 and 1, the root 0.5 adds the peak 1,
      // which the keys alone would miss.
      if (roots[k] >= 0.0f && keys[i].time + roots[k] < keys[i + 1].time) range.Merge(Horner(p, roots[k]));
    }
    // The segment's end: the next key's value (a stepped segment reaches it only there).
    range.Merge(keys[i + 1].value);
  }
}
