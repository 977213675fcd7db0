/*
 * Checks the conversions between Euler angles, quaternions and matrices, and the helpers that
 * interpolate, align and aim rotations. Reference values come mostly from AxisAngle, which builds
 * a quaternion straight from sine and cosine, or from rotating a vector and looking at where it
 * lands. Quaternions are mostly compared through RotationDistance, because q and -q are the same
 * rotation and a component compare would tell them apart. The random generators have fixed seeds,
 * so a failing iteration can be repeated.
 */
#include "foundation/math/rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "foundation/math/matrix33.h"
#include "foundation/math/quaternion.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kHalfPi = kPi / 2;

const RotationOrder kAllOrders[] = {kRotationOrderXYZ, kRotationOrderXZY, kRotationOrderYZX,
                                    kRotationOrderYXZ, kRotationOrderZXY, kRotationOrderZYX};

// 1 - |a . b|: zero when a and b are the same rotation.
float RotationDistance(const Quat& a, const Quat& b) { return 1.0f - std::fabs(QuaternionDot(a, b)); }

// For unit quaternions the distance is 1 - cos(t / 2), where t is the angle between the two
// rotations, or about t * t / 8 when t is small. The default tolerance of 1e-6 therefore admits an
// angle of about 0.0028 radians. The measure means this only for unit quaternions, so length has
// to be checked separately where it matters.
void ExpectSameRotation(const Quat& a, const Quat& b, float tolerance = 1e-6f) {
  EXPECT_LE(RotationDistance(a, b), tolerance) << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w
                                                << ") vs (" << b.x << ", " << b.y << ", " << b.z << ", " << b.w
                                                << ")";
}

void ExpectNear3(const Float3& actual, const Float3& expected, float tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The axis may have any non-zero length, since it is normalised first. A quarter turn about Y has
// a half angle of pi / 4 and gives (0, 0.7071, 0, 0.7071).
Quat AxisAngle(const Float3& axis, float angle) {
  const Float3 u = Normalize(axis);
  const float s = std::sin(angle / 2);
  return {u.x * s, u.y * s, u.z * s, std::cos(angle / 2)};
}

// The braces fix the evaluation order from left to right, so one seed gives the same quaternions
// on each run with the same library.
Quat RandomRotation(std::mt19937& random) {
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  return QuaternionNormalize({value(random), value(random), value(random), value(random)});
}

TEST(RotationTest, EulerOrdersRoundTrip) {
  struct Case {
    RotationOrder order;
    // Axes in the order applied, and the middle axis.
    int first, middle, last;
  };
  const Case cases[] = {{kRotationOrderXYZ, 0, 1, 2}, {kRotationOrderXZY, 0, 2, 1}, {kRotationOrderYZX, 1, 2, 0},
                        {kRotationOrderYXZ, 1, 0, 2}, {kRotationOrderZXY, 2, 0, 1}, {kRotationOrderZYX, 2, 1, 0}};
  // One generator serves all the orders, so each order is tried with different rotations.
  std::mt19937 random(42);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.order));
    // The composition applies the axes in the order named.
    const Float3 angles = {0.1f, 0.2f, 0.3f};
    const float a[3] = {angles.x, angles.y, angles.z};
    const Float3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // In a quaternion product the rightmost factor acts first, so the axis applied first stands
    // last. For kRotationOrderXYZ this is qz * qy * qx.
    const Quat composed =
        AxisAngle(axes[c.last], a[c.last]) * AxisAngle(axes[c.middle], a[c.middle]) * AxisAngle(axes[c.first], a[c.first]);
    ExpectSameRotation(EulerToQuaternion(angles, c.order), composed);

    // Angles come back exactly (to float precision) away from gimbal lock.
    ExpectNear3(QuaternionToEuler(EulerToQuaternion(angles, c.order), c.order), angles, 1e-6f);

    // Any rotation survives quaternion -> angles -> quaternion.
    for (int i = 0; i < 2000; ++i) {
      // The comparison is between rotations and not angles, because several angle triples describe
      // the same rotation and the conversion may return another triple than the one a caller had
      // in mind.
      const Quat q = RandomRotation(random);
      const Quat back = EulerToQuaternion(QuaternionToEuler(q, c.order), c.order);
      ASSERT_LE(RotationDistance(q, back), 2e-6f) << i;
    }

    // Gimbal lock, both signs: the first-applied angle is 0 and the rotation is kept.
    for (float sign : {1.0f, -1.0f}) {
      for (int i = 0; i < 50; ++i) {
        std::uniform_real_distribution<float> angle(-3.0f, 3.0f);
        float locked[3] = {angle(random), angle(random), angle(random)};
        // Only the middle angle decides whether the order locks. The outer two stay random, so
        // their sum or difference has to survive in the one angle that is left.
        locked[c.middle] = sign * kHalfPi;
        const Quat q = EulerToQuaternion({locked[0], locked[1], locked[2]}, c.order);
        const Float3 result = QuaternionToEuler(q, c.order);
        const float out[3] = {result.x, result.y, result.z};
        // Compared exactly: at the lock the first and last turns share one axis, so the split
        // between them is free, and the conversion settles it by giving the first angle the value
        // 0.
        EXPECT_EQ(out[c.first], 0.0f);
        // asin near 1 resolves the middle angle only to about 1e-3 in single precision.
        EXPECT_NEAR(out[c.middle], sign * kHalfPi, 2e-3f);
        // The angles that went in cannot be expected back, since the first one has been merged
        // into the last, so the rotation itself is compared.
        ExpectSameRotation(EulerToQuaternion(result, c.order), q, 1e-6f);
      }
    }
  }
}

