// The rig description records: constructors, the node maps of Build, release and the validator.
#include <gtest/gtest.h>

#include <cstring>

#include "animation/rig/rig_description.h"
#include "animation/tests/blob_test_allocator.h"
#include "foundation/tests/report_capture.h"

namespace {

// A chain skeleton 0 <- 1 <- 2 ... with identifiers 100 + i.
Skeleton* ChainSkeleton(uint32_t count, TestBlobAllocator& allocator, uint32_t firstId = 100) {
  // The index is made signed before 1 is subtracted, so node 0 gets parent -1 instead of a wrapped
  // value. Each parent is below its node, as the validator demands, and each node refers to axes
  // entry 0, the single one allocated here.
  Skeleton* skeleton = NewSkeleton(count, 1, allocator);
  for (uint32_t i = 0; i < count; ++i) {
    skeleton->Nodes()[i] = SkeletonNode{static_cast<int32_t>(i) - 1, 0};
    skeleton->Identifiers()[i] = firstId + i;
  }
  return skeleton;
}

TEST(RigRecords, NewRecordsHaveTheirDefaults) {
  TestBlobAllocator allocator;
  Skeleton* skeleton = NewSkeleton(3, 2, allocator);
  ASSERT_NE(skeleton, nullptr);
  EXPECT_EQ(skeleton->Nodes()[2].parent, -1);
  EXPECT_EQ(skeleton->Nodes()[2].axesIndex, -1);
  EXPECT_EQ(skeleton->Identifiers()[1], 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(skeleton->Axes()) % 16, 0u);
  EXPECT_EQ(skeleton->Axes()[1].kind, 3u);
  EXPECT_EQ(skeleton->Axes()[1].length, 1.0f);
  EXPECT_EQ(skeleton->Axes()[1].preRotation.w, 1.0f);
  Skeleton* empty = NewSkeleton(0, 0, allocator);
  // A zero count leaves the offset at 0, which reads as an absent array, so an empty skeleton has
  // no element blocks to release.
  EXPECT_EQ(empty->nodes.offset, 0);
  EXPECT_EQ(empty->axes.offset, 0);

  // The pose takes its length from the skeleton's node count, and the matrix array below takes its
  // length from the pose, so 3 carries through both.
  SkeletonPose* pose = BlobBuilder::NewPoseArray(skeleton, allocator);
  ASSERT_EQ(pose->count, 3u);
  EXPECT_EQ(pose->Transforms()[2].rotation.w, 1.0f);
  EXPECT_EQ(pose->Transforms()[2].scale.y, 1.0f);
  PoseMatrixArray* matrices = NewPoseMatrixArray(pose, allocator);
  ASSERT_EQ(matrices->count, 3u);
  EXPECT_EQ(matrices->Matrices()[1].columns[1].y, 1.0f);
  EXPECT_EQ(matrices->Matrices()[1].columns[3].x, 0.0f);
  EXPECT_EQ(matrices->Matrices()[1].columns[3].w, 1.0f);

  HumanoidDescription* human = NewHumanoidDescription(allocator);
  float sum = 0;
  for (float weight : human->boneWeights) sum += weight;
  // The default bone weights are normalised. The tolerance covers the rounding of adding them as
  // floats.
  EXPECT_NEAR(sum, 1.0f, 1e-6);
  EXPECT_EQ(human->boneNodes[23], -1);
  EXPECT_EQ(human->twistFactors[3], 0.5f);
  EXPECT_EQ(human->rootHeight, 1.0f);
  HandDescription* hand = NewHandDescription(allocator);
  EXPECT_EQ(hand->nodes[14], -1);

  FreeSkeleton(skeleton, allocator);
  FreeSkeleton(empty, allocator);
  FreeSkeletonPose(pose, allocator);
  // Releases the record together with its element block; a block left behind would show in the
  // live count at the end.
  BlobAllocator::FreeWithChild(matrices, allocator);
  FreeHumanoidDescription(human, allocator);
  BlobAllocator::FreeIfPresent(hand, allocator);
  EXPECT_EQ(allocator.live, 0);
}

TEST(RigRecords, BuildMapsHumanNodesBothWays) {
  TestBlobAllocator allocator;
  Skeleton* main = ChainSkeleton(5, allocator);
  HumanoidDescription* human = NewHumanoidDescription(allocator);
  // Human nodes 0..2 are main nodes 1, 3 and an unknown one.
  Skeleton* humanSkeleton = ChainSkeleton(3, allocator);
  humanSkeleton->Identifiers()[0] = 101;
  humanSkeleton->Identifiers()[1] = 103;
  humanSkeleton->Identifiers()[2] = 999;
  ASSERT_TRUE(human->skeleton.Set(humanSkeleton));
  // Build matches nodes by identifier. Human identifiers 101, 103 and 999 are looked up among 100
  // to 104, giving main nodes 1 and 3 and, for the unknown one, -1.
  RigDescription* rig = RigDescription::Build(main, nullptr, nullptr, human, nullptr, 2, nullptr, allocator);
  ASSERT_NE(rig, nullptr);
  EXPECT_EQ(rig->humanToMainNodes.count, 3u);
  EXPECT_EQ(rig->humanToMainNodes.Elements()[0], 1);
  EXPECT_EQ(rig->humanToMainNodes.Elements()[1], 3);
  EXPECT_EQ(rig->humanToMainNodes.Elements()[2], -1);
  ASSERT_EQ(rig->mainToHumanNodes.count, 5u);
  // The inverse map has one entry per main node: main 1 holds human 0, main 3 holds human 1, and
  // main nodes without a human counterpart hold -1.
  const int32_t expected[5] = {-1, 0, -1, 1, -1};
  EXPECT_EQ(std::memcmp(rig->mainToHumanNodes.Elements(), expected, sizeof expected), 0);
  EXPECT_EQ(rig->rootChainToMainNodes.count, 0u);
  EXPECT_EQ(rig->rootTransform.rotation.w, 1.0f);
  EXPECT_TRUE(ValidateRigDescription(rig));
  // Releases the main skeleton, the human description with its skeleton, and the maps as well as
  // the record, so none of them may be freed again by the test.
  FreeRigDescription(rig, allocator);

  // Without a human description, a root node index maps the root chain.
  Skeleton* main2 = ChainSkeleton(4, allocator);
  // The chain identifiers 101 to 103 match main nodes 1 to 3, so chain entry 0 maps to 1 and entry
  // 2 to 3.
  Skeleton* chain = ChainSkeleton(3, allocator, 101);
  RigDescription* plain = RigDescription::Build(main2, nullptr, nullptr, nullptr, chain, 3, nullptr, allocator);
  ASSERT_EQ(plain->rootChainToMainNodes.count, 3u);
  EXPECT_EQ(plain->rootChainToMainNodes.Elements()[0], 1);
  EXPECT_EQ(plain->rootChainToMainNodes.Elements()[2], 3);
  EXPECT_EQ(plain->mainToHumanNodes.count, 0u);
  FreeRigDescription(plain, allocator);
  EXPECT_EQ(allocator.live, 0);

  // Releasing the node maps leaves the referenced records to their holder.
  Skeleton* main3 = ChainSkeleton(5, allocator);
  HumanoidDescription* human3 = NewHumanoidDescription(allocator);
  Skeleton* humanSkeleton3 = ChainSkeleton(3, allocator);
  ASSERT_TRUE(human3->skeleton.Set(humanSkeleton3));
  Skeleton* chain3 = ChainSkeleton(2, allocator, 101);
  RigDescription* mapped = RigDescription::Build(main3, nullptr, nullptr, human3, chain3, 2, nullptr, allocator);
  ASSERT_NE(mapped, nullptr);
  const int64_t before = allocator.live;
  EXPECT_EQ(mapped->rootChainToMainNodes.count, 0u);  // with a human description the chain is not mapped
  // Frees the record itself too, so mapped must not be read after this call. The skeletons and the
  // human description passed to Build survive it and are freed one by one below.
  RigDescription::ReleaseNodeMaps(mapped, allocator);
  // A null description is accepted and changes no count.
  RigDescription::ReleaseNodeMaps(nullptr, allocator);
  EXPECT_EQ(before - allocator.live, 3);  // the record and the two human maps
  FreeSkeleton(main3, allocator);
  FreeHumanoidDescription(human3, allocator);
  FreeSkeleton(chain3, allocator);
  EXPECT_EQ(allocator.live, 0);
}

TEST(RigRecords, RefusedAllocationsLeaveNothingBehind) {
  // Moves the refused request along the blocks that make up a skeleton: the record, its nodes,
  // identifiers and axes.
  for (int64_t failAt = 0; failAt < 4; ++failAt) {
    TestBlobAllocator allocator;
    allocator.failAt = failAt;
    ReportCapture capture;
    // The result of the refused constructor goes straight to the free function, which has to cope
    // with it. A partly built skeleton must already have been released.
    FreeSkeleton(NewSkeleton(4, 2, allocator), allocator);
    // failAt is a position in the allocator's running count, so it is set again relative to the
    // requests already made.
    allocator.failAt = allocator.allocations + failAt;
    FreeSkeletonPose(NewSkeletonPose(3, allocator), allocator);
    EXPECT_GE(capture.Count(), 1u);
    EXPECT_EQ(allocator.live, 0) << failAt;
  }
}

// Descriptions that must be refused, one fault each.
TEST(RigRecords, TheValidatorRejectsIndicesOutOfRange) {
  // The damage function is a plain pointer, so the lambdas in the table can capture nothing and
  // must reach everything through the rig they are given.
  struct Case {
    const char* name;
    void (*damage)(RigDescription*);
  };
  // The bounds follow from the rig built below: 4 main nodes, 2 human nodes and 1 axes entry. Main
  // indices end at 3, so a root or human map entry of 4 is out. Values in the main map are human
  // nodes, so 2 is out, as is bone node 7. The axes index may be at most 0, and the pose count
  // must equal the 4 nodes.
  const Case cases[] = {
      {"parent at its node", [](RigDescription* rig) { rig->GetSkeleton()->Nodes()[2].parent = 2; }},
      {"parent above its node", [](RigDescription* rig) { rig->GetSkeleton()->Nodes()[1].parent = 3; }},
      {"axes index", [](RigDescription* rig) { rig->GetSkeleton()->Nodes()[1].axesIndex = 1; }},
      {"root node", [](RigDescription* rig) { rig->rootNodeIndex = 4; }},
      {"human map", [](RigDescription* rig) { rig->humanToMainNodes.Elements()[0] = 4; }},
      {"main map", [](RigDescription* rig) { rig->mainToHumanNodes.Elements()[1] = 2; }},
      {"bone node", [](RigDescription* rig) { rig->GetHuman()->boneNodes[5] = 7; }},
      {"pose count", [](RigDescription* rig) { rig->GetReferencePose()->count = 3; }},
  };
  for (const Case& c : cases) {
    TestBlobAllocator allocator;
    Skeleton* main = ChainSkeleton(4, allocator);
    HumanoidDescription* human = NewHumanoidDescription(allocator);
    ASSERT_TRUE(human->skeleton.Set(ChainSkeleton(2, allocator)));
    SkeletonPose* pose = NewSkeletonPose(4, allocator);
    RigDescription* rig = RigDescription::Build(main, pose, nullptr, human, nullptr, 3, nullptr, allocator);
    // The undamaged rig has to pass first; otherwise the refusal below could have another cause
    // than the damage.
    EXPECT_TRUE(ValidateRigDescription(rig)) << c.name;
    c.damage(rig);
    ReportCapture capture;
    EXPECT_FALSE(ValidateRigDescription(rig)) << c.name;
    // Each fault gives exactly one report. The capture starts after the passing check, so it sees
    // just the second call.
    EXPECT_EQ(capture.Count(), 1u) << c.name;
    // Puts back the count that the last case changed, so that the record describes its four
    // transforms again when it is freed.
    rig->GetReferencePose()->count = 4;
    FreeRigDescription(rig, allocator);
    EXPECT_EQ(allocator.live, 0) << c.name;
  }
}

}  // namespace
