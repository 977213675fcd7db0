/*
 * Edits the keys of float, vector and quaternion curves: inserts, removes, moves and retimes them
 * and computes their slopes. Positions come from a binary search over the key times, so the edits
 * rely on strictly ascending times, and AddKey keeps that order by refusing a time already taken.
 * MoveKey is an erase followed by AddKey, while AddKeySmoothed is an AddKey followed by smoothing
 * around the new key. Slope arithmetic runs on plain float arrays copied out of the keys, which
 * lets one template serve the three value types.
 */
#include <cmath>
#include <cstring>

#include "curves/curve_key_editing.h"
#include "curves/keyframe_curve.h"

namespace {

template <class Value>
constexpr int kComponentCount = CurveValueTraits<Value>::kComponents;

// The copy needs Value to be laid out as kComponents consecutive floats with nothing before or
// between them.
template <class Value>
void LoadValue(const Value& value, float out[]) {
  std::memcpy(out, &value, sizeof(float) * kComponentCount<Value>);
}

// Slopes are Float3 or Float4 as the value type's components.
template <class Value, class Slope>
void StoreSlope(Slope& slope, const float in[]) {
  std::memcpy(&slope, in, sizeof(float) * kComponentCount<Value>);
}

// (v1 - v0) / (t1 - t0) per component; 0 when the time step is within the epsilon and guarded.
template <class Key, class Value>
void Secant(const Key& from, const Key& to, bool guarded, float out[]) {
  float a[kComponentCount<Value>], b[kComponentCount<Value>];
  LoadValue(from.value, a);
  LoadValue(to.value, b);
  float dt = to.time - from.time;
  // The negated test also catches a NaN time step, which a guarded call then turns into slope 0.
  bool zero = guarded && !(std::fabs(dt) > kKeyTimeEpsilon);
  for (int c = 0; c < kComponentCount<Value>; ++c) out[c] = zero ? 0.0f : (b[c] - a[c]) / dt;
}

template <class Key, class Value>
void SetBothSlopes(Key& key, const float slope[]) {
  StoreSlope<Value>(key.inSlope, slope);
  StoreSlope<Value>(key.outSlope, slope);
}

// The caller picks the two neighbours, so the same blend serves inner keys and looped ends.
// Dropping the cache is left to the caller.
template <class Value>
void SmoothFrom(KeyframeCurve<Value>& curve, int32_t index, int32_t left, int32_t right, float bias) {
  using Key = typename KeyframeCurve<Value>::Key;
  Key* keys = curve.keys.data;
  float l[kComponentCount<Value>], r[kComponentCount<Value>], slope[kComponentCount<Value>];
  Secant<Key, Value>(keys[left], keys[index], true, l);
  Secant<Key, Value>(keys[index], keys[right], true, r);
  // Differences as stored: a looping neighbour on the other side gives a time step of the other sign.
  for (int c = 0; c < kComponentCount<Value>; ++c) {
    // Bias shifts weight between the sides: 0 weighs both secants equally, 1 leaves only the left
    // one at twice the blend factor, -1 only the right. With l = 2, r = 4 and bias 0 the slope is
    // 6 times the factor.
    slope[c] = (1 + bias) * kTangentBlendFactor * l[c] + (1 - bias) * kTangentBlendFactor * r[c];
  }
  SetBothSlopes<Key, Value>(keys[index], slope);
}

}  // namespace

// Returns the index of the new key, or -1 when nothing was inserted.
template <class Value>
int32_t KeyframeCurve<Value>::AddKey(const Key& key) {
  InvalidateCache();
  // Keys before this position are earlier than the new one, so only the key at the position can
  // share its time and one comparison finds a duplicate.
  int32_t position = FirstKeyNotBefore(key.time);
  // Written as "not greater" so that a NaN time is refused by any non-empty curve.
  if (static_cast<size_t>(position) < keys.size && !(keys.data[position].time > key.time)) return -1;
  // A failed growth is reported by the allocator and inserts nothing.
  if (keys.Insert(static_cast<size_t>(position), key) == nullptr) return -1;
  return position;
}

// Removes the half-open range [first, last); last may not exceed the key count. Erasing (1, 3)
// from five keys moves keys 3 and 4 down to 1 and 2 and leaves three.
template <class Value>
void KeyframeCurve<Value>::EraseKeys(int32_t first, int32_t last) {
  InvalidateCache();
  // An empty range of an empty curve has no key array to move within.
  if (first >= last) return;
  std::memmove(static_cast<void*>(keys.data + first), static_cast<const void*>(keys.data + last),
               (keys.size - static_cast<size_t>(last)) * sizeof(Key));
  keys.size -= static_cast<size_t>(last - first);
}

