// Run-time key editing of curves: insertion order, moves that collide, segment indices, non-finite
// keys, time scaling, wrap-mode codes and the tangent rules.
#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <vector>

#include "curves/curve_key_editing.h"
#include "curves/keyframe_curve.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Each value is ten times its time, so a key can still be recognised after it moves. The times
// must differ, since AddKey refuses one that is already there.
AnimationCurve KeysAt(std::initializer_list<float> times) {
  AnimationCurve curve;
  for (float time : times) curve.AddKey(CurveKeyInitFlat(time, time * 10));
  return curve;
}

// Comparing the whole list checks the number of keys and their order at once.
std::vector<float> Times(const AnimationCurve& curve) {
  std::vector<float> times;
  for (const CurveKey& key : curve.keys) times.push_back(key.time);
  return times;
}

TEST(CurveEditing, AddKeyKeepsTimeOrderAndRefusesAnExistingTime) {
  AnimationCurve curve;
  EXPECT_EQ(curve.AddKey(CurveKeyInitFlat(1, 1)), 0);
  // The result is the index where the key lands: time 0 goes in front of time 1, so it is 0 again
  // and the older key moves to index 1.
  EXPECT_EQ(curve.AddKey(CurveKeyInitFlat(0, 0)), 0);
  EXPECT_EQ(curve.AddKey(CurveKeyInitFlat(2, 2)), 2);
  EXPECT_EQ(Times(curve), (std::vector<float>{0, 1, 2}));
  curve.Evaluate(0.5f);  // fills the cache
  // Time 1 is taken, so the new key is dropped and does not overwrite the old value with 99.
  EXPECT_EQ(curve.AddKey(CurveKeyInitFlat(1, 99)), -1);
  EXPECT_EQ(curve.keys.size, 3u);
  EXPECT_EQ(curve.keys[1].value, 1);
  EXPECT_EQ(curve.cache.startTime, kCurveStepMarker) << "a refused insertion still resets the cache";
  // NaN: never into a non-empty curve, at 0 into an empty one.
  EXPECT_EQ(curve.AddKey(CurveKeyInitFlat(kNaN, 0)), -1);
  AnimationCurve empty;
  EXPECT_EQ(empty.AddKey(CurveKeyInitFlat(kNaN, 0)), 0);
}

TEST(CurveEditing, FindSegmentIndexGivesAnInnerKeyToTheSegmentEndingThere) {
  AnimationCurve curve = KeysAt({0, 1, 2});
  // Segment i runs from key i to key i + 1, and -1 means no segment. That covers times outside the
  // keys and also the exact times of the first and last key. Time 1 borders both segments and goes
  // to segment 0.
  struct Case {
    float time;
    int32_t segment;
  } cases[] = {{0, -1}, {2, -1}, {-1, -1}, {3, -1}, {0.5f, 0}, {1, 0}, {1.5f, 1}};
  for (const Case& c : cases) EXPECT_EQ(curve.FindSegmentIndex(c.time), c.segment) << c.time;
  EXPECT_EQ(AnimationCurve().FindSegmentIndex(0), -1);
  Vector3Curve vectors;
  for (float t : {0.0f, 1.0f, 2.0f}) vectors.AddKey(Vector3CurveKey{t, {}, {}, {}});
  EXPECT_EQ(vectors.FindSegmentIndex(1), 0);
}

// MoveKey returns the index where the key ends up. With a free target time the key may change
// places: in 0, 1, 2, 3, moving key 1 to 2.5 gives index 2, because the key at 2 slides down. With
// a taken time it keeps its old time and index.
TEST(CurveEditing, MoveKeyNeverLosesTheKey) {
  struct Case {
    std::initializer_list<float> times;
    int32_t index;
    float to;
    int32_t result;
    std::vector<float> after;
  } cases[] = {
      {{0, 1, 2, 3}, 1, 2, 1, {0, 1, 2, 3}},           // collides with an inner key: stays
      {{0, 1, 2, 3}, 1, 2 + 1e-6f, 1, {0, 1, 2, 3}},   // within the epsilon
      {{0, 1, 2, 3}, 1, 1.5f, 1, {0, 1.5f, 2, 3}},
      {{0, 1, 2, 3}, 1, 2.5f, 2, {0, 2, 2.5f, 3}},
      {{0, 1, 2}, 1, 0, 1, {0, 1, 2}},                 // onto the first key
      {{0, 1, 2}, 1, 2, 1, {0, 1, 2}},                 // onto the last key
      {{0, 1, 2}, 0, 5, 2, {1, 2, 5}},                 // past the end
  };
  for (const Case& c : cases) {
    AnimationCurve curve = KeysAt(c.times);
    // The value identifies the key: key 1 carries 10, so finding 10 at the expected index shows
    // that the moved key is there and not a neighbour.
    float value = curve.keys[c.index].value;
    EXPECT_EQ(curve.MoveKey(c.index, CurveKeyInitFlat(c.to, value)), c.result) << c.to;
    EXPECT_EQ(Times(curve), c.after) << c.to;
    EXPECT_EQ(curve.keys[c.result].value, value);
  }
}

