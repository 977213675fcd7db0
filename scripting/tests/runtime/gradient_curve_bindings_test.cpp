// The gradients and keyframe curves that scripts own, called from C#.
#include <gtest/gtest.h>

#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"

namespace {

using GradientCurveBindings = BindingTest;

// The checks themselves are in the C# method; the native side sees only the result of the run.
TEST_F(GradientCurveBindings, NineColourKeysAreRejectedOnceAndLeaveTheGradient) {
  EXPECT_TRUE(RunManaged("GradientCurveTests:GradientRejectsNineKeysOnce"));
}

TEST_F(GradientCurveBindings, OneColourKeyBecomesTwoAtBothEnds) {
  EXPECT_TRUE(RunManaged("GradientCurveTests:GradientOneKeyBecomesTwo"));
}

// Clamping means that a time outside the gradient's range gives the colour at the nearer end
// instead of an extrapolated one.
TEST_F(GradientCurveBindings, EvaluationClampsTheTime) {
  EXPECT_TRUE(RunManaged("GradientCurveTests:GradientEvaluateClampsTime"));
}

TEST_F(GradientCurveBindings, AReleasedGradientRaises) {
  EXPECT_TRUE(RunManaged("GradientCurveTests:GradientReleasedRaises"));
}

TEST_F(GradientCurveBindings, CurveKeysAreSortedAndNonFiniteKeysDropped) {
  EXPECT_TRUE(RunManaged("GradientCurveTests:CurveKeysAreSortedAndFinite"));
}

TEST_F(GradientCurveBindings, WrapModesMapAndKeyIndexesAreChecked) {
  EXPECT_TRUE(RunManaged("GradientCurveTests:CurveWrapModesMapAndIndexesRaise"));
}

// The order of the two checks matters when both apply: a negative index on a destroyed curve
// raises the index error, and other uses raise for the destroyed curve.
TEST_F(GradientCurveBindings, ADestroyedCurveRaisesAfterTheNegativeIndexCheck) {
  EXPECT_TRUE(RunManaged("GradientCurveTests:CurveDestroyedRaisesButNegativeIndexFirst"));
}

}  // namespace
