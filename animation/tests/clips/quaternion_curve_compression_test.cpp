/*
 * Checks that a quaternion curve survives packing into a few bits per number. The first test
 * covers key times alone, as packed tick steps. The second sends whole curves through
 * CompressQuaternionCurve and DecompressQuaternionCurve and compares keys, wrap modes and path
 * within tolerances. The last one spoils a packed curve and expects decompression to refuse it
 * without touching its outputs.
 */
#include "animation/clips/quaternion_curve_compression.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/tests/report_capture.h"

namespace {

QuaternionCurveKey Key(float time, Quat value, Float4 in, Float4 out) {
  QuaternionCurveKey key{};
  key.time = time;
  key.value = value;
  key.inSlope = in;
  key.outSlope = out;
  return key;
}

// Needs at least one component other than 0, since it divides by the length.
Quat Normalised(float x, float y, float z, float w) {
  const float length = std::sqrt(x * x + y * y + z * z + w * w);
  return Quat{x / length, y / length, z / length, w / length};
}

// Compares component by component, sign included, so slopes must come back with the sign they had.
void ExpectNear(const Float4& a, const Float4& b, float tolerance) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
  EXPECT_NEAR(a.w, b.w, tolerance);
}

// Quaternions of the same rotation may come back with the opposite sign.
void ExpectSameRotation(const Quat& a, const Quat& b, float tolerance) {
  // For unit quaternions this is the cosine of half the angle between the rotations, and q and -q
  // both give 1 after fabs. The measure is flat near 1: a tolerance of 2e-3 still admits about
  // 0.126 rad (7 degrees).
  const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  EXPECT_NEAR(std::fabs(dot), 1.0f, tolerance);
}

TEST(QuaternionCurveCompression, KeyTimesAreTickDifferencesFromTheSmallestTimeNotAboveZero) {
  const Quat identity{0, 0, 0, 1};
  const Float4 zero{0, 0, 0, 0};
  QuaternionCurveKey positive[] = {Key(0.25f, identity, zero, zero), Key(1.0f, identity, zero, zero),
                                   Key(2.5f, identity, zero, zero)};
  PackedIntVector times;
  ASSERT_TRUE(PackKeyTimes(times, positive, 3));
  uint32_t steps[3] = {};
  times.UnpackU32(steps, 3);
  // The smallest time is above 0, so times count from 0.
  EXPECT_EQ(steps[0], static_cast<uint32_t>(0.25f * kKeyTimeTicksPerSecond));
  // Each later step counts from the key before it: 1.0 - 0.25 = 0.75, then 2.5 - 1.0 = 1.5.
  EXPECT_EQ(steps[1], static_cast<uint32_t>(0.75f * kKeyTimeTicksPerSecond));
  EXPECT_EQ(steps[2], static_cast<uint32_t>(1.5f * kKeyTimeTicksPerSecond));

  // A negative first time comes back shifted by it.
  QuaternionCurveKey negative[] = {Key(-0.5f, identity, zero, zero), Key(0.0f, identity, zero, zero),
                                   Key(1.25f, identity, zero, zero)};
  ASSERT_TRUE(PackKeyTimes(times, negative, 3));
  TemporaryArray<QuaternionCurveKey> keys;
  ASSERT_TRUE(UnpackKeyTimes(times, keys.array));
  ASSERT_EQ(keys.array.size, 3u);
  // Steps from -0.5 are 0, 0.5 and 1.25 s, which add up to 0, 0.5 and 1.75. The unpacking is
  // handed only the steps, so it cannot restore the -0.5.
  EXPECT_FLOAT_EQ(keys.array.data[0].time, 0.0f);
  EXPECT_FLOAT_EQ(keys.array.data[1].time, 0.5f);
  EXPECT_FLOAT_EQ(keys.array.data[2].time, 1.75f);
}

