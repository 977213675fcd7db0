// The joint queries of a skeleton asset by human bone, on an asset without description and on a
// synthetic humanoid built from its transform hierarchy, and channel limits set by scripts.
#include "animation/rig/humanoid_joint_queries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "animation/rig/humanoid_bone_queries.h"
#include "animation/rig/rig_math_constants.h"
#include "animation/rig/rig_simd_math.h"
#include "animation/rig/skeleton_asset.h"
#include "animation/tests/rig/humanoid_asset_test.h"

namespace {

// Compares the joint answers of a skeleton asset with the joint record behind them, or with the
// same result worked out in plain arithmetic. An asset without a description and a bone without a
// joint must give identity rotations or the default sign. The HumanoidJoints fixture takes its
// human pointer from the asset that the base fixture builds, and its tests read the joint records
// live through that pointer. A test that changes limits therefore copies the record first.
void ExpectIdentity(const Vector4f& q) {
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_EQ(q.y, 0.0f);
  EXPECT_EQ(q.z, 0.0f);
  EXPECT_EQ(q.w, 1.0f);
}

void ExpectSameRotation(const Vector4f& a, const Vector4f& b) {
  // q and -q are the same rotation, so the sign of the dot product is dropped. Both inputs must
  // have unit length for 1 to mean equal.
  const float dot = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
  EXPECT_NEAR(dot, 1.0f, 1e-5f) << a.x << " " << a.y << " " << a.z << " " << a.w;
}

TEST(HumanoidJointQueries, AnAssetWithoutDescriptionAnswersTheDefaults) {
  SkeletonAsset asset(kMemoryTagDefault, 0);
  ASSERT_EQ(asset.GetRigDescription(), nullptr);
  ExpectIdentity(GetJointPreRotation(asset, 3));
  ExpectIdentity(GetJointPostRotation(asset, 3));
  const Float3 sign = GetJointSign(asset, 3);
  EXPECT_EQ(sign.x, kDefaultJointSign.x);
  EXPECT_EQ(sign.y, kDefaultJointSign.y);
  EXPECT_EQ(sign.z, kDefaultJointSign.z);
  ExpectIdentity(GetJointRotationForValues(asset, 3, Float3{0.5f, 0.5f, 0.5f}));
  ExpectIdentity(GetJointRotationWithoutTwist(asset, 3, Vector4f{0, 0, 0, 1}, Vector4f{0, 0.6f, 0, 0.8f}));
  SetChannelLimits(asset, 0, -10, 10);  // nothing to change, nothing read
}

class HumanoidJoints : public HumanoidAssetTest {
 protected:
  void SetUp() override {
    HumanoidAssetTest::SetUp();
    human = asset.GetRigDescription()->GetHuman();
    ASSERT_NE(human, nullptr);
  }
  // Goes from the bone to its node, and from there to the axes record, without checking either
  // index, so it may only be called for a mapped bone with a joint. The reference points into the
  // asset and shows later changes.
  const JointAxes& Joint(int32_t bone) const {
    const Skeleton* skeleton = human->GetSkeleton();
    return skeleton->Axes()[skeleton->Nodes()[HumanBoneNode(human, bone)].axesIndex];
  }

