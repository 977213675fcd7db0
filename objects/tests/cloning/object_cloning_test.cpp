// Cloning Entities with their subtrees, components and assets: the returned clone, references inside
// and outside the copied set, names, placement under a parent and the kept world pose.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "objects/cloning/object_cloning.h"
#include "objects/tests/transforms/transform_test_support.h"
#include "objects/tests/updates/lifecycle_test_support.h"

namespace {

// Runs the cloning calls on small hierarchies and one asset, then compares the clone with its
// source. The hierarchy tests build nodes with NewNode, clone through InstantiateObject,
// InstantiateUnderParent or InstantiateAtPose, and read the result back through the transforms
// that Tr fetches. AddReferring attaches a component whose target is an object id, so a test can
// tell a remapped reference from a kept one, while its value shows that plain data came across.
class CloningTest : public LifecycleTest {
 protected:
  static ReferringComponent* AddReferring(Entity* entity, GlobalObjectId target, int32_t value) {
    ReferringComponent* component = static_cast<ReferringComponent*>(NewComponent(kReferringComponentId));
    component->target = target;
    component->value = value;
    entity->AddComponentInternal(component);
    return component;
  }
  static TransformComponent* Tr(Entity* entity) { return GetTransformOfEntity(entity); }
};

TEST_F(CloningTest, ComponentCloneCopiesTheSubtreeAndRemapsInnerReferences) {
  Object* outside = CreateObjectOfType(FindTypeById(kTestAssetId), 0, kTestObjectTag, kCreateRegisterLocked);
  Entity* parent = NewNode("P");
  Entity* child = NewNode("Q", parent);
  UpdatingComponent* childPart = AddUpdating(child, "q");
  // This reference runs from the parent down into the child, inside the copied set, so its clone
  // must name the cloned part. The next one leaves the set and must keep its id.
  ReferringComponent* inner = AddReferring(parent, childPart->GetObjectId(), 7);
  ReferringComponent* outer = AddReferring(child, outside->GetObjectId(), 9);

  // Cloning a component copies its whole Entity with the subtree and returns that component's
  // counterpart, so the copied root is reached through the owner.
  Object* clone = InstantiateObject(inner);
  ASSERT_NE(clone, nullptr);
  ASSERT_EQ(GetTypeInfoOfObject(clone), &ReferringComponent::typeInfo);
  ReferringComponent* innerClone = static_cast<ReferringComponent*>(clone);
  EXPECT_NE(innerClone, inner);
  EXPECT_EQ(innerClone->value, 7);
  Entity* parentClone = innerClone->GetOwner();
  ASSERT_NE(parentClone, nullptr);
  EXPECT_NE(parentClone, parent);
  EXPECT_EQ(std::string(parentClone->GetName()), std::string("P") + kCloneNameSuffix);

  // One cloned child, named as its source, holding clones of the child's components.
  ASSERT_EQ(Tr(parentClone)->GetChildCount(), 1u);
  Entity* childClone = Tr(parentClone)->GetChild(0)->GetOwner();
  ASSERT_NE(childClone, child);
  EXPECT_EQ(std::string(childClone->GetName()), "Q");
  // NewNode accounts for component 0; the updating and referring parts follow in the order they
  // were added, at 1 and 2.
  ASSERT_EQ(childClone->GetComponentCount(), 3u);
  Component* childPartClone = childClone->GetComponentAt(1);
  EXPECT_NE(childPartClone, childPart);
  EXPECT_EQ(innerClone->target, childPartClone->GetObjectId());
  ReferringComponent* outerClone = static_cast<ReferringComponent*>(childClone->GetComponentAt(2));
  EXPECT_EQ(outerClone->target, outside->GetObjectId());
  EXPECT_EQ(outerClone->value, 9);
  // The clones woke as run-time objects; the sources are untouched.
  EXPECT_TRUE(static_cast<UpdatingComponent*>(childPartClone)->IsActiveAndEnabled());
  EXPECT_EQ(inner->target, childPart->GetObjectId());
  EXPECT_EQ(outer->GetOwner(), child);
  EXPECT_TRUE(CheckHierarchy(Tr(parentClone)));
  EXPECT_TRUE(CheckHierarchy(Tr(parent)));
}

TEST_F(CloningTest, AssetCloneIsOneObjectWithTheSourceData) {
  Object* asset = CreateObjectOfType(FindTypeById(kTestAssetId), 0, kTestObjectTag, kCreateRegisterLocked);
  asset->SetName("brick");
  // Counted once the source exists, so a rise of exactly one means that cloning registered nothing
  // besides the clone.
  const uint32_t before = GetRegisteredObjectCount();
  Object* clone = InstantiateObject(asset);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(GetRegisteredObjectCount(), before + 1);
  EXPECT_EQ(GetTypeInfoOfObject(clone), GetTypeInfoOfObject(asset));
  EXPECT_EQ(std::string(clone->GetName()), std::string("brick") + kCloneNameSuffix);
}

TEST_F(CloningTest, CloneUnderParentIsItsLastChildAndKeepsTheWorldPose) {
  Entity* holder = NewNode("holder");
  // The uniform scale lets the source's scale be matched exactly under this parent: a local (0.5,
  // 1.5, 0.5) gives (1, 3, 1) again.
  Tr(holder)->SetLocalPose({1, 2, 3}, {0, 0.38268343f, 0, 0.92387953f}, {2, 2, 2});
  NewNode("first", holder);
  // With a grandchild, the holder's last descendant is no longer its last child, so the order
  // check below can detect a clone linked in too early.
  NewNode("grandchild", Tr(holder)->GetChild(0)->GetOwner());
  Entity* source = NewNode("source");
  NewNode("leaf", source);
  Tr(source)->SetLocalPose({5, 0, -1}, {0.5f, 0.5f, 0.5f, 0.5f}, {1, 3, 1});

  // The first clone stays for the second pass. The pre-order list has 5 nodes, then 7, and each
  // clone brings one leaf, so the newest clone sits second from the end: index 3, then 5.
  for (bool keep : {false, true}) {
    Object* clone = InstantiateUnderParent(source, Tr(holder), keep);
    ASSERT_NE(clone, nullptr);
    TransformComponent* placed = Tr(static_cast<Entity*>(clone));
    EXPECT_EQ(placed->GetParent(), Tr(holder));
    EXPECT_EQ(Tr(holder)->GetChild(Tr(holder)->GetChildCount() - 1), placed);
    ASSERT_EQ(placed->GetChildCount(), 1u);
    EXPECT_TRUE(CheckHierarchy(Tr(holder)));
    // The copied nodes follow the parent's last descendant in the chain.
    const std::vector<const TransformComponent*> order = PreOrder(Tr(holder));
    EXPECT_EQ(order[order.size() - 2], placed);
    if (keep) {
      // The kept pose is worked out through the holder's rotation and scale, so the comparison
      // allows for float rounding.
      EXPECT_TRUE(Near(placed->GetWorldPosition(), Tr(source)->GetWorldPosition(), 1e-4f));
      EXPECT_TRUE(Near(placed->GetWorldRotation(), Tr(source)->GetWorldRotation(), 1e-4f));
      EXPECT_TRUE(Near(placed->GetWorldScaleDiagonal(), Tr(source)->GetWorldScaleDiagonal(), 1e-4f));
    } else {
      // Without keeping, the local values carry over: (5, 0, -1) now counts from the holder, so
      // the world position differs from the source's.
      EXPECT_TRUE(Near(placed->GetLocalPosition(), Tr(source)->GetLocalPosition()));
    }
  }
}

TEST_F(CloningTest, CloneUnderADescendantOfTheSourceCopiesTheSubtreeAsItWas) {
  Entity* root = NewNode("root");
  Entity* child = NewNode("child", root);
  NewNode("leaf", child);
  // The new parent lies inside the source, so the set to copy must be fixed before the clone is
  // attached; a walk over the live hierarchy would meet its own output.
  Object* clone = InstantiateUnderParent(root, Tr(child), false);
  ASSERT_NE(clone, nullptr);
  TransformComponent* placed = Tr(static_cast<Entity*>(clone));
  EXPECT_EQ(placed->GetParent(), Tr(child));
  // The copy holds the three nodes the source had when cloning began.
  EXPECT_EQ(placed->CountSubtree(), 3u);
  // Three original nodes plus three copies, all below root because the clone hangs under child.
  EXPECT_EQ(Tr(root)->CountSubtree(), 6u);
  EXPECT_TRUE(CheckHierarchy(Tr(root)));
}

TEST_F(CloningTest, CloneAtPosePlacesTheCloneInWorldSpace) {
  Entity* source = NewNode("source");
  // Neither value was set on the source, so finding them on the clone shows that the arguments
  // decide its pose.
  Object* clone = InstantiateAtPose(source, {4, 5, 6}, {0, 0, 0.70710677f, 0.70710677f});
  ASSERT_NE(clone, nullptr);
  EXPECT_TRUE(Near(Tr(static_cast<Entity*>(clone))->GetWorldPosition(), {4, 5, 6}));
  EXPECT_TRUE(Near(Tr(static_cast<Entity*>(clone))->GetWorldRotation(), {0, 0, 0.70710677f, 0.70710677f}));
}

}  // namespace
