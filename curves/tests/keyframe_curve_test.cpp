// Evaluation of the keyframe curves: wrap modes, the segment cache and its hint, stepped keys and
// the degenerate curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "curves/keyframe_curve.h"
#include "foundation/tests/memory/allocation_counter.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

void SetKeys(AnimationCurve& curve, std::initializer_list<CurveKey> keys) {
  curve.keys.size = 0;
  for (const CurveKey& key : keys) curve.keys.PushBack(key);
  curve.InvalidateCache();
}

// Keys (0, 0, 1, 1) and (1, 1, 1, 1): the straight line value = time on [0, 1].
AnimationCurve Line(int32_t preMode = kCurveWrapClamp, int32_t postMode = kCurveWrapClamp) {
  AnimationCurve curve;
  SetKeys(curve, {{0, 0, 1, 1}, {1, 1, 1, 1}});
  curve.preWrapMode = preMode;
  curve.postWrapMode = postMode;
  return curve;
}

TEST(AnimationCurve, DefaultCurve) {
  AnimationCurve curve;
  EXPECT_EQ(curve.preWrapMode, kCurveWrapClamp);
  EXPECT_EQ(curve.postWrapMode, kCurveWrapClamp);
  EXPECT_EQ(curve.auxMode, 4);
  EXPECT_EQ(curve.keys.tag, kMemoryTagAnimationContainers);
  EXPECT_EQ(curve.cache.lhsIndex, 0);
  EXPECT_EQ(curve.cache.startTime, kCurveStepMarker);
  EXPECT_EQ(curve.cache.endTime, 0);
  EXPECT_FALSE(curve.IsValid());
  EXPECT_EQ(curve.GetTimeRange(), std::make_pair(kCurveStepMarker, -kCurveStepMarker));
  for (float time : {-5.0f, 0.0f, 3.0f, kCurveStepMarker, kNaN}) EXPECT_EQ(curve.Evaluate(time), 0);
}

TEST(AnimationCurve, ClampModesHoldTheEndValues) {
  AnimationCurve curve = Line();
  EXPECT_EQ(curve.Evaluate(-1), 0);
  EXPECT_EQ(curve.Evaluate(0.25f), 0.25f);
  EXPECT_EQ(curve.Evaluate(1), 1);
  EXPECT_EQ(curve.Evaluate(2), 1);
  // The hold-after-last segment covers every later time.
  EXPECT_EQ(curve.cache.endTime, kCurveStepMarker);
  EXPECT_EQ(curve.Evaluate(1e30f), 1);
  EXPECT_EQ(curve.EvaluateClamped(-3), 0);
  EXPECT_EQ(curve.EvaluateClamped(5), 1);
}

TEST(AnimationCurve, RepeatAfterTheLastKeyKeepsTheShiftedSegment) {
  AnimationCurve curve = Line(kCurveWrapClamp, CurveWrapModeFromExternal(2));
  ASSERT_EQ(curve.postWrapMode, kCurveWrapRepeat);
  EXPECT_EQ(curve.Evaluate(1.0f), 0);
  EXPECT_EQ(curve.Evaluate(1.25f), 0.25f);
  EXPECT_EQ(curve.cache.startTime, 1.0f);
  EXPECT_EQ(curve.cache.endTime, 2.0f);
  // The next time of the same repetition is a hit: the cache is left as it was.
  CurveSegmentCache<float> before = curve.cache;
  EXPECT_NEAR(curve.Evaluate(1.3f), 0.3f, 1e-6f);
  EXPECT_EQ(curve.cache.startTime, 1.0f);
  EXPECT_EQ(std::memcmp(&before, &curve.cache, sizeof before), 0);
  // Before the first key as well.
  curve.preWrapMode = kCurveWrapRepeat;
  EXPECT_NEAR(curve.Evaluate(-0.75f), 0.25f, 1e-6f);
  EXPECT_EQ(curve.cache.startTime, -1.0f);
}

