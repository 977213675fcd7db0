// Re-parenting, sibling order and detaching for destruction: the four node moves, the kept world
// pose, refusals, messages and scene-root membership.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/math/quaternion.h"
#include "objects/tests/transforms/transform_test_support.h"

namespace {

using Log = std::vector<std::string>;

// Adds loading of whole trees and two compact readings of the node arrays to the shared fixture.
// Comparing these readings before and after a move shows whether nodes changed their index or only
// their links.
class TransformReparentingTest : public TransformTest {
 protected:
  // A tree as loaded, exactly sized: root with children built from a list of (name, parent index).
  std::vector<Entity*> LoadTree(const std::vector<std::pair<const char*, int>>& nodes) {
    // Each parent index refers to an entry earlier in the list, because the parent must already
    // have been created. In {{"root", -1}, {"a", 0}, {"a1", 1}} the last entry hangs below
    // entities[1], which is a.
    std::vector<Entity*> entities;
    for (const auto& [name, parent] : nodes) {
      entities.push_back(NewLoadedNode(name, parent >= 0 ? entities[static_cast<size_t>(parent)] : nullptr));
    }
    // Runs once all links are in place, so the hierarchy is set up for the finished tree. The
    // tests rely on this exact size: four nodes give a capacity of 4 and no free node.
    CompleteLoaded(entities);
    return entities;
  }
  // Follows the next links from node 0, not the children arrays, so it shows the order the
  // hierarchy itself keeps. Whichever transform of the tree is passed, the list starts at the
  // root.
  static std::vector<std::string> ChainNames(const TransformComponent* t) {
    std::vector<std::string> names;
    const TransformHierarchy* h = t->GetHierarchy();
    for (int32_t node : ChainOrder(h)) names.push_back(h->transforms[node]->GetName());
    return names;
  }
  static std::vector<int32_t> Indices(const std::vector<Entity*>& entities) {
    std::vector<int32_t> indices;
    for (Entity* e : entities) indices.push_back(T(e)->GetNodeIndex());
    return indices;
  }
};

TEST_F(TransformReparentingTest, TheCurrentParentAndCyclesChangeNothing) {
  Entity* root = NewNode("root", nullptr, true);
  Entity* child = NewNode("child", root, true);
  Entity* grandchild = NewNode("grandchild", child, true);
  // Building the tree has already re-parented the listeners' nodes and logged messages, so the log
  // is emptied before the calls under test.
  ClearLog();
  EXPECT_TRUE(T(child)->SetParent(T(root), kSetParentKeepWorldPose));
  EXPECT_TRUE(T(root)->SetParent(nullptr, kSetParentKeepWorldPose));
  EXPECT_TRUE(MessageLog().empty());
  // The new parent lies below the moved node. The refusal has to come before the first message:
  // the log must still be empty afterwards.
  EXPECT_FALSE(T(root)->SetParent(T(grandchild), kSetParentKeepWorldPose));
  EXPECT_FALSE(T(child)->SetParent(T(child), kSetParentKeepWorldPose));
  EXPECT_TRUE(MessageLog().empty());
  EXPECT_EQ(T(root)->GetParent(), nullptr);
  EXPECT_EQ(T(grandchild)->GetRoot(), T(root));
  EXPECT_TRUE(CheckHierarchy(T(root)));
}

TEST_F(TransformReparentingTest, MovingWithinATreeOnlyRelinks) {
  const std::vector<Entity*> e = LoadTree({{"root", -1}, {"a", 0}, {"a1", 1}, {"b", 0}, {"b1", 3}, {"c", 0}});
  const std::vector<int32_t> before = Indices(e);
  TransformHierarchy* h = T(e[0])->GetHierarchy();
  // Moves a together with a1 below b1, the only child of b. All five other links of interest stay
  // in the same arrays, which is why no node index may change.
  ASSERT_TRUE(T(e[1])->SetParent(T(e[4]), kSetParentKeepWorldPose));
  EXPECT_EQ(Indices(e), before);
  EXPECT_EQ(T(e[0])->GetHierarchy(), h);
  EXPECT_EQ(ChainNames(T(e[0])), (std::vector<std::string>{"root", "b", "b1", "a", "a1", "c"}));
  // b now counts itself, b1, a and a1.
  EXPECT_EQ(h->subtreeSizes[T(e[3])->GetNodeIndex()], 4u);
  EXPECT_TRUE(CheckHierarchy(T(e[0])));
  // Moving it up to the root puts it last.
  ASSERT_TRUE(T(e[1])->SetParent(T(e[0]), kSetParentKeepWorldPose));
  EXPECT_EQ(ChainNames(T(e[0])), (std::vector<std::string>{"root", "b", "b1", "c", "a", "a1"}));
  EXPECT_EQ(Indices(e), before);
  EXPECT_TRUE(CheckHierarchy(T(e[0])));
}

TEST_F(TransformReparentingTest, ASubtreeLeavingBecomesAnExactlySizedTree) {
  // Nodes get the indices of this list, so b, b1 and b2 are nodes 2 to 4. Taking them out leaves
  // 10 - 3 = 7 nodes.
  const std::vector<Entity*> e = LoadTree({{"root", -1}, {"a", 0}, {"b", 0}, {"b1", 2}, {"b2", 2}, {"c", 0},
                                           {"c1", 5}, {"c2", 5}, {"c3", 5}, {"d", 0}});
  TransformHierarchy* old = T(e[0])->GetHierarchy();
  ASSERT_EQ(old->capacity, 10u);
  ASSERT_TRUE(T(e[2])->SetParent(nullptr, kSetParentKeepWorldPose));
  EXPECT_EQ(T(e[2])->GetHierarchyCapacity(), 3u);
  EXPECT_EQ(T(e[2])->GetNodeIndex(), 0);
  EXPECT_EQ(T(e[3])->GetHierarchy(), T(e[2])->GetHierarchy());
  EXPECT_EQ(T(e[0])->GetHierarchy(), old);
  EXPECT_EQ(T(e[0])->GetHierarchyCount(), 7u);
  // The old tree keeps its arrays when a subtree leaves: 7 used and 3 free nodes still add up to
  // 10.
  EXPECT_EQ(old->capacity, 10u);
  // The freed range heads the free list.
  EXPECT_EQ(old->firstFree, 2);
  EXPECT_TRUE(CheckHierarchy(T(e[0])));
  EXPECT_TRUE(CheckHierarchy(T(e[2])));
  // And back: the chain is the pre-order again, reusing the free nodes last-freed first.
  ASSERT_TRUE(T(e[2])->SetParent(T(e[6]), kSetParentKeepWorldPose));
  EXPECT_EQ(T(e[0])->GetHierarchy(), old);
  EXPECT_EQ(T(e[2])->GetNodeIndex(), 2);
  // Three nodes arrive and three were free, so the free list ends up empty and the tree need not
  // grow.
  EXPECT_EQ(old->firstFree, -1);
  EXPECT_TRUE(CheckHierarchy(T(e[0])));
}

TEST_F(TransformReparentingTest, ARootJoiningAFullTreeGrowsItAndFollowsTheLastDescendant) {
  const std::vector<Entity*> tree = LoadTree({{"root", -1}, {"a", 0}, {"a1", 1}, {"b", 0}});
  const std::vector<Entity*> joining = LoadTree({{"x", -1}, {"x1", 0}});
  ASSERT_EQ(T(tree[0])->GetHierarchyCapacity(), 4u);
  ASSERT_TRUE(T(joining[0])->SetParent(T(tree[1]), kSetParentKeepWorldPose));
  // Four used nodes and two arriving ones need 6 places, but none was free. The grown tree has
  // room for 12, which leaves six free nodes.
  EXPECT_EQ(T(tree[0])->GetHierarchyCapacity(), 12u);
  // x comes after a1, the last descendant of a, and before b. Placing it directly behind a would
  // break the pre-order that the chain has to keep.
  EXPECT_EQ(ChainNames(T(tree[0])), (std::vector<std::string>{"root", "a", "a1", "x", "x1", "b"}));
  EXPECT_EQ(T(joining[1])->GetHierarchy(), T(tree[0])->GetHierarchy());
  EXPECT_TRUE(CheckHierarchy(T(tree[0])));

  // Between two trees that both have parents (the fourth move).
  const std::vector<Entity*> other = LoadTree({{"p", -1}, {"q", 0}});
  // The moved range now includes the nodes that joined before: a, a1, x and x1 leave one tree and
  // enter the other as a block.
  ASSERT_TRUE(T(tree[1])->SetParent(T(other[1]), kSetParentKeepWorldPose));
  EXPECT_EQ(ChainNames(T(other[0])), (std::vector<std::string>{"p", "q", "a", "a1", "x", "x1"}));
  EXPECT_EQ(ChainNames(T(tree[0])), (std::vector<std::string>{"root", "b"}));
  EXPECT_TRUE(CheckHierarchy(T(tree[0])));
  EXPECT_TRUE(CheckHierarchy(T(other[0])));
}

TEST_F(TransformReparentingTest, KeepingTheWorldPoseUnderAnotherScale) {
  Entity* big = NewNode("big");
  Entity* plain = NewNode("plain");
  T(big)->SetLocalPose({1, 0, 0}, kQuatIdentity, {2, 2, 2});
  T(plain)->SetLocalPose({0, 5, 0}, QuaternionNormalize({0, 0, 1, 1}), {1, 1, 1});
  Entity* node = NewNode("node", big);
  T(node)->SetLocalPose({1, 1, 0}, QuaternionNormalize({1, 0, 0, 2}), {1, 1.5f, 0.5f});
  // The parent is unrotated with scale 2, so this is (1, 0, 0) + 2 * (1, 1, 0) = (3, 2, 0). A
  // uniform scale on the parent also adds no shear, so position, rotation and scale can express
  // the same pose under the new parent.
  const Float3 position = T(node)->GetWorldPosition();
  const Quat rotation = T(node)->GetWorldRotation();
  const Float3 scale = T(node)->GetWorldScaleDiagonal();
  ASSERT_TRUE(T(node)->SetParent(T(plain), kSetParentKeepWorldPose));
  EXPECT_TRUE(Near(T(node)->GetWorldPosition(), position, 1e-5f));
  EXPECT_TRUE(Near(T(node)->GetWorldRotation(), rotation));
  EXPECT_TRUE(Near(T(node)->GetWorldScaleDiagonal(), scale));
  // The world scale was 2 * (1, 1.5, 0.5). The new parent has scale 1, so the whole of it moves
  // into the local scale.
  EXPECT_TRUE(Near(T(node)->GetLocalScale(), {2, 3, 1}));

  // Without flag 1 the local pose stays.
  const Float3 local = T(node)->GetLocalPosition();
  ASSERT_TRUE(T(node)->SetParent(T(big), 0));
  EXPECT_TRUE(Near(T(node)->GetLocalPosition(), local));
  EXPECT_TRUE(Near(T(node)->GetLocalScale(), {2, 3, 1}));
}

TEST_F(TransformReparentingTest, MessagesOfAMove) {
  Entity* oldParent = NewNode("old", nullptr, true);
  Entity* newParent = NewNode("new", nullptr, true);
  Entity* node = NewNode("node", oldParent, true);
  NewNode("leaf", node, true);
  ClearLog();
  ASSERT_TRUE(T(node)->SetParent(T(newParent), kSetParentKeepWorldPose));
  // The subtree hears of the move before it happens, then of the changed transform and the changed
  // parent, parents before children each time. The old and new parents are told last. The leaf's
  // flags differ from the node's by the added bit 0x10.
  EXPECT_EQ(MessageLog(), (Log{"node BeforeParentChange", "leaf BeforeParentChange", "node TransformChanged 0x4B",
                               "leaf TransformChanged 0x5B", "node ParentChanged", "leaf ParentChanged",
                               "old ChildrenChanged", "new ChildrenChanged"}));
}

TEST_F(TransformReparentingTest, SiblingOrderRelinksTheRange) {
  const std::vector<Entity*> e = LoadTree({{"root", -1}, {"a", 0}, {"b", 0}, {"b1", 2}, {"c", 0}});
  // Only root and b get listeners, so the log says nothing about a, b1 or c.
  AddListener(e[0]);
  AddListener(e[2]);
  ClearLog();
  T(e[2])->SetSiblingIndex(0, true);
  EXPECT_EQ(T(e[0])->GetChild(0), T(e[2]));
  // b takes b1 along: the whole range of the subtree is relinked in front of a.
  EXPECT_EQ(ChainNames(T(e[0])), (std::vector<std::string>{"root", "b", "b1", "a", "c"}));
  EXPECT_EQ(MessageLog(), (Log{"b TransformChanged 0x100", "root ChildrenChanged"}));
  EXPECT_TRUE(CheckHierarchy(T(e[0])));
  // The exact current index does nothing; an index past the end by the last child still reports.
  ClearLog();
  T(e[2])->SetSiblingIndex(0, true);
  EXPECT_TRUE(MessageLog().empty());
  T(e[4])->SetSiblingIndex(kSiblingIndexLast, true);
  EXPECT_EQ(MessageLog(), Log{"root ChildrenChanged"});
  T(e[2])->SetSiblingIndex(kSiblingIndexLast, false);
  EXPECT_EQ(ChainNames(T(e[0])), (std::vector<std::string>{"root", "a", "c", "b", "b1"}));
  EXPECT_TRUE(CheckHierarchy(T(e[0])));
  // The children are now a, c and b, so c already stands at index 1 and the chain stays as it was.
  T(e[4])->SetSiblingIndex(1, false);
  EXPECT_EQ(ChainNames(T(e[0])), (std::vector<std::string>{"root", "a", "c", "b", "b1"}));
  // The index counts positions after the move: a goes from 0 to 1 and ends up behind c, not back
  // in its old place.
  T(e[1])->SetSiblingIndex(1, false);
  EXPECT_EQ(ChainNames(T(e[0])), (std::vector<std::string>{"root", "c", "a", "b", "b1"}));
  EXPECT_TRUE(CheckHierarchy(T(e[0])));
}

TEST_F(TransformReparentingTest, DestroyingAMiddleChildFreesItsNodes) {
  const std::vector<Entity*> e = LoadTree({{"root", -1}, {"a", 0}, {"b", 1}, {"b1", 2}, {"b2", 2}, {"c", 1}});
  TransformHierarchy* h = T(e[0])->GetHierarchy();
  AddListener(e[1]);
  ClearLog();
  DestroyTree(e[2]);
  EXPECT_EQ(MessageLog(), Log{"a ChildrenChanged"});
  // root, a and c remain; a counts itself and c.
  EXPECT_EQ(h->subtreeSizes[0], 3u);
  EXPECT_EQ(h->subtreeSizes[T(e[1])->GetNodeIndex()], 2u);
  EXPECT_EQ(h->firstFree, 2);
  EXPECT_TRUE(CheckHierarchy(T(e[0])));
  // The freed nodes serve the next arrival first.
  Entity* n = NewNode("n", e[5]);
  // NewNode first makes n as a tree of its own and then moves it below c, where it takes the head
  // of the free list, the former node of b.
  EXPECT_EQ(T(n)->GetNodeIndex(), 2);
  EXPECT_TRUE(CheckHierarchy(T(e[0])));
  // Mode 0 only leaves the children array.
  T(n)->DetachFromParentForDestroy(0);
  EXPECT_EQ(T(e[5])->GetChildCount(), 0u);
  // root, a, c and n are still counted, and n still names its parent; only the entry in the
  // children array is gone.
  EXPECT_EQ(h->subtreeSizes[0], 4u);
  EXPECT_EQ(T(n)->GetParent(), T(e[5]));
  // Puts the entry back by hand, so that links and nodes agree again for the check and for
  // TearDown, which finds n through its parent.
  T(e[5])->GetChildren().PushBack(T(n));
  EXPECT_TRUE(CheckHierarchy(T(e[0])));
}

TEST_F(TransformReparentingTest, RefusalsWhileDestroyingOrActivating) {
  Entity* parent = NewNode("parent");
  Entity* child = NewNode("child", parent);
  Entity* mover = NewNode("mover");
  Entity* doomed = NewNode("doomed");
  // Marks the Entity without destroying it, so its transform can still be used in both roles: as
  // the new parent and as the node to move.
  doomed->MarkDestroyingAndNotify();
  EXPECT_FALSE(T(mover)->SetParent(T(doomed), kSetParentKeepWorldPose));
  EXPECT_FALSE(T(doomed)->SetParent(T(mover), kSetParentKeepWorldPose));

  // While the parent's Entity deactivates, nothing may move under it.
  TransformListener* listener = AddListener(child);
  bool attempted = false;
  bool inPass = false;
  // Starts after the two refusals above, so the single report expected below belongs to the
  // attempt made during deactivation.
  ReportCapture capture;
  listener->onDeactivate = [&](TransformListener*) {
    attempted = true;
    inPass = T(parent)->IsSubtreeInActivationPass();
    EXPECT_FALSE(T(mover)->SetParent(T(parent), kSetParentKeepWorldPose));
  };
  parent->SetActive(false);
  // Without this, a hook that never ran would let the expectation inside it pass unnoticed.
  EXPECT_TRUE(attempted);
  EXPECT_TRUE(inPass);
  EXPECT_FALSE(T(parent)->IsSubtreeInActivationPass());
  ASSERT_EQ(capture.reports.size(), 1u);
  EXPECT_EQ(capture.reports[0].flags, kReportError);
  EXPECT_EQ(capture.reports[0].contextObjectId, T(mover)->GetObjectId());
  EXPECT_EQ(T(mover)->GetParent(), nullptr);
  EXPECT_TRUE(CheckAllHierarchies());
}

TEST_F(TransformReparentingTest, AHandlerDestroyingTheNewParentStopsTheMove) {
  Entity* oldParent = NewNode("old");
  Entity* newParent = NewNode("new");
  Entity* node = NewNode("node", oldParent, true);
  // NewNode adds the transform first and the listener second, hence index 1.
  static_cast<TransformListener*>(node->GetComponentAt(1))->onMessage =
      [newParent](TransformListener*, const MessageDescriptor& message, const MessagePayload&) {
        if (&message == &BeforeParentChangeMessage) DestroyTree(newParent);
      };
  // The new parent is alive when the call starts and gone once the first message has been handled.
  // The move must notice this and leave the node where it was.
  EXPECT_FALSE(T(node)->SetParent(T(newParent), kSetParentKeepWorldPose));
  EXPECT_EQ(T(node)->GetParent(), T(oldParent));
  EXPECT_TRUE(CheckAllHierarchies());
}

// Scene roots follow the parent, also when only the links change.
SceneRecord* gScene = nullptr;
// The second query reads gScene on each call, so the table can be constant while the test creates
// and drops the scene.
constexpr TransformSceneQueries kOneScene{[]() -> SceneRecord* { return nullptr; }, [] { return gScene; }};

TEST_F(TransformReparentingTest, SceneRootsFollowTheParent) {
  const SceneId id{};
  gScene = SceneRecord::Create("Assets/a.scene", "", id, 0);
  // Must be set before the nodes are created, so that they are counted as roots of this scene.
  SetTransformSceneQueries(&kOneScene);
  Entity* root = NewNode("root");
  Entity* node = NewNode("node");
  EXPECT_EQ(gScene->CountRoots(), 2u);
  ASSERT_TRUE(T(node)->SetParent(T(root), kSetParentKeepWorldPose));
  EXPECT_EQ(gScene->CountRoots(), 1u);
  ASSERT_TRUE(T(node)->SetParent(nullptr, kSetParentKeepWorldPose));
  EXPECT_EQ(gScene->CountRoots(), 2u);
  EXPECT_EQ(T(node)->GetScene(), gScene);

  // Links only: no nodes move and nothing is sent.
  AddListener(node);
  ClearLog();
  TransformHierarchy* own = T(node)->GetHierarchy();
  ASSERT_TRUE(T(node)->SetParent(T(root), kSetParentLinksOnly));
  EXPECT_TRUE(MessageLog().empty());
  // The node is now a child of root but still lives in its own hierarchy. CheckHierarchy would
  // fail in this state, so the check comes only after the link is undone.
  EXPECT_EQ(T(node)->GetHierarchy(), own);
  EXPECT_EQ(T(root)->GetChild(0), T(node));
  EXPECT_EQ(gScene->CountRoots(), 1u);
  ASSERT_TRUE(T(node)->SetParent(nullptr, kSetParentLinksOnly));
  EXPECT_EQ(gScene->CountRoots(), 2u);
  EXPECT_TRUE(CheckAllHierarchies());

  // The nodes have to go before the scene is released. Leaving them to TearDown would be too late,
  // since it runs after this body.
  DestroyTree(root);
  DestroyTree(node);
  gScene->Release();
  gScene = nullptr;
}

}  // namespace
