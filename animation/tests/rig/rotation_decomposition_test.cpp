// The Euler decomposition's fixed points: a half turn, the zero quaternion, the quarter-turn
// (gimbal) case of every order, the by-product lane and quaternions that are not of unit length.
// The references are plain double-precision axis rotations composed here.
#include "animation/rig/rotation_decomposition.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int kSequence[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};

struct Quat4 {
  double x, y, z, w;
};
Quat4 Multiply(const Quat4& a, const Quat4& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
// The rotations by angles (indexed by axis) applied in the order's sequence.
Quat4 Compose(const double angles[3], int order) {
  Quat4 q{0, 0, 0, 1};
  for (int step = 0; step < 3; ++step) {
    const int axis = kSequence[order][step];
    Quat4 r{0, 0, 0, std::cos(angles[axis] / 2)};
    (axis == 0 ? r.x : axis == 1 ? r.y : r.z) = std::sin(angles[axis] / 2);
    q = Multiply(r, q);
  }
  return q;
}
Vector4f Decompose(const Quat4& q, int order, double scale = 1) {
  return ToVector(DecomposeRotation(
      MakeFloat4(float(q.x * scale), float(q.y * scale), float(q.z * scale), float(q.w * scale)), order));
}
float Lane(const Vector4f& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

TEST(RotationDecomposition, HalfTurnAndZeroQuaternion) {
  const Vector4f half = Decompose({1, 0, 0, 0}, 0);
  EXPECT_NEAR(half.x, M_PI, 1e-6);
  EXPECT_NEAR(half.y, 0, 1e-6);
  EXPECT_NEAR(half.z, 0, 1e-6);
  EXPECT_NEAR(half.w, 0, 1e-6);
  for (int order = 0; order < 6; ++order) {
    const Vector4f zero = Decompose({0, 0, 0, 0}, order);
    EXPECT_TRUE(std::isnan(Lane(zero, kSequence[order][0]))) << order;
    EXPECT_TRUE(std::isnan(Lane(zero, kSequence[order][2]))) << order;
    EXPECT_EQ(Lane(zero, kSequence[order][1]), 0.0f) << order;
  }
}

TEST(RotationDecomposition, AQuarterTurnInTheMiddleLeavesTheOuterRotationsToTheFirstAngle) {
  const double first = 0.4, last = 0.3;
  for (int order = 0; order < 6; ++order) {
    for (double sign : {1.0, -1.0}) {
      double angles[3];
      angles[kSequence[order][0]] = first;
      angles[kSequence[order][1]] = sign * M_PI / 2;
      angles[kSequence[order][2]] = last;
      const Vector4f found = Decompose(Compose(angles, order), order);
      EXPECT_EQ(Lane(found, kSequence[order][2]), 0.0f) << order;
      EXPECT_NEAR(Lane(found, kSequence[order][1]), sign * M_PI / 2, 1e-6) << order;
      // The middle quarter turn carries the last rotation onto the first axis: with it for +90
      // degrees (their sum) and against it for -90 in the odd orders (5 is z, y, x); the cyclic
      // orders 0, 2 and 4 turn the other way round.
      const double handedness = order % 2 == 1 ? 1.0 : -1.0;
      const double carried = first + handedness * sign * last;
      EXPECT_NEAR(Lane(found, kSequence[order][0]), carried, 1e-5) << order << " " << sign;
    }
  }
}

TEST(RotationDecomposition, TheFourthLaneAndInputsOfOtherLengths) {
  double angles[3] = {0.7, -0.4, 1.1};
  for (int order = 0; order < 6; ++order) {
    angles[kSequence[order][1]] = 10 * M_PI / 180;
    const Quat4 q = Compose(angles, order);
    const Vector4f unit = Decompose(q, order);
    EXPECT_EQ(unit.w, order == 0 ? unit.z : unit.x) << order;
    for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(Lane(unit, axis), angles[axis], 1e-6) << order;
    // Twice the quaternion: the outer angles are ratios and stay; the middle one grows.
    const Vector4f twice = Decompose(q, order, 2);
    EXPECT_NEAR(Lane(twice, kSequence[order][0]), angles[kSequence[order][0]], 1e-6) << order;
    EXPECT_NEAR(Lane(twice, kSequence[order][2]), angles[kSequence[order][2]], 1e-6) << order;
    EXPECT_GT(std::fabs(Lane(twice, kSequence[order][1])), 3 * 10 * M_PI / 180) << order;
  }
}

}  // namespace
