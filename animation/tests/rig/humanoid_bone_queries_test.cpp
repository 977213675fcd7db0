// The humanoid index schemes (bone and channel mappings over the fixed tables), the skeleton
// asset's human queries, and descriptions whose indexes point outside their skeleton.
#include "animation/rig/humanoid_bone_queries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "animation/rig/humanoid_tables.h"
#include "animation/rig/skeleton_asset.h"
#include "animation/tests/blob_test_allocator.h"
#include "objects/geometry/geometry_types.h"

namespace {

// Checks the fixed numbering of human bones and channels by walking the mapping functions over it,
// then checks what a skeleton asset answers when its human description is absent, partly mapped or
// points outside its skeleton. The HumanAsset fixture starts with an empty asset, so a test can
// query it before Build gives it a rig. Build puts deliberate gaps into the bone tables, and the
// expected answers follow from them. The last tests cover the change message, a new rig record,
// the hashed name table and quaternion normalisation.
TEST(HumanoidBoneMapping, BonesAndChannelsMapBothWays) {
  EXPECT_EQ(HumanoidBoneToChannelIndex(23, 2), GetBodyBoneChannel(23, 2));
  EXPECT_NE(GetFingerBoneChannel(0, 0), -1);
  EXPECT_EQ(HumanoidBoneToChannelIndex(24, 0), 52 + GetFingerBoneChannel(0, 0));
  EXPECT_EQ(HumanoidBoneToChannelIndex(39, 0), 72 + GetFingerBoneChannel(0, 0));
  for (int32_t bad : {54, -1, 1000}) EXPECT_EQ(HumanoidBoneToChannelIndex(bad, 0), -1) << bad;
  EXPECT_EQ(HumanoidBoneToChannelIndex(30, 3), -1);
  EXPECT_EQ(ChannelToHumanoidBoneIndex(92), -1);
  EXPECT_EQ(ChannelToHumanoidBoneIndex(-1), -1);
  // Every channel is driven by exactly one (bone, axis), and maps back to that bone.
  std::set<int32_t> channels;
  for (int32_t bone = 0; bone < kHumanBoneCount; ++bone) {
    for (int32_t axis = 0; axis < 3; ++axis) {
      const int32_t channel = HumanoidBoneToChannelIndex(bone, axis);
      if (channel == -1) continue;
      EXPECT_EQ(ChannelToHumanoidBoneIndex(channel), bone) << bone << " " << axis;
      EXPECT_TRUE(channels.insert(channel).second) << channel;
    }
  }
  EXPECT_EQ(channels.size(), size_t(kHumanChannelCount));
  EXPECT_EQ(*channels.rbegin(), kHumanChannelCount - 1);
}

// Indexes just outside the bone range answer -1, the same value the hips give for having no
// parent, so -1 alone does not tell a caller which case it met.
TEST(HumanoidBoneMapping, TableEntriesRequiredBonesAndChannelLimits) {
  EXPECT_EQ(GetHumanBoneTableEntry(54), -1);
  EXPECT_EQ(GetHumanBoneTableEntry(-1), -1);
  // Every bone's parent comes before it and the hips have none.
  EXPECT_EQ(GetHumanBoneTableEntry(0), -1);
  for (int32_t bone = 1; bone < kHumanBoneCount; ++bone) {
    EXPECT_GE(GetHumanBoneTableEntry(bone), 0);
    EXPECT_LT(GetHumanBoneTableEntry(bone), bone);
  }
  int32_t required = 0;
  // Runs from -2 to 59 to take in indexes on both sides of 0 to 53. If one of those outside
  // counted as required, the sum would exceed the function's own count.
  for (int32_t bone = -2; bone < 60; ++bone) required += IsRequiredHumanBone(bone) ? 1 : 0;
  EXPECT_EQ(required, CountRequiredHumanBones());
  EXPECT_GT(required, 0);
  EXPECT_FALSE(IsRequiredHumanBone(24));
  // 24 body bones and two hands of 15 give 54.
  EXPECT_EQ(GetHumanBodyBoneCount() + 2 * GetHumanHandBoneCount(), kHumanBoneCount);
  // A channel's limits are those of its bone's axis in the default joint records.
  for (int32_t bone : {13, 30, 45}) {
    for (int32_t axis = 0; axis < 3; ++axis) {
      const int32_t channel = HumanoidBoneToChannelIndex(bone, axis);
      if (channel == -1) continue;
      // Both hands share one set of finger records: bone 30 gives (30 - 24) % 15 = 6 and bone 45
      // gives (45 - 24) % 15 = 6, so left and right must answer the same limits.
      const DefaultJointRecord& record = bone < 24 ? GetBodyBoneDefaultJoint(bone)
                                                   : GetFingerBoneDefaultJoint((bone - 24) % 15);
      EXPECT_EQ(GetChannelDefaultMin(channel), record.limitMinimum[axis]);
      EXPECT_EQ(GetChannelDefaultMax(channel), record.limitMaximum[axis]);
    }
  }
  EXPECT_EQ(GetChannelDefaultMin(92), 0.0f);
  EXPECT_EQ(GetChannelDefaultMax(-5), 0.0f);
}

// A skeleton asset whose human skeleton has 30 nodes, a right hand and no left hand.
class HumanAsset : public ::testing::Test {
 protected:
  // The default of -1 leaves body bone 7 on node 7. A value of 0 or more replaces that entry,
  // which lets a test store a node outside the skeleton.
  void Build(int32_t badBodyNode = -1) {
    Skeleton* main = NewSkeleton(30, 0, blobs);
    Skeleton* humanSkeleton = NewSkeleton(30, 2, blobs);
    for (uint32_t i = 0; i < 30; ++i) {
      // Both skeletons are one chain, node 0 with parent -1 and node i under i - 1, and both carry
      // the identifiers 500 to 529.
      main->Nodes()[i].parent = static_cast<int32_t>(i) - 1;
      humanSkeleton->Nodes()[i].parent = static_cast<int32_t>(i) - 1;
      main->Identifiers()[i] = humanSkeleton->Identifiers()[i] = 500 + i;
    }
    humanSkeleton->Nodes()[5].axesIndex = 1;
    humanSkeleton->Nodes()[6].axesIndex = 7;  // outside the two joint records
    // Record 1 belongs to node 5, where bone 13 is put below, so 0.75 is what the length queries
    // for that bone must return.
    humanSkeleton->Axes()[1].length = 0.75f;
    HumanoidDescription* human = NewHumanoidDescription(blobs);
    ASSERT_TRUE(human->skeleton.Set(humanSkeleton));
    for (int32_t bone = 0; bone < 24; ++bone) human->boneNodes[bone] = bone;
    human->boneNodes[13] = 5;  // the left upper arm
    human->boneNodes[14] = 6;
    human->boneNodes[2] = -1;
    // Bone 4 has a node but no entry here, and HasHumanBone answers false for it, so that query
    // goes by this table and not by boneNodes.
    human->boneIndices[3] = 3;
    if (badBodyNode >= 0) human->boneNodes[7] = badBodyNode;
    human->rootHeight = 1.5f;
    HandDescription* right = NewHandDescription(blobs);
    // Entry 1 of the right hand is human bone 39 + 1 = 40, and 29 is the last node of the
    // skeleton.
    right->nodes[1] = 29;
    ASSERT_TRUE(human->secondHand.Set(right));
    RigDescription* rig = RigDescription::Build(main, nullptr, nullptr, human, nullptr, 4, nullptr, blobs);
    ASSERT_NE(rig, nullptr);
    ASSERT_TRUE(asset.SetRigDescription(rig, nullptr));
    // The rig is freed as soon as the asset has taken it in, so whatever the tests read later must
    // come from the asset's own storage.
    FreeRigDescription(rig, blobs);
  }

