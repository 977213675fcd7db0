#include "curves/curve_conversions.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <emmintrin.h>

#include "foundation/reporting/report.h"

namespace {

template <class Value>
constexpr int kCount = CurveValueTraits<Value>::kComponents;

// Values and slopes as their float components; memcpy keeps this within the rules for every type.
template <class Value, class T>
void Load(const T& from, float out[]) {
  std::memcpy(out, &from, sizeof(float) * kCount<Value>);
}
template <class Value, class T>
void Store(T& to, const float in[]) {
  std::memcpy(&to, in, sizeof(float) * kCount<Value>);
}

template <class Value>
using KeyOf = typename CurveValueTraits<Value>::Key;

template <class Value>
KeyOf<Value> InterpolateKeyOf(const KeyOf<Value>& left, const KeyOf<Value>& right, float time) {
  constexpr int n = kCount<Value>;
  const float dx = right.time - left.time;
  const float s = (time - left.time) / dx;
  KeyOf<Value> result;
  if (s < kSegmentLowerLimit || s > kSegmentUpperLimit) {
    result = s < kSegmentLowerLimit ? left : right;
    const float zero[n] = {};
    Store<Value>(result.inSlope, zero);
    Store<Value>(result.outSlope, zero);
    result.time = time;
    return result;
  }
  float p0[n], p1[n], outSlope[n], inSlope[n], value[n], slope[n];
  Load<Value>(left.value, p0);
  Load<Value>(right.value, p1);
  Load<Value>(left.outSlope, outSlope);
  Load<Value>(right.inSlope, inSlope);
  bool anyStepped = false;
  bool stepped[n];
  // In double, rounded once: the key must reproduce the segment to float precision.
  const double wide = static_cast<double>(time) - left.time;
  const double span = static_cast<double>(right.time) - left.time;
  const double position = wide / span;
  for (int i = 0; i < n; ++i) {
    const double m0 = static_cast<double>(outSlope[i]) * span;
    const double m1 = static_cast<double>(inSlope[i]) * span;
    value[i] = static_cast<float>(HermiteInterpolateWide(position, double(p0[i]), m0, m1, double(p1[i])));
    slope[i] = dx > kMinInterpolationDuration
                   ? static_cast<float>(HermiteDerivativeWide(position, double(p0[i]), m0, m1, double(p1[i])) / span)
                   : kDefaultInterpolatedSlope;
    stepped[i] = outSlope[i] == kCurveStepMarker || inSlope[i] == kCurveStepMarker;
    anyStepped = anyStepped || stepped[i];
  }
  for (int i = 0; i < n; ++i) {
    const bool holdsLeft = CurveValueTraits<Value>::kWholeValueSteps ? anyStepped : stepped[i];
    if (holdsLeft) value[i] = p0[i];
    if (stepped[i]) slope[i] = kCurveStepMarker;
  }
  Store<Value>(result.value, value);
  Store<Value>(result.inSlope, slope);
  Store<Value>(result.outSlope, slope);
  result.time = time;
  return result;
}

uint32_t NonFiniteBits(float value) { return static_cast<uint32_t>(IsNonFiniteFloat(value)); }
template <class Value>
uint32_t NonFiniteValueBits(const Value& value) {
  float v[kCount<Value>];
  Load<Value>(value, v);
  uint32_t bad = 0;
  for (int i = 0; i < kCount<Value>; ++i) bad |= NonFiniteBits(v[i]);
  return bad;
}

// to[i] = from[i] with the time shifted, for n keys; non-zero when a time or value is not finite or
// a time is not after the one before it (previous, updated to the last time).
template <class Key>
uint32_t CopyShifted(Key* to, const Key* from, size_t n, float shift, float& previous) {
  using Value = decltype(Key::value);
  uint32_t bad = 0;
  for (size_t i = 0; i < n; ++i) {
    Key key = from[i];
    key.time += shift;
    bad |= NonFiniteBits(key.time) | NonFiniteValueBits<Value>(key.value) |
           static_cast<uint32_t>(!(previous < key.time));
    previous = key.time;
    to[i] = key;
  }
  return bad;
}
// A float key is one 16-byte vector (time, value, in slope, out slope): one load, add and store per
// key. x - x is 0 for a finite x and NaN otherwise, so ORing those differences (NaN patterns stay
// NaN) and one unordered test at the end finds every non-finite lane; only the time and value
// lanes count, as slopes may hold the step marker.
uint32_t CopyShifted(CurveKey* to, const CurveKey* from, size_t n, float shift, float& previous) {
  static_assert(sizeof(CurveKey) == 16 && offsetof(CurveKey, time) == 0 && offsetof(CurveKey, value) == 4);
  const __m128 shiftLane = _mm_setr_ps(shift, 0, 0, 0);
  __m128 nonFinite = _mm_setzero_ps();
  __m128 unordered = _mm_setzero_ps();
  __m128 nonFiniteMore = _mm_setzero_ps();
  __m128 unorderedMore = _mm_setzero_ps();
  __m128 last = _mm_set_ss(previous);
  size_t i = 0;
  // Four keys a step: the checks of one key never wait for those of the one before.
  for (; i + 4 <= n; i += 4) {
    const __m128 a = _mm_add_ps(_mm_loadu_ps(&from[i].time), shiftLane);
    const __m128 b = _mm_add_ps(_mm_loadu_ps(&from[i + 1].time), shiftLane);
    const __m128 c = _mm_add_ps(_mm_loadu_ps(&from[i + 2].time), shiftLane);
    const __m128 d = _mm_add_ps(_mm_loadu_ps(&from[i + 3].time), shiftLane);
    _mm_storeu_ps(&to[i].time, a);
    _mm_storeu_ps(&to[i + 1].time, b);
    _mm_storeu_ps(&to[i + 2].time, c);
    _mm_storeu_ps(&to[i + 3].time, d);
    nonFinite = _mm_or_ps(nonFinite, _mm_or_ps(_mm_sub_ps(a, a), _mm_sub_ps(b, b)));
    nonFiniteMore = _mm_or_ps(nonFiniteMore, _mm_or_ps(_mm_sub_ps(c, c), _mm_sub_ps(d, d)));
    unordered = _mm_or_ps(unordered, _mm_or_ps(_mm_cmpnlt_ss(last, a), _mm_cmpnlt_ss(a, b)));
    unorderedMore = _mm_or_ps(unorderedMore, _mm_or_ps(_mm_cmpnlt_ss(b, c), _mm_cmpnlt_ss(c, d)));
    last = d;
  }
  for (; i < n; ++i) {
    const __m128 key = _mm_add_ps(_mm_loadu_ps(&from[i].time), shiftLane);
    _mm_storeu_ps(&to[i].time, key);
    nonFinite = _mm_or_ps(nonFinite, _mm_sub_ps(key, key));
    unordered = _mm_or_ps(unordered, _mm_cmpnlt_ss(last, key));
    last = key;
  }
  nonFinite = _mm_or_ps(nonFinite, nonFiniteMore);
  unordered = _mm_or_ps(unordered, unorderedMore);
  previous = _mm_cvtss_f32(last);
  return static_cast<uint32_t>((_mm_movemask_ps(_mm_cmpunord_ps(nonFinite, nonFinite)) & 3) |
                               (_mm_movemask_ps(unordered) & 1));
}

template <class Key>
bool StrictlyAscending(const Key* keys, size_t count) {
  for (size_t i = 1; i < count; ++i) {
    if (!(keys[i - 1].time < keys[i].time)) return false;
  }
  return true;
}

// Keys cut from damaged (unsorted) stored keys are put in time order, the first of equal times kept,
// so that no operation leaves a curve the evaluator cannot search.
template <class Key>
size_t SortByTime(Key* keys, size_t count) {
  std::stable_sort(keys, keys + count, [](const Key& a, const Key& b) { return a.time < b.time; });
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    if (kept != 0 && !(keys[kept - 1].time < keys[i].time)) continue;
    keys[kept++] = keys[i];
  }
  return kept;
}

