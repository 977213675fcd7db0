// Rig-side bindings: the scaled-node mask and human bones, pose channels, skeleton nodes bound to
// the transforms under a controller, and the skeleton form of the bound values.
#include "animation/bindings/rig_value_bindings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "animation/bindings/binding_resolution.h"
#include "animation/bindings/bound_value_set.h"
#include "animation/rig/rotation_decomposition.h"
#include "animation/tests/bindings/animated_hierarchy_fixture.h"
#include "animation/tests/bindings/clip_set_fixture.h"
#include "animation/tests/blob_test_allocator.h"
#include "foundation/hashes/crc32.h"
#include "objects/transforms/transform.h"

namespace {

// Checks how a clip binding set and a rig are joined to scene transforms or to a bare skeleton.
// Node identifiers are CRC-32 values of the paths below the root, and clip keys use the same
// hashes, so both sides meet by path. The tests of bound transforms run on the fixture's root,
// child and grandchild, which stand for the first three nodes of the rig; the fourth has no
// transform.
uint32_t Crc(const char* text) { return Crc32(text, std::strlen(text)); }

// Main skeleton: root (id 0), c, c/g, c/g/h in a chain; with a human, c/g is its only bone.
struct ChainRig {
  explicit ChainRig(bool human) {
    const uint32_t ids[4] = {0, Crc("c"), Crc("c/g"), Crc("c/g/h")};
    Skeleton* skeleton = NewSkeleton(4, 0, allocator);
    for (int32_t i = 0; i < 4; ++i) {
      // The parent is the node before, so the chain has parents -1, 0, 1 and 2.
      skeleton->Nodes()[i] = SkeletonNode{i - 1, -1};
      skeleton->Identifiers()[i] = ids[i];
    }
    SkeletonPose* pose = BlobBuilder::NewPoseArray(skeleton, allocator);
    // Gives each node its own x: node 2 starts at (3, 2, 3), which a later test looks for as a
    // slot's default.
    for (uint32_t i = 0; i < 4; ++i) pose->Transforms()[i].position = Vector4f{1.0f + i, 2.0f, 3.0f, 0};
    HumanoidDescription* description = nullptr;
    if (human) {
      description = NewHumanoidDescription(allocator);
      Skeleton* humanSkeleton = NewSkeleton(1, 0, allocator);
      humanSkeleton->Nodes()[0] = SkeletonNode{-1, -1};
      humanSkeleton->Identifiers()[0] = ids[2];
      EXPECT_TRUE(description->skeleton.Set(humanSkeleton));
      // A bone holds a node index of the human skeleton, with -1 for none. Only bone 0 is set; its
      // node 0 carries the identifier of c/g and so leads back to node 2 of the main skeleton.
      for (int bone = 0; bone < kBodyBoneCount; ++bone) description->boneNodes[bone] = -1;
      description->boneNodes[0] = 0;
    }
    rig = RigDescription::Build(skeleton, pose, nullptr, description, nullptr, human ? 2 : -1, nullptr, allocator);
  }
  ~ChainRig() { FreeRigDescription(rig, allocator); }
  // Declared before the rig and so destroyed after it. Both members are initialized before the
  // constructor body runs, so the null below does not undo the built rig.
  TestBlobAllocator allocator;
  RigDescription* rig = nullptr;
};

// Null when the clip can't be made or the build fails. The list's storage can go before the return
// because the set refers to the clip's blob, not to the list; the clip itself must outlive the
// set's use.
ClipBindingSet* SetOf(ClipAsset& clip, const std::vector<AnimationBindingKey>& keys, uint32_t varying,
                      BlobAllocator& allocator) {
  if (!MakeCompiledClip(clip, keys, varying, {})) return nullptr;
  DynamicArray<ClipAsset*> clips;
  clips.ReserveElements(1);
  clips.PushBack(&clip);
  ClipBindingSet* set = BuildClipBindingSetFromClips(clips, allocator);
  clips.FreeStorage();
  return set;
}

TEST(ScaledNodeMask, AnAnimatedScaleMarksTheSubtreeButNotHumanBones) {
  TestBlobAllocator allocator;
  ClipAsset clip(kMemoryTagDefault, 0);
  ClipBindingSet* set = SetOf(clip, {TransformKey(Crc("c"), kTransformChannelScale)}, 3, allocator);
  ASSERT_NE(set, nullptr);
  struct Case {
    bool human;
    uint8_t expected[4];
  };
  // The scale on c marks node 1 and what lies below it, never the root. With a human, node 2 is a
  // bone: it stays 0, and so does node 3 below it, because the mark doesn't pass through the bone.
  const Case cases[] = {{false, {0, 1, 1, 1}}, {true, {0, 1, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.human ? "with a human" : "without a human");
    ChainRig rig(c.human);
    ASSERT_NE(rig.rig, nullptr);
    EXPECT_EQ(SkeletonHasHumanMapping(rig.rig), c.human);
    EXPECT_EQ(IsHumanBoneNode(*rig.rig, 2), c.human);
    // Starts from a value that is neither 0 nor 1, so an entry left unwritten fails the
    // comparison.
    uint8_t mask[4] = {9, 9, 9, 9};
    BuildScaledNodeMask(*rig.rig, *set, mask);
    EXPECT_EQ(std::memcmp(mask, c.expected, 4), 0) << int(mask[0]) << int(mask[1]) << int(mask[2]) << int(mask[3]);
  }
  ReleaseClipBindingSet(set, allocator);
}

TEST(PoseChannels, EulerAnglesComposeBackToTheRotation) {
  PoseTransform transform = PoseTransform::Identity();
  const float half = 0.35f;
  // A turn of 0.7 radians about the axis (0.6, 0.8, 0), which has length 1 since 0.36 + 0.64 = 1.
  // The quaternion is therefore normalized.
  transform.rotation = Vector4f{std::sin(half) * 0.6f, std::sin(half) * 0.8f, 0, std::cos(half)};
  float angles[4] = {};
  ASSERT_EQ(ReadPoseChannel(transform, kTransformChannelEuler, angles), 3u);
  Vector4f back;
  Store(back, ComposeRotation(Load(Vector4f{angles[0], angles[1], angles[2], 0}), 0));
  // A quaternion and its negative are the same rotation. The source has a positive w, so the
  // result is flipped to match before the components are compared.
  const float sign = back.w < 0 ? -1.0f : 1.0f;
  EXPECT_NEAR(sign * back.x, transform.rotation.x, 1e-4f);
  EXPECT_NEAR(sign * back.y, transform.rotation.y, 1e-4f);
  EXPECT_NEAR(sign * back.w, transform.rotation.w, 1e-4f);
  float position[4] = {};
  EXPECT_EQ(ReadPoseChannel(transform, kTransformChannelPosition, position), 3u);
  // The return value is the number of floats read; an unknown channel gives 0.
  EXPECT_EQ(ReadPoseChannel(transform, 9, position), 0u);
}

class RigBindingTest : public AnimatedHierarchyTest {
 protected:
  void SetUp() override {
    AnimatedHierarchyTest::SetUp();
    // Differs from the rig's own position for that node, so a test can tell which of the two a
    // pose was read from.
    T(grandchild)->SetLocalPosition({4, 5, 6});
  }
};

TEST_F(RigBindingTest, SkeletonNodesBindToTheirTransformsAndADestroyedOneIsDropped) {
  ChainRig rig(false);
  TestBlobAllocator allocator;
  SkeletonTransformBindings* bindings = BindTransforms(*T(root), *rig.rig, allocator);
  ASSERT_NE(bindings, nullptr);
  ASSERT_EQ(bindings->nodeCount, 4u);
  EXPECT_EQ(bindings->flags, 3u);
  EXPECT_EQ(bindings->nodeTransforms[0], T(root));
  EXPECT_EQ(bindings->nodeTransforms[2], T(grandchild));
  EXPECT_EQ(bindings->nodeTransforms[3], nullptr);  // no c/g/h under the root
  // The 5 comes from the live transform; the rig's default pose has 2 here.
  EXPECT_EQ(bindings->pose[2].position.y, 5.0f);
  bindings->pose[1].position = Vector4f{7, 8, 9, 0};
  WriteBoundTransforms(*bindings, bindings->pose, true);
  EXPECT_EQ(T(child)->GetLocalPosition().x, 7.0f);
  // Destroying the object must clear the pointer inside the bindings without a call from the test.
  DestroyTree(grandchild);
  grandchild = nullptr;
  EXPECT_EQ(bindings->nodeTransforms[2], nullptr);
  // Runs with two null nodes, the destroyed one and the one that had no match; the write has to
  // pass over both.
  WriteBoundTransforms(*bindings, bindings->pose, false);
  ReleaseTransformBinding(bindings, allocator);
  EXPECT_EQ(allocator.live, 0);
}

TEST_F(RigBindingTest, ExposedTransformsAreOnlyTheNamedOnesDirectlyBelowTheRoot) {
  ChainRig rig(false);
  TestBlobAllocator allocator;
  SkeletonTransformBindings* bindings = BindExposedTransforms(*T(root), *rig.rig, allocator);
  ASSERT_NE(bindings, nullptr);
  // The array still has one entry per skeleton node, so a node index works here as in the full
  // binding, even with one transform bound.
  ASSERT_EQ(bindings->nodeCount, 4u);
  EXPECT_EQ(bindings->nodeTransforms[0], nullptr) << "the root is not below itself";
  EXPECT_EQ(bindings->nodeTransforms[1], T(child));
  EXPECT_EQ(bindings->nodeTransforms[2], nullptr) << "c/g is two levels down";
  DestroyTree(child);
  // The grandchild goes with its parent's tree, so both fixture pointers are cleared.
  child = grandchild = nullptr;
  EXPECT_EQ(bindings->nodeTransforms[1], nullptr) << "a destroyed exposed transform is dropped";
  ReleaseTransformBinding(bindings, allocator);
  EXPECT_EQ(allocator.live, 0);
}

TEST_F(RigBindingTest, TheSkeletonFormBindsNoTransformAndStartsFromTheDefaultPose) {
  ChainRig rig(false);
  TestBlobAllocator allocator;
  ClipAsset clip(kMemoryTagDefault, 0);
  const AnimationBindingKey active{Crc("c"), Crc(kEntityActiveAttribute), 0, kClassIdEntity, 0, 0};
  // Seven varying floats: three for the position, three for the scale and one for the active
  // state.
  ClipBindingSet* set = SetOf(
      clip, {TransformKey(Crc("c/g"), kTransformChannelPosition), TransformKey(Crc("c"), kTransformChannelScale), active},
      7, allocator);
  ASSERT_NE(set, nullptr);
  BoundValueSet* bound = BindControllerValuesToRig(*set, *T(root), *rig.rig, true, allocator);
  ASSERT_NE(bound, nullptr);
  // No transform is bound although the clip animates two; their values reach the skeleton through
  // the node slots below.
  EXPECT_EQ(bound->transformCount, 0u);
  EXPECT_EQ(bound->rootPositionSlot, -1);
  ASSERT_NE(bound->nodeMask, nullptr);
  EXPECT_EQ(bound->nodeMask[1], 1);
  EXPECT_EQ(bound->nodeMask[3], 1);
  ASSERT_EQ(bound->floatCount, 1u);
  EXPECT_EQ(bound->floatProperties[0].kind, kBoundEntityActive);
  // Properties that are not transforms still need the scene: the active state is bound to the
  // entity found at path c.
  EXPECT_EQ(bound->floatProperties[0].target, child);
  ASSERT_NE(bound->defaults->nodeSlots, nullptr);
  // Slots are counted per channel, so the position of node 2 and the scale of node 1 both have
  // slot 0.
  EXPECT_EQ(bound->defaults->nodeSlots[2].positionSlot, 0);
  EXPECT_EQ(bound->defaults->nodeSlots[1].scaleSlot, 0);
  // The pose's position of node 2 (3, 2, 3) is the starting value of its slot.
  EXPECT_EQ(bound->defaults->values->Positions()[0].x, 3.0f);
  EXPECT_EQ(bound->defaults->values->Floats()[0], 1.0f);  // the entity is active
  ReleaseBoundValueSet(bound, allocator);
  ReleaseClipBindingSet(set, allocator);
  EXPECT_EQ(allocator.live, 0);
}

}  // namespace
