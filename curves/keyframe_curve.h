// The engine's keyframe curves: keys with a time, a value and two slopes, evaluated between keys as
// cubic Hermite segments and outside them by wrap modes. One design serves three value types:
// AnimationCurve (float), Vector3Curve (Float3, position and scale tracks) and QuaternionCurve
// (Quat, rotation tracks). Evaluation keeps the cubic of the last segment it used with the time
// window where it holds, so that callers stepping forward pay one polynomial per call, and starts a
// missed search at that segment before it falls back to a binary search. It never allocates.
//
// This library depends on foundation/ and serialization/ only, so that every subsystem that
// evaluates curves (the line renderer and the script bindings below the animation subsystem among
// them) can link it without reaching the rest of animation/.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "curves/curve_math.h"
#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"
#include "objects/core/archive_types.h"

// The key arrays of curves live under this tag unless a reader gives its own.
constexpr MemoryTag kMemoryTagAnimationContainers = 68;

// Wrap modes as curves store them.
constexpr int32_t kCurveWrapPingPong = 0;
constexpr int32_t kCurveWrapRepeat = 1;
constexpr int32_t kCurveWrapClamp = 2;
constexpr int32_t kCurveWrapDefault = 3;  // like repeat, never through the cache
// The third mode word of a new curve (stored and copied, read by no curve operation).
constexpr int32_t kCurveDefaultAuxMode = 4;

// The external wrap-mode codes of scripts and clip settings, converted on every set and get.
int32_t CurveWrapModeFromExternal(int32_t externalCode);
int32_t CurveWrapModeToExternal(int32_t storedMode);

struct Vector3CurveKey {
  float time;
  Float3 value;
  Float3 inSlope;
  Float3 outSlope;
};
struct QuaternionCurveKey {
  float time;
  Quat value;
  Float4 inSlope;
  Float4 outSlope;
};
static_assert(sizeof(CurveKey) == 16 && sizeof(Vector3CurveKey) == 40 && sizeof(QuaternionCurveKey) == 52,
              "curve keys are stored as their fields without padding");

// One cached segment: value(u) = ((a u + b) u + c) u + d with u = time - startTime, valid for
// startTime <= time < endTime. lhsIndex is the segment's left key and the start of the next search.
template <class Value>
struct CurveSegmentCache {
  int32_t lhsIndex = 0;
  float startTime = 0;
  float endTime = 0;
  Value a{};
  Value b{};
  Value c{};
  Value d{};

  bool Covers(float time) const { return time >= startTime && time < endTime; }
  // The float cubic in double, rounded once.
  float EvaluateAt(float time) const
    requires std::is_same_v<Value, float>
  {
    double u = static_cast<float>(time - startTime);
    return static_cast<float>(((a * u + b) * u + c) * u + d);
  }

  // A reset cache is never hit and hints at key 0; the other fields stay.
  void Reset() {
    lhsIndex = 0;
    startTime = kCurveStepMarker;
  }
};

// What differs between the three value types: the key record and how a stepped segment is found.
template <class Value>
struct CurveValueTraits;
template <>
struct CurveValueTraits<float> {
  using Key = CurveKey;
  static constexpr int kComponents = 1;
  static constexpr bool kWholeValueSteps = true;
};
template <>
struct CurveValueTraits<Float3> {
  using Key = Vector3CurveKey;
  static constexpr int kComponents = 3;
  static constexpr bool kWholeValueSteps = false;  // each component steps on its own
};
template <>
struct CurveValueTraits<Quat> {
  using Key = QuaternionCurveKey;
  static constexpr int kComponents = 4;
  static constexpr bool kWholeValueSteps = true;  // a marked component holds all four
};

template <class Value>
class KeyframeCurve {
 public:
  using Traits = CurveValueTraits<Value>;
  using Key = typename Traits::Key;
  using Cache = CurveSegmentCache<Value>;
  static const char* const kTransferTypeName;
  static constexpr int16_t kTransferVersion = 2;

  // No keys, both caches reset, clamp modes, aux mode 4.
  KeyframeCurve();
  // The copy's keys have exactly the key count as capacity and the source's tag.
  KeyframeCurve(const KeyframeCurve& other);
  KeyframeCurve& operator=(const KeyframeCurve& other);
  ~KeyframeCurve();

  // The value at time with the wrap modes applied; null cache means the curve's own. Callers that
  // evaluate one curve from several threads pass a cache each (reset to start).
  // The hit path is inline: a caller stepping forward pays one polynomial.
  // The float-only members are constrained and their bodies also sit behind `if constexpr`: some
  // compilers instantiate constrained members in the explicit instantiation of the other curves.
  float Evaluate(float time, Cache* given = nullptr)
    requires std::is_same_v<Value, float>
  {
    if constexpr (std::is_same_v<Value, float>) {
      if (keys.size == 1) return keys.data[0].value;
      Cache& use = given != nullptr ? *given : cache;
      if (use.Covers(time)) return use.EvaluateAt(time);
      return EvaluateAfterMiss(time, use);
    } else {
      return 0;
    }
  }
  // The value at time with the first and last values held outside the keys, whatever the wrap
  // modes; null cache means clampCache. The curve must have a key.
  Value EvaluateClamped(float time, Cache* cache = nullptr);
  // The wrapped value straight from the segment's two keys; the own cache is only the hint.
  float EvaluateWithoutCache(float time) const
    requires std::is_same_v<Value, float>;