template <class Key>
Key WithFlatSlopes(Key key, float time) {
  std::memset(static_cast<void*>(&key.inSlope), 0, sizeof key.inSlope);
  std::memset(static_cast<void*>(&key.outSlope), 0, sizeof key.outSlope);
  key.time = time;
  return key;
}

}  // namespace

CurveKey InterpolateKey(const CurveKey& left, const CurveKey& right, float time) {
  return InterpolateKeyOf<float>(left, right, time);
}
Vector3CurveKey InterpolateKey(const Vector3CurveKey& left, const Vector3CurveKey& right, float time) {
  return InterpolateKeyOf<Float3>(left, right, time);
}
QuaternionCurveKey InterpolateKey(const QuaternionCurveKey& left, const QuaternionCurveKey& right, float time) {
  return InterpolateKeyOf<Quat>(left, right, time);
}

Float4 SafeDivide4(const Float4& v, float d) {
  if (!(std::fabs(d) > kKeyTimeEpsilon)) return Float4{0, 0, 0, 0};
  return Float4{v.x / d, v.y / d, v.z / d, v.w / d};
}

template <class Value>
int32_t KeyframeCurve<Value>::FindSegmentIndexNear(int32_t hint, float time) const {
  const int32_t n = static_cast<int32_t>(keys.size);
  const Key* k = keys.data;
  // A hint from before the keys changed is no hint.
  if (hint >= 0 && hint < n) {
    if (time > k[hint].time && hint + 3 < n) {
      for (int32_t i = 0; i < 3; ++i) {
        if (k[hint + 1 + i].time > time) return hint + i;
      }
    } else if (!(time > k[hint].time) && hint - 3 >= 0) {
      for (int32_t i = 0; i < 3; ++i) {
        if (time > k[hint - 1 - i].time) return hint - 1 - i;
      }
    }
  }
  int32_t position = FirstKeyNotBefore(time) - 1;
  if (position > n - 2) position = n - 2;
  return position < 0 ? 0 : position;
}

