/*
 * Checks the conversion between quaternions and Euler angles in six rotation orders, first through
 * free functions and then through a transform. The helpers make rotations and compare them without
 * regard to sign. The round trips compare rotations, not angles, because at 90 degrees about the
 * middle axis many angle triples give the same rotation. Angles are compared one by one only where
 * the triple is unique. The generators have fixed seeds, so a failing case repeats.
 */
#include <cmath>
#include <random>

#include "foundation/math/rotation.h"
#include "objects/tests/transforms/transform_test_support.h"
#include "objects/transforms/transform_euler_angles.h"

namespace {

// Four independent normal samples favour no direction in four dimensions, so scaling them to
// length 1 gives evenly spread rotations.
Quat RandomRotation(std::mt19937& random) {
  std::normal_distribution<float> normal;
  Quat q{normal(random), normal(random), normal(random), normal(random)};
  const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  return {q.x / length, q.y / length, q.z / length, q.w / length};
}

// Largest component difference of a and b taken with the sign that makes them closest.
float RotationDistance(const Quat& a, const Quat& b) {
  // q and -q are the same rotation. For (0, 0, 0, 1) and (0, 0, 0, -1) the dot product is -1, so b
  // is negated and the distance is 0 instead of 2.
  const float sign = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0 ? -1.0f : 1.0f;
  return std::fmax(std::fmax(std::fabs(a.x - sign * b.x), std::fabs(a.y - sign * b.y)),
                   std::fmax(std::fabs(a.z - sign * b.z), std::fabs(a.w - sign * b.w)));
}

// Axis 0, 1 or 2 selects x, y or z by offset from q.x, which needs the components to lie in that
// order. A quarter turn gives about 0.7071 in both the chosen component and w.
Quat AxisQuat(int axis, float angle) {
  Quat q{0, 0, 0, std::cos(angle / 2)};
  (&q.x)[axis] = std::sin(angle / 2);
  return q;
}

Quat Multiply(const Quat& a, const Quat& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
          a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// The axis turned second in each order, which is where the 20 stands in the rows of the swizzle
// test below: order 2 has {30, 10, 20}, so its middle axis is 2 (z).
constexpr int kMiddleAxis[6] = {1, 2, 2, 0, 0, 1};

TEST(EulerAnglesTest, SwizzlePermutesApplicationOrderIntoXyz) {
  const Float4 lanes{10, 20, 30, 40};
  // Lane values 10, 20 and 30 stand for the first, second and third rotation applied. Order 0
  // passes w through, while the other rows repeat their x in w.
  const Float4 expected[6] = {{10, 20, 30, 40}, {10, 30, 20, 10}, {30, 10, 20, 30},
                              {20, 10, 30, 20}, {20, 30, 10, 20}, {30, 20, 10, 30}};
  for (int order = 0; order < 6; ++order) {
    const Float4 got = SwizzleByRotationOrder(order, lanes);
    EXPECT_EQ(got.x, expected[order].x) << order;
    EXPECT_EQ(got.y, expected[order].y) << order;
    EXPECT_EQ(got.z, expected[order].z) << order;
    EXPECT_EQ(got.w, expected[order].w) << order;
  }
  // An order outside 0 to 5 still gives a result; y keeps the second lane.
  const Float4 other = SwizzleByRotationOrder(7, lanes);
  EXPECT_EQ(other.y, 20);
}

TEST(EulerAnglesTest, AnglesOfRandomAndGimbalRotationsComposeBackToTheRotation) {
  std::mt19937 random(12345);
  for (int order = 0; order < 6; ++order) {
    std::vector<Quat> rotations;
    for (int i = 0; i < 1000; ++i) rotations.push_back(RandomRotation(random));
    // Plus and minus 90 degrees about the middle axis, alone and between other rotations.
    for (float quarter : {1.5707964f, -1.5707964f}) {
      rotations.push_back(AxisQuat(kMiddleAxis[order], quarter));
      for (int i = 0; i < 20; ++i) {
        const Quat before = RandomRotation(random);
        rotations.push_back(Multiply(AxisQuat(kMiddleAxis[order], quarter), before));
        rotations.push_back(Multiply(before, AxisQuat(kMiddleAxis[order], quarter)));
      }
    }
    for (const Quat& q : rotations) {
      Float4 angles;
      QuaternionToEulerAngles(order, &angles, q);
      const Float3 xyz{angles.x, angles.y, angles.z};
      const float middle = (&angles.x)[kMiddleAxis[order]];
      // The middle angle stays within a quarter turn either way; the slack covers float rounding.
      EXPECT_LE(std::fabs(middle), 1.5707964f + 1e-6f);
      const Quat back = EulerToQuaternion(xyz, static_cast<RotationOrder>(order));
      ASSERT_LE(RotationDistance(q, back), 1e-5f)
          << "order " << order << " q " << q.x << " " << q.y << " " << q.z << " " << q.w;
    }
    Float4 identity;
    QuaternionToEulerAngles(order, &identity, {0, 0, 0, 1});
    EXPECT_EQ(identity.x, 0.0f);
    EXPECT_EQ(identity.y, 0.0f);
    EXPECT_EQ(identity.z, 0.0f);
  }
}

TEST(EulerAnglesTest, AwayFromGimbalLockBothDecompositionsAgree) {
  std::mt19937 random(7);
  // Outer angles stay inside half a turn and the middle one inside 1.4, short of 1.5708. Each
  // rotation then has a single triple in range, so the two results can be compared angle by angle.
  std::uniform_real_distribution<float> outer(-3.0f, 3.0f);
  std::uniform_real_distribution<float> inner(-1.4f, 1.4f);
  for (int order = 0; order < 6; ++order) {
    for (int i = 0; i < 200; ++i) {
      Float3 angles{outer(random), outer(random), outer(random)};
      (&angles.x)[kMiddleAxis[order]] = inner(random);
      const Quat q = EulerToQuaternion(angles, static_cast<RotationOrder>(order));
      Float4 four;
      QuaternionToEulerAngles(order, &four, q);
      const Float3 scalar = QuaternionToEuler(q, static_cast<RotationOrder>(order));
      EXPECT_NEAR(four.x, scalar.x, 1e-4f) << order;
      EXPECT_NEAR(four.y, scalar.y, 1e-4f) << order;
      EXPECT_NEAR(four.z, scalar.z, 1e-4f) << order;
    }
  }
}

using TransformEulerTest = TransformTest;

TEST_F(TransformEulerTest, TheTransformsAnglesRoundTripAndTheirOwnValuesChangeNothing) {
  Entity* entity = NewNode("Spinner", nullptr, true);
  TransformComponent* transform = T(entity);
  std::mt19937 random(99);
  for (int order = 0; order < 6; ++order) {
    for (const Quat& q : {RandomRotation(random), AxisQuat(kMiddleAxis[order], 1.5707964f)}) {
      transform->SetLocalRotation(q);
      // Flushes the change made by SetLocalRotation before the log is cleared, so that whatever is
      // logged afterwards comes from writing the angles back.
      transform->DispatchPendingChanges();
      ClearLog();
      transform->SetLocalEulerAngles(transform->GetLocalEulerAngles(order), order);
      transform->DispatchPendingChanges();
      EXPECT_TRUE(MessageLog().empty()) << "order " << order;
      EXPECT_LE(RotationDistance(transform->GetLocalRotation(), q), 1e-5f);
    }
    transform->SetLocalEulerAngles({0.5f, -0.25f, 1.0f}, order);
    EXPECT_LE(RotationDistance(transform->GetLocalRotation(),
                               EulerToQuaternion({0.5f, -0.25f, 1.0f}, static_cast<RotationOrder>(order))),
              1e-6f);
  }
  // Starts from identity so that 0.3 about y is a real difference. Without this last step the
  // empty logs above could also mean that nothing is logged at all.
  transform->SetLocalRotation({0, 0, 0, 1});
  transform->DispatchPendingChanges();
  ClearLog();
  transform->SetLocalEulerAngles({0, 0.3f, 0}, 0);
  transform->DispatchPendingChanges();
  EXPECT_FALSE(MessageLog().empty()) << "a real change is reported";
}

}  // namespace
