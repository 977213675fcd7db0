// Curve conversions: keys inserted on a segment, nearest keys and hinted segment searches, range
// extraction, closing loops, component merges and rotation continuity. The curve's own evaluation
// (Evaluate, EvaluateClamped) is the reference for every shape check.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "curves/curve_conversions.h"

namespace {

constexpr float kStep = kCurveStepMarker;

// Keys at 0, 1, 2, 3, 4 with uneven values and slopes, so that a changed shape shows.
AnimationCurve FiveKeys() {
  AnimationCurve curve;
  const float values[] = {0.0f, 2.0f, -1.0f, 0.5f, 3.0f};
  const float slopes[] = {1.0f, -0.5f, 2.0f, 0.25f, -1.5f};
  for (int i = 0; i < 5; ++i) curve.AddKey(CurveKey{float(i), values[i], slopes[i], slopes[i] * 0.5f});
  return curve;
}

std::vector<float> Times(const AnimationCurve& curve) {
  std::vector<float> times;
  for (const CurveKey& key : curve.keys) times.push_back(key.time);
  return times;
}

TEST(InterpolateKey, InsertingTheKeyKeepsTheCurveShape) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> inside(0.01f, 3.99f);
  for (int round = 0; round < 20; ++round) {
    AnimationCurve original = FiveKeys();
    AnimationCurve edited = FiveKeys();
    const float t = inside(random);
    const int32_t j = edited.FindSegmentIndex(t);
    ASSERT_GE(j, 0);
    const CurveKey key = InterpolateKey(edited.keys[j], edited.keys[j + 1], t);
    EXPECT_NEAR(key.value, original.Evaluate(t), 1e-6);
    ASSERT_GE(edited.AddKey(key), 0);
    for (int i = 0; i <= 1000; ++i) {
      const float time = 4.0f * float(i) / 1000.0f;
      EXPECT_NEAR(edited.Evaluate(time), original.Evaluate(time), 1e-6) << "key at " << t << ", time " << time;
    }
  }
}

TEST(InterpolateKey, LimitsAndSteppedSegments) {
  const CurveKey left{0, 1, 0, 3};
  const CurveKey right{2, 5, 4, 0};
  // The slope at the point is the derivative of the segment; outside the limits the nearer key.
  AnimationCurve curve;
  curve.AddKey(left);
  curve.AddKey(right);
  const CurveKey middle = InterpolateKey(left, right, 0.5f);
  const float h = 1e-3f;
  EXPECT_NEAR(middle.inSlope, (curve.Evaluate(0.5f + h) - curve.Evaluate(0.5f - h)) / (2 * h), 1e-2);
  EXPECT_EQ(middle.inSlope, middle.outSlope);
  const CurveKey before = InterpolateKey(left, right, -1.0f);
  EXPECT_EQ(before.time, -1.0f);
  EXPECT_EQ(before.value, 1.0f);
  EXPECT_EQ(before.outSlope, 0.0f);
  const CurveKey after = InterpolateKey(left, right, 3.0f);
  EXPECT_EQ(after.value, 5.0f);
  EXPECT_EQ(after.inSlope, 0.0f);
  // A stepped segment holds the left value and passes the marker on.
  const CurveKey stepped = InterpolateKey(CurveKey{0, 1, 0, kStep}, right, 1.0f);
  EXPECT_EQ(stepped.value, 1.0f);
  EXPECT_EQ(stepped.outSlope, kStep);
  // Vectors step per component; a quaternion holds its whole left value.
  const Vector3CurveKey v0{0, {1, 2, 3}, {}, {kStep, 0, 0}};
  const Vector3CurveKey v1{1, {5, 6, 7}, {}, {}};
  const Vector3CurveKey v = InterpolateKey(v0, v1, 0.5f);
  EXPECT_EQ(v.value.x, 1.0f);
  EXPECT_EQ(v.outSlope.x, kStep);
  EXPECT_NEAR(v.value.y, 4.0f, 1e-6);
  EXPECT_NE(v.outSlope.y, kStep);
  const QuaternionCurveKey q0{0, {0, 0, 0, 1}, {}, {0, kStep, 0, 0}};
  const QuaternionCurveKey q1{1, {1, 0, 0, 0}, {}, {}};
  const QuaternionCurveKey q = InterpolateKey(q0, q1, 0.5f);
  EXPECT_EQ(q.value.x, 0.0f);
  EXPECT_EQ(q.value.w, 1.0f);
  EXPECT_EQ(q.outSlope.y, kStep);
  EXPECT_NE(q.outSlope.x, kStep);
}

