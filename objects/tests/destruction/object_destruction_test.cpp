/*
 * Drives DestroyObject, DeleteObjectsAsync and the deletion batches through real Entity trees, and
 * checks what is refused, what leaves the object table, in which order and on which thread.
 * Destruction is seen in two stages: an id stops resolving before the call returns, while the
 * destructor may run later on the deletion thread. Tests therefore check the table straight away,
 * but call StopObjectDeletionThread, which drains the queue, before they read destructor counts or
 * labels. The hooks write to function-local statics that the fixture clears before each test and
 * unhooks before the base teardown destroys leftovers.
 */
#include <string>
#include <vector>

#include "objects/destruction/object_deletion_thread.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/component_requirements.h"
#include "objects/tests/destruction/rules_test_support.h"
#include "objects/tests/transforms/transform_test_support.h"

namespace {

// Ids in the order the destroyed hook reported them. The vector has no lock and the tests read it
// as soon as DestroyObject returns, so the hook has to have run for every object by then.
std::vector<GlobalObjectId>& UnregisterOrder() {
  static std::vector<GlobalObjectId> order;
  return order;
}
void RecordUnregister(GlobalObjectId id) { UnregisterOrder().push_back(id); }

// One entry per batch, holding its slot count, which can be larger than the number of objects put
// in it.
std::vector<uint32_t>& BatchSizes() {
  static std::vector<uint32_t> sizes;
  return sizes;
}
void RecordBatch(uint32_t slots) { BatchSizes().push_back(slots); }

// True when at least one report holds the text. It suits cases where other reports may come along
// and an exact count would be too strict.
bool Contains(const std::vector<ReportCapture::Report>& reports, const std::string& text) {
  for (const ReportCapture::Report& report : reports) {
    if (report.text.find(text) != std::string::npos) return true;
  }
  return false;
}

class DestructionTest : public RulesTest {
 protected:
  // The statics outlive a test, so entries from the previous one would otherwise show up in the
  // exact comparisons.
  void SetUp() override {
    RulesTest::SetUp();
    UnregisterOrder().clear();
    BatchSizes().clear();
  }
  // The hooks go first because RulesTest::TearDown destroys whatever the test left, and those
  // objects would still be recorded.
  void TearDown() override {
    SetObjectDestroyedHook(nullptr);
    SetDeletionBatchObserver(nullptr);
    RulesTest::TearDown();
  }
};

// Destroying the transform directly must give one report that names its class and its Entity and
// carries the transform's id as context. The transform then stays registered and at component
// index 0, and both ids vanish once the Entity itself is destroyed.
TEST_F(DestructionTest, ATransformIsDestroyedOnlyWithItsEntity) {
  Entity* entity = NewNode("Crate");
  TransformComponent* transform = GetTransformOfEntity(entity);
  const GlobalObjectId entityId = entity->GetObjectId();
  const GlobalObjectId transformId = transform->GetObjectId();
  {
    ReportCapture capture;
    DestroyObject(transform, false);
    ASSERT_EQ(capture.reports.size(), 1u);
    EXPECT_NE(capture.reports[0].text.find("TransformComponent"), std::string::npos) << capture.reports[0].text;
    EXPECT_NE(capture.reports[0].text.find("Crate"), std::string::npos) << capture.reports[0].text;
    EXPECT_EQ(capture.reports[0].contextObjectId, transformId);
  }
  EXPECT_EQ(FindRegisteredObjectById(transformId), transform);
  EXPECT_EQ(entity->GetComponentAt(0), transform);

  DestroyObject(entity, false);
  EXPECT_EQ(FindRegisteredObjectById(entityId), nullptr);
  EXPECT_EQ(FindRegisteredObjectById(transformId), nullptr);
}

TEST_F(DestructionTest, AHierarchyLeavesTheTableAtOnceAndIsFreedDeepestFirstOnTheDeletionThread) {
  // 1 + 9 + 81 Entities, each with a transform and a recording component: 273 objects, two batches.
  ASSERT_TRUE(IsObjectDeletionThreadRunning());
  Entity* root = NewNode("root");
  AddRecording(root, "root");
  std::vector<GlobalObjectId> ids;
  // Built in the order the destructors are expected to run: g0.0 to g0.8, then c0, then g1.0 and
  // so on, with root last.
  std::vector<std::string> postOrder;
  for (int i = 0; i < 9; ++i) {
    Entity* child = NewNode("child", root);
    AddRecording(child, ("c" + std::to_string(i)).c_str());
    for (int j = 0; j < 9; ++j) {
      Entity* grandchild = NewNode("grandchild", child);
      const std::string label = "g" + std::to_string(i) + "." + std::to_string(j);
      AddRecording(grandchild, label.c_str());
      postOrder.push_back(label);
    }
    postOrder.push_back("c" + std::to_string(i));
  }
  postOrder.push_back("root");
  DynamicArray<Object*> all;
  all.tag = kTestObjectTag;
  // Ids are collected up front because the pointers can't be used after the destruction, while an
  // id can still be looked up and must then give null.
  CollectObjectsOfClass(Object::GetRootTypeInfo(), all, 0);
  for (Object* object : all) ids.push_back(object->GetObjectId());
  all.FreeStorage();
  ASSERT_EQ(ids.size(), 273u);

  SetObjectDestroyedHook(&RecordUnregister);
  SetDeletionBatchObserver(&RecordBatch);
  DestroyObject(root, false);
  // Checked before the deletion thread is stopped, so this holds whether or not the destructors
  // have run yet.
  for (GlobalObjectId id : ids) EXPECT_EQ(FindRegisteredObjectById(id), nullptr);
  EXPECT_EQ(GetRegisteredObjectCount(), 0u);
  // 273 objects fill the first batch of 256 and leave 17 for the second, yet the second is also
  // expected to report 256, since the observer is given slots and not objects.
  EXPECT_EQ(BatchSizes(), (std::vector<uint32_t>{256, 256}));

  // Unregistered deepest first, each Entity's components (transform, then the recorder) before it.
  ASSERT_EQ(UnregisterOrder().size(), 273u);

  StopObjectDeletionThread();  // runs every queued destructor before it returns
  DestructorLog& log = GetDestructorLog();
  EXPECT_EQ(log.labels, postOrder);
  // The log is read without its mutex, as the thread that wrote to it has finished by now.
  for (bool onMain : log.onMainThread) EXPECT_FALSE(onMain);
}

TEST_F(DestructionTest, UnregisterOrderPutsComponentsBeforeTheirEntityAndChildrenFirst) {
  Entity* root = NewNode("root");
  Entity* child = NewNode("child", root);
  RecordingComponent* recorder = AddRecording(child, "r");
  // Five ids: the child's transform, its recorder, the child, then the root's transform and the
  // root. The recorder follows the transform because it was attached after it.
  const std::vector<GlobalObjectId> expected = {GetTransformOfEntity(child)->GetObjectId(), recorder->GetObjectId(),
                                                child->GetObjectId(), GetTransformOfEntity(root)->GetObjectId(),
                                                root->GetObjectId()};
  SetObjectDestroyedHook(&RecordUnregister);
  DestroyObject(root, false);
  EXPECT_EQ(UnregisterOrder(), expected);
}

// The hook tries to destroy the root from inside the grandchild's deactivation. The busy Entity is
// two levels below the one being destroyed, so the refusal depends on looking through the whole
// subtree before anything is changed.
TEST_F(DestructionTest, ADestructionWhoseSubtreeIsInAnActivationPassIsRefusedWhole) {
  Entity* root = NewNode("root");
  Entity* child = NewNode("child", root);
  Entity* grandchild = NewNode("grandchild", child);
  RecordingComponent* recorder = AddRecording(grandchild, "r");
  // Copied out of the hook because the capture ends with it; the checks run after SetActive has
  // returned.
  std::vector<ReportCapture::Report> reports;
  recorder->onDeactivate = [&](RecordingComponent*) {
    ReportCapture capture;
    DestroyObject(root, false);
    reports = capture.reports;
  };
  grandchild->SetActive(false);  // the grandchild's deactivation pass runs the destruction
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].contextObjectId, root->GetObjectId());
  // Nothing was half done: every object is registered and the tree is intact.
  EXPECT_EQ(GetRegisteredObjectCount(), 7u);
  EXPECT_EQ(root->GetActivationState() & kActivationBeingDestroyed, 0u);
  EXPECT_EQ(GetTransformOfEntity(child)->GetParent(), GetTransformOfEntity(root));
  EXPECT_TRUE(CheckHierarchy(GetTransformOfEntity(root)));
  EXPECT_TRUE(root->GetActiveSelf());

  // Takes the hook out so that the second destruction can't start a nested one on the same root.
  recorder->onDeactivate = nullptr;
  DestroyObject(root, false);
  EXPECT_EQ(GetRegisteredObjectCount(), 0u);
}

