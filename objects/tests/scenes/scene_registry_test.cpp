/*
 * Tests the scene registry from outside: tests make scenes, load, unload, absorb or activate them,
 * then compare the registry's answers with a log of what happened. The fixture builds the object
 * system, the class table for the global slots and the registry for each test, and takes them down
 * again in TearDown. In most tests the registry calls into FakeServices, which invents transforms
 * and hands out load and unload operations; those operations call back into the registry when the
 * background queue completes them. Engine event callbacks and the fake's root destruction write to
 * the same events list, so one comparison checks their relative order. Entities a test leaves
 * alive must be destroyed by that test, because TearDown expects an empty object table after
 * sweeping the managers.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/threads/background_operation_queue.h"
#include "objects/entities/component.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/global_slots.h"
#include "objects/core/manager_object.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_deletion_thread.h"
#include "objects/scenes/scene_registry.h"
#include "objects/tests/test_classes.h"
#include "objects/transforms/transform.h"

namespace {

// Per-scene manager classes: slot 24 takes LightingManager, slot 25 NavigationManager, slots 26 and
// 27 have no class. DerivedLighting derives from LightingManager and is not one.
class TestManager : public PerSceneManager {
 public:
  using PerSceneManager::PerSceneManager;
  // Each call appends a word with a trailing space, so the string shows order as well as count: a
  // reset followed by CompleteSetup(0) reads "reset setup0 ".
  void ResetToDefaults() override { steps += "reset "; }
  void CompleteSetup(int32_t mode) override { steps += "setup" + std::to_string(mode) + " "; }
  void SetName(const char* text) override { name = text; }
  std::string steps;
  std::string name;
};
class LightingManager : public TestManager {
 public:
  using TestManager::TestManager;
  // Reports the instance's exact class. Without this override in each class, an instance would
  // answer with its base's TypeInfo and the exact-class matching of slots could not tell them
  // apart.
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
};
class NavigationManager : public TestManager {
 public:
  using TestManager::TestManager;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
};
// Exists to be refused: it passes a C++ cast to LightingManager, but its own TypeInfo address
// differs from the one expected in slot 24.
class DerivedLighting : public LightingManager {
 public:
  using LightingManager::LightingManager;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
};
TypeInfo LightingManager::typeInfo;
TypeInfo NavigationManager::typeInfo;
TypeInfo DerivedLighting::typeInfo;

// What the transforms will be: a root link, the Entity it belongs to and whether it has a parent.
struct FakeTransform {
  // The address of this member is the transform's identity. Root lists chain these links and the
  // fake finds the owning FakeTransform by comparing addresses, so a FakeTransform must not move
  // while it is listed.
  SceneRootLink link{};
  // Set to null once the Entity is destroyed, so that later cleanup does not destroy it a second
  // time.
  Entity* entity = nullptr;
  bool hasParent = false;
  std::string label;
};

class SceneRegistryTest;

class FakeServices : public SceneRegistryServices {
 public:
  void DestroyRootEntity(SceneRootLink* root) override;
  // Returns null both for an Entity with a parent and for one that was not created through
  // AddRoot. The registry reads either answer as "not a root".
  SceneRootLink* GetParentlessRootLink(Entity* entity) override {
    for (auto& transform : transforms) {
      if (transform->entity == entity) return transform->hasParent ? nullptr : &transform->link;
    }
    return nullptr;
  }
  BackgroundOperation* CreateSceneLoadOperation(SceneRecord* scene, const CoreString& objectFile, int32_t mode,
                                                bool synchronous) override;
  BackgroundOperation* CreateSceneUnloadOperation(SceneRecord* scene) override;
  void EnqueueUnreferencedObjectSweep() override { ++sweeps; }

  // Knows a scene whether or not its file is open, and leaves both outputs untouched on a miss.
  // Openness is a separate question, answered by IsObjectFileOpen, which lets a test have a known
  // scene with a closed file.
  bool ResolveCollectedScene(const CoreString& key, CoreString& scenePath, CoreString& objectFile) override {
    auto found = collected.find(key.CStr());
    if (found == collected.end()) return false;
    scenePath = found->second.first.c_str();
    objectFile = found->second.second.c_str();
    return true;
  }
  bool IsObjectFileOpen(const CoreString& objectFile) override { return openFiles.count(objectFile.CStr()) != 0; }
  // The position in the manifest is the build index. With Forest and Desert listed in that order,
  // "Assets/Desert.scene" gives 1 and an unlisted path gives -1.
  int32_t FindManifestSceneIndex(const CoreString& key) override {
    for (size_t i = 0; i < manifest.size(); ++i) {
      if (manifest[i].first == key.CStr()) return static_cast<int32_t>(i);
    }
    return -1;
  }
  uint32_t GetManifestSceneCount() override { return static_cast<uint32_t>(manifest.size()); }
  // The index is not checked here, so the caller must keep it below GetManifestSceneCount.
  void GetManifestScene(uint32_t index, CoreString& scenePath, CoreString& generatedName) override {
    scenePath = manifest[index].first.c_str();
    generatedName = manifest[index].second.c_str();
  }
  // The collector is ignored, which is why tests can pass a null one. An id of 0 is recorded too,
  // so the list also shows the slots that hold no manager.
  void MarkObjectReference(ObjectReferenceCollector*, GlobalObjectId id) override { marked.push_back(id); }
  void ForwardActiveSceneChanged(int32_t previousHandle, int32_t newHandle) override {
    forwardedActive.push_back({previousHandle, newHandle});
  }

  // Set by SetUp before the registry is created. DestroyRootEntity dereferences it to reach the
  // event log.
  SceneRegistryTest* test = nullptr;
  // Held by pointer so that growing the vector leaves every FakeTransform, and with it every
  // listed link, at its address.
  std::vector<std::unique_ptr<FakeTransform>> transforms;
  // One entry per completed load: what GetActiveScene answered between the beginning and the end
  // of the completion.
  std::vector<SceneRecord*> activeDuringCompletion;
  // Filled when a load operation is created, not when it completes, so a load still waiting in the
  // queue is already counted here.
  std::vector<int32_t> loadModes;
  int sweeps = 0;
  std::map<std::string, std::pair<std::string, std::string>> collected;
  std::set<std::string> openFiles;
  std::vector<std::pair<std::string, std::string>> manifest;
  std::vector<GlobalObjectId> marked;
  std::vector<std::pair<int32_t, int32_t>> forwardedActive;
};

// A scene load as the loading module completes it: the completion begins, the registry is asked for
// the active scene meanwhile, and the load finishes.
class TestSceneLoad : public BackgroundOperation {
 public:
  TestSceneLoad(SceneRecord* scene, bool synchronous, FakeServices* services)
      : scene_(scene), synchronous_(synchronous), services_(services) {
    // The operation holds its own reference, so the record stays valid if the registry drops the
    // scene while the load is still queued.
    scene_->AddReference();
  }
  ~TestSceneLoad() override {
    // Complete clears the pointer after giving the reference back. It is still set only if the
    // load never completed, so the reference is released exactly once on either path.
    if (scene_ != nullptr) scene_->Release();
  }
  // A synchronous load asks the queue to drain, which lets a single IntegrateWithinBudget call
  // finish it.
  bool RequiresDrain() override { return synchronous_; }
  void Complete() override {
    SceneRegistry* registry = GetSceneRegistry();
    // The active scene is sampled between these two registry calls, because only there can the
    // completing scene stand in for a missing active one.
    registry->BeginCompletingScene(scene_);
    services_->activeDuringCompletion.push_back(registry->GetActiveScene());
    registry->FinishSceneLoad(scene_);
    // Comes after the last use of the scene. If it was unloaded during the load, this may be the
    // final reference.
    scene_->Release();
    scene_ = nullptr;
  }

 private:
  SceneRecord* scene_;
  bool synchronous_;
  FakeServices* services_;
};

class TestSceneUnload : public BackgroundOperation {
 public:
  // Takes no reference, unlike the load operation. It relies on the scene list's reference, which
  // lasts until RemoveScene.
  explicit TestSceneUnload(SceneRecord* scene) : scene_(scene) {}
  void Complete() override {
    // Content goes before the record, since UnloadSceneContent needs a scene that is still held.
    // After RemoveScene the pointer may dangle and is not used again.
    GetSceneRegistry()->UnloadSceneContent(scene_);
    GetSceneRegistry()->RemoveScene(scene_);
  }

 private:
  SceneRecord* scene_;
};

BackgroundOperation* FakeServices::CreateSceneLoadOperation(SceneRecord* scene, const CoreString&, int32_t mode,
                                                            bool synchronous) {
  loadModes.push_back(mode);
  return new TestSceneLoad(scene, synchronous, this);
}

BackgroundOperation* FakeServices::CreateSceneUnloadOperation(SceneRecord* scene) { return new TestSceneUnload(scene); }

class SceneRegistryTest : public ::testing::Test {
 protected:
  // The order matters. Each base type is registered before the types that name it as parent,
  // Finalize follows the last registration, and the slot classes and services are in place before
  // the registry is created.
  void SetUp() override {
    InitializeObjectSystem();
    TypeInfo* root = Object::GetRootTypeInfo();
    RegisterType(MakeTypeRegistration<ContentObject>(18, "ContentObject", root, &ContentObject::typeInfo, true));
    RegisterType(MakeTypeRegistration<Entity>(1, "Entity", &ContentObject::typeInfo, &Entity::typeInfo));
    RegisterType(MakeTypeRegistration<Component>(2, "Component", &ContentObject::typeInfo, &Component::typeInfo));
    RegisterType(MakeTypeRegistration<TransformComponent>(4, "TransformComponent", &Component::typeInfo,
                                                          &TransformComponent::typeInfo));
    RegisterType(MakeTypeRegistration<ManagerObject>(9, "ManagerObject", root, &ManagerObject::typeInfo, true));
    RegisterType(MakeTypeRegistration<PerSceneManager>(3, "PerSceneManager", &ManagerObject::typeInfo,
                                                       &PerSceneManager::typeInfo, true));
    RegisterType(MakeTypeRegistration<LightingManager>(200, "LightingManager", &PerSceneManager::typeInfo,
                                                       &LightingManager::typeInfo));
    RegisterType(MakeTypeRegistration<NavigationManager>(201, "NavigationManager", &PerSceneManager::typeInfo,
                                                         &NavigationManager::typeInfo));
    RegisterType(MakeTypeRegistration<DerivedLighting>(202, "DerivedLighting", &LightingManager::typeInfo,
                                                       &DerivedLighting::typeInfo));
    GetTypeRegistry()->Finalize();
    ResetGlobalSlotTable();
    // Per-scene manager index 0 corresponds to global slot 24 and index 1 to slot 25. Indexes 2
    // and 3 are slots 26 and 27, which keep no expected type and so get no manager.
    GetGlobalSlotTable().expectedTypes[24] = &LightingManager::typeInfo;
    GetGlobalSlotTable().expectedTypes[25] = &NavigationManager::typeInfo;

    services.test = this;
    SetSceneRegistryServices(&services);
    registry = CreateSceneRegistry();
    ASSERT_NE(registry, nullptr);
    // The fixture itself is the user pointer, which the static callbacks cast back to reach the
    // log of the running test.
    GetEngineEventList(kEventListActiveSceneChanged).Add(nullptr, ToCallbackFunction(&RecordActiveChange), this);
    GetEngineEventList(kEventListSceneUnloaded).Add(nullptr, ToCallbackFunction(&RecordUnloaded), this);
  }

  void TearDown() override {
    // The listeners go first, so nothing that happens while the registry is destroyed is written
    // to the log.
    GetEngineEventList(kEventListActiveSceneChanged).Remove(&RecordActiveChange);
    GetEngineEventList(kEventListSceneUnloaded).Remove(&RecordUnloaded);
    DestroySceneRegistry();
    DestroyBackgroundOperationQueue();
    SetSceneRegistryServices(nullptr);
    // Per-scene managers outlive their scenes until the shutdown destruction pass.
    DynamicArray<Object*> left;
    left.tag = kTestObjectTag;
    // The managers are gathered into an array before the first one is destroyed, so destruction
    // does not change the set being walked.
    CollectObjectsOfClass(&ManagerObject::typeInfo, left, 0);
    for (Object* object : left) DestroyObjectNow(object);
    left.FreeStorage();
    ResetGlobalSlotTable();
    // Checked before the object system shuts down, while the count still means something. An
    // Entity or component that a test forgot fails here.
    EXPECT_EQ(GetRegisteredObjectCount(), 0u) << "a test left objects registered";
    ShutdownObjectSystem();
  }

  // Null and an unnamed scene both give an empty string. "active ->Forest" therefore means there
  // was no previous scene, and "active ->" is what a new unnamed scene logs when it becomes
  // active.
  std::string NameOf(const SceneRecord* scene) { return scene != nullptr ? scene->GetName().CStr() : ""; }

  static void RecordActiveChange(void* self, SceneRecord* previous, SceneRecord* scene) {
    auto* test = static_cast<SceneRegistryTest*>(self);
    test->events.push_back("active " + test->NameOf(previous) + "->" + test->NameOf(scene));
  }
  static void RecordUnloaded(void* self, int32_t handle) {
    auto* test = static_cast<SceneRegistryTest*>(self);
    // Looks the scene up by handle, so the expected "unloaded Forest" also proves that the record
    // is still in the registry when the unloaded event is sent.
    test->events.push_back("unloaded " + test->NameOf(GetSceneRegistry()->FindSceneByHandle(handle)));
  }

  // Returns a borrowed pointer: the scene list holds the reference, so tests do not release it. It
  // is null when the load could not be started.
  SceneRecord* LoadNow(const char* path, int32_t buildIndex, int32_t mode = kSceneLoadAdditive) {
    const SceneId zeroId{};
    return registry->LoadSceneNow(path, "objects", "", zeroId, buildIndex, mode);
  }
  // A load that has not completed: nothing completes it until the test drains the queue.
  BackgroundOperation* StartLoad(const char* path, SceneRecord** scene) {
    const SceneId zeroId{};
    // The returned operation belongs to the test, which must release it. The scene pointer handed
    // back through the last argument is not owned.
    return registry->LoadScene(path, "objects", "", zeroId, 5, kSceneLoadAdditive, false, scene);
  }

  Entity* NewEntity() {
    // No component is attached, so for the fake services a FakeTransform is the only thing tying
    // this Entity to a scene.
    return static_cast<Entity*>(CreateObjectOfType(&Entity::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
  }
  template <typename T>
  T* NewManager() {
    return static_cast<T*>(CreateObjectOfType(&T::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
  }
  // A root transform of a new Entity, in the scene's root list when one is given.
  FakeTransform* AddRoot(SceneRecord* scene, const char* label, bool hasParent = false) {
    services.transforms.push_back(std::make_unique<FakeTransform>());
    FakeTransform* transform = services.transforms.back().get();
    transform->entity = NewEntity();
    // Changes only the answer of GetParentlessRootLink. The link still goes into the scene's root
    // list, so a test can see that a refused child stays where it was.
    transform->hasParent = hasParent;
    transform->label = label;
    if (scene != nullptr) SceneRootList::Add(scene, &transform->link);
    return transform;
  }
  void DestroyEntities() {
    for (auto& transform : services.transforms) {
      // Unlinks before destroying. The loop also meets links that are in no list and entities
      // already set to null, and both calls are made for those as well.
      SceneRootList::Remove(&transform->link);
      DestroyObjectNow(transform->entity);
      transform->entity = nullptr;
    }
  }
  std::vector<std::string> RootLabels(SceneRecord* scene) {
    std::vector<std::string> labels;
    // The list is circular and the head is a link without a transform, so the walk starts after
    // the head and ends on returning to it. An empty scene yields no labels.
    SceneRootLink* head = scene->GetRootListHead();
    for (SceneRootLink* link = head->next; link != head; link = link->next) {
      for (auto& transform : services.transforms) {
        if (&transform->link == link) labels.push_back(transform->label);
      }
    }
    return labels;
  }

  FakeServices services;
  SceneRegistry* registry = nullptr;

 public:
  // Public because FakeServices, which is not a friend of the fixture, appends to it.
  std::vector<std::string> events;
};

// Defined after the fixture because it needs the fixture's members. It logs the label, unlinks the
// root and then destroys the Entity, so the log keeps the order in which the registry walks the
// roots.
void FakeServices::DestroyRootEntity(SceneRootLink* root) {
  for (auto& transform : transforms) {
    if (&transform->link != root) continue;
    test->events.push_back("destroy " + transform->label);
    SceneRootList::Remove(root);
    DestroyObjectNow(transform->entity);
    transform->entity = nullptr;
  }
}

TEST_F(SceneRegistryTest, ScenesAreRecordedAndFoundByHandlePathNameAndBuildIndex) {
  SceneRecord* forest = LoadNow("Assets/Levels/Forest.scene", 0, kSceneLoadSingle);
  SceneRecord* desert = LoadNow("Assets/Levels/Desert.scene", 1);
  ASSERT_NE(forest, nullptr);
  ASSERT_NE(desert, nullptr);
  EXPECT_EQ(registry->GetSceneCount(), 2u);
  EXPECT_EQ(registry->GetLoadingSceneCount(), 0u);
  EXPECT_EQ(services.loadModes, (std::vector<int32_t>{kSceneLoadSingle, kSceneLoadAdditive}));
  EXPECT_EQ(services.sweeps, 1) << "only a single-mode load asks for the sweep";
  EXPECT_EQ(forest->GetName(), "Forest");
  EXPECT_EQ(forest->GetState(), kSceneLoaded);
  EXPECT_EQ(desert->GetReferenceCount(), 1) << "only the scene list holds a loaded scene";
  EXPECT_LT(forest->GetHandle(), 0);
  EXPECT_NE(forest->GetHandle(), desert->GetHandle());

  EXPECT_EQ(registry->FindSceneByHandle(desert->GetHandle()), desert);
  // A positive number cannot belong to forest, whose handle has just been checked to be negative.
  EXPECT_EQ(registry->FindSceneByHandle(12345), nullptr);
  EXPECT_EQ(registry->FindSceneByPath("Assets/Levels/Desert.scene"), desert);
  // Path lookup respects case, while the name lookup that follows ignores it.
  EXPECT_EQ(registry->FindSceneByPath("assets/levels/desert.scene"), nullptr);
  EXPECT_EQ(registry->FindScene("DESERT"), desert);
  // The name taken from the path has no extension, so asking for one finds nothing.
  EXPECT_EQ(registry->FindScene("Desert.scene"), nullptr);
  // A name containing slashes matches either whole or by its last part. The old name stops
  // matching although the path still ends in Desert.scene, so FindScene goes by the name and not
  // by the path.
  desert->SetName("Biomes/Dunes");
  EXPECT_EQ(registry->FindScene("dunes"), desert);
  EXPECT_EQ(registry->FindScene("biomes/DUNES"), desert);
  EXPECT_EQ(registry->FindScene("Desert"), nullptr);
  EXPECT_EQ(registry->FindSceneByBuildIndex(1), desert);
  EXPECT_EQ(registry->FindSceneByBuildIndex(7), nullptr);

  EXPECT_EQ(registry->CountLoadedScenes(), 2);
  DynamicArray<SceneRecord*> loaded;
  loaded.tag = kTestObjectTag;
  registry->CollectLoadedScenes(loaded);
  ASSERT_EQ(loaded.size, 2u);
  EXPECT_EQ(loaded[0], forest);
  EXPECT_EQ(loaded[1], desert);
  loaded.FreeStorage();

  // The first scene became active as its load completed; while it completed, it was the active one.
  EXPECT_EQ(registry->GetActiveScene(), forest);
  // The two entries have different reasons. Forest stood in for a missing active scene during its
  // own load; during Desert's load it was already active and so kept precedence over the
  // completing scene.
  EXPECT_EQ(services.activeDuringCompletion, (std::vector<SceneRecord*>{forest, forest}));
  EXPECT_EQ(events, (std::vector<std::string>{"active ->Forest"}));
}

TEST_F(SceneRegistryTest, TheActiveSceneFallsBackToTheSceneBeingCompleted) {
  EXPECT_EQ(registry->GetActiveScene(), nullptr);
  SceneRecord* a = registry->CreateEmptyScene();
  SceneRecord* b = registry->CreateEmptyScene();
  a->SetName("A");
  b->SetName("B");
  EXPECT_EQ(registry->GetActiveScene(), nullptr) << "an empty scene is not made active by itself";

  // With nothing active, the scene most recently begun is the answer: first a, then b. This is a
  // fallback and not an activation, so no event is logged until a load finishes.
  registry->BeginCompletingScene(a);
  EXPECT_EQ(registry->GetActiveScene(), a);
  registry->BeginCompletingScene(b);
  EXPECT_EQ(registry->GetActiveScene(), b);
  // Nothing is active yet, so finishing b activates it and logs the first change. Finishing a
  // later finds b active and leaves it there.
  registry->FinishSceneLoad(b);
  EXPECT_EQ(registry->GetActiveScene(), b);
  registry->FinishSceneLoad(a);
  EXPECT_EQ(registry->GetActiveScene(), b) << "an active scene stays active when another load completes";
  EXPECT_EQ(events, (std::vector<std::string>{"active ->B"}));

  // Returns false because b is already active; a repeated request sends no event.
  EXPECT_FALSE(registry->SetActiveScene(b));
  EXPECT_FALSE(registry->SetActiveScene(nullptr));
  b->SetState(kSceneUnloading);
  EXPECT_FALSE(registry->SetActiveScene(b));
  b->SetState(kSceneLoaded);
  ASSERT_TRUE(registry->SetActiveScene(a));
  EXPECT_EQ(registry->GetActiveScene(), a);
  EXPECT_EQ(events, (std::vector<std::string>{"active ->B", "active B->A"}));
  ASSERT_EQ(services.forwardedActive.size(), 2u);
  // Entry 0 is b becoming active with no predecessor. Entry 1 is this change, stored as the
  // previous handle followed by the new one.
  EXPECT_EQ(services.forwardedActive[1], std::make_pair(b->GetHandle(), a->GetHandle()));
  // The new active scene's managers are in their global slots.
  const GlobalObjectId lighting = a->GetPerSceneManagerId(0);
  EXPECT_EQ(GetGlobalSlot(24), ResolveObjectReference(&lighting));
}

TEST_F(SceneRegistryTest, ANewEmptySceneGetsDefaultManagersAndBecomesActive) {
  SceneRecord* scene = registry->ActivateNewEmptyScene();
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(registry->GetActiveScene(), scene);
  EXPECT_EQ(scene->GetState(), kSceneLoaded);
  EXPECT_EQ(scene->GetBuildIndex(), -1);
  EXPECT_TRUE(scene->GetPath().Empty());
  // Both names are empty, so this checks that exactly one change was announced.
  EXPECT_EQ(events, (std::vector<std::string>{"active ->"}));

  const GlobalObjectId lightingId = scene->GetPerSceneManagerId(0);
  const GlobalObjectId navigationId = scene->GetPerSceneManagerId(1);
  auto* lighting = static_cast<LightingManager*>(ResolveObjectReference(&lightingId));
  ASSERT_NE(lighting, nullptr);
  EXPECT_EQ(lighting->GetTypeInfo(), &LightingManager::typeInfo);
  EXPECT_EQ(lighting->GetMemoryTag(), kMemoryTagObjectModel);
  // A manager made by the scene itself is reset first and then set up with mode 0, each once.
  EXPECT_EQ(lighting->steps, "reset setup0 ");
  EXPECT_EQ(lighting->name, "LightingManager");
  EXPECT_NE(ResolveObjectReference(&navigationId), nullptr);
  EXPECT_EQ(scene->GetPerSceneManagerId(2), 0) << "a slot without a class gets no manager";
  EXPECT_EQ(GetGlobalSlot(24), lighting);
}

TEST_F(SceneRegistryTest, LoadedManagersOfExactlyTheSlotsClassAreTakenOnce) {
  ReportCapture capture;
  const SceneId zeroId{};
  // Created without the registry, so the test owns the reference and gives it back at the end.
  SceneRecord* scene = SceneRecord::Create("Assets/Cave.scene", "", zeroId, 3);
  auto* derived = NewManager<DerivedLighting>();
  auto* first = NewManager<LightingManager>();
  auto* second = NewManager<LightingManager>();
  Entity* entity = NewEntity();
  // The order drives the result: derived is passed over for its class, first is taken for index 0,
  // entity is no manager, and second is a duplicate that causes the single error report.
  Object* loaded[] = {derived, first, entity, second};
  Object* untouched = NewManager<NavigationManager>();
  // Slot 26 has no expected class. Filling it beforehand shows that activating the scene leaves
  // such a slot as it is and does not clear it.
  SetGlobalSlot(26, untouched);

  scene->AssignPerSceneManagers(loaded, 4);
  EXPECT_EQ(scene->GetPerSceneManagerId(0), first->GetObjectId());
  ASSERT_EQ(capture.reports.size(), 1u);
  EXPECT_EQ(capture.reports[0].flags, kReportError);
  EXPECT_NE(capture.reports[0].text.find("LightingManager"), std::string::npos);
  // No loaded navigation manager: a new one was made.
  const GlobalObjectId navigationId = scene->GetPerSceneManagerId(1);
  auto* navigation = static_cast<NavigationManager*>(ResolveObjectReference(&navigationId));
  ASSERT_NE(navigation, nullptr);
  EXPECT_EQ(navigation->steps, "reset setup0 ");
  EXPECT_TRUE(first->steps.empty()) << "loaded managers are woken by their load, not here";

  scene->ActivatePerSceneManagers();
  EXPECT_EQ(GetGlobalSlot(24), first);
  EXPECT_EQ(GetGlobalSlot(25), navigation);
  EXPECT_EQ(GetGlobalSlot(26), untouched);

  scene->MarkPerSceneManagers(nullptr);
  // Every index is marked, including the two without a manager, which contribute 0.
  EXPECT_EQ(services.marked, (std::vector<GlobalObjectId>{first->GetObjectId(), navigationId, 0, 0}));

  // Saved now because first may not be dereferenced after the next call.
  const GlobalObjectId firstId = first->GetObjectId();
  // Destroys the loaded manager as well as the one made by default: once assigned, a manager
  // belongs to the scene.
  scene->DestroyPerSceneManagers();
  EXPECT_FALSE(IsObjectAvailable(firstId));
  EXPECT_FALSE(IsObjectAvailable(navigationId));
  EXPECT_EQ(scene->GetPerSceneManagerId(0), 0);
  EXPECT_EQ(GetGlobalSlot(24), nullptr) << "a destroyed manager leaves its slot";
  // These were never assigned, so the scene did not destroy them. The Entity in particular has to
  // go here, since TearDown sweeps only managers.
  for (Object* object : {static_cast<Object*>(derived), static_cast<Object*>(second), static_cast<Object*>(entity)}) {
    DestroyObjectNow(object);
  }
  scene->Release();
}

TEST_F(SceneRegistryTest, UnloadingTheActiveSceneActivatesTheNextLoadedSceneFirst) {
  ReportCapture capture;
  SceneRecord* forest = LoadNow("Assets/Forest.scene", 0);
  SceneRecord* desert = LoadNow("Assets/Desert.scene", 1);
  AddRoot(forest, "f1");
  AddRoot(forest, "f2");
  const SceneId zeroId{};
  SceneRecord* stranger = SceneRecord::Create("Assets/Stranger.scene", "", zeroId, 9);
  // Marked as loaded so that its state is no reason for the refusal; only the missing entry in the
  // registry is.
  stranger->SetState(kSceneLoaded);
  EXPECT_FALSE(registry->UnloadSceneNow(stranger)) << "a scene the registry does not hold";
  stranger->Release();

  events.clear();
  ASSERT_TRUE(registry->UnloadSceneNow(forest));
  // The whole order is checked: another scene becomes active while Forest still has its content,
  // then the roots go in list order, then the unloaded event is sent.
  EXPECT_EQ(events, (std::vector<std::string>{"active Forest->Desert", "destroy f1", "destroy f2", "unloaded Forest"}));
  EXPECT_EQ(registry->GetSceneCount(), 1u);
  EXPECT_EQ(registry->FindSceneByPath("Assets/Forest.scene"), nullptr);
  EXPECT_TRUE(capture.reports.empty());

  // The last loaded scene stays.
  EXPECT_FALSE(registry->UnloadSceneNow(desert));
  ASSERT_EQ(capture.reports.size(), 1u);
  EXPECT_EQ(capture.reports[0].flags, kReportWarning);
  EXPECT_NE(capture.reports[0].text.find("Assets/Desert.scene"), std::string::npos);

  // With a second loaded scene present, Desert is no longer the only one and Cave may be unloaded.
  SceneRecord* cave = LoadNow("Assets/Cave.scene", 2);
  BackgroundOperation* unload = registry->UnloadSceneAsync(cave);
  ASSERT_NE(unload, nullptr);
  // The state changes when the unload is requested, before the operation has run, which is what
  // makes the two following requests fail.
  EXPECT_EQ(cave->GetState(), kSceneUnloading);
  EXPECT_EQ(registry->UnloadSceneAsync(cave), nullptr) << "already unloading";
  EXPECT_FALSE(registry->UnloadSceneNow(cave));
  EXPECT_EQ(capture.reports.size(), 1u) << "refusals of an unloading scene are not reported";
  GetBackgroundOperationQueue()->Drain();
  // The operation returned by UnloadSceneAsync is released by the caller, after the queue has
  // completed it.
  unload->Release();
  EXPECT_EQ(registry->GetSceneCount(), 1u);
  EXPECT_EQ(registry->GetActiveScene(), desert);
}

TEST_F(SceneRegistryTest, RootListsKeepTheirOrderAndAbsorbingMovesThemWithoutDestroyingThem) {
  SceneRecord* forest = LoadNow("Assets/Forest.scene", 0);
  SceneRecord* desert = LoadNow("Assets/Desert.scene", 1);
  FakeTransform* t1 = AddRoot(forest, "t1");
  AddRoot(forest, "t2");
  AddRoot(desert, "t3");
  SceneRootList::Add(desert, &t1->link);
  EXPECT_EQ(t1->link.scene, forest) << "a listed transform stays in its list";
  EXPECT_EQ(RootLabels(forest), (std::vector<std::string>{"t1", "t2"}));
  EXPECT_EQ(forest->CountRoots(), 2u);

  FakeTransform* loose = AddRoot(nullptr, "loose");
  // Builds a link that names a scene but has no neighbours. Remove must clear the scene without
  // trying to unlink it from a list.
  loose->link.scene = desert;
  SceneRootList::Remove(&loose->link);
  EXPECT_EQ(loose->link.scene, nullptr);
  EXPECT_EQ(loose->link.next, nullptr);

  EXPECT_FALSE(registry->AbsorbScene(desert, desert));
  events.clear();
  ASSERT_TRUE(registry->AbsorbScene(forest, desert));
  // Absorbed roots are appended after the ones already there and keep their own order: t3 stays
  // first, then t1 and t2 from Forest.
  EXPECT_EQ(RootLabels(desert), (std::vector<std::string>{"t3", "t1", "t2"}));
  for (auto& transform : services.transforms) {
    if (transform.get() != loose) {
      EXPECT_EQ(transform->link.scene, desert) << transform->label;
    }
  }
  EXPECT_EQ(events, (std::vector<std::string>{"active Forest->Desert", "unloaded Forest"})) << "nothing destroyed";
  EXPECT_EQ(registry->GetSceneCount(), 1u);

  // Detaching clears the scene and the neighbours of each link but leaves the entities alive, so
  // DestroyEntities still has to follow.
  desert->DetachAllRoots();
  EXPECT_EQ(desert->CountRoots(), 0u);
  EXPECT_EQ(t1->link.scene, nullptr);
  EXPECT_EQ(t1->link.previous, nullptr);
  DestroyEntities();
}

TEST_F(SceneRegistryTest, SceneKeysResolveThroughOpenCollectedFilesThenTheBuildsSceneList) {
  services.manifest = {{"Assets/Forest.scene", "generated0"}, {"Assets/Desert.scene", "generated1"}};
  services.collected["Bonus"] = {"Downloaded/Bonus.scene", "bonusfile"};
  services.collected["Stale"] = {"Downloaded/Stale.scene", "stalefile"};
  services.openFiles = {"bonusfile"};
  struct Case {
    const char* key;
    int32_t buildIndex;
    bool resolves;
    const char* path;
    const char* objectFile;
    const char* preloadFile;
    int32_t storedIndex;
  };
  // An open collected file wins and its preload file is the object file plus ".preload". Otherwise
  // the manifest position gives the name, so position 1 becomes "scene1.preload". With an empty
  // key the build index decides, and it is stored even when it is out of range, as 2 and -5 show.
  const Case cases[] = {
      {"Bonus", -1, true, "Downloaded/Bonus.scene", "bonusfile", "bonusfile.preload", -1},
      {"Assets/Desert.scene", -1, true, "Assets/Desert.scene", "generated1", "scene1.preload", 1},
      {"Stale", -1, false, "", "", "", -1},  // its file is not open and the build does not list it
      {"", 0, true, "Assets/Forest.scene", "generated0", "scene0.preload", 0},
      {"", 2, false, "", "", "", 2},
      {"", -5, false, "", "", "", -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " " << c.buildIndex);
    SceneLoadKey key;
    EXPECT_EQ(registry->ResolveSceneKey(c.key, c.buildIndex, key), c.resolves);
    EXPECT_EQ(key.buildIndex, c.storedIndex);
    // After a failure only the stored index is checked, not the other fields.
    if (!c.resolves) continue;
    EXPECT_EQ(key.path, c.path);
    EXPECT_EQ(key.objectFile, c.objectFile);
    EXPECT_EQ(key.preloadFile, c.preloadFile);
  }

  ReportCapture capture;
  EXPECT_EQ(registry->LoadSceneByKey("Nowhere", -1, false, false), nullptr);
  // The manifest holds two scenes, so index 9 is out of range. The report names the index because
  // there is no key to name.
  EXPECT_EQ(registry->LoadSceneByKey("", 9, false, false), nullptr);
  ASSERT_EQ(capture.reports.size(), 2u);
  EXPECT_EQ(capture.reports[0].flags, kReportError);
  EXPECT_NE(capture.reports[0].text.find("Nowhere"), std::string::npos);
  EXPECT_NE(capture.reports[1].text.find("9"), std::string::npos);
  EXPECT_EQ(registry->GetSceneCount(), 0u) << "nothing is loaded";

  BackgroundOperation* load = registry->LoadSceneByKey("Assets/Desert.scene", -1, true, true);
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(services.loadModes, std::vector<int32_t>{kSceneLoadAdditive});
  SceneRecord* desert = registry->FindSceneByBuildIndex(1);
  ASSERT_NE(desert, nullptr);
  EXPECT_EQ(desert->GetState(), kSceneLoading);
  EXPECT_EQ(desert->GetPreloadFile(), "scene1.preload");
  // Completion drops two of these three: the loading list's and the operation's. The scene list's
  // remains.
  EXPECT_EQ(desert->GetReferenceCount(), 3) << "scene list, loading list and the operation";
  GetBackgroundOperationQueue()->IntegrateWithinBudget();  // a synchronous load drains the queue
  EXPECT_EQ(desert->GetState(), kSceneLoaded);
  load->Release();

  // Needs both a collected entry and an open file. "Stale" has the first but not the second.
  EXPECT_TRUE(CanLoadSceneFromOpenFile("Bonus"));
  EXPECT_FALSE(CanLoadSceneFromOpenFile("Stale"));
}

TEST_F(SceneRegistryTest, PersistentObjectsAreRootEntitiesAndDropOutOnceDestroyed) {
  ReportCapture capture;
  SceneRecord* forest = LoadNow("Assets/Forest.scene", 0);
  FakeTransform* kept = AddRoot(forest, "kept");
  FakeTransform* child = AddRoot(forest, "child", true);
  FakeTransform* holder = AddRoot(forest, "holder");
  Component* component =
      static_cast<Component*>(CreateObjectOfType(&Component::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
  component->SetOwner(holder->entity);
  auto* manager = NewManager<LightingManager>();

  // Three kinds of refusal, with one warning each: an object that is neither an Entity nor a
  // component, an Entity with a parent, and null.
  EXPECT_FALSE(registry->MakeObjectPersistent(manager));
  EXPECT_FALSE(registry->MakeObjectPersistent(child->entity));
  EXPECT_FALSE(registry->MakeObjectPersistent(nullptr));
  ASSERT_EQ(capture.reports.size(), 3u);
  for (const auto& report : capture.reports) EXPECT_EQ(report.flags, kReportWarning);

  EXPECT_TRUE(registry->MakeObjectPersistent(kept->entity));
  // The component is resolved to its owner, so holder's Entity is the one that becomes persistent
  // and leaves the scene.
  EXPECT_TRUE(registry->MakeObjectPersistent(component));
  EXPECT_EQ(kept->link.scene, nullptr) << "a persistent Entity leaves its scene";
  EXPECT_EQ(RootLabels(forest), (std::vector<std::string>{"child"}));

  DynamicArray<Object*> set;
  set.tag = kTestObjectTag;
  registry->CollectPersistentObjects(set);
  ASSERT_EQ(set.size, 2u);
  EXPECT_EQ(set[0], kept->entity);
  EXPECT_EQ(set[1], holder->entity) << "a component stands for its Entity";

  DestroyObjectNow(kept->entity);
  kept->entity = nullptr;
  // The same array is passed again without being emptied. Its size goes from 2 to 1, so the call
  // replaces the contents and does not append to them.
  registry->CollectPersistentObjects(set);
  ASSERT_EQ(set.size, 1u);
  EXPECT_EQ(set[0], holder->entity);
  EXPECT_EQ(registry->GetPersistentObjectCount(), 1u);
  set.FreeStorage();

  // The owner is cleared first because the component is destroyed before its Entity, which
  // DestroyEntities handles last.
  component->SetOwner(nullptr);
  DestroyObjectNow(component);
  DestroyObjectNow(manager);
  DestroyEntities();
}

TEST_F(SceneRegistryTest, WithoutInstalledServicesPersistenceFindsTheRootThroughTheEntitysTransform) {
  // With no services installed the defaults answer, and they look at real TransformComponents.
  // This test therefore builds one and does not use AddRoot.
  SetSceneRegistryServices(nullptr);
  SceneRecord* scene = registry->CreateEmptyScene();
  Entity* root = NewEntity();
  Entity* bare = NewEntity();
  auto* transform = static_cast<TransformComponent*>(
      CreateObjectOfType(&TransformComponent::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
  ASSERT_NE(transform, nullptr);
  ASSERT_TRUE(root->AppendComponentNoNotify(transform));
  SceneRootList::Add(scene, transform->GetSceneRootLink());
  ASSERT_EQ(scene->CountRoots(), 1u);

  ReportCapture capture;
  EXPECT_FALSE(registry->MakeObjectPersistent(bare)) << "an Entity without a transform is no root";
  EXPECT_TRUE(registry->MakeObjectPersistent(transform)) << "a component stands for its Entity";
  EXPECT_EQ(scene->CountRoots(), 0u);
  EXPECT_EQ(transform->GetSceneRootLink()->scene, nullptr);
  EXPECT_EQ(registry->GetPersistentObjectCount(), 1u);
  // The one report comes from the bare Entity; the successful call adds none.
  EXPECT_EQ(capture.reports.size(), 1u);

  // The link is undone from both sides, in the Entity's component list and in the transform's
  // owner, before either object is destroyed.
  root->RemoveComponentAt(0);
  transform->SetOwner(nullptr);
  DestroyObjectNow(transform);
  DestroyObjectNow(root);
  DestroyObjectNow(bare);
}

TEST_F(SceneRegistryTest, ASingleModeLoadKeepsOnlyTheScenesStillLoading) {
  SceneRecord* forest = LoadNow("Assets/Forest.scene", 0);
  SceneRecord* desert = LoadNow("Assets/Desert.scene", 1);
  FakeTransform* root = AddRoot(desert, "root");
  SceneRecord* cave = nullptr;
  BackgroundOperation* load = StartLoad("Assets/Cave.scene", &cave);
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(cave->GetState(), kSceneLoading);
  (void)forest;

  events.clear();
  registry->RemoveLoadedScenes();
  // Forest was active, yet no "active" entry appears: this call picks no successor, and the active
  // scene is simply null afterwards.
  EXPECT_EQ(events, (std::vector<std::string>{"unloaded Forest", "unloaded Desert"}));
  EXPECT_EQ(registry->GetSceneCount(), 1u);
  EXPECT_EQ(registry->GetScene(0), cave);
  EXPECT_EQ(registry->GetActiveScene(), nullptr);
  EXPECT_EQ(root->link.scene, nullptr) << "roots are detached, not destroyed";
  EXPECT_NE(root->entity, nullptr);

  // Shutdown preparation unloads what is still loading.
  events.clear();
  // The registry gives up its references to Cave here. The record lives on through the reference
  // held by the queued operation, which the later drain still uses.
  registry->AbortLoadingScenes();
  EXPECT_EQ(events, (std::vector<std::string>{"unloaded Cave"}));
  EXPECT_EQ(registry->GetSceneCount(), 0u);
  EXPECT_EQ(registry->GetLoadingSceneCount(), 0u);
  // The load still in flight completes without bringing the scene back.
  GetBackgroundOperationQueue()->Drain();
  EXPECT_EQ(registry->GetActiveScene(), nullptr);
  load->Release();
  DestroyEntities();
}

TEST_F(SceneRegistryTest, ASceneUnloadedWhileLoadingIsNeitherLoadedNorActiveWhenItsLoadEnds) {
  SceneRecord* cave = nullptr;
  BackgroundOperation* load = StartLoad("Assets/Cave.scene", &cave);
  ASSERT_NE(load, nullptr);
  // Succeeds although Cave is the only scene: the refusal to unload the last loaded scene does not
  // apply to one that is still loading.
  ASSERT_TRUE(registry->UnloadSceneNow(cave));
  EXPECT_EQ(registry->GetSceneCount(), 0u);

  // Completes the load of a scene that is no longer in the registry. The log then holds only
  // "unloaded Cave", so finishing the load did not activate it.
  GetBackgroundOperationQueue()->Drain();
  EXPECT_EQ(registry->GetActiveScene(), nullptr);
  EXPECT_EQ(registry->GetLoadingSceneCount(), 0u);
  EXPECT_EQ(events, (std::vector<std::string>{"unloaded Cave"}));
  load->Release();
}

TEST_F(SceneRegistryTest, ALoadWithoutALoaderRecordsNothing) {
  // Overrides only the creation of the load operation; everything else comes from the default
  // services.
  struct NoLoader : SceneRegistryServices {
    BackgroundOperation* CreateSceneLoadOperation(SceneRecord*, const CoreString&, int32_t, bool) override {
      return nullptr;
    }
  } noLoader;
  SetSceneRegistryServices(&noLoader);
  ReportCapture capture;
  SceneRecord* scene = LoadNow("Assets/Forest.scene", 0);
  EXPECT_EQ(scene, nullptr);
  EXPECT_EQ(registry->GetSceneCount(), 0u);
  EXPECT_EQ(registry->GetLoadingSceneCount(), 0u);
  ASSERT_EQ(capture.reports.size(), 1u);
  EXPECT_EQ(capture.reports[0].flags, kReportError);
}

TEST_F(SceneRegistryTest, TheRegistrySubscribesWhileItLives) {
  auto countOf = [](uint32_t list, CallbackFunction function) {
    int count = 0;
    const CallbackList& callbacks = GetEngineEventList(list);
    // Counts one particular function and not the whole list, because the fixture has its own
    // listeners in two of these lists.
    for (uint32_t i = 0; i < callbacks.count; ++i) count += callbacks.entries[i].function == function ? 1 : 0;
    return count;
  };
  const std::pair<uint32_t, CallbackFunction> subscriptions[] = {
      {kEventListSweepMarking, ToCallbackFunction(&MarkAllScenesPerSceneManagers)},
      {kEventListSceneLoaded, ToCallbackFunction(&ForwardSceneLoadedToScripts)},
      {kEventListSceneUnloaded, ToCallbackFunction(&ForwardSceneUnloadedToScripts)},
      {kEventListActiveSceneChanged, ToCallbackFunction(&ForwardActiveSceneChangedToScripts)},
  };
  // A second call returns the existing registry. The counts of 1 show that it does not subscribe
  // again.
  EXPECT_EQ(CreateSceneRegistry(), registry);
  for (const auto& [list, function] : subscriptions) EXPECT_EQ(countOf(list, function), 1) << list;

  // The sweep's marking step reaches every scene's managers.
  SceneRecord* scene = registry->CreateEmptyScene();
  RunCallbackList(GetEngineEventList(kEventListSweepMarking), static_cast<ObjectReferenceCollector*>(nullptr));
  EXPECT_EQ(services.marked,
            (std::vector<GlobalObjectId>{scene->GetPerSceneManagerId(0), scene->GetPerSceneManagerId(1), 0, 0}));

  DestroySceneRegistry();
  EXPECT_EQ(GetSceneRegistry(), nullptr);
  for (const auto& [list, function] : subscriptions) EXPECT_EQ(countOf(list, function), 0) << list;
  // The member pointer was left pointing at the destroyed registry, so it is replaced before
  // TearDown runs.
  registry = CreateSceneRegistry();
}

TEST_F(SceneRegistryTest, TransformsAskTheRegistryForTheCompletingSceneBeforeTheActiveOne) {
  SceneRecord* active = registry->ActivateNewEmptyScene();
  SceneRecord* loading = nullptr;
  BackgroundOperation* load = StartLoad("Assets/Cave.scene", &loading);
  ASSERT_NE(load, nullptr);
  // Kept as a reference so that its address can be compared later: without a registry a different
  // table is returned, and a new registry brings this same one back.
  const TransformSceneQueries& queries = GetTransformSceneQueries();
  EXPECT_EQ(queries.getCompletingScene(), nullptr);
  EXPECT_EQ(queries.getActiveScene(), active);

  // An additive load completing while another scene is active: its new roots belong to it.
  registry->BeginCompletingScene(loading);
  EXPECT_EQ(registry->GetCompletingScene(), loading);
  EXPECT_EQ(GetTransformSceneQueries().getCompletingScene(), loading);
  EXPECT_EQ(GetTransformSceneQueries().getActiveScene(), active);
  registry->FinishSceneLoad(loading);
  EXPECT_EQ(GetTransformSceneQueries().getCompletingScene(), nullptr);

  // Without a registry the transforms fall back to their own answers.
  DestroySceneRegistry();
  EXPECT_NE(&GetTransformSceneQueries(), &queries);
  registry = CreateSceneRegistry();
  EXPECT_EQ(&GetTransformSceneQueries(), &queries);
  // This test never drains the load. The operation's own reference is what keeps the scene record
  // valid after its registry was destroyed.
  load->Release();
}

}  // namespace

// The default services destroy an unloaded scene's roots with their whole hierarchies.
TEST_F(SceneRegistryTest, WithoutInstalledServicesUnloadingDestroysTheScenesEntitiesAndComponents) {
  SetSceneRegistryServices(nullptr);
  ASSERT_TRUE(StartObjectDeletionThread());
  // Has to stay loaded throughout. The registry refuses to unload the last loaded scene, so
  // without it neither gone nor third could be unloaded.
  SceneRecord* keep = registry->CreateEmptyScene();
  SceneRecord* gone = registry->CreateEmptyScene();
  ASSERT_NE(keep, nullptr);
  ASSERT_NE(gone, nullptr);
  // Builds an Entity with a transform and ties parent and child together from both sides by hand.
  // Only a node without a parent is meant for a scene's root list; a child is reached through its
  // parent.
  auto newNode = [&](TransformComponent* parent) {
    Entity* entity = NewEntity();
    entity->ResetToDefaults();
    auto* transform = static_cast<TransformComponent*>(
        CreateObjectOfType(&TransformComponent::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
    transform->ResetToDefaults();
    EXPECT_TRUE(entity->AppendComponentNoNotify(transform));
    if (parent != nullptr) {
      transform->SetParentPointer(parent);
      parent->GetChildren().tag = kTestObjectTag;
      parent->GetChildren().PushBack(transform);
    }
    return transform;
  };
  TransformComponent* root = newNode(nullptr);
  SceneRootList::Add(gone, root->GetSceneRootLink());
  TransformComponent* child = newNode(root);
  // Ids are stored because the pointers are invalid after the unload. The child's two ids show
  // that destruction goes down the hierarchy, since only root was listed in the scene.
  std::vector<GlobalObjectId> ids = {root->GetObjectId(), root->GetOwner()->GetObjectId(), child->GetObjectId(),
                                     child->GetOwner()->GetObjectId()};

  ReportCapture capture;
  ASSERT_TRUE(registry->UnloadSceneNow(gone));
  for (GlobalObjectId id : ids) EXPECT_EQ(FindRegisteredObjectById(id), nullptr);
  EXPECT_TRUE(capture.reports.empty());

  // A root whose destruction is refused outlives the unload: reported, and kept in a loaded scene.
  SceneRecord* third = registry->CreateEmptyScene();
  ASSERT_NE(third, nullptr);
  TransformComponent* survivor = newNode(nullptr);
  survivor->GetOwner()->SetName("survivor");
  SceneRootList::Add(third, survivor->GetSceneRootLink());
  // In force only for the unload. It is lifted straight afterwards so that the survivor can be
  // destroyed at the end.
  SetObjectDestroyRestriction(kDestroyRestrictionEntities);
  // Still returns true: a root that refuses to go does not stop the scene from being unloaded.
  ASSERT_TRUE(registry->UnloadSceneNow(third));
  SetObjectDestroyRestriction(0);
  EXPECT_EQ(FindRegisteredObjectById(survivor->GetObjectId()), survivor);
  EXPECT_EQ(survivor->GetSceneRootLink()->scene, keep);
  EXPECT_EQ(keep->CountRoots(), 1u);
  ASSERT_FALSE(capture.reports.empty());
  EXPECT_NE(capture.reports.back().text.find("'survivor'"), std::string::npos) << capture.reports.back().text;
  // Destroys the survivor, which now belongs to keep; otherwise TearDown would find it still
  // registered.
  keep->DestroyAllRoots();
  EXPECT_FALSE(keep->HasRoots());
  StopObjectDeletionThread();
}