TEST(QuaternionCurveCompression, CurvesComeBackWithinTheirStepsWithSharedOrSeparateSlopes) {
  for (bool separate : {false, true}) {
    SCOPED_TRACE(separate ? "separate slopes" : "shared slopes");
    QuaternionCurve curve;
    const Float4 in0{0.5f, -0.25f, 0.0f, 1.0f};
    const Float4 in1{-1.0f, 0.75f, 0.25f, 0.0f};
    // Only the middle key ever has an out slope unlike its in slope; that one key is enough to
    // make the whole curve store both.
    const Float4 out1 = separate ? Float4{0.125f, 0.5f, -0.5f, -1.0f} : in1;
    const QuaternionCurveKey source[] = {Key(0.0f, Normalised(0.1f, 0.2f, 0.3f, 0.9f), in0, in0),
                                         Key(0.5f, Normalised(-0.4f, 0.1f, 0.0f, 0.8f), in1, out1),
                                         Key(1.0f, Normalised(0.0f, 0.7f, -0.7f, 0.1f), in0, in0)};
    ASSERT_TRUE(curve.AssignKeys(source, source + 3));
    curve.SetPreWrapMode(2);   // repeat
    curve.SetPostWrapMode(4);  // ping-pong

    CompressedQuaternionCurve compressed;
    ASSERT_TRUE(CompressQuaternionCurve(compressed, curve, "Hips/Spine"));
    EXPECT_EQ(compressed.times.itemCount, 3u);
    EXPECT_EQ(compressed.values.itemCount, 3u);
    // Three keys of four components make 12 numbers when in and out slopes are shared, and 24 when
    // both are stored.
    EXPECT_EQ(compressed.slopes.itemCount, separate ? 24u : 12u);
    EXPECT_EQ(compressed.slopes.bitSize, kCompressedSlopeBits);

    QuaternionCurve restored;
    CoreString path;
    ASSERT_TRUE(DecompressQuaternionCurve(compressed, restored, path));
    EXPECT_STREQ(path.CStr(), "Hips/Spine");
    EXPECT_EQ(restored.GetPreWrapMode(), 2);
    EXPECT_EQ(restored.GetPostWrapMode(), 4);
    // Stops the test here on a wrong count, because the loop below indexes three keys.
    ASSERT_EQ(restored.keys.size, 3u);
    // Six bits over the slopes' range of 2 give steps of 2/63.
    const float slopeStep = 2.0f / 63.0f;
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(restored.keys.data[i].time, source[i].time, 1e-5f);
      ExpectSameRotation(restored.keys.data[i].value, source[i].value, 2e-3f);
      ExpectNear(restored.keys.data[i].inSlope, source[i].inSlope, slopeStep);
      ExpectNear(restored.keys.data[i].outSlope, source[i].outSlope, slopeStep);
    }
  }
}

TEST(QuaternionCurveCompression, CountsThatDisagreeAreReportedAndLeaveTheCurve) {
  const Float4 zero{0, 0, 0, 0};
  const QuaternionCurveKey source[] = {Key(0.0f, Quat{0, 0, 0, 1}, zero, zero), Key(1.0f, Quat{0, 0, 0, 1}, zero, zero)};
  QuaternionCurve curve;
  ASSERT_TRUE(curve.AssignKeys(source, source + 2));
  CompressedQuaternionCurve compressed;
  ASSERT_TRUE(CompressQuaternionCurve(compressed, curve, "a"));
  const float fives[5] = {1, 2, 3, 4, 5};
  // Two keys need 8 slope numbers shared or 16 separate, so 5 fits neither, while the times and
  // values still agree with each other.
  ASSERT_TRUE(compressed.slopes.Pack(fives, 1, sizeof(float), 5, kCompressedSlopeBits, false));

  QuaternionCurve target;
  // The target and path start with recognisable contents, so that even a partial write before the
  // refusal would show.
  const QuaternionCurveKey kept[] = {Key(3.0f, Quat{0, 0, 0, 1}, zero, zero)};
  ASSERT_TRUE(target.AssignKeys(kept, kept + 1));
  CoreString path = "kept";
  ReportCapture reports;
  EXPECT_FALSE(DecompressQuaternionCurve(compressed, target, path));
  EXPECT_EQ(reports.Count(), 1u);
  ASSERT_EQ(target.keys.size, 1u);
  EXPECT_EQ(target.keys.data[0].time, 3.0f);
  EXPECT_STREQ(path.CStr(), "kept");
}

}  // namespace
