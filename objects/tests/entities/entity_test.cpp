#include <gtest/gtest.h>

#include <vector>

#include "objects/tests/entities/entity_test_support.h"

namespace {

using EntityTest = EntitySystemTest;

int gLayerOrTagMessages = 0;
void CountLayerOrTagMessage(Object*, int32_t, const MessagePayload&) { ++gLayerOrTagMessages; }

TEST_F(EntityTest, NewEntityStartsUnknownAndResetKeepsTheCache) {
  Entity* entity = static_cast<Entity*>(CreateObjectOfType(&Entity::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(entity->GetActiveCache(), kActiveCacheUnknown);
  EXPECT_FALSE(entity->GetActiveSelf());
  EXPECT_EQ(entity->GetActivationState(), 0u);
  EXPECT_STREQ(entity->GetName(), "");
  EXPECT_EQ(entity->GetComponentCount(), 0u);
  EXPECT_EQ(entity->GetComponentSlots().tag, kTestObjectTag);
  entity->ResetToDefaults();
  EXPECT_EQ(entity->GetLayer(), 0);
  EXPECT_EQ(entity->GetTag(), 0);
  EXPECT_EQ(entity->GetActiveCache(), kActiveCacheUnknown);
  EXPECT_FALSE(entity->IsOnActiveList());
}

TEST_F(EntityTest, LayerOutsideZeroToThirtyOneIsRefusedWithAReport) {
  GetMessageRegistry().RegisterHandler(&LoggingComponent::typeInfo, LayerOrTagChangedMessage, &CountLayerOrTagMessage,
                                       nullptr);
  BuildMessageMatrix();
  Entity* entity = NewEntity();
  AddNew<LoggingComponent>(entity);
  entity->SetLayer(3);
  struct Case {
    int32_t value;
    bool accepted;
  };
  for (const Case& c : {Case{31, true}, Case{32, false}, Case{-1, false}, Case{0, true}}) {
    const int32_t before = entity->GetLayer();
    gLayerOrTagMessages = 0;
    ReportCapture capture;
    entity->SetLayer(c.value);
    EXPECT_EQ(entity->GetLayer(), c.accepted ? c.value : before) << c.value;
    EXPECT_EQ(gLayerOrTagMessages, c.accepted ? 1 : 0) << c.value;
    ASSERT_EQ(capture.reports.size(), c.accepted ? 0u : 1u) << c.value;
    if (!c.accepted) {
      EXPECT_EQ(capture.reports[0].flags & kReportError, kReportError);
    }
  }
}

TEST_F(EntityTest, TagKeepsTheLowSixteenBitsAndTellsTheComponents) {
  GetMessageRegistry().RegisterHandler(&LoggingComponent::typeInfo, LayerOrTagChangedMessage, &CountLayerOrTagMessage,
                                       nullptr);
  BuildMessageMatrix();
  Entity* entity = NewEntity();
  AddNew<LoggingComponent>(entity);
  gLayerOrTagMessages = 0;
  entity->SetTag(0x12345);
  EXPECT_EQ(entity->GetTag(), 0x2345);
  EXPECT_EQ(gLayerOrTagMessages, 1);
}

TEST_F(EntityTest, LookUpsTestTheStoredClassIndex) {
  Entity* entity = NewEntity();
  EXPECT_EQ(FindComponentOfType(entity, &Component::typeInfo), nullptr);
  EXPECT_EQ(entity->FindComponentOfExactType(&LoggingComponent::typeInfo), nullptr);
  EXPECT_EQ(entity->CountComponentsOfClass(kClassIdComponent), 0);
  EXPECT_EQ(entity->FindComponentIndex(nullptr), -1);

  PlainComponent* plain = AddNew<PlainComponent>(entity);
  DerivedLoggingComponent* derived = AddNew<DerivedLoggingComponent>(entity);
  LoggingComponent* logging = AddNew<LoggingComponent>(entity);
  EXPECT_EQ(FindComponentOfType(entity, &Component::typeInfo), plain);  // slot 0 wins
  EXPECT_EQ(FindComponentOfType(entity, &LoggingComponent::typeInfo), derived);
  EXPECT_EQ(entity->FindComponentOfExactType(&LoggingComponent::typeInfo), logging);  // subclasses do not match
  EXPECT_EQ(entity->CountComponentsOfClass(kLoggingComponentId), 2);
  EXPECT_EQ(entity->CountComponentsOfClass(kClassIdComponent), 3);
  EXPECT_EQ(entity->CountComponentsOfClass(999), 0);  // no class has the id
  EXPECT_EQ(entity->FindComponentIndex(logging), 2);
  EXPECT_EQ(GetEntityTransform(entity), nullptr);

  // The slot's recorded index decides, not the component's own ObjectFlags.
  entity->GetComponentSlots()[0].classIndex = static_cast<uint32_t>(LoggingComponent::typeInfo.firstTreeIndex);
  EXPECT_EQ(entity->FindComponentOfExactType(&LoggingComponent::typeInfo), plain);
  EXPECT_EQ(entity->CountComponentsOfClass(kPlainComponentId), 0);
}

const DynamicArray<ClassId>& ConflictsOfLogging(ClassId classId) {
  static ClassId ids[] = {999, kPlainComponentId};  // 999 names no class
  static DynamicArray<ClassId> conflicts;
  static DynamicArray<ClassId> none;
  conflicts.BorrowBuffer(ids, 2);
  return classId == kLoggingComponentId ? conflicts : none;
}

TEST_F(EntityTest, FindComponentOfAnyClassUsesTheConflictList) {
  Entity* entity = NewEntity();
  AddNew<LoggingComponent>(entity);
  PlainComponent* plain = AddNew<PlainComponent>(entity);
  EXPECT_EQ(entity->FindComponentOfAnyClass(kLoggingComponentId), nullptr);  // no rules installed
  SetConflictingComponentClassesFunction(&ConflictsOfLogging);
  EXPECT_EQ(entity->FindComponentOfAnyClass(kLoggingComponentId), plain);
  EXPECT_EQ(entity->FindComponentOfAnyClass(kPlainComponentId), nullptr);  // empty list
  SetConflictingComponentClassesFunction(nullptr);
}

TEST_F(EntityTest, RemovingAComponentRecomputesTheFlagsAndTellsOnlyOnChange) {
  Entity* entity = NewEntity();
  LoggingComponent* contributes4 = AddNew<LoggingComponent>(entity);
  contributes4->flags = 0x4;
  LoggingComponent* contributes1 = AddNew<LoggingComponent>(entity);
  contributes1->flags = 0x1;
  LoggingComponent* contributesNothing = AddNew<LoggingComponent>(entity);
  entity->UpdateCombinedComponentFlags();
  EXPECT_EQ(entity->GetCombinedComponentFlags(), 0x5u);
  for (LoggingComponent* c : {contributes4, contributes1, contributesNothing}) c->flagsSeen.clear();

  entity->RemoveComponentAt(0);
  EXPECT_EQ(entity->GetCombinedComponentFlags(), 0x1u);
  EXPECT_EQ(contributes4->GetOwner(), nullptr);
  EXPECT_TRUE(contributes4->flagsSeen.empty());  // no longer in the array
  EXPECT_EQ(contributes1->flagsSeen, std::vector<uint32_t>{0x1});
  EXPECT_EQ(contributesNothing->flagsSeen, std::vector<uint32_t>{0x1});
  EXPECT_EQ(entity->GetComponentAt(0), contributes1);  // later slots moved down

  contributes1->flagsSeen.clear();
  contributesNothing->flagsSeen.clear();
  entity->RemoveComponentAt(1);
  EXPECT_EQ(entity->GetCombinedComponentFlags(), 0x1u);
  EXPECT_TRUE(contributes1->flagsSeen.empty());
  DestroyObjectNow(contributes4);
  DestroyObjectNow(contributesNothing);
}

TEST_F(EntityTest, WhileBeingDestroyedTheFlagsStayZeroAndNobodyIsTold) {
  Entity* entity = NewEntity();
  LoggingComponent* first = AddNew<LoggingComponent>(entity, "first");
  first->flags = 0x2;
  entity->UpdateCombinedComponentFlags();
  first->flagsSeen.clear();
  EventLog().clear();
  entity->MarkDestroyingAndNotify();
  EXPECT_EQ(entity->GetActivationState(), kActivationBeingDestroyed);
  EXPECT_EQ(EventLog(), std::vector<std::string>{"first owner destroyed"});

  LoggingComponent* second = AddNew<LoggingComponent>(entity, "second");
  second->flags = 0x8;
  EXPECT_EQ(entity->GetCombinedComponentFlags(), 0u);
  entity->RemoveComponentAt(1);
  EXPECT_EQ(entity->GetCombinedComponentFlags(), 0u);
  EXPECT_TRUE(first->flagsSeen.empty());
  EXPECT_TRUE(second->flagsSeen.empty());
  DestroyObjectNow(second);
}

TEST_F(EntityTest, RemovalSendsTheRemovedComponent) {
  static std::vector<MessagePayload> received;
  received.clear();
  GetMessageRegistry().RegisterHandler(
      &LoggingComponent::typeInfo, ComponentRemovedMessage,
      [](Object*, int32_t, const MessagePayload& payload) { received.push_back(payload); }, &Component::typeInfo);
  BuildMessageMatrix();
  Entity* entity = NewEntity();
  PlainComponent* removed = AddNew<PlainComponent>(entity);
  AddNew<LoggingComponent>(entity);
  entity->RemoveComponentAt(0);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].type, &Component::typeInfo);
  EXPECT_EQ(received[0].value, reinterpret_cast<intptr_t>(removed));
  EXPECT_EQ(received[0].secondValue, 0);
  DestroyObjectNow(removed);
}

TEST_F(EntityTest, PerObjectBitsAreKeptMaskedAndPassedAsGiven) {
  Entity* entity = NewEntity();
  LoggingComponent* component = AddNew<LoggingComponent>(entity);
  entity->SetPerObjectBits(0x85);
  EXPECT_EQ(entity->GetPerObjectBits(), 5u);
  EXPECT_EQ(component->lastPassedBits, 0x85u);
  EXPECT_EQ(component->GetPerObjectBits(), 5u);
  // A component added later takes the Entity's bits.
  LoggingComponent* later = AddNew<LoggingComponent>(entity);
  EXPECT_EQ(later->lastPassedBits, 5u);
}

TEST_F(EntityTest, NamesOfEntitiesAndTheirComponents) {
  static std::vector<Entity*> changed;
  changed.clear();
  SetEntityChangedHook([](Entity* entity) { changed.push_back(entity); });
  Entity* entity = NewEntity("Player");
  EXPECT_STREQ(entity->GetName(), "Player");
  EXPECT_EQ(entity->GetSharedName().GetHeapMemoryTag(), kTestObjectTag);
  PlainComponent* component = AddNew<PlainComponent>(entity);
  EXPECT_STREQ(component->GetName(), "Player");
  component->SetName("Hero");
  EXPECT_STREQ(entity->GetName(), "Hero");
  EXPECT_EQ(changed, (std::vector<Entity*>{entity, entity}));
  entity->CompleteSetup(kSetupCreatedAtRunTime);
  EXPECT_EQ(changed.size(), 3u);
  SetEntityChangedHook(nullptr);

  PlainComponent* loose = AddNew<PlainComponent>(nullptr);
  EXPECT_STREQ(loose->GetName(), "PlainComponent");
  loose->SetName("ignored");  // nothing without an owner

  Entity* copy = NewEntity();
  entity->SetLayer(7);
  entity->SetTag(3);
  entity->Activate();
  copy->CopyBasicFields(*entity);
  EXPECT_EQ(copy->GetSharedName().CStr(), entity->GetSharedName().CStr());  // shared, not copied
  EXPECT_EQ(entity->GetSharedName().GetReferenceCount(), 2);
  EXPECT_EQ(copy->GetLayer(), 7);
  EXPECT_EQ(copy->GetTag(), 3);
  EXPECT_TRUE(copy->GetActiveSelf());
  EXPECT_EQ(copy->GetActiveCache(), kActiveCacheUnknown);
}

TEST_F(EntityTest, AComponentMissingFromItsOwnersArrayIsReportedAndAppended) {
  Entity* entity = NewEntity();
  AddNew<PlainComponent>(entity);
  LoggingComponent* stray = AddNew<LoggingComponent>(nullptr);
  stray->SetOwner(entity);
  ReportCapture capture;
  stray->CheckConsistency();
  ASSERT_EQ(capture.reports.size(), 1u);
  EXPECT_EQ(capture.reports[0].contextObjectId, entity->GetObjectId());
  EXPECT_NE(capture.reports[0].text.find("LoggingComponent"), std::string::npos);
  EXPECT_EQ(entity->FindComponentIndex(stray), 1);
  stray->CheckConsistency();  // listed now: nothing more
  EXPECT_EQ(capture.reports.size(), 1u);
  EXPECT_EQ(entity->GetComponentCount(), 2u);
}

TEST_F(EntityTest, SlotArraysFromFilesAreSizedOrRefused) {
  DynamicArray<ComponentSlot> slots;
  ASSERT_TRUE(ResizeComponentSlots(slots, 3, 77));
  EXPECT_EQ(slots.tag, 77);
  ASSERT_EQ(slots.size, 3u);
  for (const ComponentSlot& slot : slots) EXPECT_EQ(slot.component, nullptr);
  ASSERT_TRUE(ResizeComponentSlots(slots, 1, 78));
  EXPECT_EQ(slots.tag, 77);  // an array with a buffer keeps its tag
  EXPECT_EQ(slots.size, 1u);
  {
    ReportCapture capture;
    EXPECT_FALSE(ResizeComponentSlots(slots, 0xFFFFFFFFu, 77));
    EXPECT_FALSE(ResizeComponentSlots(slots, SIZE_MAX, 77));
    EXPECT_EQ(capture.reports.size(), 2u);
  }
  EXPECT_EQ(slots.size, 1u);
  slots.FreeStorage();
}

TEST_F(EntityTest, ReportsComponentAndOwnerIds) {
  struct Collector {
    std::vector<GlobalObjectId> ids;
    void AddReference(GlobalObjectId id) { ids.push_back(id); }
  };
  Entity* entity = NewEntity();
  PlainComponent* a = AddNew<PlainComponent>(entity);
  PlainComponent* b = AddNew<PlainComponent>(entity);
  Collector collector;
  entity->ReportComponents(collector);
  a->ReportOwner(collector);
  AddNew<PlainComponent>(nullptr)->ReportOwner(collector);
  EXPECT_EQ(collector.ids, (std::vector<GlobalObjectId>{a->GetObjectId(), b->GetObjectId(), entity->GetObjectId(), 0}));
}

}  // namespace
