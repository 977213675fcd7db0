// Runs arbitrary keys (out of order, NaN and infinite times and values, step markers) of the three
// curve types through every curve conversion. None may crash or read outside the keys; a curve that
// an operation builds (a cut range, a merged track) is in strict time order with finite times, and
// the in-place operations keep such a curve so.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "curves/curve_conversions.h"

namespace {

// Floats from the input; a few byte values stand for the values that matter most.
struct FloatStream {
  const uint8_t* data;
  size_t size;
  size_t at = 0;

  uint8_t Byte() { return at < size ? data[at++] : 0; }
  float Next() {
    switch (Byte() & 7) {
      case 0:
        return kCurveStepMarker;
      case 1:
        return std::numeric_limits<float>::quiet_NaN();
      case 2:
        return float(Byte() % 16) * 0.25f;  // small times that collide and repeat
      default: {
        float value = 0;
        uint8_t bytes[4] = {Byte(), Byte(), Byte(), Byte()};
        std::memcpy(&value, bytes, 4);
        return value;
      }
    }
  }
};

template <class T>
void Fill(T& target, FloatStream& in) {
  float lanes[sizeof(T) / sizeof(float)];
  for (float& lane : lanes) lane = in.Next();
  std::memcpy(&target, lanes, sizeof lanes);
}

// Keys as stored data may hold them: no order, no checks.
template <class Curve>
void RawKeys(Curve& curve, FloatStream& in) {
  const int count = in.Byte() % 24;
  for (int i = 0; i < count; ++i) {
    typename Curve::Key key;
    key.time = in.Next();
    Fill(key.value, in);
    Fill(key.inSlope, in);
    Fill(key.outSlope, in);
    curve.keys.PushBack(key);
  }
}

template <class Curve>
bool Ordered(const Curve& curve) {
  for (size_t i = 0; i < curve.keys.size; ++i) {
    if (!std::isfinite(curve.keys.data[i].time)) return false;
    if (i > 0 && !(curve.keys.data[i - 1].time < curve.keys.data[i].time)) return false;
  }
  return true;
}

template <class Curve>
void Check(const Curve& curve) {
  if (!Ordered(curve)) std::abort();
}

template <class Curve>
void Evaluate(Curve& curve) {
  if (curve.keys.size == 0) return;
  for (float t : {-1.0f, 0.0f, 0.3f, 1.0f, 5.0f}) {
    if constexpr (std::is_same_v<Curve, AnimationCurve>) curve.Evaluate(t);
    curve.EvaluateClamped(t);
  }
}

template <class Curve>
void Searches(const Curve& curve, FloatStream& in) {
  const int32_t n = static_cast<int32_t>(curve.keys.size);
  if (n == 0) return;
  const float t = in.Next();
  const int32_t closest = curve.FindClosestKey(t);
  if (closest < 0 || closest >= n) std::abort();
  if (n < 2) return;
  const int32_t hint = static_cast<int8_t>(in.Byte());
  const int32_t segment = curve.FindSegmentIndexNear(hint, t);
  if (segment < 0 || segment > n - 2) std::abort();
  InterpolateKey(curve.keys.data[segment], curve.keys.data[segment + 1], t);
}

// Cuts, loops and, for rotations, the sign fixes, on a raw curve and on what the cut made.
template <class Curve>
void CutAndLoop(Curve& raw, FloatStream& in, Curve& cut) {
  Searches(raw, in);
  const float start = in.Next();
  const float end = in.Next();
  if (Curve::ExtractRange(raw, cut, start, end)) Check(cut);
  Check(cut);
  Curve::CloseLoop(cut, in.Next());
  Check(cut);
  Curve::CloseLoop(raw, in.Next());
  if constexpr (std::is_same_v<Curve, QuaternionCurve>) {
    cut.EnsureContinuity();
    cut.MatchLastKey();
    Check(cut);
    raw.EnsureContinuity();
    raw.MatchLastKey();
  }
  Searches(cut, in);
  Evaluate(cut);
  Evaluate(raw);
}

template <class Curve, class Value>
void Merge(const AnimationCurve& component, FloatStream& in, Curve& track) {
  Value defaults;
  Fill(defaults, in);
  const int32_t which = static_cast<int32_t>(in.Byte() % 6) - 1;  // some outside the components
  Curve::MergeComponent(component, which, track, defaults);
  Check(track);
  Evaluate(track);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FloatStream in{data, size};
  AnimationCurve floats, floatCut;
  Vector3Curve vectors, vectorCut;
  QuaternionCurve rotations, rotationCut;
  RawKeys(floats, in);
  RawKeys(vectors, in);
  RawKeys(rotations, in);
  CutAndLoop(floats, in, floatCut);
  CutAndLoop(vectors, in, vectorCut);
  CutAndLoop(rotations, in, rotationCut);
  // Into empty tracks and into the cut ones, from raw and from cut component curves.
  Vector3Curve vectorTrack;
  QuaternionCurve rotationTrack;
  for (const AnimationCurve* component : {&floats, &floatCut, &floats}) {
    Merge<Vector3Curve, Float3>(*component, in, vectorTrack);
    Merge<Vector3Curve, Float3>(*component, in, vectorCut);
    Merge<QuaternionCurve, Quat>(*component, in, rotationTrack);
    Merge<QuaternionCurve, Quat>(*component, in, rotationCut);
  }
  rotationTrack.EnsureContinuity();
  Check(rotationTrack);
  SafeDivide4(Float4{in.Next(), in.Next(), in.Next(), in.Next()}, in.Next());
  return 0;
}
