// Enableable components and the ordered update registries: the live state and its two calls, the
// order of a pass and linking or unlinking during one.
#include <gtest/gtest.h>

#include "objects/tests/updates/lifecycle_test_support.h"

namespace {

using Log = std::vector<std::string>;

class EnableableTest : public LifecycleTest {};

TEST_F(EnableableTest, LiveStateFollowsEntityAndSwitch) {
  Entity* entity = NewNode("e");
  UpdatingComponent* component = AddUpdating(entity, "c");
  EXPECT_TRUE(component->IsActiveAndEnabled());
  // Already enabled: nothing is called.
  component->SetEnabled(true);
  component->SetEnabled(false);
  EXPECT_FALSE(component->IsActiveAndEnabled());
  component->SetEnabled(true);
  entity->SetActive(false);
  // The first entry comes from adding the component, the next two from the switch and the last
  // from the Entity. The redundant enable left no entry.
  EXPECT_EQ(UpdateLog(), (Log{"c active", "c inactive", "c active", "c inactive"}));

  // Disabling under an inactive Entity stores the switch and calls nothing; re-activating the Entity
  // leaves a disabled component dead.
  UpdateLog().clear();
  component->SetEnabled(false);
  // GetEnabled reads the switch alone, whereas IsActiveAndEnabled was already false because of the
  // Entity.
  EXPECT_FALSE(component->GetEnabled());
  entity->SetActive(true);
  EXPECT_TRUE(UpdateLog().empty());
  component->SetEnabled(true);
  EXPECT_EQ(UpdateLog(), (Log{"c active"}));
}

TEST_F(EnableableTest, DeactivateTwiceCallsBecameInactiveOnce) {
  Entity* entity = NewNode("e");
  UpdatingComponent* component = AddUpdating(entity, "c");
  UpdateLog().clear();
  component->DeactivateIfActive(0);
  // The second call finds the component no longer live and does nothing, so the callbacks stay
  // paired.
  component->DeactivateIfActive(0);
  EXPECT_EQ(UpdateLog(), (Log{"c inactive"}));
}

TEST_F(EnableableTest, ComponentWithoutOwnerIsNeverLive) {
  UpdatingComponent* component = NewUpdating("c");
  // Setup is told that the Entity is active and the switch is flipped both ways, yet without an
  // owner neither may make the component live.
  component->CompleteSetup(kSetupEntityActive);
  component->SetEnabled(false);
  component->SetEnabled(true);
  EXPECT_FALSE(component->IsActiveAndEnabled());
  EXPECT_TRUE(UpdateLog().empty());
}

class RegistryTest : public LifecycleTest {
 protected:
  static void Pass() {
    // Drops the entries written while components were added, so the log holds just what this pass
    // caused.
    UpdateLog().clear();
    GetFrameUpdateRegistry()->RunPass();
  }
};

TEST_F(RegistryTest, RegistriesExistWithTheClass) {
  EXPECT_NE(GetFrameUpdateRegistry(), nullptr);
  EXPECT_NE(GetFixedStepUpdateRegistry(), nullptr);
  EXPECT_NE(GetLateUpdateRegistry(), nullptr);
}

TEST_F(RegistryTest, LowerKeysFirstThenLinkOrder) {
  Entity* entity = NewNode("e");
  AddUpdating(entity, "five", 5);
  AddUpdating(entity, "minus", -1);
  AddUpdating(entity, "zeroA", 0);
  AddUpdating(entity, "zeroB", 0);
  // Repeated because a pass must leave the list in its order. Keys compare as signed numbers, so
  // -1 comes before 0, and zeroA precedes zeroB because it was linked first.
  for (int pass = 0; pass < 3; ++pass) {
    Pass();
    EXPECT_EQ(UpdateLog(), (Log{"minus frame", "zeroA frame", "zeroB frame", "five frame"})) << pass;
  }
}

TEST_F(RegistryTest, LinkingDuringPassWaitsForNextPass) {
  Entity* entity = NewNode("e");
  UpdatingComponent* late = AddUpdating(entity, "late", 0);
  late->SetEnabled(false);
  UpdatingComponent* first = AddUpdating(entity, "first", 0);
  // Enabling late links it at once under the same key, behind first, where a pass that simply
  // walked on would meet it. It logs "active" in this pass but gets its frame call only in the
  // next.
  first->onFrame = [late](UpdatingComponent*) {
    if (!late->IsActiveAndEnabled()) late->SetEnabled(true);
  };
  Pass();
  EXPECT_EQ(UpdateLog(), (Log{"first frame", "late active"}));
  Pass();
  EXPECT_EQ(UpdateLog(), (Log{"first frame", "late frame"}));
}

TEST_F(RegistryTest, UnlinkedByEarlierCallIsNotCalled) {
  Entity* entity = NewNode("e");
  UpdatingComponent* first = AddUpdating(entity, "first", 0);
  UpdatingComponent* second = AddUpdating(entity, "second", 0);
  UpdatingComponent* third = AddUpdating(entity, "third", 0);
  // The first call disables the next one and itself; the third still runs.
  first->onFrame = [second](UpdatingComponent* self) {
    // This takes out both the node due next and the one being run, so the pass cannot depend on
    // either of them still being linked after the call.
    second->SetEnabled(false);
    self->SetEnabled(false);
  };
  Pass();
  EXPECT_EQ(UpdateLog(), (Log{"first frame", "second inactive", "first inactive", "third frame"}));
  (void)third;
}

TEST_F(RegistryTest, RelinkMovesAndUnlinkOfUnlinkedDoesNothing) {
  // These components have no Entity, so nothing links or unlinks them except the explicit calls
  // here.
  UpdatingComponent* a = NewUpdating("a", 3);
  UpdatingComponent* b = NewUpdating("b", 1);
  a->LinkFrame();
  b->LinkFrame();
  Pass();
  EXPECT_EQ(UpdateLog(), (Log{"b frame", "a frame"}));
  a->orderKey = 0;
  // Changing orderKey alone moves nothing, because the key is read only on linking. Linking a
  // linked node moves it: a goes from key 3 to 0, ahead of b at 1.
  a->LinkFrame();
  Pass();
  EXPECT_EQ(UpdateLog(), (Log{"a frame", "b frame"}));
  OrderedListRegistry::Unlink(&a->frameNode);
  OrderedListRegistry::Unlink(&a->frameNode);
  EXPECT_FALSE(a->frameNode.IsLinked());
  Pass();
  EXPECT_EQ(UpdateLog(), (Log{"b frame"}));
  OrderedListRegistry::Unlink(&b->frameNode);
}

}  // namespace
