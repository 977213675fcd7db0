/*
 * Copies keyframe curves and evaluates them. An Evaluate call that misses its cache arrives in
 * EvaluateAfterMiss, which wraps the time if needed, lets FindSegment pick two keys and
 * CacheSegment turn them into a cubic with a time window, and evaluates that cubic; later times
 * inside the window skip the search. EvaluateClamped takes the same path through clampCache but
 * holds the end values outside the keys. Cached cubics are copies of key data, so whoever changes
 * keys or wrap modes directly must call InvalidateCache before the next evaluation.
 */
#include "curves/keyframe_curve.h"

#include <cmath>
#include <cstring>

namespace {

// A value as its float components and back; memcpy keeps it within the rules for every value type.
template <class Value>
struct Components {
  static constexpr int kCount = CurveValueTraits<Value>::kComponents;
  float v[kCount];
  Components() = default;
  explicit Components(const Value& value) { std::memcpy(v, &value, sizeof v); }
  Value ToValue() const {
    Value value;
    std::memcpy(&value, v, sizeof v);
    return value;
  }
};
// Components and LoadSlope copy raw bytes, so a value type with padding would shift its components
// or overrun the array.
static_assert(sizeof(Float3) == 3 * sizeof(float) && sizeof(Quat) == 4 * sizeof(float) &&
              sizeof(Float4) == 4 * sizeof(float));

// Quaternion slopes are Float4, read as the value type's four components.
template <class Value, class Slope>
void LoadSlope(const Slope& slope, float out[]) {
  std::memcpy(out, &slope, sizeof(float) * CurveValueTraits<Value>::kComponents);
}

// The cached cubic at time: the vector and quaternion forms component by component in float.
template <class Value>
Value EvaluateSegment(const CurveSegmentCache<Value>& cache, float time) {
  // The float form uses the same EvaluateAt as the inline hit path, so a miss and a following hit
  // at one time round alike.
  if constexpr (std::is_same_v<Value, float>) {
    return cache.EvaluateAt(time);
  } else {
    float u = time - cache.startTime;
    Components<Value> a(cache.a), b(cache.b), c(cache.c), d(cache.d), out;
    for (int i = 0; i < Components<Value>::kCount; ++i) out.v[i] = ((a.v[i] * u + b.v[i]) * u + c.v[i]) * u + d.v[i];
    return out.ToValue();
  }
}


}  // namespace

// The two conversions are not exact inverses: the external code 1 is stored as clamp, and clamp
// goes back out as 8.
int32_t CurveWrapModeFromExternal(int32_t externalCode) {
  switch (externalCode) {
    case 2:
      return kCurveWrapRepeat;
    case 4:
      return kCurveWrapPingPong;
    case 0:
      return kCurveWrapDefault;
    default:
      return kCurveWrapClamp;
  }
}

int32_t CurveWrapModeToExternal(int32_t storedMode) {
  switch (storedMode) {
    case kCurveWrapRepeat:
      return 2;
    case kCurveWrapPingPong:
      return 4;
    case kCurveWrapDefault:
      return 0;
    default:
      return 8;
  }
}

template <class Value>
KeyframeCurve<Value>::KeyframeCurve() {
  keys.tag = kMemoryTagAnimationContainers;
  cache.Reset();
  clampCache.Reset();
}

// The caches hold an index and coefficients, no pointers into the key storage, so they can be
// copied as they are.
template <class Value>
KeyframeCurve<Value>::KeyframeCurve(const KeyframeCurve& other)
    : cache(other.cache),
      clampCache(other.clampCache),
      preWrapMode(other.preWrapMode),
      postWrapMode(other.postWrapMode),
      auxMode(other.auxMode) {
  CopyKeysFrom(other);
}

// The new keys are made first: when they cannot be, the curve stays as it was.
template <class Value>
KeyframeCurve<Value>& KeyframeCurve<Value>::operator=(const KeyframeCurve& other) {
  if (this == &other) return *this;
  KeyframeCurve copy(other);
  // A failed copy has no keys and differs in size here. An empty source matches with 0 and goes
  // on, which empties this curve.
  if (copy.keys.size != other.keys.size) return *this;
  DynamicArray<Key> old = keys;
  keys = copy.keys;
  copy.keys = old;  // freed with the copy
  cache = other.cache;
  clampCache = other.clampCache;
  preWrapMode = other.preWrapMode;
  postWrapMode = other.postWrapMode;
  auxMode = other.auxMode;
  return *this;
}