  TestBlobAllocator blobs;
  SkeletonAsset asset{kMemoryTagDefault, 0};
};

TEST_F(HumanAsset, QueriesReadTheHumanDescription) {
  EXPECT_FALSE(asset.HasDescription());
  EXPECT_FALSE(asset.IsHuman());
  EXPECT_EQ(asset.GetHumanScale(), kDefaultHumanScale);
  EXPECT_EQ(asset.GetSideMeasure(1), 0.0f);
  EXPECT_EQ(HumanoidMap::GetBoneIndex(asset, 0), -1);
  asset.SetHumanTuning(0, 3.0f);  // no description: nothing
  Build();
  EXPECT_TRUE(asset.HasDescription());
  EXPECT_TRUE(asset.HasRoot());
  EXPECT_TRUE(asset.IsHuman());
  EXPECT_EQ(asset.GetHumanScale(), 1.5f);
  EXPECT_EQ(HumanoidMap::GetBoneIndex(asset, 10), 10);
  EXPECT_EQ(HumanoidMap::GetBoneIndex(asset, 2), -1);
  EXPECT_EQ(HumanoidMap::GetBoneIndex(asset, 30), -1) << "no left hand";
  EXPECT_EQ(HumanoidMap::GetBoneIndex(asset, 40), 29);
  EXPECT_EQ(HumanoidMap::GetBoneIndex(asset, 54), -1);
  EXPECT_EQ(HumanoidMap::GetBoneIndex(asset, -3), -1);
  EXPECT_TRUE(asset.HasHumanBone(3));
  EXPECT_FALSE(asset.HasHumanBone(4));
  EXPECT_FALSE(asset.HasHumanBone(30));
  EXPECT_EQ(asset.GetHumanBoneFloat(13), 0.75f);
  EXPECT_EQ(asset.GetSideMeasure(1), 0.75f);
  EXPECT_EQ(asset.GetHumanBoneFloat(14), 0.0f) << "a joint index outside the joint records";
  EXPECT_EQ(asset.GetHumanBoneFloat(2), 0.0f);
  // The pointer is taken before the tuning calls and read after them, so SetHumanTuning has to
  // write into the existing description instead of replacing it.
  const HumanoidDescription* human = asset.GetRigDescription()->GetHuman();
  asset.SetHumanTuning(0, 0.25f);
  asset.SetHumanTuning(6, 2.0f);
  // Index 7 must not reach the root height, which is still 1.5 below.
  asset.SetHumanTuning(7, 9.0f);
  EXPECT_EQ(human->twistFactors[0], 0.25f);
  EXPECT_EQ(human->feetSpacing, 2.0f);
  EXPECT_EQ(human->rootHeight, 1.5f);
}

TEST_F(HumanAsset, ABodyTableNamingANodePastTheSkeletonAnswersMinusOne) {
  // Node 200 is stored for bone 7 of a 30-node skeleton. Bone 8 shows that one bad entry does not
  // spoil its neighbours.
  Build(200);
  EXPECT_EQ(HumanoidMap::GetBoneIndex(asset, 7), -1);
  EXPECT_EQ(asset.GetHumanBoneFloat(7), 0.0f);
  EXPECT_EQ(HumanoidMap::GetBoneIndex(asset, 8), 8);
}

// A user of the asset that records the description each change message carries.
struct ChangeRecorder {
  static void Send(Object*, const MessageDescriptor& message, const MessagePayload& payload) {
    // Messages are told apart by the address of their descriptor, so other messages are ignored
    // here.
    if (&message == &RigDescriptionChangedMessage) carried.push_back(payload.value);
  }
  // Static because Send is installed as a plain function, with no object that could hold the list.
  static inline std::vector<intptr_t> carried;
};

TEST_F(HumanAsset, NotifyChangedTellsTheUsersWithTheCurrentDescription) {
  Build();
  SkeletonAsset user(kMemoryTagDefault, 0);
  MessageLinkList links;
  links.owner = &user;
  ASSERT_TRUE(asset.GetUsers().Connect(links));
  SetMessageLinkSender(&ChangeRecorder::Send);
  asset.NotifyChanged();
  // The argument 42 must not show up in the message: both calls carry the current description.
  asset.NotifyChanged(42);
  // The sender is shared by the whole process, so it is reset before later tests can deliver into
  // the recorder.
  SetMessageLinkSender(nullptr);
  const intptr_t current = reinterpret_cast<intptr_t>(asset.GetRigDescription());
  EXPECT_EQ(ChangeRecorder::carried, (std::vector<intptr_t>{current, current}));
}

TEST(HumanDescriptionRoot, ANewRecordHasNoRootAndTheIdentityTransform) {
  TestBlobAllocator blobs;
  RigDescription* root = BlobBuilder::NewRigDescription(blobs, 32);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(root) % 32, 0u);
  // Zeroed memory alone would not pass these checks: the root index has to be -1, and the
  // rotation's w and the scale have to be 1.
  EXPECT_EQ(root->rootNodeIndex, -1);
  EXPECT_TRUE(root->human.IsNull());
  EXPECT_EQ(root->humanToMainNodes.count, 0u);
  EXPECT_EQ(root->rootTransform.rotation.w, 1.0f);
  EXPECT_EQ(root->rootTransform.scale.x, 1.0f);
  EXPECT_EQ(root->rootTransform.position.x, 0.0f);
  EXPECT_TRUE(root->rootChainSkeleton.IsNull());
  blobs.Free(root);
  blobs.failAt = blobs.allocations;  // the next allocation fails
  EXPECT_EQ(BlobBuilder::NewRigDescription(blobs, 16), nullptr);
}

