// Conversion between humanoid poses and a synthetic human skeleton (a 24-bone body, two 15-bone
// hands), channel folding, the body set-up and descriptions with damaged bone tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>

#include "animation/rig/humanoid_description_setup.h"
#include "animation/rig/humanoid_pose_conversion.h"
#include "animation/rig/humanoid_reference_geometry.h"
#include "animation/rig/humanoid_tables.h"
#include "animation/rig/skeleton_asset.h"
#include "animation/rig/skeleton_pose_operations.h"
#include "animation/tests/blob_test_allocator.h"
#include "serialization/tests/stored_object.h"

namespace {

// Node i plays body bone i (0..23), nodes 24..38 and 39..53 the two hands; parents follow the body.
constexpr int32_t kParents[kBodyBoneCount] = {-1, 0, 0, 1, 2, 3, 4, 0, 7, 8, 9, 8, 8, 11, 12, 13, 14, 15, 16, 5, 6, 10, 10, 10};
// Positions in the skeleton's common space, not relative to the parent: node 3 at height 0.5 hangs
// under node 1 at 0.95. Left and right nodes mirror each other in x and the others lie at x = 0,
// which the centre of mass check relies on.
constexpr float kPositions[kBodyBoneCount][3] = {
    {0, 1, 0},        {0.1f, 0.95f, 0},   {-0.1f, 0.95f, 0},  {0.1f, 0.5f, 0},  {-0.1f, 0.5f, 0},  {0.1f, 0.1f, 0},
    {-0.1f, 0.1f, 0}, {0, 1.15f, 0},      {0, 1.3f, 0},       {0, 1.5f, 0},     {0, 1.6f, 0},      {0.05f, 1.45f, 0},
    {-0.05f, 1.45f, 0}, {0.2f, 1.45f, 0}, {-0.2f, 1.45f, 0},  {0.45f, 1.45f, 0}, {-0.45f, 1.45f, 0}, {0.7f, 1.45f, 0},
    {-0.7f, 1.45f, 0}, {0.1f, 0.02f, 0.15f}, {-0.1f, 0.02f, 0.15f}, {0.03f, 1.65f, 0.08f}, {-0.03f, 1.65f, 0.08f},
    {0, 1.55f, 0.05f}};
constexpr uint32_t kNodeCount = 54;

// Builds a complete human description with its skeleton and poses. work holds the nodes in common
// space, while local starts as a copy of the description's own pose, so a test can write to it and
// still compare with the rest pose. Body bone b sits on node b, which lets the tests index nodes
// by bone number.
struct SyntheticHuman {
  explicit SyntheticHuman(bool hands = true) {
    skeleton = NewSkeleton(kNodeCount, kNodeCount, allocator);
    SkeletonPose* humanPose = NewSkeletonPose(kNodeCount, allocator);
    work = NewSkeletonPose(kNodeCount, allocator);
    // The description refers to this skeleton, so the nodes written through the pointer in the
    // loop below are the ones that the set-up functions see.
    description = HumanoidDescription::Build(skeleton, humanPose, 0, kBodyBoneCount, allocator);
    for (uint32_t i = 0; i < kNodeCount; ++i) {
      int32_t parent;
      float p[3];
      if (i < kBodyBoneCount) {
        parent = kParents[i];
        std::memcpy(p, kPositions[i], sizeof p);
      } else {
        // Each hand is five chains of three nodes. Node 43 gives (43 - 24) % 15 = 4, the second
        // node of the second chain on the right, so its parent is 42; node 42 gives 3, which
        // starts a chain and hangs on hand node 18.
        const uint32_t inHand = (i - 24) % 15;
        const bool left = i < 39;
        const uint32_t handNode = left ? 17 : 18;
        parent = inHand % 3 == 0 ? static_cast<int32_t>(handNode) : static_cast<int32_t>(i - 1);
        const float side = left ? 1.0f : -1.0f;
        // Fingers run outward in x and spread in z: node 43 lands at x = -0.7 - 0.06 = -0.76 and z
        // = 0.02 * (1 - 2) = -0.02.
        p[0] = kPositions[handNode][0] + side * 0.03f * (inHand % 3 + 1);
        p[1] = kPositions[handNode][1];
        p[2] = 0.02f * (static_cast<float>(inHand / 3) - 2.0f);
      }
      // Every node has an axes record of its own, so setting up one joint cannot change another's.
      skeleton->Nodes()[i] = SkeletonNode{parent, static_cast<int32_t>(i)};
      work->Transforms()[i] = PoseTransform{{p[0], p[1], p[2], 0}, {0, 0, 0, 1}, {1, 1, 1, 1}};
    }
    for (int b = 0; b < kBodyBoneCount; ++b) description->boneNodes[b] = b;
    // Without hands the nodes 24 to 53 still exist in the skeleton, but no table names them.
    if (hands) {
      HandDescription* first = NewHandDescription(allocator);
      HandDescription* second = NewHandDescription(allocator);
      for (int f = 0; f < kHandBoneCount; ++f) {
        first->nodes[f] = 24 + f;
        second->nodes[f] = 39 + f;
      }
      description->firstHand.Set(first);
      description->secondHand.Set(second);
      description->hasFirstHand = 1;
      description->hasSecondHand = 1;
    }
    // The set-up goes by the bone and hand tables and by the positions in work, so it has to
    // follow the code that fills them.
    SetUpHumanBody(description, work);
    if (hands) {
      SetUpFingerJoints(description->FirstHand(), work, skeleton, true);
      SetUpFingerJoints(description->SecondHand(), work, skeleton, false);
    }
    SetUpHumanBoneRecords(description, work);
    local = NewSkeletonPose(kNodeCount, allocator);
    // Copied last, because the set-up above has to leave its result in the description's pose
    // first.
    CopyPose(description->GetSkeletonPose(), local);
  }
  // The skeleton and human pose passed to Build are not freed here, as they go with the
  // description. A test that hands the description to a rig has to null the pointer, or it would
  // be freed twice.
  ~SyntheticHuman() {
    FreeSkeletonPose(work, allocator);
    FreeSkeletonPose(local, allocator);
    FreeHumanoidDescription(description, allocator);
  }
  TestBlobAllocator allocator;
  Skeleton* skeleton = nullptr;
  SkeletonPose* work = nullptr;
  SkeletonPose* local = nullptr;
  HumanoidDescription* description = nullptr;
};

// Channel values well inside every joint's limits.
void FillChannels(HumanoidPose* pose) {
  // Gives the parts of the pose that the loops below don't fill, such as the translation offsets,
  // a defined value.
  HumanoidPose::InitIdentity(pose);
  // The sine gives neighbouring channels different values within 0.4 of zero, so a swapped channel
  // shows up. The hands stay within 0.3, and h shifts the phase so that they differ from each
  // other.
  for (int c = 0; c < kHumanoidBodyChannelCount; ++c) pose->bodyChannels[c] = 0.4f * std::sin(1.7f * c + 0.3f);
  for (int h = 0; h < 2; ++h) {
    for (int c = 0; c < kHandChannelCount; ++c) pose->hands[h].channels[c] = 0.3f * std::cos(0.9f * c + h);
  }
}

}  // namespace