template <class Value>
KeyframeCurve<Value>::~KeyframeCurve() {
  keys.FreeStorage();
}

// A failed allocation leaves the copy without keys (the allocator reports it).
template <class Value>
void KeyframeCurve<Value>::CopyKeysFrom(const KeyframeCurve& other) {
  // The tag is set before the reservation so that the allocation is already counted under it.
  keys.tag = other.keys.tag;
  if (other.keys.size == 0 || !keys.ReserveElements(other.keys.size)) return;
  std::memcpy(static_cast<void*>(keys.data), other.keys.data, other.keys.size * sizeof(Key));
  keys.size = other.keys.size;
}

// Reset moves only the window's start to infinity. That is enough even for a hold segment ending
// at infinity, since no time is both at least and below infinity.
template <class Value>
void KeyframeCurve<Value>::InvalidateCache() {
  cache.Reset();
  clampCache.Reset();
}

template <class Value>
bool KeyframeCurve<Value>::IsValid() const {
  // Looks at the two end times only; inner times, values and slopes are not examined.
  return keys.size >= 1 && std::isfinite(keys.data[0].time) && std::isfinite(keys.data[keys.size - 1].time);
}

template <class Value>
std::pair<float, float> KeyframeCurve<Value>::GetTimeRange() const {
  if (keys.size == 0) return {kCurveStepMarker, -kCurveStepMarker};
  return {keys.data[0].time, keys.data[keys.size - 1].time};
}

template <class Value>
void KeyframeCurve<Value>::FindSegment(const Cache& hint, float time, int32_t& lhs, int32_t& rhs) const {
  const int32_t n = static_cast<int32_t>(keys.size);
  const Key* k = keys.data;
  const int32_t h = hint.lhsIndex;
  if (n == 0) {
    lhs = rhs = -1;
    return;
  }
  // A hint from before the keys changed is no hint. The window tests come first as one branch, so
  // that random times (which rarely fall inside) pay no mispredicted branch for them; for keys in
  // order they hold exactly when the walks below succeed.
  if (h >= 0 && h < n) {
    const float hintTime = k[h].time;
    const int32_t far = h + 3 < n - 1 ? h + 3 : n - 1;
    const int32_t near = h >= 2 ? h - 2 : 0;
    // Joined with & and not &&, so k[far] is read even when the hint is the last key; the clamping
    // of far and near keeps both reads inside the array.
    const bool forward = (h + 1 < n) & (time > hintTime) & (time < k[far].time);
    const bool backward = (time <= hintTime) & (time >= k[near].time);
    if (forward | backward) {
      // A time equal to the hint's takes the backward walk, whose first step accepts the hint
      // itself: the segment starting at that key.
      if (time > hintTime) {
        for (int32_t i = 0; i < 3; ++i) {
          int32_t j = h + i + 1;
          if (j < n && k[j].time > time) {
            lhs = h + i;
            rhs = j < n - 1 ? j : n - 1;
            return;
          }
        }
      } else {
        for (int32_t i = 0; i < 3; ++i) {
          int32_t j = h - i;
          if (j >= 0 && time >= k[j].time) {
            lhs = j;
            rhs = j + 1 < n - 1 ? j + 1 : n - 1;
            return;
          }
        }
      }
    }
  }
  // The first key later than time (n when none; NaN is later than no key), found by halving with
  // selects only: random times would mispredict a branch at every step.
  const Key* base = k;
  // With keys at 0, 1, 2, 3 and time 1, base stays at key 0, then moves to key 1; low is 2 and the
  // result is keys 1 and 2. Time 3 ends with low = 4 and gives key 3 twice.
  int32_t length = n;
  while (length > 1) {
    int32_t half = length / 2;
    const Key* middle = base + half;
    base = time < middle->time ? base : middle;
    length -= half;
  }
  const int32_t low = static_cast<int32_t>(base - k) + (time < base->time ? 0 : 1);
  // Only a time below the first key gives no left key; stored keys are not checked for order, so
  // such a time can come from wrapping a curve whose keys are out of order.
  lhs = low > 0 ? low - 1 : 0;
  rhs = low < n - 1 ? low : n - 1;
}