TEST(HumanNames, AddPathOfAKnownHashKeepsTheFirstName) {
  // Two paths with one CRC-32.
  const char* first = "bone/uablaijhsa";
  const char* second = "bone/pfcxpytzcn";
  // The rest depends on this collision. With different hashes the second path would get an entry
  // of its own and nothing about duplicates would be tested.
  ASSERT_EQ(ComputeCrc32String(first), ComputeCrc32String(second));
  HashedNameTable table;
  const uint32_t hash = HashedNameTable::AddPath(table, first);
  EXPECT_EQ(HashedNameTable::AddPath(table, second), hash);
  EXPECT_EQ(table.Size(), 1u);
  EXPECT_STREQ(table.Find(hash)->CStr(), first);
}

TEST(HumanoidVectorOperations, NormalisingAndNormalisedProducts) {
  // The length of (0, 3, 0, 4) is 5, which gives 0.6 and 0.8.
  const Vector4f unit = ToVector(NormalizeQuat4(MakeFloat4(0, 3, 0, 4)));
  EXPECT_FLOAT_EQ(unit.y, 0.6f);
  EXPECT_FLOAT_EQ(unit.w, 0.8f);
  // Zero and a length of 1e-7 are too short to divide by, so the identity comes back instead of
  // huge or undefined values.
  for (const SimdFloat4 tiny : {Zero4(), MakeFloat4(1e-7f, 0, 0, 0)}) {
    const Vector4f identity = ToVector(NormalizeQuat4(tiny));
    EXPECT_EQ(identity.w, 1.0f);
    EXPECT_EQ(identity.x, 0.0f);
  }
  // (conj a) b of two scaled quaternions against the plain Hamilton product, normalised.
  const double a[4] = {0.2, -0.1, 0.4, 0.9}, b[4] = {-0.3, 0.5, 0.1, 0.7};
  const double ca[4] = {-a[0], -a[1], -a[2], a[3]};
  const double p[4] = {ca[3] * b[0] + ca[0] * b[3] + ca[1] * b[2] - ca[2] * b[1],
                       ca[3] * b[1] - ca[0] * b[2] + ca[1] * b[3] + ca[2] * b[0],
                       ca[3] * b[2] + ca[0] * b[1] - ca[1] * b[0] + ca[2] * b[3],
                       ca[3] * b[3] - ca[0] * b[0] - ca[1] * b[1] - ca[2] * b[2]};
  const double length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2] + p[3] * p[3]);
  // The first operand is doubled on purpose: the product doubles too, and normalising must remove
  // the factor so that it still matches p / length.
  const Vector4f found = ToVector(QuatMulNormalized(MakeFloat4(2 * a[0], 2 * a[1], 2 * a[2], 2 * a[3]), true,
                                                    MakeFloat4(b[0], b[1], b[2], b[3]), false));
  EXPECT_NEAR(found.x, p[0] / length, 1e-5);
  EXPECT_NEAR(found.y, p[1] / length, 1e-5);
  EXPECT_NEAR(found.z, p[2] / length, 1e-5);
  EXPECT_NEAR(found.w, p[3] / length, 1e-5);
}

}  // namespace