  const HumanoidDescription* human = nullptr;
};

constexpr int32_t kLeftUpperLeg = 1;
// A hand bone: the test rig maps none, so it has no joint.
constexpr int32_t kLeftThumbBone = 24;

TEST_F(HumanoidJoints, AMappedBoneAnswersItsJointAndAnUnmappedOneTheDefaults) {
  const JointAxes& joint = Joint(kLeftUpperLeg);
  const Float3 sign = GetJointSign(asset, kLeftUpperLeg);
  EXPECT_EQ(sign.x, joint.sign.x);
  EXPECT_EQ(sign.y, joint.sign.y);
  EXPECT_EQ(sign.z, joint.sign.z);
  ExpectSameRotation(GetJointPreRotation(asset, kLeftUpperLeg), ToVector(NormalizeQuat4(Load(joint.preRotation))));
  ExpectSameRotation(GetJointPostRotation(asset, kLeftUpperLeg), ToVector(NormalizeQuat4(Load(joint.postRotation))));
  // Zero values give zero tangents on every axis, so the result is exactly the identity.
  ExpectIdentity(GetJointRotationForValues(asset, kLeftUpperLeg, Float3{0, 0, 0}));
  ExpectIdentity(GetJointPreRotation(asset, kLeftThumbBone));
  EXPECT_EQ(GetJointSign(asset, kLeftThumbBone).y, kDefaultJointSign.y);
  ExpectIdentity(GetJointRotationForValues(asset, -1, Float3{1, 1, 1}));
}

TEST_F(HumanoidJoints, RotationForValuesComposesTheSignedHalfAngleTangents) {
  const JointAxes& joint = Joint(kLeftUpperLeg);
  // Mixed signs make the test use both the minimum and the maximum limits.
  const Float3 values{0.3f, -0.5f, 0.7f};
  const Vector4f q = GetJointRotationForValues(asset, kLeftUpperLeg, values);
  // A plain loop: the value scaled into the limits' angle, tan of the half angle, the sign.
  const float v[3] = {values.x, values.y, values.z};
  const float lo[3] = {joint.limitMinimum.x, joint.limitMinimum.y, joint.limitMinimum.z};
  const float hi[3] = {joint.limitMaximum.x, joint.limitMaximum.y, joint.limitMaximum.z};
  const float s[3] = {joint.sign.x, joint.sign.y, joint.sign.z};
  double t[3];
  for (int i = 0; i < 3; ++i) {
    // A negative value scales the minimum's size (a limit on the wrong side of 0 gives 0).
    double angle = 0;
    // The size of the minimum is used so that the value keeps its sign: -0.5 with a minimum of
    // -0.8 gives -0.4 radians, and the tangent is then taken of -0.2.
    if (v[i] < 0) angle = lo[i] < 0 ? v[i] * -double(lo[i]) : (lo[i] > 0 ? v[i] : 0);
    if (v[i] >= 0) angle = hi[i] > 0 ? v[i] * double(hi[i]) : (hi[i] < 0 ? v[i] : 0);
    t[i] = std::tan(angle / 2.0) * s[i];
  }
  // This is the product of the swing (0, t1, t2, 1) and the twist (t0, 0, 0, 1), with the twist on
  // the right. Swapping them would flip the sign of both cross terms. w stays 1 until the
  // normalising.
  const double r[4] = {t[0], t[1] + t[0] * t[2], t[2] - t[0] * t[1], 1.0};
  const double n = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
  EXPECT_NEAR(q.x, r[0] / n, 1e-4);
  EXPECT_NEAR(q.y, r[1] / n, 1e-4);
  EXPECT_NEAR(q.z, r[2] / n, 1e-4);
  EXPECT_NEAR(q.w, r[3] / n, 1e-4);
}

TEST_F(HumanoidJoints, WithoutTwistOfTheParentsOwnRotationIsTheRestValuesThenThePostRotation) {
  const JointAxes& joint = Joint(kLeftUpperLeg);
  const Vector4f a = ToVector(NormalizeQuat4(MakeFloat4(0.1f, 0.2f, -0.3f, 0.9f)));
  // Passing one rotation twice leaves the bone no turn against its parent, so only the rest
  // rotation and the post rotation follow a.
  const Vector4f result = GetJointRotationWithoutTwist(asset, kLeftUpperLeg, a, a);
  const SimdFloat4 rest = JointAxes::ValuesToRotation(MakeFloat4(0, 0, 0, 0), joint);
  const Vector4f expected =
      ToVector(NormalizeQuat4(QuaternionMultiply(QuaternionMultiply(Load(a), rest), Load(joint.postRotation))));
  ExpectSameRotation(result, expected);
}

TEST_F(HumanoidJoints, ChannelLimitsChangeOnlyTheAxisThatDrivesTheChannel) {
  int32_t channel = -1;
  int32_t axis = 0;
  for (; axis < 3 && channel < 0; ++axis) channel = HumanoidBoneToChannelIndex(kLeftUpperLeg, axis);
  // The loop steps axis once more after it finds the channel: a hit on axis 0 leaves it at 1, so
  // this steps back. If nothing is found, the check on channel below stops the test.
  --axis;
  ASSERT_GE(channel, 0);
  // A copy, while after below is a reference, since SetChannelLimits changes the record in place.
  const JointAxes before = Joint(kLeftUpperLeg);
  SetChannelLimits(asset, channel, -30.0f, 45.0f);
  const JointAxes& after = Joint(kLeftUpperLeg);
  const float* minimum = &after.limitMinimum.x;
  const float* maximum = &after.limitMaximum.x;
  const float* oldMinimum = &before.limitMinimum.x;
  const float* oldMaximum = &before.limitMaximum.x;
  for (int32_t lane = 0; lane < 3; ++lane) {
    if (lane == axis) {
      // Limits are given in degrees and stored in radians: -30 becomes about -0.5236 and 45 about
      // 0.7854.
      EXPECT_FLOAT_EQ(minimum[lane], static_cast<float>(-30.0 * rig_constants::kDegreesToRadians));
      EXPECT_FLOAT_EQ(maximum[lane], static_cast<float>(45.0 * rig_constants::kDegreesToRadians));
    } else {
      EXPECT_EQ(minimum[lane], oldMinimum[lane]) << lane;
      EXPECT_EQ(maximum[lane], oldMaximum[lane]) << lane;
    }
  }
  // Channels of a bone without a joint, and channels outside the model, change nothing.
  const JointAxes kept = Joint(kLeftUpperLeg);
  SetChannelLimits(asset, kFirstLeftHandChannel, -1, 1);
  SetChannelLimits(asset, kHumanChannelCount, -1, 1);
  SetChannelLimits(asset, -1, -1, 1);
  // Compares the whole record, so a stray write to the sign or the rotations would show as well as
  // one to the limits.
  EXPECT_EQ(std::memcmp(&kept, &Joint(kLeftUpperLeg), sizeof(JointAxes)), 0);
}

}  // namespace
