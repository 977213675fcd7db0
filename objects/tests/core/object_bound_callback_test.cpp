#include <gtest/gtest.h>

#include <vector>

#include "foundation/threads/background_operation_queue.h"
#include "objects/core/object_bound_callback.h"
#include "objects/interfaces/object_file_registry_interface.h"
#include "objects/tests/test_classes.h"

namespace {

struct Calls {
  std::vector<Object*> targets;  // one entry per callback call
  int frees = 0;
};

void Record(void* target, void* userData) {
  static_cast<Calls*>(userData)->targets.push_back(static_cast<Object*>(target));
}
void Free(void* userData) { ++static_cast<Calls*>(userData)->frees; }

// Hands out one object as if it had been loaded from its file.
class OneLoadableObject : public ObjectFileRegistryInterface {
 public:
  Object* LoadObjectById(GlobalObjectId id) override { return id == 41 ? object : nullptr; }
  Object* object = nullptr;
};

class ObjectBoundCallbackTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InstallObjectBoundCallbackResolver();
  }
  void TearDown() override {
    RemoveObjectBoundCallbackResolver();
    SetObjectFileRegistryInterface(nullptr);
    DestroyBackgroundOperationQueue();
    ObjectSystemTest::TearDown();
  }
  static Object* NewThing() { return CreateObjectOfType(&Thing::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked); }
};

TEST_F(ObjectBoundCallbackTest, TheTargetIsResolvedWhenDueAndTheUserDataIsAlwaysFreed) {
  enum class Target { kLive, kDestroyed, kNone, kLoadable };
  struct Case {
    Target target;
    bool cancel;
    bool withFree;
    bool called;
  };
  const Case cases[] = {
      {Target::kLive, false, true, true},  {Target::kDestroyed, false, true, false},
      {Target::kNone, false, true, false}, {Target::kLoadable, false, true, true},
      {Target::kLive, true, true, false},  {Target::kLive, false, false, true},
      {Target::kLive, true, false, false},
  };
  Thing loaded(kTestObjectTag, 0);  // never registered: only the file registry knows it
  OneLoadableObject files;
  files.object = &loaded;
  SetObjectFileRegistryInterface(&files);

  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "target " << static_cast<int>(c.target) << " cancel " << c.cancel << " free "
                                    << c.withFree);
    Calls calls;
    ObjectBoundCallback record{};
    Object* live = NewThing();
    Object* expected = live;
    switch (c.target) {
      case Target::kLive:
        SetObjectBoundCallback(record, &Record, live, &calls, c.withFree ? &Free : nullptr);
        break;
      case Target::kDestroyed:
        SetObjectBoundCallback(record, &Record, live, &calls, &Free);
        DestroyObjectNow(live);
        live = nullptr;
        break;
      case Target::kNone:
        SetObjectBoundCallback(record, &Record, nullptr, &calls, &Free);
        break;
      case Target::kLoadable:
        record.Set(&Record, 41, &calls, &Free);
        expected = &loaded;
        break;
    }
    c.cancel ? record.Cancel() : record.Invoke();
    EXPECT_TRUE(record.IsEmpty());
    ASSERT_EQ(calls.targets.size(), c.called ? 1u : 0u);
    if (c.called) {
      EXPECT_EQ(calls.targets[0], expected);
    }
    EXPECT_EQ(calls.frees, c.withFree ? 1 : 0);

    // Exactly once per Set: a second Invoke or Cancel does nothing.
    record.Invoke();
    record.Cancel();
    EXPECT_EQ(calls.targets.size(), c.called ? 1u : 0u);
    EXPECT_EQ(calls.frees, c.withFree ? 1 : 0);
    DestroyObjectNow(live);
  }
}

TEST_F(ObjectBoundCallbackTest, ABackgroundOperationDoesNotCallBackIntoADestroyedTarget) {
  Calls kept;
  Calls lost;
  Object* keptTarget = NewThing();
  Object* lostTarget = NewThing();
  BackgroundOperation* first = new BackgroundOperation();
  BackgroundOperation* second = new BackgroundOperation();
  SetObjectBoundCallback(first->completionCallback, &Record, keptTarget, &kept, &Free);
  SetObjectBoundCallback(second->completionCallback, &Record, lostTarget, &lost, &Free);
  GetBackgroundOperationQueue()->Enqueue(first);
  GetBackgroundOperationQueue()->Enqueue(second);
  DestroyObjectNow(lostTarget);
  GetBackgroundOperationQueue()->Drain();

  EXPECT_EQ(kept.targets, std::vector<Object*>{keptTarget});
  EXPECT_EQ(kept.frees, 1);
  EXPECT_TRUE(lost.targets.empty());
  EXPECT_EQ(lost.frees, 1);
  first->Release();
  second->Release();
  DestroyObjectNow(keptTarget);
}

}  // namespace