// Lower bound: the first key whose time is not less than time, or the key count when all are
// earlier. For times 0, 1, 2 and time 1.5 the range narrows from [0, 3) to [2, 3) to empty, giving
// 2. A NaN time compares false throughout and gives 0.
template <class Value>
int32_t KeyframeCurve<Value>::FirstKeyNotBefore(float time) const {
  size_t low = 0, high = keys.size;
  while (low < high) {
    size_t middle = (low + high) / 2;
    if (keys.data[middle].time < time) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return static_cast<int32_t>(low);
}

// Gives -1 at or beyond either end. A time equal to an inner key belongs to the segment ending
// there: with times 0, 1, 2, time 1 gives segment 0.
template <class Value>
int32_t KeyframeCurve<Value>::FindSegmentIndex(float time) const {
  auto [first, last] = GetTimeRange();
  if (time <= first || time >= last) return -1;
  int32_t position = FirstKeyNotBefore(time) - 1;
  int32_t highest = static_cast<int32_t>(keys.size) - 2;
  return position < 0 ? 0 : (position > highest ? highest : position);
}

// Returns the key's new index, which may differ from the old one. When the wanted time is refused
// the key keeps its old time but still takes the new value and slopes. With times 0, 1, 2, moving
// the middle key to 2 finds no segment, AddKey refuses the duplicate, and the key returns to time
// 1.
template <class Value>
int32_t KeyframeCurve<Value>::MoveKey(int32_t index, const Key& key) {
  float oldTime = keys.data[index].time;
  EraseKeys(index, index + 1);
  Key moved = key;
  int32_t segment = FindSegmentIndex(moved.time);
  if (segment >= 0) {
    int32_t count = static_cast<int32_t>(keys.size);
    // Indices refer to the array after the removal. AddKey refuses only equal times, so near
    // misses within the epsilon have to be caught here.
    int32_t neighbours[4] = {segment - 1, segment, segment + 1 < count ? segment + 1 : -1, count - 1};
    for (int32_t neighbour : neighbours) {
      if (neighbour < 0) continue;
      if (std::fabs(keys.data[neighbour].time - moved.time) < kKeyTimeEpsilon) {
        moved.time = oldTime;
        break;
      }
    }
  }
  int32_t placed = AddKey(moved);
  if (placed >= 0) return placed;
  // The time of an end key: the key goes back where it was (the removal left room for it).
  moved.time = oldTime;
  return AddKey(moved);
}

// Compacts in place; kept never passes i, so no unread key is overwritten. Slopes are not
// examined, so a key with a non-finite slope stays.
template <class Value>
void KeyframeCurve<Value>::RemoveNonFiniteKeys() {
  size_t kept = 0;
  for (size_t i = 0; i < keys.size; ++i) {
    float value[kComponentCount<Value>];
    LoadValue(keys.data[i].value, value);
    bool drop = IsNonFiniteFloat(keys.data[i].time);
    for (int c = 0; c < kComponentCount<Value>; ++c) drop = drop || IsNonFiniteFloat(value[c]);
    if (drop) continue;
    if (kept != i) keys.data[kept] = keys.data[i];
    ++kept;
  }
  keys.size = kept;
  // A float curve keeps its cache here, so its callers must invalidate it themselves, as
  // AssignKeys does.
  if constexpr (!std::is_same_v<Value, float>) InvalidateCache();
}

// Keys stay in the order given, so the range must already ascend in time. It may lie inside this
// curve's own array: such a range fits the capacity, so nothing is reallocated, and memmove allows
// the overlap.
template <class Value>
bool KeyframeCurve<Value>::AssignKeys(const Key* first, const Key* last) {
  size_t count = static_cast<size_t>(last - first);
  if (count > keys.Capacity() && !keys.ReserveElements(count)) return false;
  if (count != 0) std::memmove(static_cast<void*>(keys.data), first, count * sizeof(Key));
  keys.size = count;
  RemoveNonFiniteKeys();
  InvalidateCache();
  return true;
}

// Takes the external code, not the stored mode, so a value read from preWrapMode must not be
// passed back in directly.
template <class Value>
void KeyframeCurve<Value>::SetPreWrapMode(int32_t externalCode) {
  preWrapMode = CurveWrapModeFromExternal(externalCode);
  InvalidateCache();
}

template <class Value>
void KeyframeCurve<Value>::SetPostWrapMode(int32_t externalCode) {
  postWrapMode = CurveWrapModeFromExternal(externalCode);
  InvalidateCache();
}

// Slopes are value per time, so they shrink as times stretch: factor 2 turns time 3 with slope 4
// into time 6 with slope 2. The factor must be positive to keep the keys in order.
template <class Value>
void KeyframeCurve<Value>::ScaleTime(float factor) {
  for (Key& key : keys) {
    key.time *= factor;
    float in[kComponentCount<Value>], out[kComponentCount<Value>];
    std::memcpy(in, &key.inSlope, sizeof in);
    std::memcpy(out, &key.outSlope, sizeof out);
    for (int c = 0; c < kComponentCount<Value>; ++c) {
      in[c] /= factor;
      out[c] /= factor;
    }
    StoreSlope<Value>(key.inSlope, in);
    StoreSlope<Value>(key.outSlope, out);
  }
  InvalidateCache();
}

// End keys have one neighbour, so they take that segment's secant and ignore bias. A curve with
// fewer than two keys keeps its slopes.
template <class Value>
void KeyframeCurve<Value>::SmoothTangent(int32_t index, float bias) {
  int32_t count = static_cast<int32_t>(keys.size);
  if (count < 2) return;
  float slope[kComponentCount<Value>];
  if (index == 0) {
    Secant<Key, Value>(keys.data[0], keys.data[1], false, slope);
    SetBothSlopes<Key, Value>(keys.data[0], slope);
  } else if (index == count - 1) {
    Secant<Key, Value>(keys.data[index - 1], keys.data[index], false, slope);
    SetBothSlopes<Key, Value>(keys.data[index], slope);
  } else {
    SmoothFrom(*this, index, index - 1, index + 1, bias);
  }
  InvalidateCache();
}

template <class Value>
void SmoothTangentLooped(KeyframeCurve<Value>& curve, int32_t index, float bias) {
  int32_t count = static_cast<int32_t>(curve.keys.size);
  if (count < 2) return;
  // The first and last keys stand for the same point of the loop, so the wrap skips the twin: with
  // four keys, key 0 uses key 2 on its left and key 3 uses key 1 on its right. With two keys one
  // neighbour is the key itself, and the guarded secant makes that side 0.
  int32_t left = index == 0 ? count - 2 : index - 1;
  int32_t right = index == count - 1 ? 1 : index + 1;
  SmoothFrom(curve, index, left, right, bias);
  curve.InvalidateCache();
}

CurveKey CurveKeyInitFlat(float time, float value) { return CurveKey{time, value, 0.0f, 0.0f}; }

void SmoothTangent(AnimationCurve& curve, int32_t index, float bias) { curve.SmoothTangent(index, bias); }

// Gives both ends of a segment its secant, which makes it straight: from (0, 1) to (2, 5) the
// slope is -4 / -2 = 2. The first key's in slope and the last key's out slope are left alone.
void SetLinearTangents(AnimationCurve& curve) {
  for (size_t i = 0; i + 1 < curve.keys.size; ++i) {
    CurveKey& left = curve.keys.data[i];
    CurveKey& right = curve.keys.data[i + 1];
    float slope = (left.value - right.value) / (left.time - right.time);
    left.outSlope = slope;
    right.inSlope = slope;
  }
}

// A new key changes the secants of its neighbours, so they are smoothed as well. Smoothing reads
// times and values but no slopes, so the order of the three calls does not affect the result. A
// lone key stays flat.
int32_t AddKeySmoothed(AnimationCurve& curve, float time, float value) {
  int32_t index = curve.AddKey(CurveKeyInitFlat(time, value));
  if (index < 0) return -1;
  if (index > 0) SmoothTangent(curve, index - 1, 0.0f);
  SmoothTangent(curve, index, 0.0f);
  if (static_cast<size_t>(index) + 1 < curve.keys.size) SmoothTangent(curve, index + 1, 0.0f);
  return index;
}

// The editing members of the three curve types (the rest are instantiated with the class).
#define CURVE_EDITING_INSTANTIATIONS(VALUE)                                                           \
  template int32_t KeyframeCurve<VALUE>::AddKey(const Key&);                                         \
  template void KeyframeCurve<VALUE>::EraseKeys(int32_t, int32_t);                                   \
  template int32_t KeyframeCurve<VALUE>::MoveKey(int32_t, const Key&);                               \
  template int32_t KeyframeCurve<VALUE>::FindSegmentIndex(float) const;                              \
  template int32_t KeyframeCurve<VALUE>::FirstKeyNotBefore(float) const;                             \
  template void KeyframeCurve<VALUE>::RemoveNonFiniteKeys();                                         \
  template bool KeyframeCurve<VALUE>::AssignKeys(const Key*, const Key*);                            \
  template void KeyframeCurve<VALUE>::SetPreWrapMode(int32_t);                                       \
  template void KeyframeCurve<VALUE>::SetPostWrapMode(int32_t);                                      \
  template void KeyframeCurve<VALUE>::ScaleTime(float);                                              \
  template void KeyframeCurve<VALUE>::SmoothTangent(int32_t, float);                                 \
  template void SmoothTangentLooped(KeyframeCurve<VALUE>&, int32_t, float);
// The template bodies live in this source file, so another value type needs its own line here
// before other sources can link to these members.
CURVE_EDITING_INSTANTIATIONS(float)
CURVE_EDITING_INSTANTIATIONS(Float3)
CURVE_EDITING_INSTANTIATIONS(Quat)
#undef CURVE_EDITING_INSTANTIATIONS
