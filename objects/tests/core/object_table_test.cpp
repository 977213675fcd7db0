/*
 * Exercises the object table from one thread: how ids are given, when an object can be found, what
 * is asked of the file registry, and what destruction leaves behind. The fixture puts a fake
 * registry in place of the real one, and the tests compare its log with the exact requests they
 * expect. Objects outlive the helper that makes them, so each test destroys its own before the
 * fixture is torn down.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/core/object.h"
#include "objects/interfaces/object_file_registry_interface.h"
#include "objects/core/object_table.h"
#include "objects/tests/test_classes.h"

namespace {

// Records what the object table asks of the file registry; one object can be handed out as loaded.
class FakeFileRegistry : public ObjectFileRegistryInterface {
 public:
  // Logs the request before answering, so a failed load shows up as well. With the default
  // loadable of null, every id fails to load.
  Object* LoadObjectById(GlobalObjectId id) override {
    log.push_back("load " + std::to_string(id));
    return id == loadableId ? loadable : nullptr;
  }
  void ForgetObject(GlobalObjectId id, bool markUnloaded) override {
    log.push_back("forget " + std::to_string(id) + (markUnloaded ? " unloaded" : ""));
  }
  Object* ResolveDeferred(GlobalObjectId id) override {
    log.push_back("deferred " + std::to_string(id));
    return nullptr;
  }
  // Not logged, so availability questions leave no trace in the expected logs.
  bool CanLoadObject(GlobalObjectId id) override { return id == loadableId; }
  Object* FindObjectBeingLoaded(GlobalObjectId id) override {
    log.push_back("being loaded " + std::to_string(id));
    return id == loadableId ? loadable : nullptr;
  }
  std::vector<std::string> log;
  GlobalObjectId loadableId = 0;
  Object* loadable = nullptr;
};

// Installs the fake after the base set-up and removes it before the base tear-down. The pointer
// has to be cleared because the registry is a member and dies with the fixture.
class ObjectTableTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    SetObjectFileRegistryInterface(&files);
  }
  void TearDown() override {
    SetObjectFileRegistryInterface(nullptr);
    // Clears the hook for every test, so one that installed it cannot affect the next.
    SetObjectDestroyedHook(nullptr);
    ObjectSystemTest::TearDown();
  }
  // Id 0 lets the table choose a run-time id; any other id is kept as given.
  static Object* NewThing(GlobalObjectId id = 0, int32_t mode = kCreateRegisterLocked) {
    return CreateObjectOfType(&Thing::typeInfo, id, kTestObjectTag, mode);
  }
  FakeFileRegistry files;
};

TEST_F(ObjectTableTest, RunTimeIdsCountDownInStepsOfTwo) {
  Object* first = NewThing();
  Object* second = NewThing();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_LT(first->GetObjectId(), -2);
  // If the first object gets -10, the second must get -12.
  EXPECT_EQ(second->GetObjectId(), first->GetObjectId() - 2);
  EXPECT_EQ(second->GetClassTreeIndex(), static_cast<uint32_t>(Thing::typeInfo.firstTreeIndex));
  const GlobalObjectId firstId = first->GetObjectId();
  EXPECT_EQ(ResolveObjectReference(&firstId), first);
  DestroyObjectNow(first);
  DestroyObjectNow(second);
}

TEST_F(ObjectTableTest, ExplicitIdIsKeptAndFoundOnlyOnceRegistered) {
  // In this mode the object carries its id but is not yet in the table, so the look-up below
  // misses it and turns to the registry.
  Object* object = NewThing(17, kCreateCallerRegisters);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetObjectId(), 17);
  EXPECT_EQ(object->GetClassTreeIndex(), static_cast<uint32_t>(Thing::typeInfo.firstTreeIndex));
  const GlobalObjectId id = 17;
  EXPECT_EQ(ResolveObjectReference(&id), nullptr);
  EXPECT_EQ(files.log, (std::vector<std::string>{"load 17"}));
  EXPECT_TRUE(RegisterObjectWithId(object));
  // The fake has nothing to load for 17, so this result can come only from the table.
  EXPECT_EQ(ResolveObjectReference(&id), object);
  EXPECT_EQ(GetRegisteredObjectCount(), 1u);
  DestroyObjectNow(object);
  EXPECT_EQ(ResolveObjectReference(&id), nullptr);
}

TEST_F(ObjectTableTest, ResolvingZeroAndUnknownNegativeIdsAsksNoFile) {
  const GlobalObjectId zero = 0, negative = -1000, positive = 55;
  EXPECT_EQ(ResolveObjectReference(&zero), nullptr);
  EXPECT_EQ(ResolveObjectReference(&negative), nullptr);
  EXPECT_TRUE(files.log.empty());
  // This object is never registered, so the table does not know 55 and every successful look-up
  // below must have come through the registry.
  Object* loaded = NewThing(55, kCreateCallerRegisters);
  files.loadableId = 55;
  files.loadable = loaded;
  EXPECT_EQ(ResolveObjectReference(&positive), loaded);
  EXPECT_EQ(files.log, (std::vector<std::string>{"load 55"}));
  // Only the registry knows 55, so the yes comes from CanLoadObject; 56 is neither in the table
  // nor loadable.
  EXPECT_TRUE(IsObjectAvailable(55));
  EXPECT_FALSE(IsObjectAvailable(56));
  // The flagged look-up loads nothing; it finds objects being loaded.
  files.log.clear();
  EXPECT_EQ(ResolveObjectIdLocked(55, 1), loaded);
  EXPECT_EQ(files.log, (std::vector<std::string>{"being loaded 55"}));
  files.log.clear();
  // The deferred route returns what ResolveDeferred gives, here null, even though 55 could be
  // loaded. The log shows that no load was tried.
  EXPECT_EQ(ResolveReadReference(55, true), nullptr);
  EXPECT_EQ(files.log, (std::vector<std::string>{"deferred 55"}));
  DestroyObjectUnlocked(loaded);
}

std::vector<std::string> gDestroyLog;
// Reads the id from the object, so the object must still be whole when the event is sent. The user
// data only has to be non-null to add the word data.
void LogDestroyEvent(void* userData, Object* object, int32_t eventCode) {
  gDestroyLog.push_back("event " + std::to_string(eventCode) + " id " + std::to_string(object->GetObjectId()) +
                        (userData != nullptr ? " data" : ""));
}
void LogDestroyedId(GlobalObjectId id) { gDestroyLog.push_back("hook " + std::to_string(id)); }

TEST_F(ObjectTableTest, DestroyObjectNowRunsEveryStepOnce) {
  gDestroyLog.clear();
  SetObjectDestroyedHook(&LogDestroyedId);
  Object* object = NewThing();
  ASSERT_NE(object, nullptr);
  const GlobalObjectId id = object->GetObjectId();
  int marker = 0;
  object->AddEventCallback(&LogDestroyEvent, &marker);
  // With the file identity set, destruction is expected to tell the registry to forget the id and
  // to mark it unloaded.
  object->SetFileIdentity(true);
  const int destroyedBefore = Thing::destroyedCount.load();
  const int cleanedBefore = Thing::cleanupCount.load();
  DestroyObjectNow(object);
  // The order matters: listeners are told while the object still exists, and the hook, which gets
  // only the id, runs after them.
  EXPECT_EQ(gDestroyLog, (std::vector<std::string>{"event 2 id " + std::to_string(id) + " data",
                                                   "hook " + std::to_string(id)}));
  EXPECT_EQ(files.log, (std::vector<std::string>{"forget " + std::to_string(id) + " unloaded"}));
  EXPECT_EQ(Thing::destroyedCount.load(), destroyedBefore + 1);
  EXPECT_EQ(Thing::cleanupCount.load(), cleanedBefore + 1);
  EXPECT_EQ(ResolveObjectReference(&id), nullptr);
  // The callback was never removed by hand, so destruction itself has to return its node.
  EXPECT_EQ(GetEventCallbackNodesInUse(), 0);
  // A null object is accepted and does nothing.
  DestroyObjectNow(nullptr);
}

TEST_F(ObjectTableTest, DestroyObjectByIdForgetsTheIdWithoutTouchingTheFile) {
  Object* object = NewThing(31, kCreateRegisterLocked);
  ASSERT_NE(object, nullptr);
  DestroyObjectById(31);
  DestroyObjectById(31);  // gone: the table holds nothing for it
  // Both calls reach the registry, the second although the table no longer holds 31, and neither
  // asks for the id to be marked unloaded.
  EXPECT_EQ(files.log, (std::vector<std::string>{"forget 31", "forget 31"}));
  EXPECT_FALSE(IsObjectAvailable(31));
}

TEST_F(ObjectTableTest, DuplicateIdIsRefusedAndTheFirstObjectStays) {
  Object* first = NewThing(40, kCreateRegisterLocked);
  // Creating a second object with id 40 succeeds because the caller registers it; the clash shows
  // only at RegisterObjectWithId.
  Object* second = NewThing(40, kCreateCallerRegisters);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  {
    ReportCapture capture;
    EXPECT_FALSE(RegisterObjectWithId(second));
    ASSERT_EQ(capture.reports.size(), 1u);
    EXPECT_EQ(capture.reports[0].flags, kReportDataError);
    EXPECT_EQ(capture.reports[0].contextObjectId, 40);
  }
  const GlobalObjectId id = 40;
  EXPECT_EQ(ResolveObjectReference(&id), first);
  // Destroying the refused object must not remove the first object's entry.
  DestroyObjectNow(second);
  EXPECT_EQ(ResolveObjectReference(&id), first);
  {
    // Creation with a taken id gives nothing and leaves the first object registered.
    ReportCapture capture;
    const int destroyedBefore = Thing::destroyedCount.load();
    EXPECT_EQ(NewThing(40, kCreateRegisterLocked), nullptr);
    EXPECT_EQ(capture.reports.size(), 1u);
    // The object is built before its id is found to be taken, so the refused creation must destroy
    // it again. One more destruction shows that it does not leak.
    EXPECT_EQ(Thing::destroyedCount.load(), destroyedBefore + 1);
  }
  EXPECT_EQ(ResolveObjectReference(&id), first);
  EXPECT_TRUE(RegisterObjectWithId(first));  // registering the same object again changes nothing
  EXPECT_EQ(GetRegisteredObjectCount(), 1u);
  DestroyObjectNow(first);
}

TEST_F(ObjectTableTest, CreationThroughAbstractOrMissingTypesGivesNothing) {
  ReportCapture capture;
  EXPECT_EQ(CreateObjectOfType(nullptr, 0, kTestObjectTag, kCreateRegisterLocked), nullptr);
  EXPECT_EQ(CreateObjectOfType(&AbstractBase::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked), nullptr);
  EXPECT_EQ(CreateObjectOfType(Object::GetRootTypeInfo(), 0, kTestObjectTag, kCreateRegisterLocked), nullptr);
  // A type that cannot be created gives null quietly, unlike a duplicate id, which is reported.
  EXPECT_TRUE(capture.reports.empty());
  EXPECT_EQ(GetRegisteredObjectCount(), 0u);
}

TEST_F(ObjectTableTest, UnlockedModeRegistersUnderTheCallersLock) {
  // The unlocked mode and DestroyObjectUnlocked leave locking to the caller, so the lock is held
  // until the end of the test.
  MutexLock lock(GetObjectTableLock());
  Object* runTime = CreateObjectOfType(&Gadget::typeInfo, 0, kTestObjectTag, kCreateRegisterUnlocked);
  Object* withId = CreateObjectOfType(&Gadget::typeInfo, 8, kTestObjectTag, kCreateRegisterUnlocked);
  ASSERT_NE(runTime, nullptr);
  ASSERT_NE(withId, nullptr);
  const GlobalObjectId id = 8;
  EXPECT_EQ(ResolveObjectReference(&id), withId);  // the lock is re-entrant
  EXPECT_TRUE(IsA(withId, &Gadget::typeInfo));
  DestroyObjectUnlocked(runTime);
  DestroyObjectUnlocked(withId);
}

TEST_F(ObjectTableTest, CollectingByClassSortsById) {
  // Three of the five get run-time ids in creation order: if the first Thing gets -10, the Widget
  // gets -12 and the last Thing -14. Sorted by id, the Things then run -14, -10, 3, 12, which is
  // the order expected below. The Gadget with id 3 counts because its class derives from Thing.
  std::vector<Object*> created = {NewThing(12), NewThing(), CreateObjectOfType(&Gadget::typeInfo, 3, kTestObjectTag, 0),
                                  CreateObjectOfType(&Widget::typeInfo, 0, kTestObjectTag, 0), NewThing()};
  for (Object* object : created) ASSERT_NE(object, nullptr);

  DynamicArray<Object*> things;
  things.tag = kMemoryTagDefault;
  CollectObjectsOfClass(&Thing::typeInfo, things, 1);
  // Run-time objects (negative ids) first, then file objects; the Widget is not a Thing.
  std::vector<Object*> expected = {created[4], created[1], created[2], created[0]};
  EXPECT_EQ(std::vector<Object*>(things.begin(), things.end()), expected);

  DynamicArray<GlobalObjectId> ids;
  ids.tag = kMemoryTagDefault;
  CollectObjectIdsOfClass(&Gadget::typeInfo, ids, 0x100);  // only the low byte asks for sorting
  EXPECT_EQ(std::vector<GlobalObjectId>(ids.begin(), ids.end()), (std::vector<GlobalObjectId>{3}));

  DynamicArray<GlobalObjectId> either;
  either.tag = kMemoryTagDefault;
  // The list of classes ends with a null pointer, which is how the callee finds its length.
  const TypeInfo* classes[] = {&Thing::typeInfo, &Gadget::typeInfo, &Widget::typeInfo, nullptr};
  CollectObjectIdsOfClasses(either, classes);
  EXPECT_EQ(either.size, created.size());  // the Gadget matches twice, once appended

  DynamicArray<Object*> none;
  none.tag = kMemoryTagDefault;
  // A null class matches nothing and leaves the array empty.
  CollectObjectsOfClass(nullptr, none, 1);
  EXPECT_EQ(none.size, 0u);

  // Ids whose objects are in the table become 0, here 12 and the run-time id, while the unknown 99
  // stays as it is.
  GlobalObjectId lookups[] = {12, 99, created[1]->GetObjectId(), 0};
  ClearIdsOfLoadedObjects(lookups, 4);
  EXPECT_EQ(lookups[0], 0);
  EXPECT_EQ(lookups[1], 99);
  EXPECT_EQ(lookups[2], 0);

  things.FreeStorage();
  ids.FreeStorage();
  either.FreeStorage();
  for (Object* object : created) DestroyObjectNow(object);
}

}  // namespace