template <class Value>
int32_t KeyframeCurve<Value>::FindClosestKey(float time) const {
  const int32_t n = static_cast<int32_t>(keys.size);
  const int32_t position = FirstKeyNotBefore(time);
  if (position >= n) return n - 1;
  const int32_t previous = position > 0 ? position - 1 : 0;
  const float before = std::fabs(keys.data[previous].time - time);
  const float after = std::fabs(keys.data[position].time - time);
  return before > after ? position : previous;
}

template <class Value>
bool KeyframeCurve<Value>::ExtractRange(const KeyframeCurve& source, KeyframeCurve& destination, float start,
                                        float end) {
  if (!source.IsValid()) return false;
  // A start that is not finite would shift every time out of range, and a NaN end has no place.
  if (!std::isfinite(start) || std::isnan(end)) return false;
  if (&source == &destination) {
    KeyframeCurve copy(source);
    if (copy.keys.size != source.keys.size) return false;  // reported by the allocator
    return ExtractRange(copy, destination, start, end);
  }
  const Key* k = source.keys.data;
  const float first = k[0].time;
  const float last = k[source.keys.size - 1].time;
  const float shift = -start;
  const float s = std::min(std::max(start, first), last);
  const float e = std::min(std::max(end, first), last);
  // A reversed span would give keys out of order.
  if (!(e - s > kRangeTimeTolerance)) return false;
  int32_t i0 = source.FindClosestKey(s);
  int32_t i1 = source.FindClosestKey(e);
  const size_t room = static_cast<size_t>(std::max(i1 - i0, 0)) + 3;
  if (!destination.keys.ReserveElements(room)) return false;  // reported by the allocator

  // The end keys: a source key within the tolerance, else one interpolated on its segment (a copy
  // of the nearest key when the stored keys are out of order and no segment holds the time).
  auto endKey = [&](float time, int32_t closest, int32_t& index, bool atStart) {
    if (std::fabs(time - k[closest].time) <= kRangeTimeTolerance) {
      if (atStart) ++index;
      return k[closest];
    }
    const int32_t j = source.FindSegmentIndex(time);
    const Key key = j >= 0 ? InterpolateKey(k[j], k[j + 1], time) : WithFlatSlopes(k[closest], time);
    if (time > k[closest].time) ++index;
    return key;
  };
  const Key startKey = endKey(s, i0, i0, true);
  const Key endingKey = endKey(e, i1, i1, false);

  // One straight pass copies the keys between the end keys and shifts the times, noting keys that
  // are not finite or not after their predecessor (only damaged stored keys give them: those are
  // then dropped and put in order).
  Key* out = destination.keys.data;
  uint32_t bad = 0;
  float previous = -kCurveStepMarker;
  size_t count = 0;
  auto append = [&](Key key) {
    key.time += shift;
    bad |= NonFiniteBits(key.time) | NonFiniteValueBits<Value>(key.value) |
           static_cast<uint32_t>(!(previous < key.time));
    previous = key.time;
    out[count++] = key;
  };
  append(startKey);
  if (i1 > i0) {
    const size_t middle = static_cast<size_t>(i1 - i0);
    bad |= CopyShifted(out + count, k + i0, middle, shift, previous);
    count += middle;
  }
  append(endingKey);
  const bool damaged = bad != 0;
  destination.keys.size = count;
  if (damaged) {
    destination.RemoveNonFiniteKeys();
    if (!StrictlyAscending(destination.keys.data, destination.keys.size)) {
      destination.keys.size = SortByTime(destination.keys.data, destination.keys.size);
    }
  }
  destination.InvalidateCache();
  return destination.IsValid();
}