TEST(AnimationCurve, PingPongAndDefaultEvaluateWithoutTheCache) {
  // Keys at 0 and 2 with values 0 and 2: value = time on the keys.
  AnimationCurve curve;
  SetKeys(curve, {{0, 0, 1, 1}, {2, 2, 1, 1}});
  struct Case {
    int32_t mode;
    float time;
    float expected;
  };
  const Case cases[] = {
      {kCurveWrapPingPong, 2.5f, 1.5f},   // last + 0.25 len -> last - 0.25 len
      {kCurveWrapPingPong, 4.0f, 0.0f},   // last + len -> first value
      {kCurveWrapPingPong, 6.0f, 2.0f},   // lands exactly on the last key
      {kCurveWrapPingPong, -0.5f, 0.5f},
      {kCurveWrapDefault, 2.5f, 0.5f},    // like repeat
      {kCurveWrapDefault, -0.5f, 1.5f},
      {7, 3.0f, 1.0f},                    // an unknown mode behaves like the default
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << item.mode << " time " << item.time);
    curve.preWrapMode = curve.postWrapMode = item.mode;
    curve.InvalidateCache();
    CurveSegmentCache<float> before = curve.cache;
    EXPECT_NEAR(curve.Evaluate(item.time), item.expected, 1e-5f);
    EXPECT_EQ(std::memcmp(&before, &curve.cache, sizeof before), 0);
    EXPECT_NEAR(curve.EvaluateWithoutCache(item.time), item.expected, 1e-5f);
  }
}

TEST(AnimationCurve, WrapModeCodesConvertBothWays) {
  const int32_t toStored[][2] = {{2, 1}, {4, 0}, {0, 3}, {1, 2}, {8, 2}, {-3, 2}};
  for (const auto& pair : toStored) EXPECT_EQ(CurveWrapModeFromExternal(pair[0]), pair[1]) << pair[0];
  const int32_t toExternal[][2] = {{1, 2}, {0, 4}, {3, 0}, {2, 8}, {9, 8}};
  for (const auto& pair : toExternal) EXPECT_EQ(CurveWrapModeToExternal(pair[0]), pair[1]) << pair[0];
}

TEST(AnimationCurve, SteppedKeysHoldTheLeftValue) {
  AnimationCurve curve;
  SetKeys(curve, {{0, 0, 1, kCurveStepMarker}, {1, 1, 1, 1}});
  EXPECT_EQ(curve.Evaluate(0.9f), 0);
  EXPECT_EQ(curve.EvaluateWithoutCache(0.9f), 0);
  // The right key's in-slope marks the segment too.
  SetKeys(curve, {{0, 3, 1, 1}, {1, 1, kCurveStepMarker, 1}});
  EXPECT_EQ(curve.Evaluate(0.5f), 3);
  EXPECT_EQ(curve.EvaluateClamped(0.5f), 3);
}

TEST(AnimationCurve, InnerKeysAndTheHintWindow) {
  AnimationCurve curve;
  curve.keys.size = 0;
  for (int i = 0; i <= 10; ++i) curve.keys.PushBack({float(i), float(i * i), 0, 0});
  curve.InvalidateCache();
  // A time on an inner key selects the segment that starts there and returns the key's value.
  EXPECT_EQ(curve.Evaluate(4), 16);
  EXPECT_EQ(curve.cache.lhsIndex, 4);
  EXPECT_EQ(curve.cache.startTime, 4);
  int32_t lhs = -9, rhs = -9;
  struct Case {
    int32_t hint;
    float time;
    int32_t lhs, rhs;
  };
  const Case cases[] = {
      {4, 4.5f, 4, 5}, {4, 6.5f, 6, 7},     // forward inside the window
      {4, 7.5f, 7, 8},                      // beyond it: the binary search
      {4, 2.0f, 2, 3}, {-1, 9.5f, 9, 10},   // backward inside the window; no hint
      {4, 10.0f, 10, 10}, {2, 50.0f, 10, 10},  // at and after the last key
      {40, 3.5f, 3, 4},                     // a hint past the keys is no hint
  };
  for (const Case& item : cases) {
    CurveSegmentCache<float> hint;
    hint.lhsIndex = item.hint;
    curve.FindSegment(hint, item.time, lhs, rhs);
    EXPECT_EQ(lhs, item.lhs) << item.hint << " " << item.time;
    EXPECT_EQ(rhs, item.rhs) << item.hint << " " << item.time;
  }
}