TEST_F(DestructionTest, AChildDestroyedDuringItsParentsSecondPhaseProceeds) {
  Entity* root = NewNode("root");
  Entity* child = NewNode("child", root);
  RecordingComponent* recorder = AddRecording(root, "r");
  const GlobalObjectId childId = child->GetObjectId();
  recorder->onDeactivate = [&](RecordingComponent*) {
    // The root's components are told in the pass's second phase.
    if (FindRegisteredObjectById(childId) != nullptr) DestroyObject(child, false);
  };
  root->SetActive(false);
  EXPECT_EQ(FindRegisteredObjectById(childId), nullptr);
  EXPECT_EQ(GetTransformOfEntity(root)->GetChildCount(), 0u);
  EXPECT_TRUE(CheckHierarchy(GetTransformOfEntity(root)));
}

// Covers a component destroyed on its own, first under an inactive owner and then under the
// requirement rules.
TEST_F(DestructionTest, ComponentDestructionDetachesAndRespectsTheRules) {
  Entity* entity = NewNode("Body");
  RecordingComponent* recorder = AddRecording(entity, "r");
  entity->SetActive(false);
  bool deactivated = false;
  recorder->onDeactivate = [&](RecordingComponent*) { deactivated = true; };
  DestroyObject(recorder, false);
  EXPECT_FALSE(deactivated) << "an inactive owner skips Deactivate";
  EXPECT_EQ(entity->GetComponentCount(), 1u);

  // A component another one requires stays, unless the check is skipped.
  Component* body = NewComponent(50);
  Component* joint = NewComponent(230);
  // The transform is at index 0, so the body lands at 1 and the joint at 2. The refused call
  // leaves the body at 1; the forced one removes it and the joint moves down to 1.
  entity->AddComponentInternal(body);
  entity->AddComponentInternal(joint);
  {
    ReportCapture capture;
    DestroyObject(body, false);
    ASSERT_EQ(capture.reports.size(), 1u);
    EXPECT_NE(capture.reports[0].text.find("Joint2D"), std::string::npos) << capture.reports[0].text;
  }
  EXPECT_EQ(entity->FindComponentIndex(body), 1);
  // The second argument set to true skips the requirement check, so the joint stays behind without
  // the body it requires.
  DestroyObject(body, true);
  EXPECT_EQ(entity->FindComponentIndex(joint), 1);
}