template <class Value>
void KeyframeCurve<Value>::CloseLoop(KeyframeCurve& curve, float time) {
  if (!curve.IsValid() || !std::isfinite(time)) return;
  Key key = curve.keys.data[0];
  key.time = time;
  key.inSlope = key.outSlope;
  curve.AddKey(key);
  SmoothTangentLooped(curve, 0, 0.0f);
  SmoothTangentLooped(curve, static_cast<int32_t>(curve.keys.size) - 1, 0.0f);
}

template <class Value>
void KeyframeCurve<Value>::MergeComponent(const KeyframeCurve<float>& source, int32_t component,
                                          KeyframeCurve& destination, const Value& defaultValue) {
  constexpr int n = kCount<Value>;
  if (component < 0 || component >= n) return;
  // Room first, so that a refused allocation changes nothing.
  if (destination.keys.size == 0 && !destination.keys.ReserveElements(source.keys.size)) return;  // reported
  if (component == 0) {
    destination.SetPreWrapMode(source.GetPreWrapMode());
    destination.SetPostWrapMode(source.GetPostWrapMode());
  }
  float defaults[n];
  Load<Value>(defaultValue, defaults);
  const DynamicArray<CurveKey>& from = source.keys;

  if (destination.keys.size == 0) {
    // Keys without a finite time have no place on a curve; AddKey keeps the rest in order.
    for (const CurveKey& sourceKey : from) {
      if (!std::isfinite(sourceKey.time)) continue;
      Key key;
      key.time = sourceKey.time;
      float value[n], in[n] = {}, out[n] = {};
      std::memcpy(value, defaults, sizeof value);
      value[component] = sourceKey.value;
      in[component] = sourceKey.inSlope;
      out[component] = sourceKey.outSlope;
      Store<Value>(key.value, value);
      Store<Value>(key.inSlope, in);
      Store<Value>(key.outSlope, out);
      destination.AddKey(key);
    }
    destination.InvalidateCache();
    destination.auxMode = source.auxMode;
    return;
  }

  // The source times first, each on the destination's shape.
  int32_t hint = 0;
  for (const CurveKey& sourceKey : from) {
    const float t = sourceKey.time;
    if (!std::isfinite(t)) continue;
    if (destination.keys.size > 1 && destination.IsValid()) {
      const int32_t j = destination.FindSegmentIndexNear(hint, t);
      const Key& left = destination.keys.data[j];
      const Key& right = destination.keys.data[j + 1];
      if (std::fabs(t - left.time) > kMergeTimeTolerance && std::fabs(t - right.time) > kMergeTimeTolerance) {
        destination.AddKey(InterpolateKey(left, right, t));
        hint = 0;
      } else {
        hint = j;
      }
    } else {
      Key copy = destination.keys.data[0];
      copy.time = t;
      destination.AddKey(copy);
    }
  }

  // Then the component at every destination key.
  const bool sampled = from.size > 1 && source.IsValid();
  int32_t sourceHint = 0;
  for (Key& key : destination.keys) {
    const float t = key.time;
    float componentValue = 0, componentIn = 0, componentOut = 0;
    if (sampled) {
      const int32_t j = source.FindSegmentIndexNear(sourceHint, t);
      sourceHint = j;
      const CurveKey& left = from.data[j];
      const CurveKey& right = from.data[j + 1];
      const CurveKey used = std::fabs(t - left.time) <= kMergeTimeTolerance    ? left
                            : std::fabs(t - right.time) <= kMergeTimeTolerance ? right
                                                                               : InterpolateKey(left, right, t);
      componentValue = used.value;
      componentIn = used.inSlope;
      componentOut = used.outSlope;
    } else if (from.size == 1) {
      componentValue = from.data[0].value;
    }
    float value[n], in[n], out[n];
    Load<Value>(key.value, value);
    Load<Value>(key.inSlope, in);
    Load<Value>(key.outSlope, out);
    value[component] = componentValue;
    in[component] = componentIn;
    out[component] = componentOut;
    Store<Value>(key.value, value);
    Store<Value>(key.inSlope, in);
    Store<Value>(key.outSlope, out);
  }
  destination.InvalidateCache();
}