TEST(HumanoidConversion, BodyAndHandChannelsRoundTripThroughTheSkeleton) {
  SyntheticHuman human;
  HumanoidPose pose;
  FillChannels(&pose);
  ChannelsToSkeletonPose(human.description, &pose, human.local);
  HumanoidPose back;
  // The result starts from the identity and not from pose, so matching channels can only have come
  // through the skeleton.
  HumanoidPose::InitIdentity(&back);
  SkeletonPoseToChannels(human.description, human.local, &back);
  for (int c = 0; c < kHumanoidBodyChannelCount; ++c) {
    const int32_t bone = GetHumanoidChannelEntry(c);
    // Finds the axis that drives channel c. The search ends because the bone was looked up from
    // that same channel.
    int32_t axis = 0;
    while (GetBodyBoneChannel(bone, axis) != c) ++axis;
    const DefaultJointRecord& joint = GetBodyBoneDefaultJoint(bone);
    if (joint.limitMinimum[axis] == joint.limitMaximum[axis]) continue;  // an axis without range
    EXPECT_NEAR(back.bodyChannels[c], pose.bodyChannels[c], 1e-4f) << c;
  }
  for (int h = 0; h < 2; ++h) {
    for (int c = 0; c < kHandChannelCount; ++c) EXPECT_NEAR(back.hands[h].channels[c], pose.hands[h].channels[c], 1e-4f);
  }
}

