// Replacing the scenes: the unkept entities go (roots with their hierarchies), entities marked to
// survive or loaded from a file stay, the registry forgets its loaded scenes and the
// scene-objects-unloaded list runs once.
#include "app/content/scene_unloading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/scenes/scene_load_operations.h"
#include "objects/scenes/scene_registry.h"
#include "objects/transforms/transform.h"

namespace {

int gPlainCalls = 0;
std::vector<int32_t> gUnloadedHandles;
std::vector<void*> gUserDataCalls;
void OnObjectsUnloaded() { ++gPlainCalls; }
void OnObjectsUnloadedWithData(void* userData) { gUserDataCalls.push_back(userData); }
void OnSceneUnloaded(int32_t handle) { gUnloadedHandles.push_back(handle); }

class SceneUnloadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartObjectSystem());
    ASSERT_NE(CreateSceneRegistry(), nullptr);
    gPlainCalls = 0;
    gUnloadedHandles.clear();
    gUserDataCalls.clear();
  }
  void TearDown() override {
    DynamicArray<GlobalObjectId> ids;
    CollectObjectIdsOfClass(&Entity::typeInfo, ids, 0);
    for (GlobalObjectId id : ids) DestroyObject(FindRegisteredObjectById(id), false);
    ids.FreeStorage();
    DestroySceneRegistry();
    StopObjectSystem();
  }
  static Entity* Node(Entity* parent = nullptr, uint32_t perObjectBits = 0) {
    Entity* entity = CreateEntityWithComponents("node", "TransformComponent", nullptr);
    EXPECT_NE(entity, nullptr);
    if (parent != nullptr) GetTransformOfEntity(entity)->SetParent(GetTransformOfEntity(parent), 0);
    entity->SetPerObjectBits(perObjectBits);
    return entity;
  }
  static bool Alive(GlobalObjectId id) { return FindRegisteredObjectById(id) != nullptr; }
};

TEST_F(SceneUnloadingTest, UnkeptEntitiesGoWithTheirHierarchiesAndKeptOnesStay) {
  Entity* root = Node();
  Entity* child = Node(root);
  // Marked, but under an unkept root: it goes with the root's hierarchy.
  Entity* markedChild = Node(root, kPerObjectKeepAcrossSingleLoad);
  Entity* keptRoot = Node(nullptr, kPerObjectKeepAcrossSingleLoad);
  Entity* childOfKept = Node(keptRoot);
  Entity* fromFile = Node();
  fromFile->SetFileIdentity(true);
  Entity* bare = CreateEntityWithComponents("bare", nullptr);
  ASSERT_NE(bare, nullptr);
  ASSERT_NE(keptRoot->GetObjectFlags() & 0x8000u, 0u);

  DynamicArray<GlobalObjectId> ids;
  ids.PushBack(12345);  // appended to, never emptied
  CollectUnkeptEntityIds(ids);
  std::vector<GlobalObjectId> collected(ids.begin() + 1, ids.end());
  std::sort(collected.begin(), collected.end());
  std::vector<GlobalObjectId> expected = {root->GetObjectId(), child->GetObjectId(), childOfKept->GetObjectId(),
                                          bare->GetObjectId()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids[0], 12345);
  EXPECT_EQ(collected, expected);
  ids.FreeStorage();

  const GlobalObjectId rootId = root->GetObjectId(), childId = child->GetObjectId();
  const GlobalObjectId markedChildId = markedChild->GetObjectId(), keptId = keptRoot->GetObjectId();
  const GlobalObjectId childOfKeptId = childOfKept->GetObjectId(), fileId = fromFile->GetObjectId();
  const GlobalObjectId bareId = bare->GetObjectId();
  DestroyUnkeptSceneEntities();
  EXPECT_FALSE(Alive(rootId));
  EXPECT_FALSE(Alive(childId));
  EXPECT_FALSE(Alive(markedChildId));
  EXPECT_FALSE(Alive(childOfKeptId));
  EXPECT_FALSE(Alive(bareId));
  EXPECT_TRUE(Alive(keptId));
  EXPECT_TRUE(Alive(fileId));
  EXPECT_EQ(GetTransformOfEntity(keptRoot)->GetChildCount(), 0u);
  fromFile->SetFileIdentity(false);
}

TEST_F(SceneUnloadingTest, TheLoadedScenesAreDroppedAndTheUnloadedListRunsOnce) {
  SceneRegistry* registry = GetSceneRegistry();
  SceneRecord* first = registry->ActivateNewEmptyScene();
  SceneRecord* second = registry->CreateEmptyScene();
  ASSERT_TRUE(first != nullptr && second != nullptr);
  const std::vector<int32_t> handles = {first->GetHandle(), second->GetHandle()};
  CallbackList& unloaded = GetEngineEventList(kEventListSceneUnloaded);
  CallbackList& objectsUnloaded = GetEngineEventList(kEventListSceneObjectsUnloaded);
  int marker = 0;
  ASSERT_TRUE(unloaded.Add(ToCallbackFunction(&OnSceneUnloaded), nullptr, nullptr));
  ASSERT_TRUE(objectsUnloaded.Add(ToCallbackFunction(&OnObjectsUnloaded), nullptr, nullptr));
  ASSERT_TRUE(objectsUnloaded.Add(nullptr, ToCallbackFunction(&OnObjectsUnloadedWithData), &marker));

  DestroyUnkeptSceneEntities();
  unloaded.Remove(&OnSceneUnloaded);
  objectsUnloaded.Remove(&OnObjectsUnloaded);
  objectsUnloaded.Remove(&OnObjectsUnloadedWithData);
  EXPECT_EQ(gUnloadedHandles, handles);
  EXPECT_EQ(registry->GetSceneCount(), 0u);
  EXPECT_EQ(registry->GetActiveScene(), nullptr);
  EXPECT_EQ(gPlainCalls, 1);
  EXPECT_EQ(gUserDataCalls, std::vector<void*>{&marker});
}

}  // namespace

TEST_F(SceneUnloadingTest, SingleLoadsUseTheSweepOnceInstalled) {
  // An entity outside every scene's root list: the loader's own pass never meets it.
  Entity* loose = Node();
  const GlobalObjectId looseId = loose->GetObjectId();
  InstallSceneUnloadingForSingleLoads();
  GetSceneLoadServices().DestroySceneObjectsForSingleLoad();
  SetSceneLoadServices(nullptr);
  EXPECT_FALSE(Alive(looseId));
}