// Without a hint the search must give what a plain upper bound gives, for every key count, for times
// on, between and outside the keys, and with repeated key times.
TEST(AnimationCurve, SearchMatchesAnUpperBound) {
  for (int32_t count = 1; count <= 70; ++count) {
    AnimationCurve curve;
    for (int32_t i = 0; i < count; ++i) curve.keys.PushBack({float(i / 3 * 3 + (i % 3 == 2 ? 1 : 0)), 0, 0, 0});
    CurveSegmentCache<float> noHint;
    noHint.lhsIndex = -1;
    for (float time = -1.0f; time <= count + 1.0f; time += 0.5f) {
      const CurveKey* begin = curve.keys.begin();
      const CurveKey* end = curve.keys.end();
      auto later = std::upper_bound(begin, end, time, [](float t, const CurveKey& key) { return t < key.time; });
      int32_t position = static_cast<int32_t>(later - begin);
      int32_t lhs = -9, rhs = -9;
      curve.FindSegment(noHint, time, lhs, rhs);
      ASSERT_EQ(lhs, position > 0 ? position - 1 : 0) << count << " " << time;
      ASSERT_EQ(rhs, std::min(position, count - 1)) << count << " " << time;
    }
  }
}

TEST(AnimationCurve, DegenerateCurves) {
  AnimationCurve one;
  SetKeys(one, {{2, 7, 1, 1}});
  CurveSegmentCache<float> before = one.cache;
  for (float time : {-100.0f, 2.0f, 100.0f, kNaN}) {
    EXPECT_EQ(one.Evaluate(time), 7);
    EXPECT_EQ(one.EvaluateClamped(time), 7);
  }
  EXPECT_EQ(std::memcmp(&before, &one.cache, sizeof before), 0);

  // Two keys at one time: the cached cubic uses the smallest duration and stays finite.
  AnimationCurve same;
  SetKeys(same, {{1, 0, 0, 0}, {1, 5, 0, 0}, {2, 5, 0, 0}});
  EXPECT_TRUE(std::isfinite(same.Evaluate(1)));
  CurveSegmentCache<float> cache;
  cache.Reset();
  same.CacheSegment(cache, 0, 1, 0);
  EXPECT_TRUE(std::isfinite(cache.a) && std::isfinite(cache.b));

  // A NaN time takes the in-range path and stays NaN without reading outside the keys.
  AnimationCurve line = Line();
  EXPECT_TRUE(std::isnan(line.Evaluate(kNaN)));
  EXPECT_TRUE(std::isnan(line.EvaluateClamped(kNaN)));

  // A non-finite key time makes the curve invalid: 0 everywhere.
  AnimationCurve broken;
  SetKeys(broken, {{0, 1, 0, 0}, {kCurveStepMarker, 2, 0, 0}});
  EXPECT_FALSE(broken.IsValid());
  EXPECT_EQ(broken.Evaluate(0.5f), 0);
}

TEST(AnimationCurve, CallerCachesLeaveTheCurvesOwn) {
  AnimationCurve curve = Line();
  CurveSegmentCache<float> mine;
  mine.Reset();
  CurveSegmentCache<float> ownBefore = curve.cache;
  CurveSegmentCache<float> clampBefore = curve.clampCache;
  EXPECT_EQ(curve.Evaluate(0.5f, &mine), 0.5f);
  EXPECT_EQ(curve.EvaluateClamped(0.75f, &mine), 0.75f);
  EXPECT_EQ(mine.lhsIndex, 0);
  EXPECT_EQ(std::memcmp(&ownBefore, &curve.cache, sizeof ownBefore), 0);
  EXPECT_EQ(std::memcmp(&clampBefore, &curve.clampCache, sizeof clampBefore), 0);
}

TEST(AnimationCurve, CopiesKeepModesTagAndExactCapacity) {
  AnimationCurve source;
  source.keys.tag = 25;
  for (int i = 0; i < 5; ++i) source.keys.PushBack({float(i), 1, 0, 0});
  source.auxMode = 9;
  source.postWrapMode = kCurveWrapPingPong;
  source.Evaluate(0.5f);
  AnimationCurve copy(source);
  EXPECT_EQ(copy.keys.size, 5u);
  EXPECT_EQ(copy.keys.Capacity(), 5u);
  EXPECT_EQ(copy.keys.tag, 25);
  EXPECT_EQ(copy.auxMode, 9);
  EXPECT_EQ(copy.postWrapMode, kCurveWrapPingPong);
  EXPECT_EQ(std::memcmp(&copy.cache, &source.cache, sizeof copy.cache), 0);
  AnimationCurve assigned;
  assigned = source;
  EXPECT_EQ(assigned.keys.Capacity(), 5u);
  EXPECT_EQ(assigned.keys.data[4].time, 4);
}