TEST(HumanoidConversion, WithoutHandsOnlyBodyChannelsConvert) {
  SyntheticHuman human(false);
  HumanoidPose pose;
  FillChannels(&pose);
  ChannelsToSkeletonPose(human.description, &pose, human.local);
  for (uint32_t n = 24; n < kNodeCount; ++n) {
    // Compares bytes, not nearly equal values: nodes that no table names must not be written at
    // all.
    EXPECT_EQ(std::memcmp(&human.local->Transforms()[n], &human.description->GetSkeletonPose()->Transforms()[n],
                          sizeof(PoseTransform)), 0) << n;
  }
  HumanoidPose back;
  FillChannels(&back);
  // FillChannels stays within 0.3 for hands, so 9 can only survive if the conversion leaves the
  // hand alone.
  for (float& c : back.hands[0].channels) c = 9.0f;
  SkeletonPoseToChannels(human.description, human.local, &back);
  for (float c : back.hands[0].channels) EXPECT_EQ(c, 9.0f);
}

TEST(HumanoidConversion, FoldingMovesChannelsOfUnmappedBones) {
  SyntheticHuman human;
  human.description->boneNodes[8] = -1;
  HumanoidPose pose;
  FillChannels(&pose);
  const HumanoidPose before = pose;
  // Folding adds the channels of unmapped bone 8 to the three before them and clears them. Channel
  // 0 holds about 0.118 and channel 3 about -0.309, so channel 0 ends near -0.191.
  FoldUnmappedBoneChannels(human.description, &pose);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(pose.bodyChannels[i], before.bodyChannels[i] + before.bodyChannels[3 + i], 1e-6f);
    EXPECT_EQ(pose.bodyChannels[3 + i], 0.0f);
  }
  for (int c = 6; c < kHumanoidBodyChannelCount; ++c) EXPECT_EQ(pose.bodyChannels[c], before.bodyChannels[c]);
}

TEST(HumanoidConversion, UnmappedBoneKeepsItsChannelsAndOffsetsOfUnmappedBonesAreZero) {
  SyntheticHuman human;
  // Only the table entry goes; node 13 stays in the skeleton, so its transform can be checked for
  // stray writes.
  human.description->boneNodes[13] = -1;
  HumanoidPose pose;
  FillChannels(&pose);
  const PoseTransform untouched = human.local->Transforms()[13];
  ChannelsToSkeletonPose(human.description, &pose, human.local);
  EXPECT_EQ(std::memcmp(&human.local->Transforms()[13], &untouched, sizeof untouched), 0);
  // Starting from a copy of pose means channels 36 to 38 stay equal only if the conversion skips
  // the unmapped bone instead of clearing them.
  HumanoidPose back = pose;
  SkeletonPoseToChannels(human.description, human.local, &back);
  for (int c = 36; c <= 38; ++c) EXPECT_EQ(back.bodyChannels[c], pose.bodyChannels[c]);

  human.description->boneNodes[11] = -1;  // offset 3's bone
  const Vector4f references[kHumanoidTranslationOffsetCount] = {};
  SkeletonPose* workLocal = NewSkeletonPose(kNodeCount, human.allocator);
  SkeletonPose* workGlobal = NewSkeletonPose(kNodeCount, human.allocator);
  CopyPose(human.description->GetSkeletonPose(), workLocal);
  ComputeTranslationOffsets(human.description, human.work, references, &pose, workLocal, workGlobal);
  EXPECT_EQ(pose.translationOffsets[3].x, 0.0f);
  EXPECT_EQ(pose.translationOffsets[3].y, 0.0f);
  // The rest pose measured against itself has no offsets elsewhere either... measured from the parent
  // they are the bone's rest displacement, which apply puts back.
  SkeletonPose* moved = NewSkeletonPose(kNodeCount, human.allocator);
  CopyPose(human.description->GetSkeletonPose(), moved);
  for (int o = 0; o < kHumanoidTranslationOffsetCount; ++o) {
    const int32_t bone = GetTranslationOffsetBone(o);
    // Wipes the rest displacement of the mapped offset bones, so the comparison below passes only
    // if ApplyTranslationOffsets puts it back.
    if (human.description->boneNodes[bone] >= 0) moved->Transforms()[bone].position = Vector4f{0, 0, 0, 0};
  }
  ApplyTranslationOffsets(human.description, &pose, moved, workGlobal);
  for (int o = 0; o < kHumanoidTranslationOffsetCount; ++o) {
    const int32_t bone = GetTranslationOffsetBone(o);
    // Bones without a node were neither wiped nor restored, and a -1 entry has no transform to
    // compare.
    if (human.description->boneNodes[bone] < 0) continue;
    const Vector4f& a = moved->Transforms()[bone].position;
    const Vector4f& e = human.description->GetSkeletonPose()->Transforms()[bone].position;
    EXPECT_NEAR(a.x, e.x, 1e-4f) << o;
    EXPECT_NEAR(a.y, e.y, 1e-4f) << o;
    EXPECT_NEAR(a.z, e.z, 1e-4f) << o;
  }
  FreeSkeletonPose(moved, human.allocator);
  FreeSkeletonPose(workLocal, human.allocator);
  FreeSkeletonPose(workGlobal, human.allocator);
}

