// Replacing the scenes: the unkept entities go (roots with their hierarchies), entities marked to
// survive or loaded from a file stay, the registry forgets its loaded scenes and the
// scene-objects-unloaded list runs once; a single load through the frame pipeline restarts the time
// since the scene was loaded.
#include "app/content/scene_unloading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "app/frame/frame_hooks.h"
#include "app/frame_clock.h"
#include "app/tests/test_frame_clock.h"
#include "foundation/threads/background_operation_queue.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/object_file_registry_interface.h"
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

namespace {

// Every object file is known and empty: a scene load runs all its steps with nothing to read.
class EmptyObjectFiles final : public ObjectFileRegistryInterface {
 public:
  bool ListFileObjects(const char*, DynamicArray<int64_t>& localIds, DynamicArray<TypeInfo*>& classes) override {
    localIds.Clear();
    classes.Clear();
    return true;
  }
  CoreString CheckFileLoadable(const char*) override { return CoreString(); }
};

// The frame clock's time moves only when the pacing hook waits for the next frame.
double gClockNow = 10.0;
const FrameClockTimeSource kSteppedTime = {[] { return gClockNow; }, [](double seconds) { gClockNow += seconds; }};

// What the frame update slot of each frame saw: the time since the scene was loaded, and whether the
// replacing scene was loaded by then.
struct FrameReading {
  double sinceLoad;
  bool loaded;
};
std::vector<FrameReading> gReadings;
SceneRecord* gLoadingScene = nullptr;
void ReadSceneClock() {
  gReadings.push_back({GetFrameClock()->GetTimeSinceLevelLoad(), gLoadingScene != nullptr &&
                                                                     gLoadingScene->GetState() == kSceneLoaded});
}

}  // namespace

TEST_F(SceneUnloadingTest, TheTimeSinceTheSceneLoadedIsZeroInTheFirstFrameAfterASingleLoad) {
  EmptyObjectFiles files;
  SetObjectFileRegistryInterface(&files);
  FrameClock clock(kMemoryTagDefault, 0);
  StartShellFramesOnClock(clock, &kSteppedTime);
  constexpr int32_t kFrameUpdateSlot = 50;
  SetFrameHook(kFrameUpdateSlot, &ReadSceneClock);
  InstallSceneUnloadingForSingleLoads();
  SceneRegistry* registry = GetSceneRegistry();
  ASSERT_NE(registry->ActivateNewEmptyScene(), nullptr);
  gReadings.clear();
  gLoadingScene = nullptr;

  for (int frame = 0; frame < 5; ++frame) RunFramePipeline();
  const SceneId zeroId{};
  BackgroundOperation* load = registry->LoadScene(CoreString("Assets/Next.scene"), CoreString("next.objects"),
                                                  CoreString(""), zeroId, 1, kSceneLoadSingle, false, &gLoadingScene);
  ASSERT_NE(load, nullptr);
  // The load finishes on the loading thread and joins the game in a later frame's integration slot.
  for (int frame = 0; frame < 20000 && (gReadings.empty() || !gReadings.back().loaded); ++frame) {
    RunFramePipeline();
    if (!gReadings.back().loaded) std::this_thread::yield();
  }
  RunFramePipeline();
  RunFramePipeline();
  load->Release();

  StopShellFramesOnClock();
  SetSceneLoadServices(nullptr);
  DestroyBackgroundOperationQueue();
  SetObjectFileRegistryInterface(nullptr);

  ASSERT_GE(gReadings.size(), 8u);
  ASSERT_TRUE(gReadings[gReadings.size() - 3].loaded) << "the scene never finished loading";
  // The frames before the load have run the scene's time on; the frame the load completes in and the
  // first frame after it read 0, and the clock moves on again from there.
  EXPECT_GT(gReadings[4].sinceLoad, 0.0);
  size_t first = 0;
  while (!gReadings[first].loaded) ++first;
  EXPECT_GT(gReadings[first - 1].sinceLoad, 0.0);
  EXPECT_EQ(gReadings[first].sinceLoad, 0.0);
  ASSERT_LT(first + 2, gReadings.size());
  EXPECT_EQ(gReadings[first + 1].sinceLoad, 0.0);
  EXPECT_GT(gReadings[first + 2].sinceLoad, 0.0);
}