TEST(CurveEditing, EraseAndNonFiniteKeys) {
  AnimationCurve curve = KeysAt({0, 1, 2, 3, 4});
  // The end index is exclusive, so the keys at times 1 and 2 go and the one at 3 stays.
  curve.EraseKeys(1, 3);
  EXPECT_EQ(Times(curve), (std::vector<float>{0, 3, 4}));
  AnimationCurve empty;
  empty.EraseKeys(0, 0);  // no key array: the sanitizer build catches a move through null
  EXPECT_EQ(empty.keys.size, 0u);

  const CurveKey keys[] = {{0, 0, 0, 0}, {kInf, 1, 0, 0}, {2, kNaN, 0, 0}, {3, 3, kCurveStepMarker, 0}, {4, -kInf, 0, 0}};
  AnimationCurve assigned;
  assigned.keys.size = 0;
  // PushBack bypasses AddKey, so the keys keep this order, with the infinite time second.
  for (const CurveKey& key : keys) assigned.keys.PushBack(key);
  assigned.RemoveNonFiniteKeys();
  EXPECT_EQ(Times(assigned), (std::vector<float>{0, 3})) << "a stepped slope is kept";

  QuaternionCurve rotations;
  const QuaternionCurveKey quatKeys[] = {{0, {0, 0, 0, 1}, {}, {}}, {1, {0, kNaN, 0, 1}, {}, {}}, {2, {0, 0, 0, 1}, {}, {}}};
  // One NaN component drops the whole key, and the call still returns true.
  ASSERT_TRUE(rotations.AssignKeys(quatKeys, quatKeys + 3));
  EXPECT_EQ(rotations.keys.size, 2u);
  EXPECT_EQ(rotations.keys[1].time, 2);
}

TEST(CurveEditing, ScaleTimeStretchesTheCurve) {
  AnimationCurve curve;
  curve.AddKey({0, 0, 0, 3});
  curve.AddKey({1, 5, 4, 4});
  curve.AddKey({3, 1, -2, -2});
  AnimationCurve original = curve;
  // Times are multiplied by 2, values stay, and slopes, being value per time, are divided by 2:
  // the slope 4 of key 1 becomes 2.
  curve.ScaleTime(2);
  EXPECT_EQ(curve.keys[1].time, 2);
  EXPECT_EQ(curve.keys[1].value, 5);
  EXPECT_EQ(curve.keys[1].inSlope, 2);
  EXPECT_EQ(curve.keys[1].outSlope, 2);
  // The samples fall in both segments: 0.25 and 0.5 before the key at 1, 1.5 and 2.75 after it.
  for (float t : {0.25f, 0.5f, 1.5f, 2.75f}) EXPECT_NEAR(curve.Evaluate(2 * t), original.Evaluate(t), 1e-4f) << t;
}

TEST(CurveEditing, WrapModeCodes) {
  // The code passed in, the field's content and the getter's answer can all differ: 77 is stored
  // as clamp and read back as 8.
  struct Case {
    int32_t code;
    int32_t stored;
    int32_t answered;
  } cases[] = {{8, kCurveWrapClamp, 8}, {0, kCurveWrapDefault, 0}, {2, kCurveWrapRepeat, 2},
               {4, kCurveWrapPingPong, 4}, {77, kCurveWrapClamp, 8}};
  for (const Case& c : cases) {
    AnimationCurve curve = KeysAt({0, 1});
    // Fills the cache, so the reset checked below is the work of SetPreWrapMode.
    curve.Evaluate(0.5f);
    curve.SetPreWrapMode(c.code);
    EXPECT_EQ(curve.preWrapMode, c.stored);
    EXPECT_EQ(curve.GetPreWrapMode(), c.answered);
    EXPECT_EQ(curve.cache.startTime, kCurveStepMarker);
    curve.SetPostWrapMode(c.code);
    EXPECT_EQ(curve.GetPostWrapMode(), c.answered);
  }
}