TEST(RotationTest, GimbalLockExamples) {
  // With Y at +90 degrees the X and Z turns act about one line in opposite senses, so only z - x
  // counts: 0.2 - 0.3 = -0.1, reported in z because x is applied first and becomes 0.
  ExpectNear3(QuaternionToEuler(EulerToQuaternion({0.3f, kHalfPi, 0.2f}, kRotationOrderXYZ), kRotationOrderXYZ),
              {0.0f, kHalfPi, -0.1f}, 2e-3f);
  // In the reverse order the two turns add up instead: 0.3 + 0.2 = 0.5, reported in x, since z is
  // now the first axis applied.
  ExpectNear3(QuaternionToEuler(EulerToQuaternion({0.3f, kHalfPi, 0.2f}, kRotationOrderZYX), kRotationOrderZYX),
              {0.5f, kHalfPi, 0.0f}, 2e-3f);
  // The tolerance of 2e-3 above would also accept a small leftover angle. This demands an exact
  // zero.
  EXPECT_EQ(QuaternionToEuler(EulerToQuaternion({0.3f, kHalfPi, 0.2f}, kRotationOrderXYZ), kRotationOrderXYZ).x, 0.0f);
}

TEST(RotationTest, QuarterTurnAboutYIsTheSameInEveryOrder) {
  // The two zero angles contribute identity factors, so no order can change the result. The
  // components are compared one by one, which also pins the sign of the quaternion.
  const Quat expected = AxisAngle({0, 1, 0}, kHalfPi);
  for (RotationOrder order : kAllOrders) {
    const Quat q = EulerToQuaternion({0.0f, kHalfPi, 0.0f}, order);
    EXPECT_FLOAT_EQ(q.x, expected.x);
    EXPECT_FLOAT_EQ(q.y, expected.y);
    EXPECT_FLOAT_EQ(q.z, expected.z);
    EXPECT_FLOAT_EQ(q.w, expected.w);
  }
}

TEST(RotationTest, InvalidOrderGivesNoRotation) {
  // Values just outside the range of orders, above here and below in the next call, must fall back
  // to the identity or to zero angles.
  const Quat q = EulerToQuaternion({0.1f, 0.2f, 0.3f}, static_cast<RotationOrder>(6));
  EXPECT_EQ(q.w, 1.0f);
  EXPECT_EQ(q.x, 0.0f);
  // The input is a real turn of 0.5 about X, so the zeros can only come from the invalid order.
  // The tolerance of 0 makes the compare exact.
  const Float3 angles = QuaternionToEuler(AxisAngle({1, 0, 0}, 0.5f), static_cast<RotationOrder>(-1));
  ExpectNear3(angles, {0, 0, 0}, 0.0f);
}