TEST_F(DestructionTest, RefusalsLeaveTheObjectAsItWas) {
  Entity* entity = NewNode("Guarded");
  RecordingComponent* recorder = AddRecording(entity, "r");
  Object* thing = CreateObjectOfType(&CountedObject::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked);
  const GlobalObjectId thingId = thing->GetObjectId();

  // With this restriction set, the component and the Entity are each refused with one report,
  // which gives the 2 below, while the plain object goes through.
  SetObjectDestroyRestriction(kDestroyRestrictionEntities);
  {
    ReportCapture capture;
    DestroyObject(recorder, false);
    DestroyObject(entity, false);
    DestroyObject(thing, false);  // other objects are still destroyed at once
    EXPECT_EQ(capture.reports.size(), 2u);
  }
  // Lifted before the protection checks, which would otherwise be refused for the wrong reason.
  SetObjectDestroyRestriction(0);
  EXPECT_EQ(entity->GetComponentCount(), 2u);
  EXPECT_EQ(FindRegisteredObjectById(thingId), nullptr);

  // A protected object is refused on its own, and reported yet destroyed with its Entity.
  recorder->SetPerObjectBits(kPerObjectProtectedFromDestroy);
  {
    ReportCapture capture;
    DestroyObject(recorder, false);
    EXPECT_EQ(capture.reports.size(), 1u);
    EXPECT_EQ(entity->GetComponentCount(), 2u);
  }
  {
    ReportCapture capture;
    DestroyObject(entity, false);
    // Searched by text and not counted, since the Entity is destroyed here and the report about
    // the protected recorder is the one that matters.
    EXPECT_TRUE(Contains(capture.reports, "protected"));
  }
  EXPECT_EQ(GetRegisteredObjectCount(), 0u);
}

class DeletionThreadTest : public DestructionTest {};