template <class Value>
void KeyframeCurve<Value>::CacheSegment(Cache& target, int32_t lhs, int32_t rhs, float timeOffset) const {
  const Key& left = keys.data[lhs];
  const Key& right = keys.data[rhs];
  target.lhsIndex = lhs;
  // The offset moves the window to the caller's unwrapped time. With keys at 0, 2, 4 in repeat
  // mode, time 9 wraps to 1 with offset 8, and the window [8, 10) serves the next calls without
  // wrapping.
  target.startTime = left.time + timeOffset;
  target.endTime = right.time + timeOffset;
  float dx = right.time - left.time;
  // Keeps the divisions below finite when both indices name the last key or two keys share a time.
  if (dx < kMinSegmentDuration) dx = kMinSegmentDuration;
  const float inverseSquare = 1.0f / (dx * dx);

  constexpr int kCount = Traits::kComponents;
  Components<Value> leftValue(left.value), rightValue(right.value), a, b, c, d;
  float outSlope[kCount], inSlope[kCount];
  LoadSlope<Value>(left.outSlope, outSlope);
  LoadSlope<Value>(right.inSlope, inSlope);
  // One marked component of a rotation holds all four, as mixing held and moving components would
  // give neither key's rotation.
  bool wholeStepped = false;
  if constexpr (Traits::kWholeValueSteps) {
    for (int i = 0; i < kCount; ++i) {
      wholeStepped = wholeStepped || outSlope[i] == kCurveStepMarker || inSlope[i] == kCurveStepMarker;
    }
  }
  for (int i = 0; i < kCount; ++i) {
    // A marker on either side is enough: the left key's out slope or the right key's in slope.
    bool stepped = wholeStepped || outSlope[i] == kCurveStepMarker || inSlope[i] == kCurveStepMarker;
    if (stepped) {
      a.v[i] = b.v[i] = c.v[i] = 0;
      d.v[i] = leftValue.v[i];
      continue;
    }
    float m1 = outSlope[i] * dx;
    float m2 = inSlope[i] * dx;
    float dy = rightValue.v[i] - leftValue.v[i];
    // The Hermite segment rewritten in powers of u, which runs in time units and not from 0 to 1.
    // Keys (0, 0) and (2, 4) with flat slopes give a = -1 and b = 3, so u = 1 yields 2 and u = 2
    // yields 4.
    a.v[i] = (m1 + m2 - dy - dy) * inverseSquare / dx;
    b.v[i] = (dy + dy + dy - m1 - m1 - m2) * inverseSquare;
    c.v[i] = outSlope[i];
    d.v[i] = leftValue.v[i];
  }
  target.a = a.ToValue();
  target.b = b.ToValue();
  target.c = c.ToValue();
  target.d = d.ToValue();
}

// Leaves lhsIndex alone, so the next search still starts at the last real segment.
template <class Value>
void KeyframeCurve<Value>::CacheConstant(Cache& target, float startTime, float endTime, const Value& value) {
  target.startTime = startTime;
  target.endTime = endTime;
  target.a = Value{};
  target.b = Value{};
  target.c = Value{};
  target.d = value;
}

// Rounding can put a wrapped time just outside the keys; a NaN becomes the first time.
template <class Value>
float KeyframeCurve<Value>::ClampIntoRange(float wrapped) const {
  auto [first, last] = GetTimeRange();
  // Written so that NaN fails the comparison and falls to first; swapping the operands' roles
  // would let it through.
  float kept = wrapped > first ? wrapped : first;
  return last > kept ? kept : last;
}

template <class Value>
float KeyframeCurve<Value>::WrapTime(float time) const {
  auto [first, last] = GetTimeRange();
  int32_t mode;
  if (time < first) {
    mode = preWrapMode;
  } else if (time > last) {
    mode = postWrapMode;
  } else {
    // Both end times count as inside and are returned unwrapped.
    return time;
  }
  if (mode == kCurveWrapClamp) return time < first ? first : last;
  // Every mode other than clamp and ping-pong repeats, the default one included. With keys from 0
  // to 4, time 5 becomes 1 by repeating and 3 by ping-pong.
  float wrapped = mode == kCurveWrapPingPong ? PingPongTime(time, first, last) : RepeatTime(time, first, last);
  return ClampIntoRange(wrapped);
}

