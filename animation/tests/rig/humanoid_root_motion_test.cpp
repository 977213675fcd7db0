// The humanoid root motion and feet goal steps on the synthetic humanoid: the stored pivot weight
// from the goal speeds, a goal that may not move staying on its previous transform, the solved goals
// kept for the next frame and the pose written onto the main skeleton, and a generic rig on which
// every step leaves everything as it was.
#include "animation/rig/humanoid_root_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "animation/rig/humanoid_retargeting.h"
#include "animation/rig/rig_math_constants.h"
#include "animation/rig/skeleton_asset.h"
#include "animation/rig/skeleton_pose_operations.h"
#include "animation/tests/blob_test_allocator.h"
#include "animation/tests/rig/humanoid_asset_test.h"
#include "animation/values/root_motion_output.h"
#include "objects/tests/transforms/transform_test_support.h"

namespace {

// Runs the root motion and feet goal steps one at a time on hand-set inputs and checks what they
// write. Attach allocates the settings, the root state and two workspaces for one rig and points
// the workspace at the fixture's own motion record. The tests set fields in these, call a step and
// read the same objects back. Results pass between steps through those shared records, so the
// calls keep their order: feet goals, human goals, retargeting. Detach must run before the rig
// goes away; it nulls the pointers so that TearDown can run it again.
class HumanoidRootMotion : public HumanoidAssetTest {
 protected:
  void SetUp() override {
    HumanoidAssetTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // Attach would go on with an asset that was not built.
    if (HasFatalFailure()) return;
    Attach(asset.GetRigDescription());
  }
  void Attach(const RigDescription* description) {
    rig = description;
    settings = HumanMotionSettings::Create(allocator);
    state = RootStateRecord::Create(allocator);
    workspace = SkeletonWorkspace::Create(rig, false, allocator);
    poseWorkspace = HumanPoseWorkspace::Create(rig, allocator);
    ASSERT_TRUE(settings != nullptr && state != nullptr && workspace != nullptr && poseWorkspace != nullptr);
    RootMotionOutput::Reset(&motion);
    workspace->motion = &motion;
    settings->timeStep = 0.1f;
    state->firstFrame = 0;
  }
  void Detach() {
    // The motion record is a member of the fixture, not memory from the allocator, so the
    // workspace lets go of it before being destroyed.
    if (workspace != nullptr) workspace->motion = nullptr;
    SkeletonWorkspace::Destroy(workspace, allocator);
    HumanPoseWorkspace::Destroy(poseWorkspace, allocator);
    allocator.Free(settings);
    allocator.Free(state);
    workspace = nullptr;
    poseWorkspace = nullptr;
    settings = nullptr;
    state = nullptr;
  }
  void TearDown() override {
    Detach();
    HumanoidAssetTest::TearDown();
  }

