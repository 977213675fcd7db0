// Finding the transform that plays a skeleton's root below an entity: by the node paths of the
// skeleton (the deepest match wins, the first of equals is kept) or by the names of direct children,
// and nothing when no transform matches; and the quiet pose setter that puts skeleton poses onto
// those transforms.
#include "animation/rig/skeleton_root_search.h"

#include <gtest/gtest.h>

#include <cstring>

#include "animation/rig/bone_transforms.h"
#include "animation/tests/blob_test_allocator.h"
#include "foundation/hashes/crc32.h"
#include "objects/tests/transforms/transform_test_support.h"
#include "objects/transforms/transform_hierarchy.h"

namespace {

uint32_t Crc(const char* text) { return Crc32(text, std::strlen(text)); }

// Scene > Holder > Hips > (Spine > Chest, LegL), and a second "Hips" beside Holder with only Spine.
class SkeletonRootSearch : public TransformTest {
 protected:
  void SetUp() override {
    TransformTest::SetUp();
    scene = NewNode("Scene");
    holder = NewNode("Holder", scene);
    hips = NewNode("Hips", holder);
    Entity* spine = NewNode("Spine", hips);
    NewNode("Chest", spine);
    NewNode("LegL", hips);
    other = NewNode("Hips", scene);
    NewNode("Spine", other);
    // Node 0 plays the root; its children by their paths below it.
    skeleton = NewSkeleton(4, 0, allocator);
    ASSERT_NE(skeleton, nullptr);
    const int32_t parents[4] = {-1, 0, 1, 0};
    const char* const paths[4] = {"", "Spine", "Spine/Chest", "LegL"};
    const char* const names[4] = {"", "Spine", "Chest", "LegL"};
    for (uint32_t i = 0; i < 4; ++i) {
      skeleton->Nodes()[i].parent = parents[i];
      skeleton->Identifiers()[i] = Crc(paths[i]);
      nameHashValues[i] = Crc(names[i]);
    }
    nameHashes.count = 4;
    ASSERT_TRUE(nameHashes.data.Set(nameHashValues));
  }
  void TearDown() override {
    DestroyTree(scene);
    FreeSkeleton(skeleton, allocator);
    TransformTest::TearDown();
  }

  TestBlobAllocator allocator;
  Skeleton* skeleton = nullptr;
  uint32_t nameHashValues[4] = {};
  BlobArray<uint32_t> nameHashes{};
  Entity* scene = nullptr;
  Entity* holder = nullptr;
  Entity* hips = nullptr;
  Entity* other = nullptr;
};

TEST_F(SkeletonRootSearch, PathHashesJoinNamesBelowTheRootBySlashes) {
  EXPECT_EQ(BitwiseComplement(PathHashAppend(ReturnAllOnes(), "Spine")), Crc("Spine"));
  EXPECT_EQ(BitwiseComplement(PathHashAppend(PathHashAppend(ReturnAllOnes(), "Spine"), "Chest")), Crc("Spine/Chest"));
  uint32_t hash = 0;
  // The search starts at the given child and wraps around.
  EXPECT_EQ(FindChildByPathHash(*T(hips), ReturnAllOnes(), Crc("Spine"), 1, &hash), T(hips)->GetChild(0));
  EXPECT_EQ(hash, PathHashAppend(ReturnAllOnes(), "Spine"));
  EXPECT_EQ(FindChildByPathHash(*T(hips), ReturnAllOnes(), Crc("Chest"), 0, &hash), nullptr);
  EXPECT_EQ(CountSkeletonNodesBelow(*T(hips), *skeleton, 0, ReturnAllOnes()), 3);
  EXPECT_EQ(CountSkeletonNodesBelow(*T(other), *skeleton, 0, ReturnAllOnes()), 1);
  EXPECT_EQ(CountChildNameMatches(*T(hips), *skeleton, nameHashes), 2);
}

TEST_F(SkeletonRootSearch, TheBestMatchingTransformPlaysTheRoot) {
  for (bool paths : {true, false}) {
    EXPECT_EQ(FindSkeletonRootCandidate(skeleton, nameHashes, T(scene), paths), T(hips)) << paths;
  }
  // Only the lesser match below the second holder: it is found.
  EXPECT_EQ(FindSkeletonRootCandidate(skeleton, nameHashes, T(other), true), T(other));
  // A subtree without any node: nothing.
  EXPECT_EQ(FindSkeletonRootCandidate(skeleton, nameHashes, T(holder)->GetChild(0)->GetChild(1), true), nullptr);
  EXPECT_EQ(FindSkeletonRootCandidate(nullptr, nameHashes, T(scene), true), nullptr);
}

TEST_F(SkeletonRootSearch, OfEqualScoresTheFirstInDepthFirstOrderIsKept) {
  // A second full copy of the hierarchy after the first: it scores the same, the first stays.
  Entity* copy = NewNode("Hips", scene);
  Entity* spine = NewNode("Spine", copy);
  NewNode("Chest", spine);
  NewNode("LegL", copy);
  EXPECT_EQ(FindSkeletonRootCandidate(skeleton, nameHashes, T(scene), true), T(hips));
}

// The quiet pose setter: normalised rotations, change masks by what changed, nothing for the same pose.
TEST_F(SkeletonRootSearch, QuietPosesMarkOnlyWhatChanged) {
  TransformComponent* spine = T(hips)->GetChild(0);
  TransformHierarchy* h = spine->GetHierarchy();
  const int32_t node = spine->GetNodeIndex();
  // Three systems of this test's own, interested in the node.
  constexpr uint32_t kPosition = 1u << 28, kRotation = 1u << 29, kScale = 1u << 30, kAll = kPosition | kRotation | kScale;
  h->positionSystems = kPosition;
  h->rotationSystems = kRotation;
  h->scaleSystems = kScale;
  h->interestedSystems[node] |= kAll;
  auto clear = [&] { h->changedSystems[node] &= ~kAll; };
  const NodePose start = h->poses[node];
  clear();
  EXPECT_FALSE(SetLocalTRSQuiet(h, node, start.position, start.rotation, start.scale));
  EXPECT_EQ(h->changedSystems[node] & kAll, 0u);
  struct Case {
    Float4 position;
    Quat rotation;
    Float4 scale;
    uint32_t mask;
  };
  const Float4 moved{1, 2, 3, 0};
  const Float4 scaled{2, 2, 2, 0};
  for (const Case& c : {Case{moved, start.rotation, start.scale, kPosition},
                        Case{moved, Quat{0, 0, 2, 0}, start.scale, kPosition | kRotation},
                        Case{moved, Quat{0, 0, 1, 0}, scaled, kAll}}) {
    clear();
    EXPECT_TRUE(SetLocalTRSQuiet(h, node, c.position, c.rotation, c.scale)) << c.mask;
    EXPECT_EQ(h->changedSystems[node] & kAll, c.mask);
  }
  EXPECT_EQ(h->poses[node].rotation.z, 1.0f);  // normalised
  clear();
  EXPECT_TRUE(SetLocalTRSQuiet(h, node, moved, Quat{0, 0, 0, 0}, scaled));  // too short: the identity
  EXPECT_EQ(h->poses[node].rotation.w, 1.0f);
  EXPECT_EQ(h->changedSystems[node] & kAll, kPosition | kRotation);
}

}  // namespace
