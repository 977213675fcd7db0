// Clip root motion: the clip time mapping, loop cycles, explicit and body-root motion with their
// options, and the transfers of skeleton poses to and from values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "animation/tests/blob_test_allocator.h"
#include "animation/rig/skeleton_pose_operations.h"
#include "animation/tests/clip_runtime_fixture.h"
#include "animation/values/clip_root_motion.h"
#include "animation/values/pose_value_transfers.h"

namespace {

TEST(ClipRootMotion, ClipTimeSplitsTheSumWithItsSign) {
  const struct {
    float normalised, phase;
    bool loop;
    float speed;
    bool currentNegative;
    float inCycle, cycles;
  } cases[] = {
      {1.7f, 0, false, 1, false, 1.0f, 0},     // clamped, no cycles
      {-0.4f, 0, false, 1, true, 0.0f, 0},     // clamped below
      {-0.3f, 0, true, 1, false, -0.3f, 0},    // the fraction carries the sign
      {-0.3f, 0, true, 1, true, 0.7f, 0},      // one added for a negative current time
      {2.25f, 0.5f, true, 1, false, 0.75f, 2},
      {-1.25f, 0, true, 1, true, 0.75f, -1},
      {0.25f, 0, true, -1, false, 0.75f, 0},   // reverse
      {0.25f, 0, true, -0.0f, false, 0.75f, 0},  // negative zero counts as reverse
  };
  for (const auto& c : cases) {
    float inCycle = -9;
    float cycles = -9;
    const float t = ComputeClipTime(c.normalised, 2.0f, 4.0f, c.phase, c.loop, c.speed, &inCycle, &cycles, c.currentNegative);
    EXPECT_NEAR(inCycle, c.inCycle, 1e-6f) << c.normalised;
    EXPECT_EQ(cycles, c.cycles) << c.normalised;
    EXPECT_NEAR(t, 2.0f + 2.0f * c.inCycle, 1e-5f);
  }
}

TEST(ClipRootMotion, ClipCyclesRepeatTheStartToStopMotion) {
  PoseTransform start = PoseTransform::Identity();
  PoseTransform stop = PoseTransform::Identity();
  stop.position = Vector4f{10, 0, 0, 0};
  PoseTransform t = PoseTransform::Identity();
  t.position = Vector4f{1, 0, 0, 0};
  EXPECT_EQ(ApplyClipCycles(t, start, stop, 0, 1).position.x, 1.0f);
  EXPECT_NEAR(ApplyClipCycles(t, start, stop, 2, 1).position.x, 21.0f, 1e-5f);
  EXPECT_NEAR(ApplyClipCycles(t, start, stop, 1, -1).position.x, -9.0f, 1e-5f);
  EXPECT_NEAR(ApplyClipCycles(t, start, stop, -1, 1).position.x, -9.0f, 1e-5f);
  // Negative zero is not below 0 here: forward.
  EXPECT_NEAR(ApplyClipCycles(t, start, stop, 1, -0.0f).position.x, 11.0f, 1e-5f);
  EXPECT_EQ(RepeatPoseTransform(stop, 0).position.x, 0.0f);
  // A rotating cycle turns the later repetitions.
  PoseTransform turn = PoseTransform::Identity();
  turn.position = Vector4f{1, 0, 0, 0};
  turn.rotation = Vector4f{0, std::sin(0.785398f), 0, std::cos(0.785398f)};  // a quarter turn about y
  const PoseTransform twice = RepeatPoseTransform(turn, 2);
  EXPECT_NEAR(twice.position.x, 1.0f, 1e-5f);
  EXPECT_NEAR(twice.position.z, -1.0f, 1e-5f);
  EXPECT_NEAR(TangentOfHalfAngle(3.14159265f / 2), 1.0f, 1e-5f);
  EXPECT_NEAR(TangentOfHalfAngle(3.14159265f / 2 + 4 * 3.14159265f), 1.0f, 1e-4f);
  EXPECT_TRUE(std::isfinite(TangentOfHalfAngle(3.14159265f)));
}

// x from 0 to 10 over one second, two frames.
struct ExplicitMotionClip {
  ExplicitMotionClip() : block(1, {0.0f, 10.0f}, 1.0f) {
    block.clip->indexTable[kClipChannelExplicitMotion] = 0;
    block.clip->flags[kClipOptionLoopTime] = 1;
  }
  DenseClipBlock block;
};

TEST(ClipRootMotion, LoopingExplicitMotionAddsTheCycleCrossed) {
  for (bool bake : {false, true}) {
    SCOPED_TRACE(bake);
    ExplicitMotionClip c;
    ClipBlob* clip = c.block.clip;
    if (bake) {
      clip->flags[kClipOptionBakeRotation] = clip->flags[kClipOptionBakeVertical] = 1;
      clip->flags[kClipOptionBakeHorizontal] = clip->flags[kClipOptionHeightFromFeet] = 1;
      clip->parameters[kClipVerticalOffset] = 3;
    }
    const ClipMotionParams params{1.1f, 0.9f, 1.0f, 0, 0, 0, 0};
    const float previous[1] = {9.0f};
    const float current[1] = {1.0f};
    RootMotionOutput out;
    ComputeClipRootMotion(clip, &params, previous, current, &out, false);
    EXPECT_NEAR(out.deltaTime, 0.2f, 1e-6f);
    EXPECT_NEAR(out.velocity.x, 10.0f, 1e-3f);
    EXPECT_NEAR(out.velocity.x * out.deltaTime, 2.0f, 1e-4f);
    EXPECT_EQ(out.velocity.y, 0.0f);
    EXPECT_EQ(out.velocity.z, 0.0f);
    EXPECT_EQ(out.angularVelocity.y, 0.0f);
    EXPECT_NEAR(out.currentMotion.position.x, 1.0f, 1e-6f);
    EXPECT_EQ(out.stopMotion.position.x, 10.0f);
  }
  // Speed 0: no time step and no velocities.
  ExplicitMotionClip c;
  const ClipMotionParams still{1.1f, 0.9f, 0.0f, 0, 0, 0, 0};
  const float previous[1] = {9.0f};
  const float current[1] = {1.0f};
  RootMotionOutput out;
  ComputeClipRootMotion(c.block.clip, &still, previous, current, &out, false);
  EXPECT_EQ(out.deltaTime, 0.0f);
  EXPECT_EQ(out.velocity.x, 0.0f);
  EXPECT_EQ(out.angularVelocity.y, 0.0f);
  // Absolute cycles count every cycle since 0; relative to start reports the start as identity.
  const ClipMotionParams absolute{2.1f, 1.9f, 1.0f, 0, 0, 1, 1};
  ComputeClipRootMotion(c.block.clip, &absolute, previous, current, &out, false);
  EXPECT_NEAR(out.currentMotion.position.x, 21.0f, 1e-4f);
  EXPECT_EQ(out.startMotion.position.x, 0.0f);
  EXPECT_NEAR(out.stopMotion.position.x, 10.0f, 1e-5f);
}

TEST(ClipRootMotion, ClipWithoutMotionLeavesTheResetOutput) {
  DenseClipBlock block(1, {0.0f, 10.0f}, 1.0f);
  const ClipMotionParams params{0.5f, 0.25f, 1.0f, 0, 0, 0, 0};
  const float values[1] = {5.0f};
  RootMotionOutput out;
  std::memset(static_cast<void*>(&out), 0x5a, sizeof out);
  ComputeClipRootMotion(block.clip, &params, values, values, &out, false);
  RootMotionOutput reset;
  RootMotionOutput::Reset(&reset);
  EXPECT_EQ(std::memcmp(&out, &reset, sizeof out), 0);
}

// A body root walking along x and z while turning; the bake options remove parts of the delta.
TEST(ClipRootMotion, BodyRootMotionKeepsTheHeadingAndHonoursTheBakeOptions) {
  // Curves: position x, y, z, rotation x, y, z, w.
  const float s = std::sin(0.1f), co = std::cos(0.1f);
  DenseClipBlock block(7, {0, 1, 0, 0, 0, 0, 1, 4, 1.5f, 2, s, 0, 0, co}, 1.0f);
  for (int32_t k = 0; k < 7; ++k) block.clip->indexTable[kClipChannelBodyRoot + k] = k;
  const float previous[7] = {0, 1, 0, 0, 0, 0, 1};
  const float current[7] = {2, 1.25f, 1, s, 0, 0, co};  // a tilt about x: no heading
  const ClipMotionParams params{0.5f, 0.0f, 1.0f, 0, 0, 0, 0};
  RootMotionOutput out;
  ComputeClipRootMotion(block.clip, &params, previous, current, &out, false);
  EXPECT_NEAR(out.velocity.x * out.deltaTime, 2.0f, 1e-5f);
  EXPECT_NEAR(out.velocity.y * out.deltaTime, 0.25f, 1e-5f);
  EXPECT_NEAR(out.velocity.z * out.deltaTime, 1.0f, 1e-5f);
  EXPECT_NEAR(out.angularVelocity.x, 0.0f, 1e-5f) << "only the heading remains";
  EXPECT_EQ(out.horizontalMotionWeight, 1.0f);
  // The body root relative to the motion keeps the tilt.
  EXPECT_NEAR(out.bodyRoot.rotation.x, s, 1e-5f);
  block.clip->flags[kClipOptionBakeHorizontal] = 1;
  block.clip->flags[kClipOptionBakeVertical] = 1;
  ComputeClipRootMotion(block.clip, &params, previous, current, &out, false);
  EXPECT_EQ(out.velocity.x, 0.0f);
  EXPECT_EQ(out.velocity.y, 0.0f);
  EXPECT_EQ(out.velocity.z, 0.0f);
  EXPECT_EQ(out.horizontalMotionWeight, 0.0f);
  // Equal times on a clip that does not loop: no motion at all.
  const ClipMotionParams same{0.5f, 0.5f, 1.0f, 0, 0, 0, 0};
  block.clip->flags[kClipOptionBakeHorizontal] = block.clip->flags[kClipOptionBakeVertical] = 0;
  ComputeClipRootMotion(block.clip, &same, current, current, &out, false);
  EXPECT_EQ(out.deltaTime, 0.0f);
  EXPECT_EQ(out.velocity.x, 0.0f);
}

TEST(ClipRootMotion, HumanoidFeetGoalsMoveWithTheBody) {
  DenseClipBlock block(0, {}, 1.0f);
  block.clip->stopTime = 1.0f;
  const float values[1] = {0};
  const ClipMotionParams params{0.5f, 0.25f, 1.0f, 0, 0, 0, 0};
  RootMotionOutput out;
  // Humanoid without curves: motion from the (identity) body root; the feet stand still.
  ComputeClipRootMotion(block.clip, &params, values, values, &out, true);
  EXPECT_NEAR(out.deltaTime, 0.25f, 1e-6f);
  EXPECT_EQ(out.goal0Speed, 0.0f);
  EXPECT_NEAR(out.goal0Delta.rotation.w, 1.0f, 1e-6f);
  const ClipMotionParams still{0.5f, 0.25f, 0.0f, 0, 0, 0, 0};
  ComputeClipRootMotion(block.clip, &still, values, values, &out, true);
  EXPECT_EQ(out.deltaTime, 0.0f);
  EXPECT_EQ(out.goal1AngularSpeed, 0.0f);
}

// One bound node of three, its parts in slots; the chain of two nodes over main nodes 2 and 1.
TEST(PoseValueTransfers, PosesMoveThroughTheBoundSlots) {
  TestBlobAllocator blobs;
  ValueBindingSet* bindings = MakeValueBindingSet(kValueKindPosition, 2, blobs);
  AnimatedValueArray* values = BuildValueArray(bindings, blobs);
  ASSERT_NE(values, nullptr);
  values->Positions()[0] = Vector4f{1, 2, 3, 4};
  values->Positions()[1] = Vector4f{5, 6, 7, 8};
  auto makePose = [](uint8_t* block, float x) {
    auto* pose = reinterpret_cast<SkeletonPose*>(block);
    pose->count = 3;
    auto* transforms = reinterpret_cast<PoseTransform*>(block + 16);
    pose->transforms.Set(transforms);
    for (int i = 0; i < 3; ++i) {
      transforms[i] = PoseTransform::Identity();
      transforms[i].position.x = x + float(i);
    }
    return pose;
  };
  alignas(16) uint8_t poseMemory[16 + 3 * 48];
  alignas(16) uint8_t defaultMemory[16 + 3 * 48];
  SkeletonPose* pose = makePose(poseMemory, 100);
  SkeletonPose* defaults = makePose(defaultMemory, -10);
  const NodeValueBinding nodeBindings[3] = {{0, -1, -1}, {-1, -1, -1}, {1, -1, -1}};
  ReadPoseFromValues(3, defaults, values, nodeBindings, pose, nullptr, true);
  EXPECT_EQ(pose->Transforms()[0].position.x, 100.0f) << "the root is skipped";
  EXPECT_EQ(pose->Transforms()[1].position.x, -9.0f) << "an unbound node takes the default";
  EXPECT_EQ(pose->Transforms()[2].position.w, 8.0f) << "whole vectors";
  const int32_t skip[3] = {-1, -1, 4};
  pose->Transforms()[2].position.x = 55;
  ReadPoseFromValues(3, defaults, values, nodeBindings, pose, skip, false);
  EXPECT_EQ(pose->Transforms()[0].position.x, 1.0f);
  EXPECT_EQ(pose->Transforms()[2].position.x, 55.0f) << "a listed node is left";
  // Chain: node 0 (the top, not visited with stop 0), node 1 over main node 2.
  alignas(16) uint8_t chainMemory[8 + 2 * 8 + 16];
  auto* chain = reinterpret_cast<Skeleton*>(chainMemory);
  std::memset(chainMemory, 0, sizeof chainMemory);
  chain->nodeCount = 2;
  auto* nodes = reinterpret_cast<SkeletonNode*>(chainMemory + 24);
  nodes[0] = SkeletonNode{-1, -1};
  nodes[1] = SkeletonNode{0, -1};
  chain->nodes.Set(nodes);
  const int32_t chainToMain[2] = {0, 2};
  alignas(16) uint8_t chainPoseMemory[16 + 3 * 48];
  SkeletonPose* chainPose = makePose(chainPoseMemory, 200);
  ReadChainPoseFromValues(chain, defaults, values, nodeBindings, chainToMain, chainPose, 1, 1);
  EXPECT_EQ(chainPose->Transforms()[1].position.x, 201.0f) << "node equal to stop: nothing";
  ReadChainPoseFromValues(chain, defaults, values, nodeBindings, chainToMain, chainPose, 1, 0);
  EXPECT_EQ(chainPose->Transforms()[0].position.x, 200.0f);
  EXPECT_EQ(chainPose->Transforms()[1].position.x, 5.0f);
  chainPose->Transforms()[1].position.x = 42;
  chainPose->Transforms()[0].position.x = 43;
  WriteChainPoseToValues(chain, chainPose, nodeBindings, chainToMain, values, 1, 0);
  EXPECT_EQ(values->Positions()[1].x, 42.0f);
  EXPECT_EQ(values->Positions()[0].x, 1.0f);
  // Writing the whole pose: bound parts only.
  alignas(16) uint8_t skeletonMemory[sizeof(Skeleton) + 16];
  std::memset(skeletonMemory, 0, sizeof skeletonMemory);
  reinterpret_cast<Skeleton*>(skeletonMemory)->nodeCount = 3;
  WritePoseToValues(reinterpret_cast<Skeleton*>(skeletonMemory), pose, nodeBindings, values);
  EXPECT_EQ(values->Positions()[0].x, 1.0f);
  EXPECT_EQ(values->Positions()[1].x, 55.0f);
  FreeValueArray(values, blobs);
  FreeValueBindingSet(bindings, blobs);
}

// A main skeleton of three nodes (object, hips, spine) whose root chain is the object and the hips:
// the hips' placement moves under the motion transform so that its global placement stays.
TEST(PoseValueTransfers, RootChainMotionLeavesTheRootNodesGlobalPlacement) {
  TestBlobAllocator blobs;
  Skeleton* skeleton = NewSkeleton(3, 0, blobs);
  Skeleton* chain = NewSkeleton(2, 0, blobs);
  for (uint32_t i = 0; i < 3; ++i) {
    skeleton->Nodes()[i] = SkeletonNode{static_cast<int32_t>(i) - 1, -1};
    skeleton->Identifiers()[i] = 1000 + i;
    if (i < 2) {
      chain->Nodes()[i] = SkeletonNode{static_cast<int32_t>(i) - 1, -1};
      chain->Identifiers()[i] = 1000 + i;
    }
  }
  SkeletonPose* reference = BlobBuilder::NewPoseArray(skeleton, blobs);
  RigDescription* rig = RigDescription::Build(skeleton, reference, nullptr, nullptr, chain, 1, nullptr, blobs);
  ASSERT_NE(rig, nullptr);
  ASSERT_EQ(rig->rootChainToMainNodes.Elements()[1], 1);
  ValueBindingSet* bindings = MakeValueBindingSet(kValueKindNone, 2, blobs);
  bindings->Bindings()[0] = ValueBinding{1, kValueKindPosition, 0};
  bindings->Bindings()[1] = ValueBinding{2, kValueKindRotation, 0};
  AnimatedValueArray* values = BuildValueArray(bindings, blobs);
  values->Positions()[0] = Vector4f{3, 1, 0, 0};
  values->Rotations()[0] = Vector4f{0, 0, 0, 1};
  const NodeValueBinding nodeBindings[3] = {{-1, -1, -1}, {0, 0, -1}, {-1, -1, -1}};
  SkeletonPose* local = BlobBuilder::NewPoseArray(chain, blobs);
  SkeletonPose* global = BlobBuilder::NewPoseArray(chain, blobs);
  PoseTransform motion = PoseTransform::Identity();
  motion.position = Vector4f{2, 0, 0, 0};
  const float s = 0.70710678f;
  motion.rotation = Vector4f{0, s, 0, s};  // a quarter turn about y
  RemoveRootChainMotion(rig, nodeBindings, values, motion, local, global);
  // Under the motion the hips sit at the rotated-back difference: (3, 1, 0) − (2, 0, 0) turned by −90° about y.
  EXPECT_NEAR(values->Positions()[0].x, 0.0f, 1e-5f);
  EXPECT_NEAR(values->Positions()[0].y, 1.0f, 1e-5f);
  EXPECT_NEAR(values->Positions()[0].z, 1.0f, 1e-5f);
  EXPECT_NEAR(values->Rotations()[0].y, -s, 1e-5f);
  EXPECT_NEAR(values->Rotations()[0].w, s, 1e-5f);
  const PoseTransform back = ComposeTransforms(motion, PoseTransform{values->Positions()[0], values->Rotations()[0], kUnitScale});
  EXPECT_NEAR(back.position.x, 3.0f, 1e-5f) << "the global placement is kept";
  FreeSkeletonPose(local, blobs);
  FreeSkeletonPose(global, blobs);
  FreeValueArray(values, blobs);
  FreeValueBindingSet(bindings, blobs);
  FreeRigDescription(rig, blobs);
  EXPECT_EQ(blobs.live, 0);
}

}  // namespace
