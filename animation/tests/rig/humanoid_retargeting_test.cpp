// The retargeting passes on a synthetic 24-bone humanoid built from its transform hierarchy: the
// encode/decode round trip, zero-weight identities of the IK pass and the twist spreading, the
// two-bone limb's reach and its zero-weight restore, the stretch inside the reach and the body frame
// of the description's own pose.
#include "animation/rig/humanoid_retargeting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "animation/rig/humanoid_pose_conversion.h"
#include "animation/rig/skeleton_asset.h"
#include "animation/rig/skeleton_pose_operations.h"
#include "animation/tests/blob_test_allocator.h"
#include "animation/tests/rig/humanoid_asset_test.h"

namespace {

// The angle of the rotation between two unit quaternions, from the relative rotation's parts (acos
// of a dot product near 1 loses the small angles this measures).
float AngleBetween(const Vector4f& a, const Vector4f& b) {
  const double x = double(a.w) * b.x - double(a.x) * b.w - double(a.y) * b.z + double(a.z) * b.y;
  const double y = double(a.w) * b.y + double(a.x) * b.z - double(a.y) * b.w - double(a.z) * b.x;
  const double z = double(a.w) * b.z - double(a.x) * b.y + double(a.y) * b.x - double(a.z) * b.w;
  const double w = double(a.w) * b.w + double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
  return static_cast<float>(2.0 * std::atan2(std::sqrt(x * x + y * y + z * z), std::fabs(w)));
}

float Distance(const Vector4f& a, const Vector4f& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

class HumanoidRetargeting : public HumanoidAssetTest {
 protected:
  void SetUp() override {
    HumanoidAssetTest::SetUp();
    if (HasFatalFailure()) return;
    human = asset.GetRigDescription()->GetHuman();
    ASSERT_NE(human, nullptr);
    for (SkeletonPose*& pose : poses) {
      pose = BlobBuilder::NewPoseArray(human->GetSkeleton(), allocator);
      ASSERT_NE(pose, nullptr);
    }
    CopyPose(human->GetSkeletonPose(), poses[0]);
    PoseLocalToGlobal(human->GetSkeleton(), poses[0], poses[1]);
  }
  void TearDown() override {
    for (SkeletonPose* pose : poses) FreeSkeletonPose(pose, allocator);
    HumanoidAssetTest::TearDown();
  }
  int32_t Node(int32_t bone) const { return human->boneNodes[bone]; }
  PoseTransform* Local() { return poses[0]->Transforms(); }
  PoseTransform* Global() { return poses[1]->Transforms(); }
  void Refresh() { PoseLocalToGlobal(human->GetSkeleton(), poses[0], poses[1]); }
  // Bends knees and elbows, lifts the legs and arms and turns the spine and the head a little, through
  // the channels: a pose inside the limits that the channels can express.
  void BendLimbs() {
    HumanoidPose pose;
    HumanoidPose::InitIdentity(&pose);
    const struct {
      int32_t channel;
      float value;
    } channels[] = {{0, 0.2f},   {11, 0.3f},  {18, 0.3f},  {21, 0.5f},  {26, -0.2f}, {29, 0.4f},
                    {36, 0.3f},  {39, 0.5f},  {40, 0.2f},  {45, -0.2f}, {48, 0.4f},  {41, 0.2f}};
    for (const auto& c : channels) pose.bodyChannels[c.channel] = c.value;
    pose.root.position = Vector4f{0, 1, 0, 0};
    HumanoidPose out;
    HumanPoseToSkeletonPose(human, &pose, nullptr, PoseTransform::Identity(), &out, poses[0], poses[1]);
    Refresh();
  }

  const HumanoidDescription* human = nullptr;
  TestBlobAllocator allocator;
  SkeletonPose* poses[5] = {};  // local, global, scratch, two work poses
};

TEST_F(HumanoidRetargeting, TheBodyFrameOfTheDescriptionsOwnPoseIsTheIdentity) {
  const Vector4f q = ToVector(ComputeBodyFrameRotation(human, poses[1]));
  EXPECT_LT(AngleBetween(q, Vector4f{0, 0, 0, 1}), 1e-3f);
}

TEST_F(HumanoidRetargeting, ZeroWeightsChangeNothing) {
  BendLimbs();
  HumanoidPose pose;
  HumanoidPose::InitIdentity(&pose);
  pose.lookAtPosition = Vector4f{0, 2, 3, 0};
  for (HumanoidGoal& goal : pose.goals) goal.transform.position = Vector4f{0.3f, 0.2f, 0.4f, 0};
  const std::vector<PoseTransform> local(Local(), Local() + poses[0]->count);
  const std::vector<PoseTransform> global(Global(), Global() + poses[1]->count);
  ApplyHumanPoseIK(human, &pose, poses[0], poses[1], poses[2]);
  EXPECT_EQ(std::memcmp(local.data(), Local(), local.size() * sizeof(PoseTransform)), 0);
  EXPECT_EQ(std::memcmp(global.data(), Global(), global.size() * sizeof(PoseTransform)), 0);
  // A weight-0 aim is the identity.
  const Vector4f aim = ToVector(WeightedAimRotation(MakeFloat4(0, 1, 0, 0), MakeFloat4(0, 1.5f, 0, 0),
                                                    MakeFloat4(0, 0, 0, 1), MakeFloat4(0, 1, 0, 0),
                                                    MakeFloat4(1, 1, 1, 0), 0.0f));
  EXPECT_LT(AngleBetween(aim, Vector4f{0, 0, 0, 1}), 1e-6f);
}

TEST_F(HumanoidRetargeting, TwistFactorsOfOneKeepEveryRotation) {
  BendLimbs();
  const std::vector<PoseTransform> before(Local(), Local() + poses[0]->count);
  HumanoidDescription* description = asset.GetRigDescription()->GetHuman();
  for (float& factor : description->twistFactors) factor = 1.0f;
  DistributeLimbTwists(human, poses[0], poses[2]);
  for (uint32_t n = 0; n < poses[0]->count; ++n) {
    EXPECT_LT(AngleBetween(before[n].rotation, Local()[n].rotation), 1e-5f) << n;
  }
}

TEST_F(HumanoidRetargeting, TwistFactorsOfZeroKeepTheHandsAndFeet) {
  BendLimbs();
  // Twist the upper and lower limbs about their own bones first.
  for (int32_t bone : {13, 15, 1, 3}) {
    Vector4f& q = Local()[Node(bone)].rotation;
    q = ToVector(NormalizeQuaternion(QuaternionMultiply(Load(q), MakeFloat4(0.2f, 0, 0, 0.98f))));
  }
  Refresh();
  const std::vector<PoseTransform> before(Global(), Global() + poses[1]->count);
  for (float& factor : asset.GetRigDescription()->GetHuman()->twistFactors) factor = 0.0f;
  DistributeLimbTwists(human, poses[0], poses[2]);
  Refresh();
  for (int32_t bone : {17, 18, 5, 6}) {
    EXPECT_LT(AngleBetween(before[Node(bone)].rotation, Global()[Node(bone)].rotation), 1e-4f) << bone;
  }
  // The limb bones point where they did.
  for (int32_t bone : {15, 3}) {
    EXPECT_LT(Distance(before[Node(bone)].position, Global()[Node(bone)].position), 1e-5f) << bone;
  }
}

TEST_F(HumanoidRetargeting, AGoalRotationTurnsTheHandAndAStraightLimbIgnoresItsHint) {
  BendLimbs();
  const Vector4f wanted = ToVector(NormalizeQuaternion(MakeFloat4(0.1f, 0.3f, -0.2f, 0.9f)));
  ApplyLimbGoalRotation(human, Load(wanted), 2, poses[0], poses[1], poses[2]);
  Refresh();
  EXPECT_LT(AngleBetween(Global()[Node(17)].rotation, wanted), 1e-4f);
  // The T pose's arms are nearly straight: within a tolerance of 5% of the arm the hint does not turn them.
  CopyPose(human->GetSkeletonPose(), poses[0]);
  Refresh();
  const std::vector<PoseTransform> straight(Local(), Local() + poses[0]->count);
  TurnLimbToHint(human, 14, 16, 18, MakeFloat4(-0.4f, 1.2f, 0.5f, 0), 1.0f, poses[0], poses[1], 0.05f);
  EXPECT_EQ(std::memcmp(straight.data(), Local(), straight.size() * sizeof(PoseTransform)), 0);
  // A bent arm swings its elbow toward the hint; its hand stays on the shoulder-hand line.
  BendLimbs();
  const Vector4f hand = Global()[Node(18)].position;
  const Vector4f upper = Local()[Node(14)].rotation;
  TurnLimbToHint(human, 14, 16, 18, MakeFloat4(-0.4f, 1.2f, 0.5f, 0), 1.0f, poses[0], poses[1], 1e-3f);
  EXPECT_GT(AngleBetween(Local()[Node(14)].rotation, upper), 1e-3f);
  Refresh();
  EXPECT_LT(Distance(Global()[Node(18)].position, hand), 1e-4f);
}

TEST_F(HumanoidRetargeting, StretchInsideTheReachChangesNothing) {
  BendLimbs();
  const std::vector<PoseTransform> before(Local(), Local() + poses[0]->count);
  const SimdFloat4 goal = Load(Global()[Node(5)].position);
  StretchLimbToGoal(human, 1, 3, 5, goal, 0.01f, poses[0], poses[1]);
  EXPECT_EQ(std::memcmp(before.data(), Local(), before.size() * sizeof(PoseTransform)), 0);
  // Far beyond the reach the lower leg and foot move out.
  StretchLimbToGoal(human, 1, 3, 5, goal + MakeFloat4(0, -1, 0, 0), 0.05f, poses[0], poses[1]);
  EXPECT_GT(std::fabs(Local()[Node(3)].position.y), std::fabs(before[Node(3)].position.y));
}

TEST_F(HumanoidRetargeting, TheTwoBoneLimbReachesAReachableGoalAndWeightZeroRestores) {
  for (int32_t goalIndex : {0, 2}) {
    SCOPED_TRACE(goalIndex);
    BendLimbs();
    const LimbRow& row = GetLimbRow(goalIndex);
    HumanoidGoal goal{};
    const Vector4f end = Global()[Node(row.end)].position;
    goal.transform = PoseTransform::Identity();
    goal.transform.position = Vector4f{end.x + 0.05f, end.y + 0.08f, end.z + 0.06f, 0};
    const Vector4f upper = Local()[Node(row.upper)].rotation;
    const Vector4f middle = Local()[Node(row.middle)].rotation;
    SolveTwoBoneLimb(human, row.upper, row.middle, row.end, goal, 0.0f, poses[0], poses[1]);
    EXPECT_LT(AngleBetween(Local()[Node(row.upper)].rotation, upper), 1e-4f);
    EXPECT_LT(AngleBetween(Local()[Node(row.middle)].rotation, middle), 1e-4f);
    Refresh();
    SolveTwoBoneLimb(human, row.upper, row.middle, row.end, goal, 1.0f, poses[0], poses[1]);
    Refresh();
    EXPECT_LT(Distance(Global()[Node(row.end)].position, goal.transform.position), 1e-3f);
    // The IK pass with the goal at full position weight reaches it too.
    BendLimbs();
    HumanoidPose pose;
    HumanoidPose::InitIdentity(&pose);
    pose.goals[goalIndex].transform.position = goal.transform.position;
    pose.goals[goalIndex].positionWeight = 1.0f;
    ApplyHumanPoseIK(human, &pose, poses[0], poses[1], poses[2]);
    Refresh();
    EXPECT_LT(Distance(Global()[Node(row.end)].position, goal.transform.position), 1e-3f);
  }
}

TEST_F(HumanoidRetargeting, EncodingThenDecodingKeepsTheGlobalRotations) {
  BendLimbs();
  // The pose is bent at the knees and elbows.
  for (int32_t bone : {3, 4, 15, 16}) EXPECT_GT(AngleBetween(Local()[Node(bone)].rotation, Vector4f{0, 0, 0, 1}), 0.1f);
  const std::vector<PoseTransform> start(Global(), Global() + poses[1]->count);
  HumanoidPose encoded;
  HumanoidPose::InitIdentity(&encoded);
  HumanPoseFromSkeletonPose(human, poses[0], &encoded, poses[1], poses[3], poses[4], poses[2], nullptr);
  HumanoidPose decoded;
  HumanoidPose::InitIdentity(&decoded);
  HumanPoseToSkeletonPose(human, &encoded, nullptr, PoseTransform::Identity(), &decoded, poses[0], poses[1]);
  Refresh();
  // Global rotations relative to the hips (the root carries the body's placement).
  const Vector4f hipsBefore = start[Node(0)].rotation;
  const Vector4f hipsAfter = Global()[Node(0)].rotation;
  auto relative = [](const Vector4f& hips, const Vector4f& q) {
    return ToVector(NormalizeQuaternion(QuaternionMultiply(Conjugate(Load(hips)), Load(q))));
  };
  for (int32_t bone = 1; bone < kBodyBoneCount; ++bone) {
    const int32_t n = Node(bone);
    EXPECT_LT(AngleBetween(relative(hipsBefore, start[n].rotation), relative(hipsAfter, Global()[n].rotation)), 1e-3f)
        << GetBodyBoneName(bone);
  }
  EXPECT_LT(AngleBetween(hipsBefore, hipsAfter), 1e-3f);
}

}  // namespace
