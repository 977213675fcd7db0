// Curves on the real heaps, where allocations can be made to fail: a copy that cannot be made is
// refused and reported, and the curve assigned to keeps what it had.
#include <gtest/gtest.h>

#include <cstring>

#include "curves/curve_conversions.h"
#include "curves/keyframe_curve.h"
#include "foundation/tests/report_capture.h"

namespace {

// Large blocks come from the system allocator, so refusing them refuses the copy.
TEST(AnimationCurve, ACopyThatCannotBeMadeLeavesTheTargetAsItWas) {
  AnimationCurve large;
  ASSERT_TRUE(large.keys.ReserveElements(size_t{2} << 20));
  large.keys.size = size_t{2} << 20;
  std::memset(static_cast<void*>(large.keys.data), 0, large.keys.size * sizeof(CurveKey));
  AnimationCurve target;
  target.keys.PushBack({0, 0, 1, 1});
  target.keys.PushBack({1, 1, 1, 1});
  target.preWrapMode = kCurveWrapRepeat;
  target.postWrapMode = kCurveWrapPingPong;
  ReportCapture reports;
  {
    FailAllocationsAbove fail(size_t{16} << 20);
    target = large;
    AnimationCurve copied(large);
    EXPECT_EQ(copied.keys.size, 0u);
  }
  EXPECT_GE(reports.Count(), 1u);
  ASSERT_EQ(target.keys.size, 2u);
  EXPECT_EQ(target.keys.data[1].value, 1);
  EXPECT_EQ(target.preWrapMode, kCurveWrapRepeat);
  EXPECT_EQ(target.postWrapMode, kCurveWrapPingPong);
}

// A cut or a merge whose keys cannot be allocated is reported and leaves the destination as it was.
TEST(CurveConversions, RefusedKeysLeaveTheDestinationAsItWas) {
  AnimationCurve large;
  for (int i = 0; i < (1 << 21); ++i) large.keys.PushBack({float(i), float(i % 7), 0, 0});
  AnimationCurve cut;
  cut.keys.PushBack({0, 5, 0, 0});
  Vector3Curve track;
  ReportCapture reports;
  {
    FailAllocationsAbove fail(size_t{16} << 20);
    EXPECT_FALSE(AnimationCurve::ExtractRange(large, cut, 0.5f, float(1 << 20)));
    large.SetPreWrapMode(2);
    Vector3Curve::MergeComponent(large, 0, track, Float3{1, 2, 3});
  }
  EXPECT_GE(reports.Count(), 2u);
  ASSERT_EQ(cut.keys.size, 1u);
  EXPECT_EQ(cut.keys.data[0].value, 5);
  EXPECT_EQ(track.keys.size, 0u);
  EXPECT_EQ(track.preWrapMode, kCurveWrapClamp);
}

}  // namespace