TEST_F(DeletionThreadTest, IdsAreDeletedInBatchesOf256AndStopDrainsThem) {
  // The counter is static and carries over between tests, so each test that reads it starts by
  // setting it to zero.
  CountedObject::destroyedCount = 0;
  std::vector<GlobalObjectId> ids;
  for (int i = 0; i < 600; ++i) {
    // One id names nothing: a null slot, and the rest of its batch still goes.
    ids.push_back(i == 300 ? -999999
                           : CreateObjectOfType(&CountedObject::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked)
                                 ->GetObjectId());
  }
  SetDeletionBatchObserver(&RecordBatch);
  DeleteObjectsAsync(ids.data(), ids.size());
  EXPECT_EQ(BatchSizes(), (std::vector<uint32_t>{256, 256, 88}));
  EXPECT_EQ(GetRegisteredObjectCount(), 0u);
  StopObjectDeletionThread();
  EXPECT_EQ(CountedObject::destroyedCount.load(), 599);
}

// An id given twice, in one batch or in two, destroys its object once (AddressSanitizer sees a
// second destruction as a use after free on the deletion thread).
TEST_F(DeletionThreadTest, ARepeatedIdIsDeletedOnce) {
  CountedObject::destroyedCount = 0;
  std::vector<GlobalObjectId> ids;
  for (int i = 0; i < 4; ++i) {
    ids.push_back(CreateObjectOfType(&CountedObject::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked)->GetObjectId());
  }
  // Gives 301 ids in two batches, indexes 0 to 255 and 256 to 300. ids[0] and ids[2] repeat inside
  // the first batch, ids[3] fills 6 to 299 and so crosses the boundary, and ids[1] sits at 1 and
  // again at 300. Four objects must give four destructions.
  std::vector<GlobalObjectId> given = {ids[0], ids[1], ids[0], ids[2], ids[2], ids[2]};
  given.resize(300, ids[3]);  // the last id in both batches
  given.push_back(ids[1]);
  DeleteObjectsAsync(given.data(), given.size());
  EXPECT_EQ(GetRegisteredObjectCount(), 0u);
  StopObjectDeletionThread();
  EXPECT_EQ(CountedObject::destroyedCount.load(), 4);
}

TEST_F(DeletionThreadTest, WithoutTheThreadObjectsAreDestroyedOnTheCallingThread) {
  StopObjectDeletionThread();
  // A thread the platform cannot start is reported, and nothing waits on it.
  SetObjectDeletionThreadStackSize(size_t{1} << 52);
  {
    ReportCapture capture;
    EXPECT_FALSE(StartObjectDeletionThread());
    EXPECT_FALSE(capture.reports.empty());
  }
  // Puts the size back to 0 so that the huge value isn't left for a later start.
  SetObjectDeletionThreadStackSize(0);
  ASSERT_FALSE(IsObjectDeletionThreadRunning());
  Entity* root = NewNode("root");
  AddRecording(NewNode("child", root), "child");
  DestroyObject(root, false);
  DestructorLog& log = GetDestructorLog();
  // Read with no stop or wait in between: without the thread, the destructor has run by the time
  // DestroyObject returns. The same holds for DeleteObjectsAsync below.
  ASSERT_EQ(log.labels, std::vector<std::string>{"child"});
  EXPECT_TRUE(log.onMainThread[0]);

  CountedObject::destroyedCount = 0;
  GlobalObjectId id = CreateObjectOfType(&CountedObject::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked)->GetObjectId();
  DeleteObjectsAsync(&id, 1);
  EXPECT_EQ(CountedObject::destroyedCount.load(), 1);
}

TEST_F(DeletionThreadTest, ABatchReservedForMoreThanItGetsEndsInNullSlots) {
  CountedObject::destroyedCount = 0;
  DeletionBatch batch;
  // Uses the batch steps directly, in the order reserve, add, commit. Of 10 reserved slots 3 are
  // filled, so slots 3 to 9 must read null and the thread must destroy exactly 3 objects.
  ObjectDeletionThread::ReserveBatch(batch, 10);
  for (int i = 0; i < 3; ++i) {
    ObjectDeletionThread::AddToBatch(batch, CreateObjectOfType(&CountedObject::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
  }
  ObjectDeletionThread::CommitBatch(batch);
  for (uint32_t i = 3; i < 10; ++i) EXPECT_EQ(batch.slots[i], nullptr);
  EXPECT_EQ(GetRegisteredObjectCount(), 0u);
  StopObjectDeletionThread();
  EXPECT_EQ(CountedObject::destroyedCount.load(), 3);
}

}  // namespace
