// Scene loading and unloading through the background queue, over a small object-file registry of the
// test's own whose files create Entities on the loading thread: single and additive loads, holding a
// loaded scene back from activation, persistent objects, error reports and unloads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/reporting/report_once.h"
#include "foundation/tests/report_capture.h"
#include "objects/interfaces/object_file_registry_interface.h"
#include "objects/cloning/object_cloning.h"
#include "objects/scenes/scene_load_operations.h"
#include "objects/scenes/scene_preload_table.h"
#include "objects/scenes/scene_registry.h"
#include "objects/core/core_classes.h"
#include "objects/tests/updates/lifecycle_test_support.h"

namespace {

// A file is a list of root Entities, each named, with an updating component of the same label.
class TestFileRegistry : public ObjectFileRegistryInterface {
 public:
  // Local ids are the position in the file plus one, so that 0 is never used: forest.objects lists
  // Tree as 1 and Rock as 2. Both lists are cleared first and stay empty for an unknown file.
  bool ListFileObjects(const char* fileName, DynamicArray<int64_t>& localIds,
                       DynamicArray<TypeInfo*>& classes) override {
    localIds.Clear();
    classes.Clear();
    auto file = files.find(fileName);
    if (file == files.end()) return false;
    for (size_t i = 0; i < file->second.size(); ++i) {
      localIds.PushBack(static_cast<int64_t>(i + 1));
      classes.PushBack(&Entity::typeInfo);
    }
    return true;
  }
  // Ids must come from ListFileObjects, as they are turned back into positions without a range
  // check. The out list is optional, and every entity is also counted in progress.
  void LoadFileObjects(const char* fileName, const int64_t* localIds, int64_t count, DynamicArray<Object*>* out,
                       LoadProgress& progress) override {
    auto file = files.find(fileName);
    if (file == files.end()) return;
    for (int64_t i = 0; i < count; ++i) {
      const std::string& name = file->second[static_cast<size_t>(localIds[i] - 1)];
      Entity* entity = LoadEntity(name);
      if (out != nullptr) out->PushBack(entity);
      progress.CountLoadedObject(entity);
    }
    // Recorded at the end of a load that found its file. The list has no lock: the test reads it
    // once the operation has completed.
    loadingThreads.push_back(std::this_thread::get_id());
  }
  // An empty string means the file can be loaded; any other text is the reason it cannot. The file
  // name is part of that text, and the unknown-file test searches the reports for it.
  CoreString CheckFileLoadable(const char* fileName) override {
    if (files.count(fileName) != 0) return CoreString();
    return CoreString((std::string("Unknown object file ") + fileName).c_str());
  }
  // Knows a single object, local id 1 of town.preload, and answers 0 for everything else.
  GlobalObjectId GetIdOfFileObject(const char* path, int64_t localId) override {
    return std::string(path) == "town.preload" && localId == 1 ? preloadTable : 0;
  }
  // Only notes the ids, so a test may use numbers that belong to no real object.
  void LoadObjectsById(const GlobalObjectId* ids, size_t count, LoadProgress&) override {
    for (size_t i = 0; i < count; ++i) preloadedIds.push_back(ids[i]);
  }
  // Ids held back for main-thread integration; the integration lock is free unless the test holds it.
  void FlushAwaitingIntegration(ChunkedItemQueue& objectQueue) override {
    // Push is handed the address of the id. The list is emptied afterwards, so each id goes into
    // the queue once.
    for (GlobalObjectId id : awaiting) objectQueue.Push(&id);
    awaiting.clear();
  }
  // Takes nothing, it only reports whether the test has raised the flag, so there is no matching
  // unlock to keep in step.
  bool TryLockIntegration() override { return !integrationLockHeld.load(); }
  Object* IntegrateLoadedObject(GlobalObjectId id) override {
    // Noted in call order before the look-up, so an id without a registered object is recorded as
    // well.
    integrated.push_back(id);
    return FindRegisteredObjectById(id);
  }
  // The queue groups them by class (Entities, then transforms, then other components).
  void QueueLoadedObjectsForActivation(Object* const* objects, size_t count, LoadActivationQueue& queue) override {
    for (size_t i = 0; i < count; ++i) {
      // The cast holds because LoadFileObjects puts nothing but entities into its output. Their
      // components are not in that list and are queued here from each entity.
      Entity* entity = static_cast<Entity*>(objects[i]);
      queue.Add(entity);
      for (size_t c = 0; c < entity->GetComponentCount(); ++c) queue.Add(entity->GetComponentAt(c));
    }
  }