TEST(CurveEditing, SmoothTangentWeighsTheSecantsByBias) {
  // Secants 1 (0,0)-(1,1) and 3 (1,1)-(2,4).
  auto curve = [] {
    AnimationCurve c;
    c.AddKey({0, 0, 0, 0});
    c.AddKey({1, 1, 0, 0});
    c.AddKey({2, 4, 0, 0});
    return c;
  };
  // Bias 0 adds both secants, each times the blend factor. Bias 1 doubles the left one and drops
  // the right, and -1 does the reverse.
  struct Case {
    float bias;
    float slope;
  } cases[] = {{0, (1 + 3) * kTangentBlendFactor}, {1, 2 * kTangentBlendFactor * 1}, {-1, 2 * kTangentBlendFactor * 3}};
  for (const Case& c : cases) {
    AnimationCurve smoothed = curve();
    SmoothTangent(smoothed, 1, c.bias);
    EXPECT_FLOAT_EQ(smoothed.keys[1].inSlope, c.slope) << c.bias;
    EXPECT_FLOAT_EQ(smoothed.keys[1].outSlope, c.slope) << c.bias;
  }
  // An end key has one neighbour, so it takes that single secant without the blend factor.
  AnimationCurve ends = curve();
  SmoothTangent(ends, 0, 0);
  SmoothTangent(ends, 2, 0);
  EXPECT_EQ(ends.keys[0].outSlope, 1);
  EXPECT_EQ(ends.keys[2].inSlope, 3);
  // A neighbour within the epsilon contributes a zero secant.
  AnimationCurve close;
  close.AddKey({0, 0, 0, 0});
  // Dividing by this gap would give a secant of about 5 million. Counted as zero, it leaves only
  // the right secant, close to 1.
  close.AddKey({1e-6f, 5, 0, 0});
  close.AddKey({1, 6, 0, 0});
  SmoothTangent(close, 1, 0);
  EXPECT_NEAR(close.keys[1].outSlope, kTangentBlendFactor * (1 / (1 - 1e-6f)), 1e-4f);

  // Each component is smoothed separately. The secants are 1 and 3 for x, 2 and 0 for y, 0 and 1
  // for w.
  QuaternionCurve rotations;
  rotations.AddKey({0, {0, 0, 0, 0}, {}, {}});
  rotations.AddKey({1, {1, 2, 0, 0}, {}, {}});
  rotations.AddKey({2, {4, 2, 0, 1}, {}, {}});
  rotations.SmoothTangent(1, 0);
  EXPECT_FLOAT_EQ(rotations.keys[1].inSlope.x, 4 * kTangentBlendFactor);
  EXPECT_FLOAT_EQ(rotations.keys[1].outSlope.y, 2 * kTangentBlendFactor);
  EXPECT_FLOAT_EQ(rotations.keys[1].outSlope.w, kTangentBlendFactor);
}

TEST(CurveEditing, LoopedLinearAndSmoothedAdd) {
  // A loop 0 -> 1 -> 0 over (0, 1, 2): key 0 looks left to key 1, key 2 right to key 1.
  AnimationCurve loop;
  loop.AddKey({0, 0, 0, 0});
  loop.AddKey({1, 1, 0, 0});
  loop.AddKey({2, 0, 0, 0});
  // Times are not shifted by the loop's length: key 0 measures its left secant to key 1 at time 1,
  // so both its secants are equal.
  SmoothTangentLooped(loop, 0, 0);
  SmoothTangentLooped(loop, 2, 0);
  // Key 0: left (0 - 1) / (0 - 1) = 1, right 1.  Key 2: left -1, right (1 - 0) / (1 - 2) = -1.
  EXPECT_FLOAT_EQ(loop.keys[0].outSlope, 2 * kTangentBlendFactor);
  EXPECT_FLOAT_EQ(loop.keys[2].inSlope, -2 * kTangentBlendFactor);

  AnimationCurve lines;
  // The 7s and the 9 are markers. Only slopes facing a segment are written, so the first in-slope
  // and the last out-slope survive. The segments give 2 / 1 = 2 and -2 / 2 = -1.
  lines.AddKey({0, 0, 7, 7});
  lines.AddKey({1, 2, 0, 0});
  lines.AddKey({3, 0, 0, 9});
  SetLinearTangents(lines);
  EXPECT_EQ(lines.keys[0].inSlope, 7);
  EXPECT_EQ(lines.keys[0].outSlope, 2);
  EXPECT_EQ(lines.keys[1].inSlope, 2);
  EXPECT_EQ(lines.keys[1].outSlope, -1);
  EXPECT_EQ(lines.keys[2].inSlope, -1);
  EXPECT_EQ(lines.keys[2].outSlope, 9);

  AnimationCurve added;
  EXPECT_EQ(AddKeySmoothed(added, 0, 0), 0);
  EXPECT_EQ(AddKeySmoothed(added, 2, 4), 1);
  // Inserting between two keys smooths the neighbours too. The secant from (0, 0) to (2, 4) was 2;
  // afterwards key 0 leaves with slope 1 and key 2 is entered with 3.
  EXPECT_EQ(AddKeySmoothed(added, 1, 1), 1);
  EXPECT_EQ(AddKeySmoothed(added, 1, 5), -1);
  EXPECT_EQ(added.keys[0].outSlope, 1);
  EXPECT_FLOAT_EQ(added.keys[1].outSlope, (1 + 3) * kTangentBlendFactor);
  EXPECT_EQ(added.keys[2].inSlope, 3);
}

}  // namespace