  float WrapTime(float time) const;
  // The keys bounding time (not below the first key's time); a time on an inner key selects the
  // segment that starts there, a time at or after the last key gives the last key twice.
  void FindSegment(const Cache& hint, float time, int32_t& lhs, int32_t& rhs) const;
  void CacheSegment(Cache& cache, int32_t lhs, int32_t rhs, float timeOffset) const;
  void InvalidateCache();
  bool IsValid() const;
  // (first, last) key times; (marker, -marker) without keys.
  std::pair<float, float> GetTimeRange() const;

  // The stored form (count, keys, three mode words) for each archive kind. Every reader resets the
  // caches; none checks the keys.
  // Key editing. Every change of keys or wrap modes resets both caches unless said otherwise.
  // The key's index, or -1 when a key of that time exists (nothing inserted).
  int32_t AddKey(const Key& key);
  // Removes the keys [first, last).
  void EraseKeys(int32_t first, int32_t last);
  // Key index (valid) re-placed at key.time; a time colliding with a neighbour keeps the old one, so
  // a move never loses the key. The new index.
  int32_t MoveKey(int32_t index, const Key& key);
  // The left key of the segment strictly containing time, or -1: a time on an inner key belongs to
  // the segment that ends there (unlike FindSegment).
  int32_t FindSegmentIndex(float time) const;
  // The index of the first key whose time is not below time (the key count when none).
  int32_t FirstKeyNotBefore(float time) const;
  // Drops keys whose time or value is infinite or NaN (slopes may hold the step marker). The float
  // form leaves the cache reset to its caller.
  void RemoveNonFiniteKeys();
  // The keys become a copy of [first, last) without its non-finite keys. False when the copy cannot
  // be allocated (reported; the curve is unchanged).
  bool AssignKeys(const Key* first, const Key* last);
  // Wrap modes by their external codes.
  void SetPreWrapMode(int32_t externalCode);
  void SetPostWrapMode(int32_t externalCode);
  int32_t GetPreWrapMode() const { return CurveWrapModeToExternal(preWrapMode); }
  int32_t GetPostWrapMode() const { return CurveWrapModeToExternal(postWrapMode); }
  // Times multiplied by factor (not 0), slopes divided by it.
  void ScaleTime(float factor);
  // Both slopes of key index from its neighbours, per component (the quaternion form of the
  // free SmoothTangent).
  void SmoothTangent(int32_t index, float bias);

  // Conversions (curve_conversions.cpp). FindSegmentIndex started from a caller's hint, which the
  // caller keeps as its next hint; times outside the keys give the first or last segment. The curve
  // needs two keys.
  int32_t FindSegmentIndexNear(int32_t hint, float time) const;
  // The key nearest in time, the earlier one of a tie. The curve must have a key.
  int32_t FindClosestKey(float time) const;
  // The part of source between start and end (clamped into its keys) with interpolated end keys,
  // its times shifted by -start, into destination's keys (its modes stay). False, destination
  // unchanged, for a source without finite keys or a span within the range tolerance; false too when
  // nothing finite is left.
  static bool ExtractRange(const KeyframeCurve& source, KeyframeCurve& destination, float start, float end);
  // Appends a copy of the first key at time (unless taken) and smooths both end tangents as a loop.
  static void CloseLoop(KeyframeCurve& curve, float time);
  // The float curve as component `component` of destination's keys (vector and quaternion curves):
  // an empty destination gets one key per source key with the other components from defaultValue;
  // otherwise the source times are inserted first and the other components keep their values.
  static void MergeComponent(const KeyframeCurve<float>& source, int32_t component, KeyframeCurve& destination,
                             const Value& defaultValue);
  // Rotation curves only: every key on the side of its predecessor (the first on the last key's
  // side), tangents smoothed; and the last key on the side of the one before it.
  void EnsureContinuity();
  void MatchLastKey();

  template <class Archive>
  void Transfer(Archive& archive);
  void ReadBinary(BinaryReader& archive);
  void ReadBinarySwapped(SwappedBinaryReader& archive);
  void WriteBinary(BinaryWriter& archive);
  void WriteNamed(LayoutTreeBuilder& archive);
  void ReadNamed(NamedFieldReader& archive);

  Cache cache;
  Cache clampCache;
  DynamicArray<Key> keys;
  int32_t preWrapMode = kCurveWrapClamp;
  int32_t postWrapMode = kCurveWrapClamp;
  int32_t auxMode = kCurveDefaultAuxMode;

 private:
  float EvaluateAfterMiss(float time, Cache& use)
    requires std::is_same_v<Value, float>;
  void CopyKeysFrom(const KeyframeCurve& other);
  // A segment that holds one value from startTime to endTime.
  static void CacheConstant(Cache& cache, float startTime, float endTime, const Value& value);
  float ClampIntoRange(float wrapped) const;
};

template <>
const char* const KeyframeCurve<float>::kTransferTypeName;
template <>
const char* const KeyframeCurve<Float3>::kTransferTypeName;
template <>
const char* const KeyframeCurve<Quat>::kTransferTypeName;

template <>
void KeyframeCurve<Quat>::EnsureContinuity();
template <>
void KeyframeCurve<Quat>::MatchLastKey();

using AnimationCurve = KeyframeCurve<float>;
using Vector3Curve = KeyframeCurve<Float3>;
using QuaternionCurve = KeyframeCurve<Quat>;

extern template class KeyframeCurve<float>;
extern template class KeyframeCurve<Float3>;
extern template class KeyframeCurve<Quat>;