  // Runs on the loading thread: objects are registered and put together, their set-up waits for the
  // activation on the main thread.
  Entity* LoadEntity(const std::string& name) {
    // Each object is created, reset to its defaults and only then filled in, so the reset cannot
    // wipe the name, label or copied fields.
    Entity* entity =
        static_cast<Entity*>(CreateObjectOfType(&Entity::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
    entity->ResetToDefaults();
    // The template has to be set before the first load, since it is dereferenced here on the
    // loading thread.
    entity->CopyBasicFields(*activeTemplate);
    entity->SetName(name.c_str());
    Object* transform = CreateObjectOfType(&TransformComponent::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked);
    transform->ResetToDefaults();
    // The transform is attached first and the updating component second; the tests rely on this
    // when they read the component at index 1.
    entity->AppendComponentNoNotify(static_cast<Component*>(transform));
    UpdatingComponent* component = static_cast<UpdatingComponent*>(
        CreateObjectOfType(&UpdatingComponent::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
    component->ResetToDefaults();
    component->label = name;
    component->linkWhileLive = false;
    entity->AppendComponentNoNotify(component);
    return entity;
  }

  std::map<std::string, std::vector<std::string>> files;
  std::vector<std::thread::id> loadingThreads;
  std::vector<GlobalObjectId> preloadedIds;
  std::vector<GlobalObjectId> awaiting;
  std::vector<GlobalObjectId> integrated;
  // Atomic because the test changes it while an operation is under way that may ask for it from
  // another thread.
  std::atomic<bool> integrationLockHeld{false};
  GlobalObjectId preloadTable = 0;
  // Not owned: the fixture creates the entity and lends it for the copied fields.
  Entity* activeTemplate = nullptr;
};

// Starts each test with an empty active scene and two known files. The operation queue is fetched
// and stepped by hand, so a load makes main-thread progress only when a test calls Update or
// Drain.
class SceneLoadTest : public LifecycleTest {
 protected:
  void SetUp() override {
    LifecycleTest::SetUp();
    files_.files["forest.objects"] = {"Tree", "Rock"};
    files_.files["town.objects"] = {"House"};
    // Made before any scene exists, so that it is no scene's root.
    files_.activeTemplate = NewNode("template");
    // Installed before the scene registry exists and removed after it is destroyed, so scene code
    // finds the test files throughout.
    SetObjectFileRegistryInterface(&files_);
    registry_ = CreateSceneRegistry();
    ASSERT_NE(registry_, nullptr);
    // Nodes made from here on become roots of this scene, as the first test checks.
    start_ = registry_->ActivateNewEmptyScene();
  }
  void TearDown() override {
    // The queue goes first, since its operations use the scenes and the file registry that are
    // taken away next.
    DestroyBackgroundOperationQueue();
    DestroySceneRegistry();
    SetObjectFileRegistryInterface(nullptr);
    LifecycleTest::TearDown();
  }

  // Always passes 3 as the scene's index, which is the number seen in the level messages of the
  // last scene test. The caller holds a reference to the returned operation and gives it back
  // through Finish or Release.
  BackgroundOperation* Load(const char* path, const char* objectFile, int32_t mode, SceneRecord** scene,
                            const char* preloadFile = "") {
    const SceneId zeroId{};
    return registry_->LoadScene(CoreString(path), CoreString(objectFile), CoreString(preloadFile), zeroId, 3, mode,
                                false, scene);
  }
  // Frame steps until the operation reaches the status, or a time limit.
  static bool UpdateUntil(BackgroundOperation* operation, int32_t status) {
    // At most 2000 steps with a pause of 1 ms between them, which leaves the loading thread time
    // to work and ends the wait after some seconds if the status never comes. Compares with
    // less-than, because a single Update may carry the operation past the status asked for.
    for (int i = 0; i < 2000 && operation->GetStatus() < status; ++i) {
      GetBackgroundOperationQueue()->Update(0, 50);
      if (operation->GetStatus() < status) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return operation->GetStatus() >= status;
  }
  // Gives up the caller's reference, so the operation must not be used afterwards. A test that
  // needs to look at the completed operation calls Release itself.
  static void Finish(BackgroundOperation* operation) {
    ASSERT_TRUE(UpdateUntil(operation, kBackgroundStatusCompleted));
    operation->Release();
  }
  // Searches all registered entities, active or not, which also finds a loaded entity that is
  // still waiting for activation. If names repeat, the last one in the list is returned.
  static Entity* FindEntity(const char* name) {
    DynamicArray<Object*> entities;
    entities.tag = kTestObjectTag;
    CollectObjectsOfClass(&Entity::typeInfo, entities, 0);
    Entity* found = nullptr;
    for (Object* object : entities) {
      if (std::string(object->GetName()) == name) found = static_cast<Entity*>(object);
    }
    entities.FreeStorage();
    return found;
  }
  static std::vector<std::string> RootNames(SceneRecord* scene) {
    std::vector<std::string> names;
    // The list is circular and its head is a bare link without a transform: the walk starts after
    // the head, ends on coming back to it, and yields nothing for an empty scene.
    SceneRootLink* head = scene->GetRootListHead();
    for (SceneRootLink* link = head->next; link != head; link = link->next) {
      names.push_back(TransformComponent::FromSceneRootLink(link)->GetOwner()->GetName());
    }
    return names;
  }

  TestFileRegistry files_;
  SceneRegistry* registry_ = nullptr;
  SceneRecord* start_ = nullptr;
};

TEST_F(SceneLoadTest, SingleLoadReplacesTheSceneAndKeepsPersistentObjects) {
  Entity* old = NewNode("Old");
  Entity* kept = NewNode("Kept");
  ASSERT_EQ(RootNames(start_), (std::vector<std::string>{"Old", "Kept"}));
  ASSERT_TRUE(registry_->MakeObjectPersistent(kept));
  // The id is kept because the load destroys the entity; looking it up later is valid, while
  // reading through the old pointer would not be.
  const GlobalObjectId oldId = old->GetObjectId();
  SceneRecord* forest = nullptr;
  BackgroundOperation* load = Load("Assets/Forest.scene", "forest.objects", kSceneLoadSingle, &forest);
  ASSERT_NE(load, nullptr);
  // The scene record is handed out at once, before any frame step has run, so callers can hold it
  // during the load.
  EXPECT_EQ(forest->GetState(), kSceneLoading);
  Finish(load);

  // The objects were read on the worker, woken on the main thread and rooted in the new scene.
  ASSERT_FALSE(files_.loadingThreads.empty());
  // Compared with the test's own thread, which is the one that calls Update.
  EXPECT_NE(files_.loadingThreads[0], std::this_thread::get_id());
  EXPECT_EQ(registry_->GetActiveScene(), forest);
  EXPECT_EQ(forest->GetState(), kSceneLoaded);
  // The activation queue wakes each class group in id order, and this registry's objects carry
  // run-time ids, which count down: the later-loaded Rock is rooted first.
  EXPECT_EQ(RootNames(forest), (std::vector<std::string>{"Rock", "Tree"}));
  ASSERT_NE(FindEntity("Tree"), nullptr);
  // Index 1 is the updating component, placed behind the transform by LoadEntity.
  EXPECT_TRUE(static_cast<UpdatingComponent*>(FindEntity("Tree")->GetComponentAt(1))->IsActiveAndEnabled());
  // The old scene's root is gone with its scene; the persistent one survives without its keep mark.
  EXPECT_EQ(FindRegisteredObjectById(oldId), nullptr);
  EXPECT_EQ(registry_->GetSceneCount(), 1u);
  // The same pointer, so the entity was carried over and not recreated.
  EXPECT_EQ(FindEntity("Kept"), kept);
  EXPECT_EQ(kept->GetPerObjectBits() & kPerObjectKeepAcrossSingleLoad, 0u);
}

// A message reported once before a single load may be reported again after it, not after an
// additive load.
TEST_F(SceneLoadTest, ASingleLoadLetsMessagesReportedOnceReportAgain) {
  ReportCapture reports;
  const auto reportOnce = [] { ReportMessageOnce("the same warning", kReportWarning, 0); };
  reportOnce();
  reportOnce();
  // The second call was swallowed, which shows that the once-only filter works before any load is
  // involved.
  ASSERT_EQ(reports.Count(), 1u);
  SceneRecord* scene = nullptr;
  Finish(Load("Assets/Town.scene", "town.objects", kSceneLoadAdditive, &scene));
  reportOnce();
  EXPECT_EQ(reports.Count(), 1u);
  Finish(Load("Assets/Forest.scene", "forest.objects", kSceneLoadSingle, &scene));
  reportOnce();
  EXPECT_EQ(reports.Count(), 2u);
  // The set of reported messages outlives the test, so it is emptied to keep this message from
  // being suppressed elsewhere.
  ClearReportedMessageSet();
}

TEST_F(SceneLoadTest, AdditiveLoadLeavesTheActiveSceneUnchanged) {
  NewNode("Old");
  SceneRecord* town = nullptr;
  Finish(Load("Assets/Town.scene", "town.objects", kSceneLoadAdditive, &town));
  EXPECT_EQ(registry_->GetActiveScene(), start_);
  EXPECT_EQ(town->GetState(), kSceneLoaded);
  EXPECT_EQ(RootNames(start_), (std::vector<std::string>{"Old"}));
  EXPECT_EQ(RootNames(town), (std::vector<std::string>{"House"}));
  EXPECT_EQ(registry_->GetSceneCount(), 2u);
}

TEST_F(SceneLoadTest, ClearedAllowActivationHoldsTheLoadedSceneUntilSet) {
  SceneRecord* town = nullptr;
  BackgroundOperation* load = Load("Assets/Town.scene", "town.objects", kSceneLoadAdditive, &town);
  // Cleared before the first frame step, so the operation has no chance to complete before it is
  // held.
  load->SetAllowCompletion(false);
  // Executed means the background part is done; what remains needs main-thread steps.
  ASSERT_TRUE(UpdateUntil(load, kBackgroundStatusExecuted));
  // Further frames in which a load that ignored the flag would have completed.
  for (int i = 0; i < 5; ++i) GetBackgroundOperationQueue()->Update(0, 50);
  // Read and integrated, but not activated.
  EXPECT_EQ(load->GetStatus(), kBackgroundStatusExecuted);
  EXPECT_EQ(town->GetState(), kSceneLoading);
  EXPECT_TRUE(static_cast<SceneLoadOperation*>(load)->IsActivationStarted());
  Entity* house = FindEntity("House");
  ASSERT_NE(house, nullptr);
  // The entity can already be found by name but is not active, which separates loading from
  // activation.
  EXPECT_FALSE(house->IsOnActiveList());
  load->SetAllowCompletion(true);
  Finish(load);
  EXPECT_EQ(town->GetState(), kSceneLoaded);
  EXPECT_TRUE(house->IsOnActiveList());
}

TEST_F(SceneLoadTest, DrainCompletesAHeldLoad) {
  SceneRecord* town = nullptr;
  BackgroundOperation* load = Load("Assets/Town.scene", "town.objects", kSceneLoadAdditive, &town);
  load->SetAllowCompletion(false);
  // Drain has to finish even an operation whose completion is disallowed; otherwise it would wait
  // for a flag that nobody is going to set.
  GetBackgroundOperationQueue()->Drain();
  EXPECT_EQ(load->GetStatus(), kBackgroundStatusCompleted);
  EXPECT_EQ(town->GetState(), kSceneLoaded);
  // Released directly, because Finish would add only a wait for a status already reached.
  load->Release();
}

// A failed load must not leave a scene stuck in the loading state: it ends as loaded, but without
// roots.
TEST_F(SceneLoadTest, UnknownObjectFileIsReportedAndTheSceneStillCompletes) {
  ReportCapture capture;
  SceneRecord* empty = nullptr;
  Finish(Load("Assets/Missing.scene", "missing.objects", kSceneLoadAdditive, &empty));
  EXPECT_EQ(empty->GetState(), kSceneLoaded);
  EXPECT_FALSE(empty->HasRoots());
  bool reported = false;
  for (const auto& report : capture.reports) {
    // The flags have to equal the plain error value, so a report with extra bits would not count.
    reported |= report.flags == kReportError && report.text.find("missing.objects") != std::string::npos;
  }
  EXPECT_TRUE(reported);
}

TEST_F(SceneLoadTest, UnloadDestroysTheSceneContent) {
  SceneRecord* town = nullptr;
  Finish(Load("Assets/Town.scene", "town.objects", kSceneLoadAdditive, &town));
  // Taken before the unload, after which the entity can no longer be read.
  const GlobalObjectId house = FindEntity("House")->GetObjectId();
  BackgroundOperation* unload = registry_->UnloadSceneAsync(town);
  ASSERT_NE(unload, nullptr);
  Finish(unload);
  EXPECT_EQ(FindRegisteredObjectById(house), nullptr);
  EXPECT_EQ(registry_->GetSceneCount(), 1u);
  EXPECT_EQ(registry_->GetActiveScene(), start_);
}

TEST_F(SceneLoadTest, PreloadTableObjectsLoadBeforeTheScene) {
  ScenePreloadTable* table = static_cast<ScenePreloadTable*>(
      CreateObjectOfType(&ScenePreloadTable::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
  ASSERT_NE(table, nullptr);
  // The numbers name no real objects; LoadObjectsById just records them, so the check shows that
  // both arrive, in table order.
  table->GetPreloadReferences().PushBack(41);
  table->GetPreloadReferences().PushBack(43);
  // Makes the test registry answer with this table when local id 1 of town.preload is asked for.
  files_.preloadTable = table->GetObjectId();
  SceneRecord* town = nullptr;
  Finish(Load("Assets/Town.scene", "town.objects", kSceneLoadAdditive, &town, "town.preload"));
  EXPECT_EQ(files_.preloadedIds, (std::vector<GlobalObjectId>{41, 43}));
  EXPECT_EQ(town->GetState(), kSceneLoaded);
  // Without a preload file no table is asked for.
  files_.preloadedIds.clear();
  Finish(Load("Assets/Forest.scene", "forest.objects", kSceneLoadAdditive, &town));
  EXPECT_TRUE(files_.preloadedIds.empty());
}

TEST_F(SceneLoadTest, PreloadTableDataSurvivesACopy) {
  ScenePreloadTable* table = static_cast<ScenePreloadTable*>(
      CreateObjectOfType(&ScenePreloadTable::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
  table->GetPreloadReferences().PushBack(12);
  table->GetNames().PushBack(SharedString());
  // The text is assigned to the string already inside the array, so it is the array's own element
  // that gets copied with the table.
  table->GetNames()[0].AssignText("Assets/Rock.mesh", kTestObjectTag);
  Object* copy = InstantiateObject(table);
  ASSERT_NE(copy, nullptr);
  // Checked before the unchecked cast below, which is valid only for this class.
  ASSERT_TRUE(IsA(copy, &ScenePreloadTable::typeInfo));
  ScenePreloadTable* copied = static_cast<ScenePreloadTable*>(copy);
  EXPECT_EQ(copied->GetPreloadReferences().size, 1u);
  EXPECT_EQ(copied->GetPreloadReferences()[0], 12);
  ASSERT_EQ(copied->GetNames().size, 1u);
  EXPECT_STREQ(copied->GetNames()[0].CStr(), "Assets/Rock.mesh");
}

TEST_F(SceneLoadTest, IntegrationWaitsWhileTheLoaderHoldsItsLock) {
  // Ids that need integration on the main thread. No object is registered under them, which does
  // not matter here because only the recorded order is compared.
  files_.awaiting = {-1000, -1002};
  // Raised before the load starts, so the first attempt at integration already finds the lock
  // taken.
  files_.integrationLockHeld = true;
  SceneRecord* town = nullptr;
  BackgroundOperation* load = Load("Assets/Town.scene", "town.objects", kSceneLoadAdditive, &town);
  ASSERT_TRUE(UpdateUntil(load, kBackgroundStatusExecuted));
  // The operation must keep stepping without blocking: Update returns each time and nothing is
  // integrated.
  for (int i = 0; i < 5; ++i) GetBackgroundOperationQueue()->Update(0, 50);
  EXPECT_EQ(load->GetStatus(), kBackgroundStatusExecuted);
  EXPECT_TRUE(files_.integrated.empty());
  files_.integrationLockHeld = false;
  Finish(load);
  // Handed over once each and in their original order, after the lock became free.
  EXPECT_EQ(files_.integrated, (std::vector<GlobalObjectId>{-1000, -1002}));
  EXPECT_EQ(town->GetState(), kSceneLoaded);
}

TEST_F(SceneLoadTest, SingleLoadAnnouncesTheLevelToActiveEntitiesButTheFirstSceneDoesNot) {
  SceneRecord* scene = nullptr;
  Finish(Load("Assets/Town.scene", "town.objects", kSceneLoadFirst, &scene));
  auto levelMessages = [] {
    std::vector<std::string> messages;
    // The log also holds other lifecycle lines, so only those that mention a level are picked out.
    for (const std::string& line : UpdateLog()) {
      if (line.find(" level ") != std::string::npos) messages.push_back(line);
    }
    // Entities receive it in the object table's order.
    std::sort(messages.begin(), messages.end());
    return messages;
  };
  // The first scene's load makes no announcement, although House is active by then.
  EXPECT_TRUE(levelMessages().empty());
  // Removes the lines of the first load, so the next check sees those of the single load alone.
  UpdateLog().clear();
  Finish(Load("Assets/Forest.scene", "forest.objects", kSceneLoadSingle, &scene));
  // Only the new scene's entities are listed; House belonged to the scene that was replaced. The 3
  // is the index that Load passes.
  EXPECT_EQ(levelMessages(), (std::vector<std::string>{"Rock level 3", "Tree level 3"}));
}

}  // namespace

namespace {

// Stand-ins under the class ids of the asset classes whose loaded objects are never activated:
// a material (21), a texture (27) and a class derived from it, a mesh (43).
template <ClassId kId>
using LoadOnlyStandIn = StandInClass<AssetObject, kId>;
using MaterialStandIn = LoadOnlyStandIn<21>;
using TextureStandIn = LoadOnlyStandIn<27>;
using DerivedTextureStandIn = LoadOnlyStandIn<28>;
using MeshStandIn = LoadOnlyStandIn<43>;

void RegisterLoadOnlyStandIns() {
  RegisterType(MakeTypeRegistration<MaterialStandIn>(21, "MaterialStandIn", &AssetObject::typeInfo,
                                                     &MaterialStandIn::typeInfo));
  RegisterType(MakeTypeRegistration<TextureStandIn>(27, "TextureStandIn", &AssetObject::typeInfo,
                                                    &TextureStandIn::typeInfo));
  RegisterType(MakeTypeRegistration<DerivedTextureStandIn>(28, "DerivedTextureStandIn", &TextureStandIn::typeInfo,
                                                           &DerivedTextureStandIn::typeInfo));
  RegisterType(MakeTypeRegistration<MeshStandIn>(43, "MeshStandIn", &AssetObject::typeInfo, &MeshStandIn::typeInfo));
}

class LoadOnlyClassesTest : public RulesTest {
 protected:
  void SetUp() override {
    SetModuleClassRegistration(&RegisterLoadOnlyStandIns);
    RulesTest::SetUp();
  }
  void TearDown() override {
    RulesTest::TearDown();
    SetModuleClassRegistration(nullptr);
  }
};

TEST_F(LoadOnlyClassesTest, TexturesMaterialsAndMeshesAreLoadedWithoutActivation) {
  // Class id 28 is not one of the load-only ids itself; it qualifies through its texture base.
  EXPECT_TRUE(NeedsMainThreadIntegration(&DerivedTextureStandIn::typeInfo));
  EXPECT_TRUE(NeedsMainThreadIntegration(&TextureStandIn::typeInfo));
  EXPECT_TRUE(NeedsMainThreadIntegration(&MaterialStandIn::typeInfo));
  EXPECT_TRUE(NeedsMainThreadIntegration(&MeshStandIn::typeInfo));
  EXPECT_FALSE(NeedsMainThreadIntegration(&Entity::typeInfo));
  EXPECT_FALSE(NeedsMainThreadIntegration(&RecordingComponent::typeInfo));
  EXPECT_FALSE(NeedsMainThreadIntegration(&GlobalManager::typeInfo));
  EXPECT_FALSE(NeedsMainThreadIntegration(&TestAsset::typeInfo));
  // A null type is accepted and answered with false.
  EXPECT_FALSE(NeedsMainThreadIntegration(nullptr));
}

}  // namespace