  TestBlobAllocator allocator;
  const RigDescription* rig = nullptr;
  HumanMotionSettings* settings = nullptr;
  RootStateRecord* state = nullptr;
  SkeletonWorkspace* workspace = nullptr;
  HumanPoseWorkspace* poseWorkspace = nullptr;
  RootMotionOutput motion;
};

TEST_F(HumanoidRootMotion, ThePivotWeightFollowsTheGoalSpeeds) {
  const float c = rig_constants::kNeutralPivotBlend;
  struct Case {
    float goal0Move;
    float deltaTime;
    float expectedWeight;  // w before the horizontal weight
  };
  // Both speeds 0 (also with a zero time step): w is one half; only goal 0 moving: w is 1.
  for (const Case& test : {Case{0, 0.1f, 0.5f}, Case{0, 0, 0.5f}, Case{0.05f, 0.1f, 1.0f}}) {
    motion.deltaTime = test.deltaTime;
    motion.velocity = Vector4f{0.4f, 0, 1.0f, 0};
    motion.horizontalMotionWeight = 0.3f;
    motion.goal0Delta = PoseTransform::Identity();
    motion.goal1Delta = PoseTransform::Identity();
    motion.goal0Delta.position.x = test.goal0Move;
    workspace->secondHumanPose->goals[0].transform.position = Vector4f{0.1f, 0, 0.2f, 0};
    workspace->secondHumanPose->goals[1].transform.position = Vector4f{-0.1f, 0, -0.2f, 0};
    state->pivotPoint = Vector4f{0.5f, 0, 0.5f, 0};
    ApplyMotionDeltaWithFeetPivot(rig, settings, state, poseWorkspace, workspace);
    // The horizontal weight 0.3 takes the blend only three tenths of the way from the neutral
    // value to w; for w = 1 that gives 0.3 + 0.7 * c.
    const float blend = c + 0.3f * (test.expectedWeight - c);
    EXPECT_FLOAT_EQ(state->pivotBlend, blend);
    // The pivot runs from goal 0 at blend 0 to goal 1 at blend 1, so a moving goal 0 shifts it
    // toward goal 1, the one that stands still. The old pivot of 0.5 does not enter the result.
    EXPECT_FLOAT_EQ(state->pivotPoint.x, 0.1f + (-0.2f) * blend);
    EXPECT_FLOAT_EQ(state->pivotPoint.z, 0.2f + (-0.4f) * blend);
    if (test.deltaTime == 0) {
      EXPECT_EQ(motion.velocity.x, 0.0f);
      EXPECT_EQ(motion.velocity.z, 0.0f);
    }
  }
}

TEST_F(HumanoidRootMotion, AGoalThatMayNotMoveStaysOnItsPreviousTransform) {
  settings->goalSpeedLimiting = 1;
  poseWorkspace->transform = state->previousRoot;  // the root does not move
  motion.goal0Speed = 0;
  motion.goal0AngularSpeed = 0;
  state->previousGoal0.position = Vector4f{0.2f, 0, 0.1f, 0};
  state->previousGoal0.rotation = Vector4f{0, 0.6f, 0, 0.8f};
  HumanoidGoal& goal = workspace->secondHumanPose->goals[0];
  goal.transform.position = Vector4f{0.5f, 0.1f, 0.3f, 0};
  goal.transform.rotation = Vector4f{0, 0, 0, 1};
  AdjustFootGoal(0, rig, settings, state, poseWorkspace, workspace);
  EXPECT_NEAR(goal.transform.position.x, 0.2f, 1e-6f);
  EXPECT_NEAR(goal.transform.position.y, 0.0f, 1e-6f);
  EXPECT_NEAR(goal.transform.position.z, 0.1f, 1e-6f);
  EXPECT_NEAR(std::fabs(goal.transform.rotation.y), 0.6f, 1e-5f);
  EXPECT_EQ(goal.positionWeight, 1.0f);
  // A goal allowed ten times its speed moves the whole way.
  motion.goal0Speed = 100;
  motion.goal0AngularSpeed = 100;
  state->previousGoal0.rotation = Vector4f{0, 0, 0, 1};
  // The first call wrote the stored position into the goal, so the target is set again. It lies
  // sqrt(0.09 + 0.01 + 0.04), about 0.37, from the previous position.
  goal.transform.position = Vector4f{0.5f, 0.1f, 0.3f, 0};
  AdjustFootGoal(0, rig, settings, state, poseWorkspace, workspace);
  EXPECT_NEAR(goal.transform.position.x, 0.5f, 1e-5f);
  // The step stores the goal it settled on as the previous transform, which is where the next
  // call's limit starts from.
  EXPECT_NEAR(state->previousGoal0.position.z, 0.3f, 1e-5f);
}

TEST_F(HumanoidRootMotion, SolvedGoalsAreKeptAndThePoseReachesTheMainSkeleton) {
  HumanoidPose* pose = workspace->secondHumanPose;
  HumanoidPose::InitIdentity(pose);
  HumanoidPose::InitIdentity(workspace->humanPose);
  settings->adjustFeetGoals = 0;
  AdjustFootGoals(rig, settings, workspace, state, poseWorkspace, true);
  const HumanoidDescription* human = rig->GetHuman();
  const int32_t hand = human->boneNodes[17];
  const int32_t upperArm = human->boneNodes[13];
  // A target a quarter of the way from the hand toward the shoulder, a little down and ahead.
  poseWorkspace->poses[0]->Transforms()[0] = pose->root;
  // The target is built from global positions, while poses[0] holds transforms relative to the
  // parent; the pose root goes into its node 0 first so that the globals include it.
  PoseLocalToGlobal(human->GetSkeleton(), poseWorkspace->poses[0], poseWorkspace->poses[1]);
  const Vector4f h = poseWorkspace->poses[1]->Transforms()[hand].position;
  const Vector4f u = poseWorkspace->poses[1]->Transforms()[upperArm].position;
  // The target lies nearer to the shoulder than the hand does now, so the arm has to bend to reach
  // it and cannot fail for being too short.
  const Vector4f target{h.x + (u.x - h.x) * 0.25f, h.y + (u.y - h.y) * 0.25f - 0.05f, h.z + (u.z - h.z) * 0.25f + 0.05f, 0};
  pose->goals[2].positionWeight = 1;
  pose->goals[2].transform.position = target;
  ApplyHumanGoals(rig, settings, workspace, state, poseWorkspace, true);
  EXPECT_EQ(std::memcmp(&state->previousGoal0, &pose->goals[0].transform, sizeof(PoseTransform)), 0);
  EXPECT_EQ(pose->goals[2].positionWeight, 0.0f);
  RetargetHumanPoseToSkeleton(rig, settings, workspace, state->previousRoot, poseWorkspace);
  // The main skeleton's left hand stands where the human skeleton put it.
  SkeletonPose* main = workspace->pose;
  const Skeleton* skeleton = rig->GetSkeleton();
  std::vector<PoseTransform> globals(main->count);
  // One pass is enough only because parents are stored before their children: globals[parent] must
  // be filled by the time node i is reached.
  for (uint32_t i = 0; i < main->count; ++i) {
    const int32_t parent = skeleton->Nodes()[i].parent;
    globals[i] = parent < 0 ? main->Transforms()[i] : ComposeTransforms(globals[parent], main->Transforms()[i]);
  }
  // Solving the goal changed the local transforms in poses[0], so the globals worked out for the
  // target no longer apply and are rebuilt.
  PoseLocalToGlobal(human->GetSkeleton(), poseWorkspace->poses[0], poseWorkspace->poses[1]);
  const int32_t mainHand = rig->humanToMainNodes.Elements()[hand];
  const Vector4f& a = globals[mainHand].position;
  const Vector4f& b = poseWorkspace->poses[1]->Transforms()[hand].position;
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
  EXPECT_NEAR(a.x, target.x, 1e-3f);
  EXPECT_NEAR(a.y, target.y, 1e-3f);
  EXPECT_NEAR(a.z, target.z, 1e-3f);
}

TEST_F(HumanoidRootMotion, OnARigWithoutHumanDescriptionTheStepsDoNothing) {
  Detach();
  Entity* a = NewNode("A");
  NewNode("B", a);
  SkeletonAsset generic(kMemoryTagDefault, 0);
  RigBuildDescription description;
  ASSERT_EQ(std::string(BuildSkeletonAsset(generic, a, description, kRigKindGeneric, false).CStr()), "");
  Attach(generic.GetRigDescription());
  // A motion that is not zero gives the steps something to apply, so one that ran on this rig
  // would show in the comparisons.
  motion.deltaTime = 0.1f;
  motion.velocity = Vector4f{1, 0, 0, 0};
  const RootStateRecord stateBefore = *state;
  const RootMotionOutput motionBefore = motion;
  const PoseTransform transformBefore = poseWorkspace->transform;
  std::vector<PoseTransform> poseBefore(workspace->pose->Transforms(), workspace->pose->Transforms() + workspace->pose->count);
  ApplyMotionDeltaWithFeetPivot(rig, settings, state, poseWorkspace, workspace);
  AdjustFootGoals(rig, settings, workspace, state, poseWorkspace, true);
  ApplyHumanGoals(rig, settings, workspace, state, poseWorkspace, true);
  RetargetHumanPoseToSkeleton(rig, settings, workspace, state->previousRoot, poseWorkspace);
  EXPECT_EQ(std::memcmp(&stateBefore, state, sizeof stateBefore), 0);
  EXPECT_EQ(std::memcmp(&motionBefore, &motion, sizeof motion), 0);
  EXPECT_EQ(std::memcmp(&transformBefore, &poseWorkspace->transform, sizeof transformBefore), 0);
  EXPECT_EQ(std::memcmp(poseBefore.data(), workspace->pose->Transforms(), poseBefore.size() * sizeof(PoseTransform)), 0);
  // The workspaces were made from the rig description of the local asset, so they are released
  // before it leaves scope. TearDown then calls Detach once more, on null pointers.
  Detach();
  DestroyTree(a);
}

}  // namespace