template <class Value>
float KeyframeCurve<Value>::EvaluateAfterMiss(float time, Cache& use)
  requires std::is_same_v<Value, float>
{
  if constexpr (std::is_same_v<Value, float>) {
    if (!IsValid()) return 0;
    auto [first, last] = GetTimeRange();
    int32_t lhs = 0;
    int32_t rhs = 0;
    // The last time itself counts as after the keys here, so repeat mode evaluates it at the first
    // time.
    if (time >= last) {
      if (postWrapMode == kCurveWrapClamp) {
        CacheConstant(use, last, kCurveStepMarker, keys.data[keys.size - 1].value);
      } else if (postWrapMode == kCurveWrapRepeat) {
        float wrapped = ClampIntoRange(RepeatTime(time, first, last));
        FindSegment(use, wrapped, lhs, rhs);
        CacheSegment(use, lhs, rhs, time - wrapped);
      } else {
        // A reflected stretch runs backward in time, which a window shifted by an offset cannot
        // express, so ping-pong goes past the cache. The default mode takes this way too.
        return EvaluateWithoutCache(time);
      }
    } else if (time < first) {
      if (preWrapMode == kCurveWrapClamp) {
        // The start lies a little before time so that a caller stepping backward gets some hits:
        // with the first key at 0, time -1 fills [-1.25, 0).
        CacheConstant(use, static_cast<float>(time - kClampCacheMargin), first, keys.data[0].value);
      } else if (preWrapMode == kCurveWrapRepeat) {
        float wrapped = ClampIntoRange(RepeatTime(time, first, last));
        FindSegment(use, wrapped, lhs, rhs);
        CacheSegment(use, lhs, rhs, time - wrapped);
      } else {
        return EvaluateWithoutCache(time);
      }
    } else {
      FindSegment(use, time, lhs, rhs);
      CacheSegment(use, lhs, rhs, 0);
    }
    return EvaluateSegment(use, time);
  } else {
    return 0;
  }
}

template <class Value>
float KeyframeCurve<Value>::EvaluateWithoutCache(float time) const
  requires std::is_same_v<Value, float>
{
  if constexpr (std::is_same_v<Value, float>) {
    if (keys.size == 0) return 0;
    if (keys.size == 1) return keys.data[0].value;
    float wrapped = WrapTime(time);
    int32_t lhs = 0;
    int32_t rhs = 0;
    // Only reads the own cache, yet that read still races with an Evaluate on another thread that
    // refills it.
    FindSegment(cache, wrapped, lhs, rhs);
    const Key& left = keys.data[lhs];
    const Key& right = keys.data[rhs];
    if (left.outSlope == kCurveStepMarker || right.inSlope == kCurveStepMarker) return left.value;
    float dx = right.time - left.time;
    float s = 0;
    float m0 = 0;
    float m1 = 0;
    // Equal key times, as when the last key comes back twice, leave s and both slopes 0, and the
    // result is the left value.
    if (dx != 0) {
      s = (wrapped - left.time) / dx;
      m0 = left.outSlope * dx;
      m1 = right.inSlope * dx;
    }
    return HermiteInterpolate(s, left.value, m0, m1, right.value);
  } else {
    return 0;
  }
}

template <class Value>
Value KeyframeCurve<Value>::EvaluateClamped(float time, Cache* given) {
  if (keys.size == 1) return keys.data[0].value;
  // Kept apart from the cache of Evaluate, whose window may hold a wrapped segment outside the
  // keys and would answer a clamped call with it. Callers passing their own cache need the same
  // separation.
  Cache& use = given != nullptr ? *given : clampCache;
  if (use.Covers(time)) return EvaluateSegment(use, time);
  if (keys.size == 0) return Value{};
  auto [first, last] = GetTimeRange();
  // A time exactly on the last key goes to the search instead, gets that key twice and yields its
  // value at u = 0; the empty window is not hit afterwards.
  if (time > last) {
    CacheConstant(use, last, kCurveStepMarker, keys.data[keys.size - 1].value);
  } else if (time < first) {
    CacheConstant(use, static_cast<float>(time - kClampCacheMargin), first, keys.data[0].value);
  } else {
    int32_t lhs = 0;
    int32_t rhs = 0;
    FindSegment(use, time, lhs, rhs);
    CacheSegment(use, lhs, rhs, 0);
  }
  return EvaluateSegment(use, time);
}

// Covers only members whose bodies are visible here; those defined in other sources are
// instantiated there.
template class KeyframeCurve<float>;
template class KeyframeCurve<Float3>;
template class KeyframeCurve<Quat>;
