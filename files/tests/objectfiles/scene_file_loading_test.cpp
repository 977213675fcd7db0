// A scene made by the content tool, loaded through the object model's interface to the real
// object-file registry, directly and through the background scene-loading operation: its Entities
// and transforms are live afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "files/objectfiles/object_file_registry.h"
#include "files/tests/objectfiles/object_file_test_support.h"
#include "files/tests/temp_files.h"
#include "foundation/threads/background_operation_queue.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/scenes/scene_registry.h"
#include "objects/transforms/transform.h"

namespace {

// Gives each test a real object-file registry and a temporary folder, and clears both objects and
// registry afterwards. One test also calls TearDown and SetUp itself to start afresh between two
// loads, so the pair must stay repeatable.
class SceneFileLoadingTest : public ObjectFileTest {
 protected:
  void SetUp() override {
    ObjectFileTest::SetUp();
    registry = CreateObjectFileRegistry();
  }
  void TearDown() override {
    DynamicArray<Object*> left;
    left.tag = kMemoryTagDefault;
    // Transforms go in a pass of their own, before the Entities that own them.
    CollectObjectsOfClass(&TransformComponent::typeInfo, left, 0);
    for (Object* object : left) DestroyObjectNow(object);
    // Drops the pointers to the transforms just destroyed, so that the second pass cannot destroy
    // them again.
    left.size = 0;
    // Asking for the root class gathers the remaining objects of whatever class.
    CollectObjectsOfClass(Object::GetRootTypeInfo(), left, 0);
    for (Object* object : left) DestroyObjectNow(object);
    left.FreeStorage();
    DestroyObjectFileRegistry();
    ObjectFileTest::TearDown();
  }
  // Runs the content tool through the shell and returns the path of the scene it wrote. The file
  // name is fixed, so a later call in the same test replaces the earlier scene. A failed run is
  // recorded but the path is still returned, so callers must check their load.
  std::string MakeScene(int entities, const std::string& extra = "") {
    const std::string path = folder.Path() + "/scene.objects";
    const std::string command = std::string(MAKE_SCENE_PROGRAM) + " --out " + path + " --entities " +
                                std::to_string(entities) + " " + extra + " > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }

  TempFolder folder;
  // Set by SetUp and destroyed through DestroyObjectFileRegistry, so it must not be used between a
  // TearDown and the next SetUp.
  ObjectFileRegistry* registry = nullptr;
};

TEST_F(SceneFileLoadingTest, EntitiesAndTransformsOfAToolSceneAreLiveAfterTheLoad) {
  // The same scene in both byte orders must give the same objects and values.
  for (const char* variant : {"", "--big-endian"}) {
    SCOPED_TRACE(variant);
    constexpr int kEntities = 12;
    const std::string path = MakeScene(kEntities, variant);
    ObjectFileRegistryInterface& files = GetObjectFileRegistryInterface();
    ASSERT_EQ(&files, registry);
    ASSERT_EQ(files.LoadFileByPath(path.c_str()), 0);
    EXPECT_EQ(registry->GetPendingCount(), 0u);
    for (int e = 0; e < kEntities; ++e) {
      // Each Entity takes two ids in the file, its own and then its transform's: Entity 3 has 7
      // and its transform has 8.
      const GlobalObjectId entityId = files.GetIdOfFileObject(path.c_str(), 2 * e + 1);
      const GlobalObjectId transformId = files.GetIdOfFileObject(path.c_str(), 2 * e + 2);
      Object* entity = FindRegisteredObjectById(entityId);
      Object* transform = FindRegisteredObjectById(transformId);
      ASSERT_NE(entity, nullptr) << e;
      ASSERT_NE(transform, nullptr) << e;
      ASSERT_TRUE(IsA(entity, &Entity::typeInfo));
      ASSERT_TRUE(IsA(transform, &TransformComponent::typeInfo));
      EXPECT_EQ(std::string(entity->GetName()), "Entity " + std::to_string(e));
      EXPECT_EQ(static_cast<Entity*>(entity)->GetLayer(), e % 8);
      EXPECT_TRUE(entity->HasFileIdentity());
      // The stored references are linked: the Entity owns its transform, every fourth transform is
      // the child of the one before it, and world positions follow the hierarchy.
      Entity* owner = static_cast<Entity*>(entity);
      auto* pose = static_cast<TransformComponent*>(transform);
      ASSERT_EQ(owner->GetComponentCount(), 1u);
      EXPECT_EQ(owner->GetComponentAt(0), pose);
      EXPECT_EQ(pose->GetOwner(), owner);
      // The tool's position formula: Entity 3 gets (3, 1.5, -3).
      const Float3 local = {static_cast<float>(e), 0.5f * static_cast<float>(e % 10), -static_cast<float>(e % 7)};
      Float3 expected = local;
      if (e % 4 == 3) {
        // The id 2 * e is the transform of Entity e - 1. For e = 3 that is 6, which is 2 * 2 + 2.
        auto* parent = static_cast<TransformComponent*>(
            FindRegisteredObjectById(files.GetIdOfFileObject(path.c_str(), 2 * e)));
        ASSERT_NE(parent, nullptr);
        EXPECT_EQ(pose->GetParent(), parent);
        const Float3 parentLocal = {static_cast<float>(e - 1), 0.5f * static_cast<float>((e - 1) % 10),
                                    -static_cast<float>((e - 1) % 7)};
        // Adding is enough because the parent is itself a root. For e = 3, (3, 1.5, -3) plus (2,
        // 1, -2) gives (5, 2.5, -5).
        expected = {local.x + parentLocal.x, local.y + parentLocal.y, local.z + parentLocal.z};
      } else {
        EXPECT_EQ(pose->GetParent(), nullptr);
      }
      const Float3 world = pose->GetWorldPosition();
      EXPECT_FLOAT_EQ(world.x, expected.x) << e;
      EXPECT_FLOAT_EQ(world.y, expected.y) << e;
      EXPECT_FLOAT_EQ(world.z, expected.z) << e;
    }
    // A second load finds everything live and adds nothing.
    const uint32_t count = GetRegisteredObjectCount();
    ASSERT_EQ(files.LoadFileByPath(path.c_str()), 0);
    EXPECT_EQ(GetRegisteredObjectCount(), count);
    // Removes all objects and the registry so that the second variant cannot find the first one's
    // objects live. SetUp also follows the last round, because the test framework calls TearDown
    // once more.
    TearDown();
    SetUp();
  }
}

// The world position the tool gives the transform of Entity e: every fourth one is the child of the
// one before it.
Float3 ExpectedWorldPosition(int e) {
  auto local = [](int i) {
    return Float3{static_cast<float>(i), 0.5f * static_cast<float>(i % 10), -static_cast<float>(i % 7)};
  };
  Float3 world = local(e);
  // One level of parent suffices, since Entity e - 1 never has a parent here. For e = 7, (7, 3.5,
  // 0) plus (6, 3, -6) gives (13, 6.5, -6).
  if (e % 4 == 3) {
    const Float3 parent = local(e - 1);
    world = {world.x + parent.x, world.y + parent.y, world.z + parent.z};
  }
  return world;
}

TEST_F(SceneFileLoadingTest, AToolSceneLoadsThroughTheSceneLoadOperationAndIsLive) {
  constexpr int kEntities = 12;
  const std::string path = MakeScene(kEntities);
  SceneRegistry* scenes = CreateSceneRegistry();
  ASSERT_NE(scenes, nullptr);
  // Gives the single load a scene to replace, which the scene count checks below.
  SceneRecord* start = scenes->ActivateNewEmptyScene();
  ASSERT_NE(start, nullptr);

  SceneRecord* scene = nullptr;
  BackgroundOperation* load = scenes->LoadScene(CoreString("Assets/Tool.scene"), CoreString(path.c_str()),
                                                CoreString(), SceneId{}, 1, kSceneLoadSingle, false, &scene);
  ASSERT_NE(load, nullptr);
  // This thread has to drive the queue for the load to advance. The limit of 2000 rounds, with a
  // sleep of a millisecond in each unfinished one, turns a load that never completes into a failed
  // check instead of a hang.
  for (int i = 0; i < 2000 && load->GetStatus() < kBackgroundStatusCompleted; ++i) {
    GetBackgroundOperationQueue()->Update(0, 50);
    if (load->GetStatus() < kBackgroundStatusCompleted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(load->GetStatus(), kBackgroundStatusCompleted);
  // Gives up the test's hold on the operation, so its status has to be read before this.
  load->Release();

  EXPECT_EQ(scenes->GetActiveScene(), scene);
  EXPECT_EQ(scene->GetState(), kSceneLoaded);
  EXPECT_EQ(scenes->GetSceneCount(), 1u) << "the single load replaced the empty start scene";
  EXPECT_EQ(registry->GetPendingCount(), 0u) << "everything read was integrated or woken";
  EXPECT_FALSE(registry->IsFileOpen(CoreString(path.c_str()))) << "the scene file is closed after the load";

  std::map<std::string, Entity*> byName;
  DynamicArray<Object*> entities;
  entities.tag = kMemoryTagDefault;
  CollectObjectsOfClass(&Entity::typeInfo, entities, 0);
  // Scene objects are looked up by name here, not by an id from the file. A duplicate name would
  // overwrite an entry and make the size check below fail.
  for (Object* object : entities) byName[object->GetName()] = static_cast<Entity*>(object);
  entities.FreeStorage();
  ASSERT_EQ(byName.size(), static_cast<size_t>(kEntities));
  size_t roots = 0;
  for (int e = 0; e < kEntities; ++e) {
    SCOPED_TRACE(e);
    // A missing name makes the map insert a null pointer, which the next check catches.
    Entity* entity = byName["Entity " + std::to_string(e)];
    ASSERT_NE(entity, nullptr);
    // Scene objects are instances: registered under their id, without file identity, awake.
    EXPECT_EQ(FindRegisteredObjectById(entity->GetObjectId()), entity);
    EXPECT_FALSE(entity->HasFileIdentity());
    EXPECT_TRUE(entity->IsEffectivelyActive());
    EXPECT_TRUE(entity->IsOnActiveList());
    EXPECT_EQ(entity->GetLayer(), e % 8);
    ASSERT_EQ(entity->GetComponentCount(), 1u);
    auto* pose = static_cast<TransformComponent*>(entity->GetComponentAt(0));
    ASSERT_TRUE(IsA(pose, &TransformComponent::typeInfo));
    EXPECT_EQ(FindRegisteredObjectById(pose->GetObjectId()), pose);
    EXPECT_EQ(pose->GetOwner(), entity);
    if (e % 4 == 3) {
      ASSERT_NE(pose->GetParent(), nullptr);
      // The parent is recognised through its owner: the transform of Entity 3 must hang under that
      // of Entity 2.
      EXPECT_EQ(pose->GetParent()->GetOwner(), byName["Entity " + std::to_string(e - 1)]);
    } else {
      EXPECT_EQ(pose->GetParent(), nullptr);
      // Of twelve Entities, 3, 7 and 11 are children, which leaves nine roots.
      ++roots;
    }
    const Float3 world = pose->GetWorldPosition();
    const Float3 expected = ExpectedWorldPosition(e);
    EXPECT_FLOAT_EQ(world.x, expected.x);
    EXPECT_FLOAT_EQ(world.y, expected.y);
    EXPECT_FLOAT_EQ(world.z, expected.z);
  }
  size_t rootsOfScene = 0;
  SceneRootLink* head = scene->GetRootListHead();
  // The list is a ring whose head is not a root itself, so counting starts after the head and
  // stops on returning to it.
  for (SceneRootLink* link = head->next; link != head; link = link->next) ++rootsOfScene;
  EXPECT_EQ(rootsOfScene, roots);

  // The fixture removes only the objects and the file registry, so the test destroys the operation
  // queue and the scene registry itself.
  DestroyBackgroundOperationQueue();
  DestroySceneRegistry();
}

}  // namespace