TEST(RotationTest, EulerMatrixIsOrderZXY) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> angle(-3.0f, 3.0f);
  for (int i = 0; i < 100; ++i) {
    const Float3 angles = {angle(random), angle(random), angle(random)};
    Matrix33 fromEuler, fromQuaternion;
    EulerToRotationMatrix3x3(angles, fromEuler);
    QuaternionToMatrix3x3(EulerToQuaternion(angles, kRotationOrderZXY), fromQuaternion);
    // Matrices can be compared element by element, because a rotation has only one matrix while it
    // has two quaternions.
    for (int k = 0; k < 9; ++k) ASSERT_NEAR(fromEuler.m[k], fromQuaternion.m[k], 1e-5f);
  }
}

TEST(RotationTest, QuaternionMatrixConversions) {
  std::mt19937 random(4);
  // Random rotations cover the trace branch; half turns and near half turns about each axis cover
  // each largest-diagonal branch.
  std::vector<Quat> rotations;
  for (int i = 0; i < 500; ++i) rotations.push_back(RandomRotation(random));
  // The diagonal axis (1, 1, 0) at a half turn gives the diagonal 0, 0, -1 up to rounding, so the
  // first two elements tie for the largest.
  for (const Float3& axis : {Float3{1, 0, 0}, Float3{0, 1, 0}, Float3{0, 0, 1}, Float3{1, 1, 0}}) {
    rotations.push_back(AxisAngle(axis, kPi));
    // Here w is cos(0.485 pi), about 0.047, and the trace 4 * w * w - 1 is about -0.99: negative,
    // but with a w that is not zero and whose sign must agree with the other components.
    rotations.push_back(AxisAngle(axis, 0.97f * kPi));
  }
  for (const Quat& q : rotations) {
    Matrix33 m33;
    Matrix44 m44;
    QuaternionToMatrix3x3(q, m33);
    QuaternionToMatrix(q, m44);
    const Float3 v = {0.3f, -1.2f, 2.0f};
    // Rotating a vector by the matrix and by the quaternion must agree. This catches a transposed
    // matrix, which would turn the vector the other way.
    ExpectNear3(m33.MultiplyVector3(v), QuaternionRotateVector(q, v), 1e-5f);
    ExpectNear3(m44.MultiplyVector3(v), QuaternionRotateVector(q, v), 1e-5f);
    EXPECT_EQ(m44.m[3], 0.0f);
    EXPECT_EQ(m44.m[12], 0.0f);
    EXPECT_EQ(m44.m[15], 1.0f);
    Quat back33, back44;
    Matrix3x3ToQuaternion(m33, back33);
    MatrixToQuaternion(m44, back44);
    ExpectSameRotation(back33, q, 1e-6f);
    ExpectSameRotation(back44, q, 1e-6f);
    // ExpectSameRotation looks only at the dot product with q, so the unit length of the converted
    // quaternion is checked on its own.
    EXPECT_NEAR(QuaternionDot(back33, back33), 1.0f, 1e-6f);
  }
  // A half turn about Y: trace -1, the largest diagonal element is m11.
  Matrix33 halfTurn = {{-1, 0, 0, 0, 1, 0, 0, 0, -1}};
  Quat q;
  Matrix3x3ToQuaternion(halfTurn, q);
  // Both (0, 1, 0, 0) and (0, -1, 0, 0) are this half turn, so the sign of y is left open.
  EXPECT_FLOAT_EQ(std::fabs(q.y), 1.0f);
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_EQ(q.z, 0.0f);
  EXPECT_EQ(q.w, 0.0f);
}

