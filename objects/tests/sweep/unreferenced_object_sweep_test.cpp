// The unreferenced-object sweep over run-time objects: what counts as a root, what marking reaches
// through components, global managers and the event list, and the sweep that meets objects created
// while it marks.
#include <gtest/gtest.h>

#include "foundation/threads/background_operation_queue.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/global_slots.h"
#include "objects/sweep/unreferenced_object_sweep.h"
#include "objects/tests/updates/lifecycle_test_support.h"

namespace {

class SweepTest : public LifecycleTest {
 protected:
  void TearDown() override {
    for (int32_t slot = 0; slot < kGlobalManagerSlotCount; ++slot) SetGlobalSlot(slot, nullptr);
    DestroyBackgroundOperationQueue();
    LifecycleTest::TearDown();
  }
  static Object* NewObject(ClassId classId) {
    Object* object = CreateObjectOfType(FindTypeById(classId), 0, kTestObjectTag, kCreateRegisterLocked);
    object->ResetToDefaults();
    return object;
  }
  static bool Alive(const Object* object, GlobalObjectId id) { return FindRegisteredObjectById(id) == object; }
};

TEST_F(SweepTest, UnreferencedAssetIsDestroyedUnlessItHasTheKeepBit) {
  Object* lost = NewObject(kTestAssetId);
  Object* kept = NewObject(kTestAssetId);
  kept->SetPerObjectBits(kPerObjectKeepFromSweep);
  const GlobalObjectId lostId = lost->GetObjectId();
  const GlobalObjectId keptId = kept->GetObjectId();
  SweepUnreferencedObjects(false);
  EXPECT_EQ(FindRegisteredObjectById(lostId), nullptr);
  EXPECT_TRUE(Alive(kept, keptId));
}

TEST_F(SweepTest, GlobalManagerKeepsWhatItReferencesAndUnreachableChainsGo) {
  Object* held = NewObject(kTestAssetId);
  ReferringManager* manager = static_cast<ReferringManager*>(NewObject(kReferringManagerId));
  manager->target = held->GetObjectId();
  SetGlobalSlot(kSlotSystemInformation, manager);
  // The same shape outside every slot: an unreachable manager and the asset only it refers to.
  Object* orphan = NewObject(kTestAssetId);
  ReferringManager* loose = static_cast<ReferringManager*>(NewObject(kReferringManagerId));
  loose->target = orphan->GetObjectId();
  const GlobalObjectId ids[] = {held->GetObjectId(), manager->GetObjectId(), orphan->GetObjectId(),
                                loose->GetObjectId()};
  SweepUnreferencedObjects(false);
  EXPECT_TRUE(Alive(held, ids[0]));
  EXPECT_TRUE(Alive(manager, ids[1]));
  EXPECT_EQ(FindRegisteredObjectById(ids[2]), nullptr);
  EXPECT_EQ(FindRegisteredObjectById(ids[3]), nullptr);
}

TEST_F(SweepTest, ComponentsAreRootsAndRunTimeEntitiesStay) {
  Entity* entity = NewNode("holder");
  ReferringComponent* component = static_cast<ReferringComponent*>(NewComponent(kReferringComponentId));
  entity->AddComponentInternal(component);
  Object* material = NewObject(kTestAssetId);
  component->target = material->GetObjectId();
  Entity* bare = NewNode("bare");
  const GlobalObjectId ids[] = {material->GetObjectId(), bare->GetObjectId(), entity->GetObjectId()};
  SweepUnreferencedObjects(false);
  EXPECT_TRUE(Alive(material, ids[0]));
  EXPECT_TRUE(Alive(bare, ids[1]));
  EXPECT_TRUE(Alive(entity, ids[2]));
}

TEST_F(SweepTest, ScriptComponentIsARootOnlyWithAnOwnerOrTheKeepBit) {
  Entity* entity = NewNode("scripted");
  Component* owned = NewComponent(114);
  entity->AddComponentInternal(owned);
  Component* loose = NewComponent(114);
  Component* kept = NewComponent(114);
  kept->SetPerObjectBits(kPerObjectKeepFromSweep);
  const GlobalObjectId ids[] = {owned->GetObjectId(), loose->GetObjectId(), kept->GetObjectId()};
  SweepUnreferencedObjects(false);
  EXPECT_TRUE(Alive(owned, ids[0]));
  EXPECT_EQ(FindRegisteredObjectById(ids[1]), nullptr);
  EXPECT_TRUE(Alive(kept, ids[2]));
}

// A module's marking callback that reports one id.
GlobalObjectId gReported = 0;
void ReportOne(ObjectReferenceCollector* collector) { collector->AddReference(gReported); }

TEST_F(SweepTest, EventListReportsExtraRoots) {
  Object* asset = NewObject(kTestAssetId);
  gReported = asset->GetObjectId();
  ASSERT_TRUE(AddCallbackOnce(GetEngineEventList(kEventListSweepMarking), &ReportOne));
  SweepUnreferencedObjects(false);
  GetEngineEventList(kEventListSweepMarking).Remove(&ReportOne);
  EXPECT_TRUE(Alive(asset, gReported));
}

// A marking callback that creates an object: it is not among the entries and was never walked.
GlobalObjectId gCreatedDuringMarking = 0;
void CreateWhileMarking(ObjectReferenceCollector*) {
  Object* object = CreateObjectOfType(FindTypeById(kTestAssetId), 0, kTestObjectTag, kCreateRegisterLocked);
  gCreatedDuringMarking = object->GetObjectId();
}

TEST_F(SweepTest, ObjectsCreatedWhileMarkingStopTheDestruction) {
  Object* lost = NewObject(kTestAssetId);
  const GlobalObjectId lostId = lost->GetObjectId();
  ASSERT_TRUE(AddCallbackOnce(GetEngineEventList(kEventListSweepMarking), &CreateWhileMarking));
  ReportCapture capture;
  SweepUnreferencedObjects(false);
  GetEngineEventList(kEventListSweepMarking).Remove(&CreateWhileMarking);
  EXPECT_TRUE(Alive(lost, lostId));
  EXPECT_NE(FindRegisteredObjectById(gCreatedDuringMarking), nullptr);
  ASSERT_EQ(capture.reports.size(), 1u);
  EXPECT_EQ(capture.reports[0].flags, kReportError);
  // A fresh sweep is queued; on stable marks it removes what nothing refers to.
  EXPECT_TRUE(GetBackgroundOperationQueue()->HasWork());
  SweepUnreferencedObjects(false);
  EXPECT_EQ(FindRegisteredObjectById(lostId), nullptr);
  EXPECT_EQ(FindRegisteredObjectById(gCreatedDuringMarking), nullptr);
}

// One creation and one destruction while marking leave the live count as it was; the sweep must still
// see the change (destroying from the stale entry would be a use after free under AddressSanitizer).
Object* gDestroyedDuringMarking = nullptr;
void CreateAndDestroyWhileMarking(ObjectReferenceCollector* collector) {
  CreateWhileMarking(collector);
  DestroyObjectNow(gDestroyedDuringMarking);
}

TEST_F(SweepTest, ACreationAndADestructionWhileMarkingStopTheDestruction) {
  Object* lost = NewObject(kTestAssetId);
  const GlobalObjectId lostId = lost->GetObjectId();
  gDestroyedDuringMarking = NewObject(kTestAssetId);
  ASSERT_TRUE(AddCallbackOnce(GetEngineEventList(kEventListSweepMarking), &CreateAndDestroyWhileMarking));
  ReportCapture capture;
  SweepUnreferencedObjects(false);
  GetEngineEventList(kEventListSweepMarking).Remove(&CreateAndDestroyWhileMarking);
  EXPECT_TRUE(Alive(lost, lostId));
  EXPECT_NE(FindRegisteredObjectById(gCreatedDuringMarking), nullptr);
  ASSERT_EQ(capture.reports.size(), 1u);
  EXPECT_NE(capture.reports[0].text.find("1 created, 1 destroyed"), std::string::npos) << capture.reports[0].text;
  SweepUnreferencedObjects(false);
  EXPECT_EQ(FindRegisteredObjectById(lostId), nullptr);
}

TEST_F(SweepTest, QueuedSweepRunsThroughTheQueueServices) {
  SweepingBackgroundQueueServices services;
  SetBackgroundQueueServices(&services);
  Object* lost = NewObject(kTestAssetId);
  const GlobalObjectId lostId = lost->GetObjectId();
  UnreferencedObjectSweepOperation* sweep = EnqueueUnreferencedObjectSweep(0);
  ASSERT_NE(sweep, nullptr);
  GetBackgroundOperationQueue()->Drain();
  EXPECT_EQ(sweep->GetStatus(), kBackgroundStatusCompleted);
  sweep->Release();
  SetBackgroundQueueServices(nullptr);
  EXPECT_EQ(FindRegisteredObjectById(lostId), nullptr);
}

TEST_F(SweepTest, NothingUnreachableDestroysNothing) {
  NewNode("a");
  Object* kept = NewObject(kTestAssetId);
  kept->SetPerObjectBits(kPerObjectKeepFromSweep);
  const uint32_t before = GetRegisteredObjectCount();
  SweepUnreferencedObjects(false);
  EXPECT_EQ(GetRegisteredObjectCount(), before);
}

TEST(SweepClassesTest, UntraversedClassesAreExact) {
  for (ClassId classId : {27, 28, 43, 78, 84, 89, 115, 117, 142, 147, 149, 150, 158, 171, 187, 188}) {
    EXPECT_FALSE(IsSweepTraversedClass(classId)) << classId;
  }
  for (ClassId classId : {0, 1, 4, 21, 23, 29, 114, 130, 364}) EXPECT_TRUE(IsSweepTraversedClass(classId)) << classId;
}

}  // namespace