TEST(HumanoidConversion, BodySetUpPlacesTheRootAndFillsOneRecordPerMappedBone) {
  SyntheticHuman human;
  const Vector4f centre = ComputeCenterOfMass(human.description, human.work);
  // Exact equality holds because the set-up derives the root height from the same pose and weights
  // as the call above.
  EXPECT_EQ(human.description->rootTransform.position.y, centre.y);
  EXPECT_EQ(human.description->rootHeight, centre.y);
  EXPECT_GT(centre.y, 0.5f);
  EXPECT_LT(centre.y, 1.6f);
  EXPECT_NEAR(centre.x, 0.0f, 1e-5f);
  // With all 24 bones mapped no record is skipped, so record and bone numbers agree. With a gap
  // they need not.
  for (int b = 0; b < kBodyBoneCount; ++b) EXPECT_EQ(human.description->boneIndices[b], b);
  // The lower leg's joint points at the foot: its length is the distance.
  EXPECT_NEAR(GetFootJointLength(human.description, true), HumanoidDescription::GetBoneJoint(human.description, 5).length, 0);
  // Bone 3 sits at height 0.5 and its child, bone 5, at 0.1 with the same x and z, so the length
  // is 0.4.
  EXPECT_NEAR(HumanoidDescription::GetBoneJoint(human.description, 3).length, 0.4f, 1e-4f);
  EXPECT_NEAR(human.description->weightedTransforms.Elements()[3].transform.scale.x, 0.4f, 1e-4f);
  // The arm goals' reference points sit at the elbows, the middle bones of their limb rows.
  for (const auto& [goal, elbow] : {std::pair{2, 15}, std::pair{3, 16}}) {
    const Vector4f reference = GetGoalReferencePosition(human.description, human.work, goal);
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_NEAR((&reference.x)[axis], kPositions[elbow][axis], 1e-6f) << goal << " " << axis;
    }
  }
}