TEST(Vector3Curve, OnlyTheMarkedComponentSteps) {
  Vector3Curve curve;
  curve.keys.PushBack({0, {0, 0, 0}, {1, 1, 1}, {1, kCurveStepMarker, 1}});
  curve.keys.PushBack({1, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
  Float3 value = curve.EvaluateClamped(0.5f);
  EXPECT_FLOAT_EQ(value.x, 0.5f);
  EXPECT_EQ(value.y, 0);
  EXPECT_FLOAT_EQ(value.z, 0.5f);
  Float3 after = curve.EvaluateClamped(3);
  EXPECT_EQ(after.x, 1);
  EXPECT_EQ(after.y, 1);
}

TEST(QuaternionCurve, AMarkedComponentHoldsAllFour) {
  QuaternionCurve curve;
  curve.keys.PushBack({0, {0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, kCurveStepMarker, 0}});
  curve.keys.PushBack({1, {1, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
  Quat held = curve.EvaluateClamped(0.75f);
  EXPECT_EQ(held.x, 0);
  EXPECT_EQ(held.z, 0);
  EXPECT_EQ(held.w, 1);
  curve.keys.data[0].outSlope.z = 0;
  curve.InvalidateCache();
  Quat moving = curve.EvaluateClamped(0.5f);
  EXPECT_FLOAT_EQ(moving.x, 0.5f);
  EXPECT_FLOAT_EQ(moving.w, 0.5f);
}

TEST(CurveMath, HermiteAndTimeMappings) {
  EXPECT_EQ(HermiteInterpolate(0, 3, 1, 1, 5), 3);
  EXPECT_EQ(HermiteInterpolate(1, 3, 1, 1, 5), 5);
  EXPECT_FLOAT_EQ(HermiteDerivative(0, 0, 2, 7, 1), 2);
  EXPECT_FLOAT_EQ(HermiteDerivative(1, 0, 2, 7, 1), 7);
  float p0[4] = {0, 1, 2, 3}, m[4] = {0, 0, 0, 0}, p1[4] = {4, 5, 6, 7}, out[4];
  HermiteInterpolate4(0.5f, p0, m, m, p1, out);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[i], p0[i] + 2);
  EXPECT_FLOAT_EQ(RepeatTime(5.5f, 1, 3), 1.5f);
  EXPECT_FLOAT_EQ(RepeatTime(-0.5f, 1, 3), 1.5f);
  EXPECT_FLOAT_EQ(PingPongTime(3.5f, 1, 3), 2.5f);
  EXPECT_FLOAT_EQ(PingPongTime(5.0f, 1, 3), 1.0f);
  EXPECT_FLOAT_EQ(PingPongTime(3.0f, 1, 3), 3.0f);
}

// Evaluation reaches no allocator entry point, whatever path it takes.
TEST(AnimationCurve, EvaluationNeverAllocates) {
  AnimationCurve curve;
  size_t before = GetEngineAllocationCount();
  for (int i = 0; i < 100; ++i) curve.keys.PushBack({i * 0.1f, float(i % 7), 0.5f, -0.5f});
  ASSERT_GT(GetEngineAllocationCount(), before);  // the counter sees the key array grow
  Vector3Curve vectors;
  vectors.keys.PushBack({0, {0, 0, 0}, {1, 1, 1}, {1, 1, 1}});
  vectors.keys.PushBack({1, {1, 2, 3}, {1, 1, 1}, {1, 1, 1}});
  before = GetEngineAllocationCount();
  float sum = 0;
  for (int32_t mode : {kCurveWrapClamp, kCurveWrapRepeat, kCurveWrapPingPong, kCurveWrapDefault}) {
    curve.preWrapMode = curve.postWrapMode = mode;
    for (int i = -200; i < 400; ++i) {
      sum += curve.Evaluate(i * 0.037f) + curve.EvaluateClamped(i * 0.051f) + curve.EvaluateWithoutCache(i * 0.07f);
      sum += vectors.EvaluateClamped(i * 0.01f).y;
    }
  }
  EXPECT_EQ(GetEngineAllocationCount(), before);
  EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