namespace {
float Dot(const Quat& a, const Quat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
Quat Negated(const Quat& q) { return Quat{-q.x, -q.y, -q.z, -q.w}; }
}  // namespace

template <>
void KeyframeCurve<Quat>::EnsureContinuity() {
  if (!IsValid()) return;
  Quat reference = keys.data[keys.size - 1].value;
  for (Key& key : keys) {
    if (Dot(reference, key.value) < 0) key.value = Negated(key.value);
    reference = key.value;
  }
  for (size_t i = 0; i < keys.size; ++i) SmoothTangent(static_cast<int32_t>(i), 0.0f);
}

template <>
void KeyframeCurve<Quat>::MatchLastKey() {
  const size_t n = keys.size;
  if (n < 2) return;
  if (Dot(keys.data[n - 2].value, keys.data[n - 1].value) < 0) keys.data[n - 1].value = Negated(keys.data[n - 1].value);
  SmoothTangentLooped(*this, static_cast<int32_t>(n) - 1, 0.0f);
}

#define CURVE_CONVERSION_INSTANTIATIONS(VALUE)                                                               \
  template int32_t KeyframeCurve<VALUE>::FindSegmentIndexNear(int32_t, float) const;                        \
  template int32_t KeyframeCurve<VALUE>::FindClosestKey(float) const;                                       \
  template bool KeyframeCurve<VALUE>::ExtractRange(const KeyframeCurve&, KeyframeCurve&, float, float);     \
  template void KeyframeCurve<VALUE>::CloseLoop(KeyframeCurve&, float);
CURVE_CONVERSION_INSTANTIATIONS(float)
CURVE_CONVERSION_INSTANTIATIONS(Float3)
CURVE_CONVERSION_INSTANTIATIONS(Quat)
#undef CURVE_CONVERSION_INSTANTIATIONS
template void KeyframeCurve<Float3>::MergeComponent(const KeyframeCurve<float>&, int32_t, KeyframeCurve&,
                                                    const Float3&);
template void KeyframeCurve<Quat>::MergeComponent(const KeyframeCurve<float>&, int32_t, KeyframeCurve&, const Quat&);