TEST(RotationTest, SlerpAndAngleBetween) {
  const Quat a = AxisAngle({0, 0, 1}, 0.0f);
  const Quat b = AxisAngle({0, 0, 1}, kHalfPi);
  ExpectSameRotation(QuaternionSlerp(a, b, 0.0f), a);
  ExpectSameRotation(QuaternionSlerp(a, b, 1.0f), b);
  ExpectSameRotation(QuaternionSlerp(a, b, 0.5f), AxisAngle({0, 0, 1}, kPi / 4));
  ExpectSameRotation(QuaternionSlerp(a, b, 0.25f), AxisAngle({0, 0, 1}, kPi / 8));
  // The shorter arc: -b is the same rotation as b.
  ExpectSameRotation(QuaternionSlerp(a, -b, 0.5f), AxisAngle({0, 0, 1}, kPi / 4));
  EXPECT_NEAR(QuaternionAngleBetween(a, b), kHalfPi, 1e-6f);
  EXPECT_NEAR(QuaternionAngleBetween(a, -b), kHalfPi, 1e-6f);

  // q and -q: after the sign flip both ends are equal, and the blend is q.
  const Quat q = QuaternionNormalize({0.1f, 0.5f, -0.3f, 0.8f});
  const Quat half = QuaternionSlerp(q, -q, 0.5f);
  // The components are compared directly: the result must be on the side of the first argument,
  // and not just the same rotation.
  EXPECT_NEAR(half.x, q.x, 1e-6f);
  EXPECT_NEAR(half.y, q.y, 1e-6f);
  EXPECT_NEAR(half.z, q.z, 1e-6f);
  EXPECT_NEAR(half.w, q.w, 1e-6f);
  // The tolerance is wider than above because a dot product near 1 says little about a small
  // angle: an error of 6e-8 in it already stands for an angle of about 7e-4.
  EXPECT_NEAR(QuaternionAngleBetween(q, -q), 0.0f, 1e-3f);

  // Nearly equal rotations take the linear branch and stay unit length.
  const Quat close = AxisAngle({0, 1, 0}, 0.001f);
  const Quat blend = QuaternionSlerp(a, close, 0.5f);
  EXPECT_NEAR(QuaternionDot(blend, blend), 1.0f, 1e-6f);
  ExpectSameRotation(blend, AxisAngle({0, 1, 0}, 0.0005f));
}

TEST(RotationTest, FromToRotation) {
  Matrix33 m;
  const Float3 v = Normalize({1, 2, 3});
  QuaternionFromToRotation(v, v, m);
  // The indices 0, 4 and 8 are the diagonal, so this asks for an exact identity when both vectors
  // are equal.
  for (int k = 0; k < 9; ++k) EXPECT_EQ(m.m[k], k % 4 == 0 ? 1.0f : 0.0f);

  // Opposite vectors: a half turn about an axis perpendicular to from (including from = x, where
  // the first fallback axis is parallel).
  for (const Float3& from : {v, Float3{1, 0, 0}, Float3{0, 0, -1}}) {
    QuaternionFromToRotation(from, -from, m);
    ExpectNear3(m.MultiplyVector3(from), -from, 1e-6f);
    Matrix44 wide;
    wide.FromMatrix3x3(m);
    // A reflection also sends from to -from, but its determinant is -1. The matrix is widened
    // because the determinant is taken on Matrix44.
    EXPECT_NEAR(wide.Determinant(), 1.0f, 1e-5f);
    Quat q;
    Matrix3x3ToQuaternion(m, q);
    // w is the cosine of half the angle, so it is 0 for a half turn whichever perpendicular axis
    // was chosen.
    EXPECT_NEAR(q.w, 0.0f, 1e-6f);
  }

  std::mt19937 random(5);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (int i = 0; i < 200; ++i) {
    const Float3 from = Normalize({value(random), value(random), value(random)});
    const Float3 to = Normalize({value(random), value(random), value(random)});
    QuaternionFromToRotation(from, to, m);
    ExpectNear3(m.MultiplyVector3(from), to, 1e-5f);
    const Quat q = FromToRotationQuaternion(from, to);
    ExpectNear3(QuaternionRotateVector(q, from), to, 1e-5f);
    // The shortest rotation: its axis is perpendicular to both.
    EXPECT_NEAR(Dot({q.x, q.y, q.z}, from), 0.0f, 1e-5f);
    // The safe variant takes vectors of any usable length: scaling by 7 and by 0.01 must not
    // change the rotation.
    const Quat safe = FromToRotationQuaternionSafe(from * 7.0f, to * 0.01f);
    ExpectSameRotation(safe, q, 1e-6f);
  }
  const Quat none = FromToRotationQuaternionSafe({0, 0, 0}, {1, 0, 0});
  EXPECT_EQ(none.w, 1.0f);
  // A length of 1e-9 counts as zero. If the vector were normalised, the quarter turn from x to y
  // would give w = 0.7071 instead of 1.
  EXPECT_EQ(FromToRotationQuaternionSafe({1, 0, 0}, {0, 1e-9f, 0}).w, 1.0f);
}