TEST(CurveConversions, SafeDivide4GuardsSmallDivisors) {
  const Float4 v{2, 4, 6, 8};
  const Float4 half = SafeDivide4(v, 2);
  EXPECT_EQ(half.w, 4.0f);
  const Float4 zero = SafeDivide4(v, kKeyTimeEpsilon * 0.5f);
  EXPECT_EQ(zero.x, 0.0f);
  EXPECT_EQ(zero.w, 0.0f);
  EXPECT_EQ(SafeDivide4(v, std::numeric_limits<float>::quiet_NaN()).y, 0.0f);
}

TEST(CurveConversions, FindClosestKeyAndHintedSearch) {
  AnimationCurve two;
  two.AddKey(CurveKey{0, 0, 0, 0});
  two.AddKey(CurveKey{1, 1, 0, 0});
  EXPECT_EQ(two.FindClosestKey(0.5f), 0);  // a tie goes to the earlier key
  EXPECT_EQ(two.FindClosestKey(0.6f), 1);
  EXPECT_EQ(two.FindClosestKey(7.0f), 1);
  EXPECT_EQ(two.FindClosestKey(-3.0f), 0);
  // Inside the keys the hinted search agrees with FindSegmentIndex from any hint; outside it gives
  // the end segments.
  AnimationCurve many;
  for (int i = 0; i < 12; ++i) many.AddKey(CurveKey{float(i), 0, 0, 0});
  for (int hint = -1; hint < 14; ++hint) {
    for (float t = 0.25f; t < 11.0f; t += 0.5f) {
      EXPECT_EQ(many.FindSegmentIndexNear(hint, t), many.FindSegmentIndex(t)) << hint << " " << t;
    }
    EXPECT_EQ(many.FindSegmentIndexNear(hint, -5.0f), 0);
    EXPECT_EQ(many.FindSegmentIndexNear(hint, 50.0f), 10);
  }
}

