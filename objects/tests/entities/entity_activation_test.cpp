#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/tests/entities/entity_test_support.h"

namespace {

using Log = std::vector<std::string>;

class EntityActivationTest : public EntitySystemTest {
 protected:
  // parent (transform, "p") with child (transform, "c"); child has one more component "c.extra".
  void BuildPair(bool parentActive, bool childActive) {
    parent = NewNode("p", parentActive);
    AddNew<LoggingComponent>(parent, "p.extra");
    child = NewNode("c", childActive, parent);
    AddNew<LoggingComponent>(child, "c.extra");
    EventLog().clear();
  }
  Entity* parent = nullptr;
  Entity* child = nullptr;
};

TEST_F(EntityActivationTest, AnEntityOfAFileIsNeverActiveNorAreItsChildren) {
  parent = NewEntity("p", true);
  parent->SetFileIdentity(true);  // as the object-file registry sets it before anything else
  AddNew<TestTransform>(parent, "p.transform");
  child = NewNode("c", true, parent);
  EventLog().clear();
  parent->Activate();
  EXPECT_FALSE(parent->IsEffectivelyActive());
  EXPECT_FALSE(child->IsEffectivelyActive());
  child->Activate();  // its own switch is on already; the parent decides
  EXPECT_FALSE(child->IsEffectivelyActive());
  EXPECT_TRUE(EventLog().empty());
  EXPECT_FALSE(parent->IsOnActiveList());
  EXPECT_FALSE(child->IsOnActiveList());
  // The uncached climb looks at the switches only.
  EXPECT_TRUE(child->IsActiveInHierarchyUncached());
  parent->Deactivate(0);  // not effectively active: only its own switch goes off
  EXPECT_TRUE(child->GetActiveSelf());
  EXPECT_FALSE(child->IsActiveInHierarchyUncached());
}

TEST_F(EntityActivationTest, ActivatingAParentSkipsAnInactiveChild) {
  BuildPair(false, false);
  parent->Activate();
  EXPECT_EQ(EventLog(), (Log{"p.transform setup 8", "p.extra setup 8"}));
  EXPECT_TRUE(parent->IsEffectivelyActive());
  EXPECT_EQ(child->GetActiveCache(), 0);
}

TEST_F(EntityActivationTest, ChildrenAreHandledBeforeTheEntitysOwnComponents) {
  BuildPair(false, true);
  parent->Activate();
  EXPECT_EQ(EventLog(), (Log{"c.transform setup 8", "c.extra setup 8", "p.transform setup 8", "p.extra setup 8"}));
  EXPECT_TRUE(child->IsEffectivelyActive());
  EventLog().clear();
  parent->Deactivate(3);
  EXPECT_EQ(EventLog(), (Log{"c.transform deactivate 3", "c.extra deactivate 3", "p.transform deactivate 3",
                             "p.extra deactivate 3"}));
  EXPECT_FALSE(child->IsEffectivelyActive());
  EXPECT_TRUE(child->GetActiveSelf());  // only the parent's switch changed
  EXPECT_FALSE(parent->GetActiveSelf());
}

TEST_F(EntityActivationTest, SetUpModeOfAnAddedComponentFollowsTheEntity) {
  BuildPair(false, false);
  AddNew<LoggingComponent>(parent, "inactive");
  parent->Activate();
  EventLog().clear();
  AddNew<LoggingComponent>(parent, "active");
  AddNew<LoggingComponent>(child, "under an active parent, switched off");
  EXPECT_EQ(EventLog(), (Log{"active setup 8", "under an active parent, switched off setup 0"}));
}

TEST_F(EntityActivationTest, APassOnAnEntityAlreadyInAPassIsRefused) {
  BuildPair(true, true);
  parent->Activate();
  LoggingComponent* reentering = AddNew<LoggingComponent>(parent, "reentering");
  reentering->onDeactivate = [](LoggingComponent* self) { self->GetOwner()->RefreshActivation(); };
  EventLog().clear();
  ReportCapture capture;
  parent->Deactivate(0);
  ASSERT_EQ(capture.reports.size(), 1u);
  EXPECT_EQ(capture.reports[0].flags & kReportError, kReportError);
  EXPECT_EQ(capture.reports[0].contextObjectId, parent->GetObjectId());
  // The inner request was dropped: every component was told exactly once and the pass finished.
  EXPECT_EQ(EventLog().size(), 5u);
  EXPECT_EQ(parent->GetActivationState(), 0u);
  EXPECT_FALSE(parent->IsEffectivelyActive());
}

TEST_F(EntityActivationTest, AComponentAddedDuringDeactivationIsReachedInTheSamePass) {
  BuildPair(true, false);
  parent->Activate();
  LoggingComponent* adder = static_cast<LoggingComponent*>(parent->GetComponentAt(1));
  adder->onDeactivate = [this](LoggingComponent* self) {
    self->onDeactivate = nullptr;
    AddNew<LoggingComponent>(self->GetOwner(), "late");
  };
  EventLog().clear();
  parent->Deactivate(0);
  EXPECT_EQ(EventLog(), (Log{"p.transform deactivate 0", "p.extra deactivate 0", "late setup 0", "late deactivate 0"}));
}

TEST_F(EntityActivationTest, RefreshOnAFreshEntityDoesNothing) {
  Entity* entity = NewEntity("fresh", true);
  entity->AppendComponentNoNotify(AddNew<LoggingComponent>(nullptr, "appended"));
  entity->RefreshActivation();
  EXPECT_TRUE(EventLog().empty());
  EXPECT_EQ(entity->GetActiveCache(), kActiveCacheUnknown);
  // Once the state is known, a refresh runs a pass.
  EXPECT_TRUE(entity->IsEffectivelyActive());
  entity->RefreshActivation();
  EXPECT_TRUE(EventLog().empty());  // nothing changed
}

TEST_F(EntityActivationTest, SetActiveRecursivelyTurnsOnTheWholeSubtree) {
  BuildPair(false, false);
  parent->SetActiveRecursively(true);
  EXPECT_TRUE(parent->IsEffectivelyActive());
  EXPECT_TRUE(child->IsEffectivelyActive());
  EXPECT_EQ(EventLog().size(), 4u);
  EventLog().clear();
  parent->SetActive(false);
  EXPECT_FALSE(child->IsEffectivelyActive());
  EXPECT_EQ(EventLog().size(), 4u);
}

TEST_F(EntityActivationTest, ActiveListsByTag) {
  ActiveEntityLists* lists = GetActiveEntityLists();
  ASSERT_NE(lists, nullptr);
  Entity* first = NewEntity("first", true);
  Entity* second = NewEntity("second", true);
  Entity* inactive = NewEntity("inactive", false);
  first->CompleteSetup(kSetupLoadedFromFile);  // joins its list when effectively active
  second->CompleteSetup(kSetupLoadedFromFile);
  inactive->CompleteSetup(kSetupLoadedFromFile);
  EXPECT_EQ(ListEntities(lists->untagged), (std::vector<Entity*>{first, second}));
  Entity* tagged = NewEntity("tagged", false);
  tagged->SetTag(2);
  tagged->Activate();
  EXPECT_EQ(ListEntities(lists->tagged), std::vector<Entity*>{tagged});

  first->SetTag(5);
  EXPECT_EQ(ListEntities(lists->untagged), std::vector<Entity*>{second});
  EXPECT_EQ(ListEntities(lists->tagged), (std::vector<Entity*>{tagged, first}));
  second->Deactivate(0);
  EXPECT_TRUE(ListEntities(lists->untagged).empty());
  // Destroyed without being deactivated: it leaves its list.
  DestroyObjectNow(tagged);
  EXPECT_EQ(ListEntities(lists->tagged), std::vector<Entity*>{first});
}

TEST_F(EntityActivationTest, AnEntityBeingDestroyedIsNotActivated) {
  Entity* entity = NewNode("doomed", false);
  entity->MarkDestroyingAndNotify();
  EventLog().clear();
  ReportCapture capture;
  entity->Activate();
  EXPECT_EQ(capture.reports.size(), 1u);
  EXPECT_FALSE(entity->GetActiveSelf());
  EXPECT_TRUE(EventLog().empty());
}

TEST_F(EntityActivationTest, ActivatingWhileALoadSetsUpItsEntitiesWarnsAndStillActivates) {
  Entity* entity = NewNode("early", false);
  EventLog().clear();
  const uint32_t previous = SetObjectDestroyRestriction(kDestroyRestrictionActivatingLoad);
  {
    ReportCapture capture;
    entity->Activate();
    ASSERT_EQ(capture.reports.size(), 1u);
    EXPECT_EQ(capture.reports[0].flags, kReportWarning);
    EXPECT_EQ(capture.reports[0].contextObjectId, entity->GetObjectId());
  }
  SetObjectDestroyRestriction(previous);
  EXPECT_TRUE(entity->IsEffectivelyActive());
  EXPECT_EQ(EventLog(), Log{"early.transform setup 8"});

  // Without the bit (or with only the destruction bit) nothing is reported.
  entity->Deactivate(0);
  SetObjectDestroyRestriction(kDestroyRestrictionEntities);
  {
    ReportCapture capture;
    entity->Activate();
    EXPECT_TRUE(capture.reports.empty());
  }
  SetObjectDestroyRestriction(previous);
}

TEST_F(EntityActivationTest, QueuedComponentsDestroyedMeanwhileAreSkipped) {
  Entity* entity = NewEntity("e", false);
  LoggingComponent* first = AddNew<LoggingComponent>(entity, "first");
  LoggingComponent* second = AddNew<LoggingComponent>(entity, "second");
  first->onSetup = [second](LoggingComponent* self) {
    self->onSetup = nullptr;
    Entity* owner = self->GetOwner();
    owner->RemoveComponentAt(static_cast<size_t>(owner->FindComponentIndex(second)));
    DestroyObjectNow(second);
  };
  EventLog().clear();
  entity->Activate();
  EXPECT_EQ(EventLog(), Log{"first setup 8"});
}

}  // namespace