TEST(RotationTest, LookRotation) {
  Matrix33 m;
  // Forward along z with up along y is the reference pose, so it gives the identity, and the
  // length 5 of forward has no influence.
  ASSERT_TRUE(BuildLookRotationMatrix({0, 0, 5}, {0, 1, 0}, m));
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(m.m[k], k % 4 == 0 ? 1.0f : 0.0f, 1e-7f);

  const Float3 forward = {1, -2, 0.5f};
  const Float3 up = {0.2f, 1, 0.1f};
  ASSERT_TRUE(BuildLookRotationMatrix(forward, up, m));
  ExpectNear3(m.MultiplyVector3({0, 0, 1}), Normalize(forward), 1e-6f);
  const Float3 y = m.MultiplyVector3({0, 1, 0});
  // The given up is not perpendicular to forward, their dot product being 0.2 - 2 + 0.05 = -1.75,
  // so the builder has to straighten it.
  EXPECT_NEAR(Dot(y, forward), 0.0f, 1e-6f);
  EXPECT_GT(Dot(y, up), 0.0f);  // y leans towards up
  Matrix44 wide;
  wide.FromMatrix3x3(m);
  EXPECT_NEAR(wide.Determinant(), 1.0f, 1e-5f);
  Quat q;
  ASSERT_TRUE(LookRotationToQuaternion(forward, up, q));
  ExpectNear3(QuaternionRotateVector(q, {0, 0, 1}), Normalize(forward), 1e-5f);

  // Failures: up parallel to forward, and no forward at all, give false and the identity.
  struct Case {
    Float3 forward, up;
  };
  for (const Case& c : {Case{{0, 3, 0}, {0, 1, 0}}, Case{{0, 0, 0}, {0, 1, 0}}, Case{{1, 0, 0}, {0, 0, 0}}}) {
    Matrix33 out;
    // Starting from a turn that is not the identity shows that the failing call itself writes the
    // identity.
    out.SetAxisAngle({1, 0, 0}, 1.0f);
    EXPECT_FALSE(BuildLookRotationMatrix(c.forward, c.up, out));
    for (int k = 0; k < 9; ++k) EXPECT_EQ(out.m[k], k % 4 == 0 ? 1.0f : 0.0f);
    // The quaternion variant behaves differently on failure: it leaves its output as it was, so a
    // caller can preset a fallback.
    Quat untouched = {1, 2, 3, 4};
    EXPECT_FALSE(LookRotationToQuaternion(c.forward, c.up, untouched));
    EXPECT_EQ(untouched.x, 1.0f);
    EXPECT_EQ(untouched.w, 4.0f);
  }
  // An infinite forward never yields an orthonormal frame: false, out untouched.
  Matrix33 out;
  out.SetIdentity();
  // The 7 is a marker: writing either an identity or a computed frame over the matrix would remove
  // it.
  out.m[1] = 7.0f;
  EXPECT_FALSE(BuildLookRotationMatrix({INFINITY, 0, 1}, {0, 1, 0}, out));
  EXPECT_EQ(out.m[1], 7.0f);
}

TEST(RotationTest, SafeAsinScaledClamps) {
  // The result is the arcsine of the product of both arguments, clamped to -1..1. Here 1 * 2 is
  // clamped to 1 and gives pi / 2, where a plain asin(2) would be NaN.
  EXPECT_FLOAT_EQ(SafeAsinScaled(1.0f, 2.0f), kHalfPi);
  EXPECT_FLOAT_EQ(SafeAsinScaled(-1.0f, 2.0f), -kHalfPi);
  EXPECT_FLOAT_EQ(SafeAsinScaled(1.0f, -1.5f), -kHalfPi);
  EXPECT_FLOAT_EQ(SafeAsinScaled(-1.0f, 0.5f), -std::asin(0.5f));
}

}  // namespace
