// The pose buffers of a skeleton's evaluation and of retargeting, for plain and humanoid rigs.
#include "animation/values/skeleton_workspace.h"

#include <gtest/gtest.h>

#include "animation/tests/rig/skeleton_test_rigs.h"
#include "foundation/tests/report_capture.h"

namespace {

// A main skeleton of three nodes with a human description of a two-node skeleton.
struct HumanoidRig {
  HumanoidRig() {
    Skeleton* main = NewSkeleton(3, 0, allocator);
    Skeleton* humanSkeleton = NewSkeleton(2, 0, allocator);
    HumanoidDescription* human = NewHumanoidDescription(allocator);
    // The checks in this constructor can't end the test, since a fatal assertion needs a function
    // that returns void. The test body therefore asserts on the description before using it.
    EXPECT_TRUE(human->skeleton.Set(humanSkeleton));
    description = RigDescription::Build(main, nullptr, nullptr, human, nullptr, -1, nullptr, allocator);
  }
  ~HumanoidRig() { FreeRigDescription(description, allocator); }
  TestBlobAllocator allocator;
  RigDescription* description = nullptr;
};

TEST(SkeletonWorkspace, PlainRigsGetPoseAndMatricesHumanoidRigsTheirPosesToo) {
  TestRig plain(3);
  HumanoidRig humanoid;
  ASSERT_NE(humanoid.description, nullptr);
  TestBlobAllocator blobs;
  SkeletonWorkspace* full = SkeletonWorkspace::Create(plain.description, false, blobs);
  ASSERT_NE(full, nullptr);
  ASSERT_NE(full->pose, nullptr);
  EXPECT_EQ(full->pose->count, 3u);
  ASSERT_NE(full->matrices, nullptr);
  EXPECT_EQ(full->matrices->count, 3u);
  EXPECT_EQ(full->humanPose, nullptr);
  EXPECT_EQ(full->values, nullptr);
  SkeletonWorkspace* light = SkeletonWorkspace::Create(plain.description, true, blobs);
  // The second argument true leaves out the pose for a plain rig. A humanoid rig keeps its pose
  // even then and goes without the matrices.
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->pose, nullptr);
  SkeletonWorkspace* human = SkeletonWorkspace::Create(humanoid.description, true, blobs);
  ASSERT_NE(human, nullptr);
  EXPECT_NE(human->pose, nullptr);
  EXPECT_EQ(human->matrices, nullptr);
  EXPECT_NE(human->humanPose, nullptr);
  EXPECT_NE(human->secondHumanPose, nullptr);

  ValueBindingSet* bindings = MakeValueBindingSet(kValueKindPosition, 2, blobs);
  ASSERT_TRUE(SkeletonWorkspace::CreateValues(full, true, bindings, blobs));
  EXPECT_EQ(full->values->positions.count, 2u);
  EXPECT_NE(full->motion, nullptr);
  // Releasing sets both pointers back to null, so that values can be created again on the same
  // workspace, this time without the motion record.
  SkeletonWorkspace::ReleaseValues(full, blobs);
  EXPECT_EQ(full->values, nullptr);
  EXPECT_EQ(full->motion, nullptr);
  // These values are not released by hand: they are still attached when the workspace is
  // destroyed, and the final count of live blocks shows that Destroy frees them.
  ASSERT_TRUE(SkeletonWorkspace::CreateValues(full, false, bindings, blobs));
  EXPECT_EQ(full->motion, nullptr);

  HumanPoseWorkspace* retarget = HumanPoseWorkspace::Create(humanoid.description, blobs);
  ASSERT_NE(retarget, nullptr);
  for (const SkeletonPose* pose : retarget->poses) {
    ASSERT_NE(pose, nullptr);
    // Two is the node count of the human skeleton; the main skeleton has three.
    EXPECT_EQ(pose->count, 2u);
  }
  HumanPoseWorkspace* none = HumanPoseWorkspace::Create(plain.description, blobs);
  // A rig without a human description still gets a workspace, with null poses and an identity
  // transform. Callers must check the poses, not just the workspace.
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->poses[0], nullptr);
  EXPECT_FLOAT_EQ(none->transform.rotation.w, 1.0f);

  HumanPoseWorkspace::Destroy(none, blobs);
  HumanPoseWorkspace::Destroy(retarget, blobs);
  SkeletonWorkspace::Destroy(human, blobs);
  SkeletonWorkspace::Destroy(light, blobs);
  SkeletonWorkspace::Destroy(full, blobs);
  SkeletonWorkspace::Destroy(nullptr, blobs);
  FreeValueBindingSet(bindings, blobs);
  // The rigs don't draw on this allocator, so the count covers the workspaces and the binding set
  // alone.
  EXPECT_EQ(blobs.live, 0);
}

TEST(SkeletonWorkspace, RefusedMemoryGivesNoWorkspaceAndKeepsNothing) {
  HumanoidRig humanoid;
  for (int64_t failAt = 0; failAt < 8; ++failAt) {
    TestBlobAllocator refusing;
    // Both Create calls share this allocator, so a growing failAt moves the refusal from the first
    // call's blocks towards the second's. The rig was built with its own allocator and is not
    // affected.
    refusing.failAt = failAt;
    ReportCapture reports;
    SkeletonWorkspace* workspace = SkeletonWorkspace::Create(humanoid.description, false, refusing);
    HumanPoseWorkspace* retarget = HumanPoseWorkspace::Create(humanoid.description, refusing);
    // A failAt beyond the last allocation refuses nothing, and then the result is left open.
    if (refusing.refused != 0) {
      EXPECT_TRUE(workspace == nullptr || retarget == nullptr) << failAt;
    }
    // Either pointer may be null here, and the other may be a complete workspace; both go through
    // Destroy before the live blocks are counted.
    SkeletonWorkspace::Destroy(workspace, refusing);
    HumanPoseWorkspace::Destroy(retarget, refusing);
    EXPECT_EQ(refusing.live, 0) << failAt;
  }
}

}  // namespace
