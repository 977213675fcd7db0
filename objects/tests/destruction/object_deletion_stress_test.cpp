// The main thread creates and destroys 100,000 Entities (as hierarchies and one by one) while the
// deletion thread frees them; run under ThreadSanitizer by the test script.
#include "objects/destruction/object_deletion_thread.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity_creation.h"
#include "objects/tests/destruction/rules_test_support.h"

namespace {

using ObjectDeletionStressTest = RulesTest;

TEST_F(ObjectDeletionStressTest, EntitiesCreatedAndDestroyedWhileTheDeletionThreadFreesThem) {
  ASSERT_TRUE(IsObjectDeletionThreadRunning());
  GetDestructorLog().labels.reserve(50000);
  int created = 0;
  for (int round = 0; round < 500; ++round) {
    Entity* root = CreateEntityWithComponents("root", "TransformComponent", "RecordingComponent", nullptr);
    ++created;
    for (int i = 0; i < 99; ++i) {
      Entity* child = CreateEntityWithComponents("child", "TransformComponent", nullptr);
      GetTransformOfEntity(child)->SetParent(GetTransformOfEntity(root), 0);
      ++created;
    }
    DestroyObject(root, false);
    for (int i = 0; i < 100; ++i) {
      DestroyObject(CreateEntityWithComponents("flat", "TransformComponent", "RecordingComponent", nullptr), false);
      ++created;
    }
    ASSERT_EQ(GetRegisteredObjectCount(), 0u) << "round " << round;
  }
  EXPECT_EQ(created, 100000);
  StopObjectDeletionThread();
  EXPECT_EQ(GetDestructorLog().labels.size(), 500u * 101u);
}

}  // namespace
