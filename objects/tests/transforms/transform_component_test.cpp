// The transform component: local setters and what they report, loaded-data repairs, scene-root
// membership and the tree queries.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "objects/core/load_activation_queue.h"
#include "objects/tests/transforms/transform_test_support.h"

namespace {

using Log = std::vector<std::string>;

class TransformComponentTest : public TransformTest {};

TEST_F(TransformComponentTest, ATransformIsClassFourBelowComponent) {
  EXPECT_EQ(FindTypeById(kClassIdTransformComponent), &TransformComponent::typeInfo);
  EXPECT_EQ(TransformComponent::typeInfo.parent, &Component::typeInfo);
  EXPECT_TRUE(IsClassIdDerivedFrom(224, kClassIdTransformComponent));
  Entity* e = NewNode("e");
  EXPECT_EQ(T(e), GetEntityTransform(e));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(T(e)) % 16, 0u);
  EXPECT_EQ(T(e)->GetParent(), nullptr);
  EXPECT_EQ(T(e)->GetRoot(), T(e));
  TransformComponent* bare = static_cast<TransformComponent*>(
      CreateObjectOfType(&TransformComponent::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
  EXPECT_EQ(bare->GetHierarchy(), nullptr);
  EXPECT_EQ(bare->GetNodeIndex(), -1);
  EXPECT_EQ(bare->GetChildren().tag, kTestObjectTag);
}

TEST_F(TransformComponentTest, SettersReportOnlyRealChangesWithTheirFlags) {
  Entity* e = NewNode("e", nullptr, true);
  NewNode("child", e, true);
  struct Case {
    const char* what;
    void (*set)(TransformComponent*);
    Log expected;
  };
  const Case cases[] = {
      {"position", [](TransformComponent* t) { t->SetLocalPosition({1, 2, 3}); },
       {"e TransformChanged 0x1", "child TransformChanged 0x11"}},
      {"same position", [](TransformComponent* t) { t->SetLocalPosition({1, 2, 3}); }, {}},
      {"NaN position", [](TransformComponent* t) { t->SetLocalPosition({std::nanf(""), 2, 3}); },
       {"e TransformChanged 0x1", "child TransformChanged 0x11"}},
      {"NaN again", [](TransformComponent* t) { t->SetLocalPosition({std::nanf(""), 2, 3}); },
       {"e TransformChanged 0x1", "child TransformChanged 0x11"}},
      {"rotation", [](TransformComponent* t) { t->SetLocalRotation({0, 1, 0, 0}); },
       {"e TransformChanged 0x2", "child TransformChanged 0x13"}},
      {"same rotation, unnormalised", [](TransformComponent* t) { t->SetLocalRotation({0, 3, 0, 0}); }, {}},
      // A scale change reports position and rotation as changed too.
      {"scale", [](TransformComponent* t) { t->SetLocalScale({2, 2, 2}); },
       {"e TransformChanged 0xB", "child TransformChanged 0x1B"}},
      {"same scale", [](TransformComponent* t) { t->SetLocalScale({2, 2, 2}); }, {}},
      {"pose, position only", [](TransformComponent* t) { t->SetLocalPose({0, 0, 0}, {0, 1, 0, 0}, {2, 2, 2}); },
       {"e TransformChanged 0x3", "child TransformChanged 0x13"}},
      {"pose with scale", [](TransformComponent* t) { t->SetLocalPose({0, 0, 0}, {0, 1, 0, 0}, {1, 1, 1}); },
       {"e TransformChanged 0xB", "child TransformChanged 0x1B"}},
      {"same pose", [](TransformComponent* t) { t->SetLocalPose({0, 0, 0}, {0, 1, 0, 0}, {1, 1, 1}); }, {}},
  };
  for (const Case& c : cases) {
    ClearLog();
    c.set(T(e));
    EXPECT_EQ(MessageLog(), c.expected) << c.what;
  }
  EXPECT_TRUE(CheckHierarchy(T(e)));
}

TEST_F(TransformComponentTest, RotationsAreStoredNormalised) {
  Entity* e = NewNode("e");
  T(e)->SetLocalRotation({0, 0, 0, 0});
  EXPECT_TRUE(Near(T(e)->GetLocalRotation(), {0, 0, 0, 1}));
  T(e)->SetLocalRotation({0, 0, 0, 2});
  const Quat q = T(e)->GetLocalRotation();
  EXPECT_EQ(q.w, 1.0f);
  EXPECT_EQ(q.x, 0.0f);
  T(e)->SetLocalPose({0, 0, 0}, {0, 0, 4, 0}, {1, 1, 1});
  EXPECT_TRUE(Near(T(e)->GetLocalRotation(), {0, 0, 1, 0}));
}

TEST_F(TransformComponentTest, QuietSettersMarkWithoutMessages) {
  Entity* e = NewNode("e", nullptr, true);
  T(e)->SetHasChanged(false);
  ClearLog();
  T(e)->SetLocalPositionQuiet({1, 0, 0, 7});
  T(e)->SetLocalScaleQuiet({2, 1, 1, 0});
  EXPECT_TRUE(MessageLog().empty());
  EXPECT_TRUE(T(e)->GetHasChanged());
  const TransformHierarchy* h = T(e)->GetHierarchy();
  EXPECT_EQ(h->changeFlags[T(e)->GetNodeIndex()], kTransformChangedPosition | kTransformChangedScale);
  EXPECT_EQ(h->poses[0].position.w, 7.0f);  // all four lanes are stored
  EXPECT_EQ(h->transformTypes[0], kTransformTypeNonUniformScale);
  T(e)->DispatchPendingChanges();
  EXPECT_EQ(MessageLog(), Log{"e TransformChanged 0x9"});
  EXPECT_EQ(h->changeFlags[0], 0u);
}

TEST_F(TransformComponentTest, AddedToAnInactiveEntityThePoseComesFromTheFields) {
  Entity* e = NewNode("e", nullptr, true, false);
  T(e)->SetLocalPosition({5, 5, 5});
  T(e)->SetSerializedPose({1, 2, 3}, {0, 0, 0, 1}, {1, 1, 1});
  ClearLog();
  T(e)->CompleteSetup(kSetupAddedToInactiveEntity);
  EXPECT_TRUE(Near(T(e)->GetLocalPosition(), {1, 2, 3}));
  EXPECT_EQ(MessageLog(), Log{"e TransformChanged 0x8B"});
  T(e)->SetLocalPosition({4, 5, 6});
  T(e)->SyncFieldsFromNode();
  EXPECT_TRUE(Near(T(e)->GetSerializedPosition(), {4, 5, 6}));
}

TEST_F(TransformComponentTest, TheInterestBitFollowsTheEntitysHandlers) {
  Entity* e = NewNode("e");
  const TransformHierarchy* h = T(e)->GetHierarchy();
  EXPECT_FALSE(h->HasMessageInterest(T(e)->GetNodeIndex()));
  EXPECT_EQ(T(e)->GetComponentFlags(), 0u);
  AddListener(e);
  EXPECT_EQ(T(e)->GetComponentFlags(), 8u);
  EXPECT_TRUE(h->HasMessageInterest(T(e)->GetNodeIndex()));
  // A subtree built from the fields asks the Entity too.
  Entity* loaded = NewLoadedNode("loaded");
  AddListener(loaded);
  CompleteLoaded({loaded});
  EXPECT_TRUE(T(loaded)->GetHierarchy()->HasMessageInterest(0));
}

TEST_F(TransformComponentTest, CheckConsistencyRepairsLoadedData) {
  Entity* parent = NewLoadedNode("parent");
  Entity* a = NewLoadedNode("a", parent);
  Entity* b = NewLoadedNode("b", parent);
  Entity* stranger = NewLoadedNode("stranger");
  Entity* orphan = NewLoadedNode("orphan");
  DynamicArray<TransformComponent*>& children = T(parent)->GetChildren();
  children.PushBack(nullptr);
  children.PushBack(T(a));
  children.PushBack(T(stranger));  // names no parent
  children.PushBack(T(a));
  // orphan names parent, which does not list it.
  T(orphan)->SetParentPointer(T(parent));
  const float inf = std::numeric_limits<float>::infinity();
  T(parent)->SetSerializedPose({inf, 1, std::nanf("")}, {0, 0, 0, 0}, {1, -inf, 1});
  T(a)->SetSerializedPose({0, 0, 0}, {0, 0, 0, 2}, {1, 1, 1});

  ReportCapture capture;
  T(orphan)->CheckConsistency();
  T(a)->CheckConsistency();
  T(parent)->CheckConsistency();
  std::vector<const TransformComponent*> kept(children.begin(), children.end());
  EXPECT_EQ(kept, (std::vector<const TransformComponent*>{T(a), T(b), T(orphan)}));
  ASSERT_EQ(capture.reports.size(), 3u);
  EXPECT_EQ(capture.reports[0].contextObjectId, T(a)->GetObjectId());         // listed thrice, reported once
  EXPECT_EQ(capture.reports[1].contextObjectId, T(parent)->GetObjectId());    // the null entry
  EXPECT_EQ(capture.reports[2].contextObjectId, T(stranger)->GetObjectId());  // names no parent
  for (const auto& report : capture.reports) EXPECT_EQ(report.flags, kReportError);
  EXPECT_TRUE(Near(T(parent)->GetSerializedPosition(), {0, 1, 0}));
  EXPECT_TRUE(Near(T(parent)->GetSerializedScale(), {1, 0, 1}));
  EXPECT_TRUE(Near(T(parent)->GetSerializedRotation(), {0, 0, 0, 1}));
  EXPECT_TRUE(Near(T(a)->GetSerializedRotation(), {0, 0, 0, 1}));
  CompleteLoaded({parent, a, b, stranger, orphan});
  EXPECT_TRUE(CheckHierarchy(T(orphan)));
}

// A loaded scene whose transform links are damaged: a child reference that named an object of
// another class (read as null) and a parent reference to a transform that does not list the child.
// Loading repairs both before any transform builds its tree, so every transform ends in one.
TEST_F(TransformComponentTest, LoadingRepairsDamagedLinksBeforeSetup) {
  Entity* root = NewLoadedNode("root");
  Entity* kept = NewLoadedNode("kept", root);
  Entity* strayChild = NewLoadedNode("strayChild");
  T(root)->GetChildren().PushBack(nullptr);
  T(strayChild)->SetParentPointer(T(root));
  LoadActivationQueue queue(kTestObjectTag);
  for (Entity* entity : {root, kept, strayChild}) {
    ASSERT_TRUE(queue.Add(entity));
    ASSERT_TRUE(queue.Add(T(entity)));
  }
  ReportCapture capture;
  queue.ActivateLoaded();
  const DynamicArray<TransformComponent*>& children = T(root)->GetChildren();
  EXPECT_EQ(std::vector<const TransformComponent*>(children.begin(), children.end()),
            (std::vector<const TransformComponent*>{T(kept), T(strayChild)}));
  ASSERT_EQ(capture.reports.size(), 1u);
  EXPECT_EQ(capture.reports[0].contextObjectId, T(root)->GetObjectId());
  EXPECT_EQ(capture.reports[0].flags, kReportError);
  for (Entity* entity : {root, kept, strayChild}) {
    ASSERT_NE(T(entity)->GetHierarchy(), nullptr) << entity->GetName();
    EXPECT_EQ(T(entity)->GetHierarchy(), T(root)->GetHierarchy());
  }
  EXPECT_TRUE(CheckHierarchy(T(root)));
}

// A loaded root transform whose Entity does not list it and whose child list holds a null entry:
// putting the transform back into its Entity must not set it up during the repair pass, since its
// tree would then be built while the null entry is still there.
TEST_F(TransformComponentTest, LoadingReaddsATransformToItsEntityWithoutBuildingTheTreeEarly) {
  Entity* root = NewLoadedNode("root");
  Entity* kept = NewLoadedNode("kept", root);
  T(root)->GetChildren().PushBack(nullptr);
  TransformComponent* rootTransform = T(root);
  root->GetComponentSlots().size = 0;  // the owner reference stays
  LoadActivationQueue queue(kTestObjectTag);
  // The root Entity itself is not in this load: its own repair would give it a new transform.
  for (Object* object : std::initializer_list<Object*>{kept, rootTransform, T(kept)}) {
    ASSERT_TRUE(queue.Add(object));
  }
  ReportCapture capture;
  queue.ActivateLoaded();
  ASSERT_EQ(root->GetComponentCount(), 1u);
  EXPECT_EQ(root->GetComponentAt(0), rootTransform);
  const DynamicArray<TransformComponent*>& children = rootTransform->GetChildren();
  EXPECT_EQ(std::vector<const TransformComponent*>(children.begin(), children.end()),
            (std::vector<const TransformComponent*>{T(kept)}));
  ASSERT_EQ(capture.reports.size(), 2u);
  EXPECT_EQ(capture.reports[0].contextObjectId, root->GetObjectId());           // not listed by its Entity
  EXPECT_EQ(capture.reports[1].contextObjectId, rootTransform->GetObjectId());  // the null entry
  for (const auto& report : capture.reports) EXPECT_EQ(report.flags, kReportError);
  ASSERT_NE(rootTransform->GetHierarchy(), nullptr);
  EXPECT_EQ(T(kept)->GetHierarchy(), rootTransform->GetHierarchy());
  EXPECT_TRUE(CheckHierarchy(rootTransform));
}

// Damaged Entities of one load whose lists do not hold a transform that names them as its owner:
// "lost" lists nothing (its transform, with a child, must come back into slot 0 instead of a new
// one being made beside it), "listing" keeps the transform it lists and the stray one is detached.
// Each Entity ends with exactly one transform, and each repair is one report.
TEST_F(TransformComponentTest, LoadingLeavesOneTransformInAnEntityWhoseListLostOrGainedOne) {
  Entity* lost = NewLoadedNode("lost", nullptr, {1, 2, 3});
  Entity* child = NewLoadedNode("child", lost);
  TransformComponent* lostTransform = T(lost);
  AddListener(lost);
  lost->GetComponentSlots()[0] = lost->GetComponentSlots()[1];
  lost->GetComponentSlots().size = 1;  // only the listener is left; the owner reference stays
  Entity* listing = NewLoadedNode("listing");
  TransformComponent* listed = T(listing);
  TransformComponent* stray = static_cast<TransformComponent*>(
      CreateObjectOfType(&TransformComponent::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
  stray->ResetToDefaults();
  stray->SetOwner(listing);
  LoadActivationQueue queue(kTestObjectTag);
  // Each Entity is queued before its transform, as its lower id puts it in a whole-file load.
  for (Object* object : std::initializer_list<Object*>{lost, lostTransform, child, T(child), listing, listed, stray}) {
    ASSERT_TRUE(queue.Add(object));
  }
  ReportCapture capture;
  queue.ActivateLoaded();
  ASSERT_EQ(lost->GetComponentCount(), 2u);
  EXPECT_EQ(lost->GetComponentAt(0), lostTransform);
  EXPECT_EQ(lost->CountComponentsOfClass(kClassIdTransformComponent), 1);
  EXPECT_TRUE(Near(lostTransform->GetLocalPosition(), {1, 2, 3}));
  EXPECT_EQ(T(child)->GetParent(), lostTransform);
  EXPECT_TRUE(CheckHierarchy(lostTransform));
  ASSERT_EQ(listing->GetComponentCount(), 1u);
  EXPECT_EQ(listing->GetComponentAt(0), listed);
  EXPECT_EQ(stray->GetOwner(), nullptr);
  // One report for each Entity, whichever the load repaired first.
  ASSERT_EQ(capture.reports.size(), 2u);
  for (const auto& report : capture.reports) {
    EXPECT_EQ(report.flags, kReportError);
    const bool aboutListing = report.contextObjectId == listing->GetObjectId();
    EXPECT_TRUE(aboutListing || report.contextObjectId == lost->GetObjectId());
    EXPECT_EQ(report.text.find("detached") != std::string::npos, aboutListing) << report.text;
  }
  EXPECT_NE(capture.reports[0].contextObjectId, capture.reports[1].contextObjectId);
}

// A damaged parent reference that closes a loop (a's parent is its own child b, d hangs below the
// loop): loading cuts the loop instead of walking it for ever, and every transform ends in one tree.
TEST_F(TransformComponentTest, LoadingCutsALoopOfParentsAndEveryTransformEndsInATree) {
  Entity* root = NewLoadedNode("root");
  Entity* a = NewLoadedNode("a", root);
  Entity* b = NewLoadedNode("b", a);
  Entity* d = NewLoadedNode("d", b);
  T(a)->SetParentPointer(T(b));
  LoadActivationQueue queue(kTestObjectTag);
  for (Entity* entity : {root, a, b, d}) {
    ASSERT_TRUE(queue.Add(entity));
    ASSERT_TRUE(queue.Add(T(entity)));
  }
  ReportCapture capture;
  queue.ActivateLoaded();
  // Checked in id order: the loop is found from b (and cut at b), then root drops its entry of a.
  ASSERT_EQ(capture.reports.size(), 2u);
  EXPECT_EQ(capture.reports[0].contextObjectId, T(b)->GetObjectId());
  EXPECT_NE(capture.reports[0].text.find("own ancestor"), std::string::npos);
  EXPECT_EQ(capture.reports[1].contextObjectId, T(a)->GetObjectId());
  EXPECT_EQ(T(b)->GetParent(), nullptr);
  EXPECT_EQ(T(a)->GetParent(), T(b));
  EXPECT_EQ(T(d)->GetParent(), T(b));
  EXPECT_TRUE(T(root)->GetChildren().size == 0);
  for (Entity* entity : {a, b, d}) {
    ASSERT_NE(T(entity)->GetHierarchy(), nullptr) << entity->GetName();
    EXPECT_EQ(T(entity)->GetHierarchy(), T(b)->GetHierarchy());
  }
  EXPECT_TRUE(CheckHierarchy(T(b)));
  EXPECT_TRUE(CheckHierarchy(T(root)));
}

// A transform named as its own parent: it becomes a root.
TEST_F(TransformComponentTest, ATransformThatIsItsOwnParentBecomesARoot) {
  Entity* self = NewLoadedNode("self");
  T(self)->SetParentPointer(T(self));
  T(self)->GetChildren().PushBack(T(self));
  ReportCapture capture;
  T(self)->CheckConsistency();
  EXPECT_EQ(T(self)->GetParent(), nullptr);
  EXPECT_EQ(T(self)->GetChildren().size, 0u);
  ASSERT_EQ(capture.reports.size(), 1u);
  CompleteLoaded({self});
  EXPECT_TRUE(CheckHierarchy(T(self)));
}

// A scene record the tests hand out as the completing or active scene.
SceneRecord* gCompletingScene = nullptr;
SceneRecord* gActiveScene = nullptr;
constexpr TransformSceneQueries kTestScenes{[] { return gCompletingScene; }, [] { return gActiveScene; }};

class TransformSceneRootTest : public TransformTest {
 protected:
  void SetUp() override {
    TransformTest::SetUp();
    const SceneId id{};
    loading = SceneRecord::Create("Assets/loading.scene", "", id, 1);
    active = SceneRecord::Create("Assets/active.scene", "", id, 2);
    gCompletingScene = nullptr;
    gActiveScene = active;
    SetTransformSceneQueries(&kTestScenes);
  }
  void TearDown() override {
    TransformTest::TearDown();
    loading->Release();
    active->Release();
  }
  SceneRecord* loading = nullptr;
  SceneRecord* active = nullptr;
};

TEST_F(TransformSceneRootTest, ParentlessTransformsJoinTheCompletingOrActiveScene) {
  Entity* a = NewNode("a");
  EXPECT_EQ(T(a)->GetScene(), active);
  gCompletingScene = loading;
  Entity* b = NewNode("b");
  Entity* child = NewNode("child", b);
  EXPECT_EQ(T(b)->GetScene(), loading);
  EXPECT_EQ(T(child)->GetScene(), loading);  // through its root
  EXPECT_FALSE(T(child)->IsLinkedAsSceneRoot());
  EXPECT_EQ(loading->CountRoots(), 1u);
  EXPECT_EQ(TransformComponent::FromSceneRootLink(loading->GetRootListHead()->next), T(b));

  // A transform that belongs to a file is never a scene root.
  TransformComponent* filed = static_cast<TransformComponent*>(
      CreateObjectOfType(&TransformComponent::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
  filed->SetFileIdentity(true);
  filed->ResetToDefaults();
  filed->CompleteSetup(kSetupLoadedFromFile);
  EXPECT_FALSE(filed->IsSceneRootCandidate());
  EXPECT_FALSE(filed->IsLinkedAsSceneRoot());
  filed->SetFileIdentity(false);

  DestroyTree(b);
  EXPECT_EQ(loading->CountRoots(), 0u);
  EXPECT_EQ(active->CountRoots(), 1u);
}

TEST_F(TransformComponentTest, TreeQueries) {
  Entity* root = NewNode("root");
  Entity* a = NewNode("a", root);
  Entity* b = NewNode("b", root);
  Entity* b1 = NewNode("b1", b);
  EXPECT_TRUE(T(b1)->IsChildOf(T(b1)));
  EXPECT_TRUE(T(b1)->IsChildOf(T(root)));
  EXPECT_FALSE(T(b1)->IsChildOf(T(a)));
  EXPECT_FALSE(T(b1)->IsChildOf(nullptr));
  EXPECT_EQ(T(b1)->GetDepth(), 2);
  EXPECT_EQ(T(root)->GetDepth(), 0);
  EXPECT_EQ(T(b)->GetSiblingIndex(), 1u);
  EXPECT_EQ(T(root)->GetSiblingIndex(), 0u);
  EXPECT_EQ(T(root)->FindChildEntry(T(b1)), 2u);  // the end position
  EXPECT_EQ(T(b1)->GetRoot(), T(root));
  const TransformHierarchyNode node = T(b1)->GetHierarchyNode();
  EXPECT_EQ(node.hierarchy, T(root)->GetHierarchy());
  EXPECT_EQ(node.nodeIndex, T(b1)->GetNodeIndex());
}

}  // namespace