TEST(HumanoidConversion, DamagedBoneTablesAreSkippedAndRejected) {
  SyntheticHuman human;
  HumanoidDescription* d = human.description;
  d->boneNodes[13] = 200;                           // outside the 54-node skeleton
  d->FirstHand()->nodes[4] = 1000;                  // a hand entry outside it
  human.skeleton->Nodes()[15].axesIndex = 5000;     // an axes index outside the axes
  HumanoidPose pose;
  FillChannels(&pose);
  // These calls meet the damaged entries and must step over them without indexing past the arrays.
  // Their outputs are not checked.
  ChannelsToSkeletonPose(d, &pose, human.local);
  SkeletonPoseToChannels(d, human.local, &pose);
  FoldUnmappedBoneChannels(d, &pose);
  SetUpHumanBody(d, human.work);
  SetUpFingerJoints(d->FirstHand(), human.work, human.skeleton, true);
  SetUpHumanBoneRecords(d, human.work);
  (void)ComputeCenterOfMass(d, human.work);
  for (int g = 0; g < 4; ++g) (void)GetGoalReferencePosition(d, human.work, g);
  // A bone whose node is out of range answers the default joint, not a neighbouring record.
  EXPECT_EQ(HumanoidDescription::GetBoneJoint(d, 13).length, DefaultJointAxes().length);

  // The validator rejects a body table naming node 200 of a 30-node human skeleton.
  TestBlobAllocator allocator;
  Skeleton* skeleton = NewSkeleton(30, 0, allocator);
  for (uint32_t i = 0; i < 30; ++i) skeleton->Nodes()[i] = SkeletonNode{static_cast<int32_t>(i) - 1, -1};
  HumanoidDescription* small = HumanoidDescription::Build(skeleton, nullptr, 0, 0, allocator);
  small->boneNodes[3] = 200;
  Skeleton* main = NewSkeleton(1, 0, allocator);
  SkeletonPose* reference = NewSkeletonPose(1, allocator);
  // Build accepts the bad table; finding it is left to ValidateRigDescription.
  RigDescription* rig = RigDescription::Build(main, reference, nullptr, small, nullptr, -1, nullptr, allocator);
  ASSERT_NE(rig, nullptr);
  ChannelsToSkeletonPose(small, &pose, reference);
  EXPECT_FALSE(ValidateRigDescription(rig));
  // 29 is the last node of 30. Changing this one entry makes the rig valid, so it alone caused the
  // rejection.
  small->boneNodes[3] = 29;
  EXPECT_TRUE(ValidateRigDescription(rig));
  FreeRigDescription(rig, allocator);
}

TEST(HumanoidConversion, BodySetUpFallsBackToFartherNeighbours) {
  SyntheticHuman human;
  human.description->boneNodes[8] = -1;
  human.description->boneNodes[9] = -1;
  // Repeats the constructor's set-up with bones 8 and 9 missing, so bone 7 has to measure to bone
  // 10: 1.6 - 1.15 = 0.45.
  SetUpHumanBody(human.description, human.work);
  const float spineToHead = kPositions[10][1] - kPositions[7][1];
  EXPECT_NEAR(HumanoidDescription::GetBoneJoint(human.description, 7).length, spineToHead, 1e-4f);
  // The head looks back at the spine with the far factor: a shorter, reversed measure.
  const float headLength = HumanoidDescription::GetBoneJoint(human.description, 10).length;
  EXPECT_GT(headLength, 0.0f);
  EXPECT_LT(headLength, spineToHead);
}

// A humanoid rig of 54 nodes stores fewer bytes than its records take in memory; it reads back.
TEST(HumanoidConversion, ALargeHumanoidRigReadsBackFromItsStoredForm) {
  SyntheticHuman human;
  for (uint32_t i = 0; i < kNodeCount; ++i) human.skeleton->Identifiers()[i] = 500 + i;
  CopyPose(human.local, human.description->GetSkeletonPose());
  Skeleton* main = NewSkeleton(kNodeCount, 0, human.allocator);
  for (uint32_t i = 0; i < kNodeCount; ++i) {
    main->Nodes()[i] = SkeletonNode{human.skeleton->Nodes()[i].parent, -1};
    main->Identifiers()[i] = 500 + i;
  }
  SkeletonPose* reference = NewSkeletonPose(kNodeCount, human.allocator);
  CopyPose(human.work, reference);
  RigDescription* rig = RigDescription::Build(main, reference, nullptr, human.description, nullptr, 0, nullptr, human.allocator);
  ASSERT_NE(rig, nullptr);
  human.description = nullptr;  // the rig owns it now
  SkeletonAsset written(kMemoryTagDefault, 0);
  ASSERT_TRUE(written.SetRigDescription(rig, nullptr));
  StoredObject stored;
  stored.Store(written, "SkeletonAsset");
  // The case only counts if the stored bytes are fewer than the size in memory; otherwise the read
  // below would prove nothing about it.
  ASSERT_LT(stored.Bytes().size(), written.GetDescriptionSize());
  SkeletonAsset read(kMemoryTagDefault, 0);
  stored.ReadBinary<BinaryReader>(read);
  const RigDescription* back = read.GetRigDescription();
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->GetHuman(), nullptr);
  EXPECT_EQ(back->GetHuman()->boneNodes[13], 13);
  // Entry 14 is the last of the first hand, 24 + 14 = 38, so the hand table has to come back up to
  // its end.
  EXPECT_EQ(back->GetHuman()->FirstHand()->nodes[14], 38);
  FreeRigDescription(rig, human.allocator);
}