TEST(ExtractRange, CutsInterpolatesAndShifts) {
  AnimationCurve source = FiveKeys();
  AnimationCurve cut;
  ASSERT_TRUE(AnimationCurve::ExtractRange(source, cut, 0.5f, 3.5f));
  EXPECT_EQ(Times(cut), (std::vector<float>{0, 0.5f, 1.5f, 2.5f, 3}));
  EXPECT_NEAR(cut.keys[0].value, source.Evaluate(0.5f), 1e-6);
  EXPECT_NEAR(cut.keys[4].value, source.Evaluate(3.5f), 1e-6);
  for (float t = 0; t <= 3.0f; t += 0.01f) EXPECT_NEAR(cut.Evaluate(t), source.Evaluate(t + 0.5f), 1e-5) << t;

  AnimationCurve whole;
  ASSERT_TRUE(AnimationCurve::ExtractRange(source, whole, 1, 3));
  ASSERT_EQ(Times(whole), (std::vector<float>{0, 1, 2}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(whole.keys[i].value, source.keys[i + 1].value);
    EXPECT_EQ(whole.keys[i].outSlope, source.keys[i + 1].outSlope);
  }

  // An empty span or source, a NaN end or a reversed span: false, the destination as it was.
  for (auto [from, to] : {std::pair{2.0f, 2.0f}, std::pair{3.0f, 1.0f}, std::pair{5.0f, 9.0f},
                          std::pair{0.0f, std::numeric_limits<float>::quiet_NaN()}}) {
    AnimationCurve kept = FiveKeys();
    kept.preWrapMode = kCurveWrapRepeat;
    EXPECT_FALSE(AnimationCurve::ExtractRange(source, kept, from, to)) << from << " " << to;
    EXPECT_EQ(Times(kept), (std::vector<float>{0, 1, 2, 3, 4}));
  }
  AnimationCurve nothing;
  EXPECT_FALSE(AnimationCurve::ExtractRange(AnimationCurve(), nothing, 0, 1));

  // The range is clamped, the shift is the given start; the destination's modes stay.
  AnimationCurve early;
  early.postWrapMode = kCurveWrapPingPong;
  ASSERT_TRUE(AnimationCurve::ExtractRange(source, early, -1, 2));
  EXPECT_EQ(Times(early), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(early.postWrapMode, kCurveWrapPingPong);
  // A curve cut into itself.
  ASSERT_TRUE(AnimationCurve::ExtractRange(source, source, 1, 3));
  EXPECT_EQ(Times(source), (std::vector<float>{0, 1, 2}));
}

TEST(ExtractRange, DamagedStoredKeysGiveACurveInTimeOrder) {
  // Keys as a damaged file could hold them: out of order, a NaN time, an infinite value.
  AnimationCurve source;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (CurveKey key : {CurveKey{0, 0, 0, 0}, CurveKey{2, 2, 0, 0}, CurveKey{1, 1, 0, 0}, CurveKey{nan, 3, 0, 0},
                       CurveKey{1.5f, inf, 0, 0}, CurveKey{1, 7, 0, 0}, CurveKey{4, 4, 0, 0}}) {
    source.keys.PushBack(key);
  }
  int cuts = 0;
  for (auto [from, to] : {std::pair{0.0f, 4.0f}, std::pair{0.5f, 3.5f}, std::pair{-2.0f, 9.0f}}) {
    AnimationCurve cut;
    if (!AnimationCurve::ExtractRange(source, cut, from, to)) continue;
    ++cuts;
    EXPECT_GE(cut.keys.size, 3u) << from;
    for (size_t i = 0; i < cut.keys.size; ++i) {
      EXPECT_TRUE(std::isfinite(cut.keys[i].time) && std::isfinite(cut.keys[i].value)) << from << " " << i;
      if (i > 0) {
        EXPECT_LT(cut.keys[i - 1].time, cut.keys[i].time) << from << " " << i;
      }
    }
  }
  EXPECT_EQ(cuts, 3);
}

TEST(ExtractRange, VectorAndRotationCurvesMatchTheirEvaluation) {
  Vector3Curve vectors;
  QuaternionCurve rotations;
  for (int i = 0; i < 4; ++i) {
    const float f = float(i);
    vectors.AddKey(Vector3CurveKey{f, {f, -f, f * f}, {1, 0, 2}, {0.5f, 1, -1}});
    rotations.AddKey(QuaternionCurveKey{f, {0.1f * f, 0, 0, 1}, {0.1f, 0, 0, 0}, {0.1f, 0, 0, 0}});
  }
  Vector3Curve vectorCut;
  QuaternionCurve rotationCut;
  ASSERT_TRUE(Vector3Curve::ExtractRange(vectors, vectorCut, 0.25f, 2.75f));
  ASSERT_TRUE(QuaternionCurve::ExtractRange(rotations, rotationCut, 0.25f, 2.75f));
  for (float t = 0; t <= 2.5f; t += 0.125f) {
    const Float3 a = vectorCut.EvaluateClamped(t), b = vectors.EvaluateClamped(t + 0.25f);
    EXPECT_NEAR(a.y, b.y, 1e-5);
    EXPECT_NEAR(a.z, b.z, 1e-5);
    EXPECT_NEAR(rotationCut.EvaluateClamped(t).x, rotations.EvaluateClamped(t + 0.25f).x, 1e-5);
  }
}

TEST(CloseLoop, AddsTheFirstKeyAndSmoothsBothEndsEvenWhenTheTimeIsTaken) {
  AnimationCurve curve = FiveKeys();
  AnimationCurve::CloseLoop(curve, 5);
  ASSERT_EQ(curve.keys.size, 6u);
  EXPECT_EQ(curve.keys[5].value, curve.keys[0].value);
  // Looped smoothing: key 0 sees key 4 (the last before the loop's end) and key 1.
  const float loopSlope = 0.5f * (curve.keys[0].value - curve.keys[4].value) / (0.0f - 4.0f) +
                          0.5f * (curve.keys[1].value - curve.keys[0].value);
  EXPECT_FLOAT_EQ(curve.keys[0].outSlope, loopSlope);

  AnimationCurve taken = FiveKeys();
  const CurveKey lastBefore = taken.keys[4];
  AnimationCurve::CloseLoop(taken, 4);
  ASSERT_EQ(taken.keys.size, 5u);
  EXPECT_EQ(taken.keys[4].value, lastBefore.value);
  EXPECT_NE(taken.keys[4].inSlope, lastBefore.inSlope);
  EXPECT_NE(taken.keys[0].outSlope, FiveKeys().keys[0].outSlope);
  EXPECT_EQ(taken.keys[0].inSlope, taken.keys[0].outSlope);

  AnimationCurve empty;
  AnimationCurve::CloseLoop(empty, 1);
  EXPECT_EQ(empty.keys.size, 0u);
}

TEST(MergeComponent, BuildsVectorAndRotationTracksFromFloatCurves) {
  AnimationCurve component;
  component.AddKey(CurveKey{0, 10, 1, 2});
  component.AddKey(CurveKey{1, 20, 3, 4});
  component.auxMode = 9;
  component.SetPostWrapMode(2);
  Vector3Curve track;
  Vector3Curve::MergeComponent(component, 1, track, Float3{5, 6, 7});
  ASSERT_EQ(track.keys.size, 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(track.keys[i].value.x, 5.0f);
    EXPECT_EQ(track.keys[i].value.y, component.keys[i].value);
    EXPECT_EQ(track.keys[i].value.z, 7.0f);
    EXPECT_EQ(track.keys[i].inSlope.y, component.keys[i].inSlope);
    EXPECT_EQ(track.keys[i].outSlope.x, 0.0f);
  }
  EXPECT_EQ(track.auxMode, 9);
  EXPECT_EQ(track.postWrapMode, kCurveWrapClamp) << "only component 0 carries the wrap modes";

  // Components 0, 1, 2 in turn, with keys at different times: every component follows its curve.
  AnimationCurve curves[3];
  const float times[3][3] = {{0, 1, 2}, {0.5f, 1.5f, 2}, {0, 2, 2}};
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 3; ++k) curves[c].AddKey(CurveKey{times[c][k], float(c * 10 + k), 1.0f + c, 0.5f});
  }
  curves[0].SetPreWrapMode(2);
  Vector3Curve full;
  for (int c = 0; c < 3; ++c) Vector3Curve::MergeComponent(curves[c], c, full, Float3{0, 0, 0});
  EXPECT_EQ(full.preWrapMode, kCurveWrapRepeat);
  EXPECT_EQ(full.keys.size, 5u);  // 0, 0.5, 1, 1.5, 2
  for (float t = 0; t <= 2.0f; t += 0.05f) {
    const Float3 value = full.EvaluateClamped(t);
    EXPECT_NEAR(value.x, curves[0].EvaluateClamped(t), 1e-5) << t;
    // Before its first key the component curve holds; the track starts flat from that value.
    if (t >= 0.5f) {
      EXPECT_NEAR(value.y, curves[1].EvaluateClamped(t), 1e-5) << t;
    }
  }
  for (float t : {0.0f, 1.0f, 1.5f, 2.0f}) EXPECT_NEAR(full.EvaluateClamped(t).z, curves[2].EvaluateClamped(t), 1e-5);

  // A rotation track: x then w on an empty track, the unset components from the default.
  QuaternionCurve rotation;
  AnimationCurve x, w, single;
  x.AddKey(CurveKey{0, 0.5f, 0, 0});
  w.AddKey(CurveKey{0, 0.8f, 0, 0});
  QuaternionCurve::MergeComponent(x, 0, rotation, Quat{0, 0, 0, 0});
  QuaternionCurve::MergeComponent(w, 3, rotation, Quat{0, 0, 0, 0});
  ASSERT_EQ(rotation.keys.size, 1u);
  EXPECT_EQ(rotation.keys[0].value.x, 0.5f);
  EXPECT_EQ(rotation.keys[0].value.y, 0.0f);
  EXPECT_EQ(rotation.keys[0].value.w, 0.8f);
  // An empty source writes 0; a component outside the value does nothing.
  QuaternionCurve::MergeComponent(single, 0, rotation, Quat{});
  EXPECT_EQ(rotation.keys[0].value.x, 0.0f);
  QuaternionCurve::MergeComponent(w, 4, rotation, Quat{});
  EXPECT_EQ(rotation.keys.size, 1u);
}

TEST(QuaternionContinuity, SignFlipsAreRemoved) {
  const Quat q{0.2f, -0.4f, 0.1f, 0.88f};
  const Quat minus{-q.x, -q.y, -q.z, -q.w};
  QuaternionCurve curve;
  curve.AddKey(QuaternionCurveKey{0, q, {}, {}});
  curve.AddKey(QuaternionCurveKey{1, minus, {}, {}});
  curve.AddKey(QuaternionCurveKey{2, q, {}, {}});
  curve.EnsureContinuity();
  for (const QuaternionCurveKey& key : curve.keys) {
    EXPECT_EQ(key.value.x, q.x);
    EXPECT_EQ(key.value.w, q.w);
    EXPECT_EQ(key.outSlope.x, 0.0f);  // the smoothed tangents of equal keys
  }
  // The last key follows the one before it.
  curve.keys[2].value = minus;
  curve.MatchLastKey();
  EXPECT_EQ(curve.keys[2].value.w, q.w);
  QuaternionCurve one;
  one.AddKey(QuaternionCurveKey{0, minus, {}, {}});
  one.MatchLastKey();
  EXPECT_EQ(one.keys[0].value.w, minus.w);
}

}  // namespace
