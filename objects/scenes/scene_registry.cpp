#include "objects/scenes/scene_registry.h"

#include <cstdio>
#include <new>

#include "foundation/containers/circular_list.h"
#include "foundation/threads/background_operation_queue.h"
#include "foundation/text/path_text.h"
#include "foundation/reporting/report.h"
#include "objects/entities/component.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/global_slots.h"
#include "objects/core/manager_object.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/scenes/scene_load_operations.h"
#include "objects/sweep/unreferenced_object_sweep.h"
#include "objects/transforms/transform.h"

static_assert(kFirstPerSceneManagerSlot == kFirstPerSceneSlot &&
              kPerSceneManagerCount == kGlobalSlotCount - kFirstPerSceneSlot);

namespace {

SceneRegistry* gSceneRegistry = nullptr;
SceneRegistryServices gDefaultServices;
SceneRegistryServices* gServices = &gDefaultServices;

template <typename T>
bool Contains(const DynamicArray<T>& array, const T& value) {
  for (const T& element : array) {
    if (element == value) return true;
  }
  return false;
}

// Removes the element at index; later elements move down.
template <typename T>
void EraseAt(DynamicArray<T>& array, size_t index) {
  for (size_t i = index + 1; i < array.size; ++i) array[i - 1] = array[i];
  --array.size;
}

// Removes the first entry of scene and releases the reference it held.
bool RemoveAndRelease(DynamicArray<SceneRecord*>& array, SceneRecord* scene) {
  for (size_t i = 0; i < array.size; ++i) {
    if (array[i] != scene) continue;
    EraseAt(array, i);
    scene->Release();
    return true;
  }
  return false;
}

void ReleaseAll(DynamicArray<SceneRecord*>& array) {
  for (SceneRecord* scene : array) scene->Release();
  array.FreeStorage();
  array.size = 0;
  array.capacity = 0;
}

char FoldAsciiCase(char character) {
  return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
}

bool EqualIgnoringCase(const CoreString& a, const CoreString& b) {
  if (a.Size() != b.Size()) return false;
  for (size_t i = 0; i < a.Size(); ++i) {
    if (FoldAsciiCase(a[i]) != FoldAsciiCase(b[i])) return false;
  }
  return true;
}

int32_t HandleOf(const SceneRecord* scene) { return scene != nullptr ? scene->GetHandle() : 0; }

void FireActiveSceneChanged(SceneRecord* previous, SceneRecord* scene) {
  InvokeAllWith2(GetEngineEventList(kEventListActiveSceneChanged), previous, scene);
}

Object* ResolveId(GlobalObjectId id) { return ResolveObjectReference(&id); }

// Where new root transforms go: the scene whose load is completing, else the active scene.
SceneRecord* RegistryCompletingScene() {
  return gSceneRegistry != nullptr ? gSceneRegistry->GetCompletingScene() : nullptr;
}
SceneRecord* RegistryActiveScene() { return gSceneRegistry != nullptr ? gSceneRegistry->GetActiveScene() : nullptr; }
constexpr TransformSceneQueries kRegistrySceneQueries{&RegistryCompletingScene, &RegistryActiveScene};


}  // namespace

// Root lists.

void SceneRootList::Add(SceneRecord* scene, SceneRootLink* transform) {
  if (scene == nullptr || transform == nullptr || transform->next != nullptr) return;
  AppendToCircularList(scene->GetRootListHead(), transform);
  transform->scene = scene;
}

void SceneRootList::Remove(SceneRootLink* transform) {
  if (transform == nullptr) return;
  if (transform->next != nullptr) {
    transform->previous->next = transform->next;
    transform->next->previous = transform->previous;
    transform->previous = nullptr;
    transform->next = nullptr;
  }
  transform->scene = nullptr;
}

// Scene records.

SceneRecord* SceneRecord::Create(const CoreString& path, const CoreString& preloadFile, const SceneId& sceneId,
                                 int32_t buildIndex) {
  void* memory = AllocateAligned(sizeof(SceneRecord), kMemoryTagScenes, 16, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  return new (memory) SceneRecord(path, preloadFile, sceneId, buildIndex);
}

SceneRecord::SceneRecord(const CoreString& path, const CoreString& preloadFile, const SceneId& sceneId,
                         int32_t buildIndex)
    : referenceCount_(1),
      handle_(NextRunTimeObjectId()),
      path_(path),
      name_(DeletePathExtension(GetLastPathComponent(path))),
      preloadFile_(preloadFile),
      sceneId_(sceneId),
      buildIndex_(buildIndex),
      state_(kSceneNotLoaded),
      perSceneManagers_{},
      rootList_{&rootList_, &rootList_, this} {}

SceneRecord::~SceneRecord() {
  // A transform still listed would keep links into this freed record; listed transforms are alive
  // (a transform's destruction unlinks it), so unlinking them is safe.
  DetachAllRoots();
}

void SceneRecord::Release() {
  if (referenceCount_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  this->~SceneRecord();
  FreeTagged(this, kMemoryTagScenes);
}

size_t SceneRecord::CountRoots() const {
  size_t count = 0;
  for (const SceneRootLink* link = rootList_.next; link != &rootList_; link = link->next) ++count;
  return count;
}

void SceneRecord::DetachAllRoots() {
  while (HasRoots()) SceneRootList::Remove(rootList_.next);
}

void SceneRecord::DestroyAllRoots(SceneRecord* keepIn) {
  SceneRegistryServices& services = GetSceneRegistryServices();
  if (keepIn == this) keepIn = nullptr;
  while (HasRoots()) {
    SceneRootLink* first = rootList_.next;
    services.DestroyRootEntity(first);
    if (rootList_.next != first) continue;
    // Without a module that destroys Entities, or when the destruction was refused, the transform is
    // still first: it leaves this list (so that the loop ends) for one that keeps it reachable.
    SceneRootList::Remove(first);
    TransformComponent* transform = TransformComponent::FromSceneRootLink(first);
    Entity* owner = transform != nullptr ? transform->GetOwner() : nullptr;
    const char* name = owner != nullptr ? owner->GetName() : transform != nullptr ? transform->GetName() : "";
    if (keepIn != nullptr) {
      SceneRootList::Add(keepIn, first);
      ENGINE_ERROR("The root '%s' of scene '%s' was not destroyed with its scene; it moves to scene '%s'", name,
                   path_.CStr(), keepIn->GetPath().CStr());
    } else {
      ENGINE_ERROR("The root '%s' of scene '%s' was not destroyed with its scene and belongs to no scene now", name,
                   path_.CStr());
    }
  }
}

void SceneRecord::AssignPerSceneManagers(Object* const* loadedObjects, size_t count) {
  for (int32_t i = 0; i < kPerSceneManagerCount; ++i) {
    const TypeInfo* type = GetGlobalSlotTable().expectedTypes[kFirstPerSceneManagerSlot + i];
    if (type == nullptr) continue;
    for (size_t j = 0; j < count; ++j) {
      Object* object = loadedObjects[j];
      if (object == nullptr || GetTypeInfoOfObject(object) != type || !IsA(object, &PerSceneManager::typeInfo)) {
        continue;
      }
      if (ResolveId(perSceneManagers_[i]) != nullptr) {
        ENGINE_ERROR("Scene '%s' holds more than one %s; only the first is used", path_.CStr(), type->className);
        continue;
      }
      perSceneManagers_[i] = object->GetObjectId();
    }
    if (ResolveId(perSceneManagers_[i]) != nullptr) continue;
    Object* manager = CreateObjectOfType(type, 0, kMemoryTagObjectModel, kCreateRegisterLocked);
    if (manager == nullptr) continue;
    manager->ResetToDefaults();
    manager->CompleteSetup(0);
    manager->SetName(type->className);
    perSceneManagers_[i] = manager->GetObjectId();
  }
}

void SceneRecord::ActivatePerSceneManagers() {
  for (int32_t i = 0; i < kPerSceneManagerCount; ++i) {
    if (Object* manager = ResolveId(perSceneManagers_[i])) SetGlobalSlot(kFirstPerSceneManagerSlot + i, manager);
  }
}

void SceneRecord::DestroyPerSceneManagers() {
  SceneRegistryServices& services = GetSceneRegistryServices();
  for (GlobalObjectId& id : perSceneManagers_) {
    if (Object* manager = ResolveId(id)) services.DestroyObject(manager);
    id = 0;
  }
}

void SceneRecord::MarkPerSceneManagers(ObjectReferenceCollector* collector) {
  SceneRegistryServices& services = GetSceneRegistryServices();
  for (GlobalObjectId id : perSceneManagers_) services.MarkObjectReference(collector, id);
}

// Services of other modules: the defaults.

void SceneRegistryServices::DestroyObject(Object* object) { ::DestroyObject(object, true); }
void SceneRegistryServices::DestroyRootEntity(SceneRootLink* rootTransform) {
  TransformComponent* transform = TransformComponent::FromSceneRootLink(rootTransform);
  if (transform == nullptr) return;
  if (Entity* owner = transform->GetOwner()) {
    ::DestroyObject(owner, true);
  } else {
    ::DestroyObject(transform, true);
  }
}
SceneRootLink* SceneRegistryServices::GetParentlessRootLink(Entity* entity) {
  TransformComponent* transform = GetTransformOfEntity(entity);
  return transform != nullptr && transform->GetParent() == nullptr ? transform->GetSceneRootLink() : nullptr;
}

void SceneRegistryServices::CollectObjectDependencies(Object* object, DynamicArray<Object*>& set) {
  if (!Contains(set, object)) set.PushBack(object);
}

BackgroundOperation* SceneRegistryServices::CreateSceneLoadOperation(SceneRecord* scene, const CoreString& objectFile,
                                                                      int32_t mode, bool synchronous) {
  return new (std::nothrow) SceneLoadOperation(scene, objectFile, mode, synchronous);
}
BackgroundOperation* SceneRegistryServices::CreateSceneUnloadOperation(SceneRecord* scene) {
  return new (std::nothrow) SceneUnloadOperation(scene);
}

void SceneRegistryServices::EnqueueOperation(BackgroundOperation* operation) {
  GetBackgroundOperationQueue()->Enqueue(operation);
}

void SceneRegistryServices::EnqueueUnreferencedObjectSweep() {
  // The registry does not wait for the sweep: the creator's reference goes at once.
  if (UnreferencedObjectSweepOperation* sweep = ::EnqueueUnreferencedObjectSweep(1)) sweep->Release();
}

bool SceneRegistryServices::ResolveCollectedScene(const CoreString&, CoreString&, CoreString&) { return false; }
bool SceneRegistryServices::IsObjectFileOpen(const CoreString&) { return false; }
int32_t SceneRegistryServices::FindManifestSceneIndex(const CoreString&) { return -1; }
uint32_t SceneRegistryServices::GetManifestSceneCount() { return 0; }
void SceneRegistryServices::GetManifestScene(uint32_t, CoreString& scenePath, CoreString& generatedName) {
  scenePath = "";
  generatedName = "";
}
void SceneRegistryServices::MarkObjectReference(ObjectReferenceCollector* collector, GlobalObjectId id) {
  if (collector != nullptr) collector->AddReference(id);
}
void SceneRegistryServices::ForwardSceneLoaded(int32_t, int32_t) {}
void SceneRegistryServices::ForwardSceneUnloaded(int32_t) {}
void SceneRegistryServices::ForwardActiveSceneChanged(int32_t, int32_t) {}

void SetSceneRegistryServices(SceneRegistryServices* services) {
  gServices = services != nullptr ? services : &gDefaultServices;
}

SceneRegistryServices& GetSceneRegistryServices() { return *gServices; }

// The registry.

SceneRegistry::SceneRegistry() : activeScene_(nullptr) {
  scenes_.tag = kMemoryTagSceneLists;
  loadingScenes_.tag = kMemoryTagSceneLists;
  completingScenes_.tag = kMemoryTagSceneLists;
  persistentObjects_.tag = kMemoryTagSceneLists;
}

SceneRegistry::~SceneRegistry() {
  activeScene_ = nullptr;
  // The lists' references are the registry's own: dropping them frees every scene nobody else holds.
  ReleaseAll(loadingScenes_);
  ReleaseAll(scenes_);
  completingScenes_.FreeStorage();
  persistentObjects_.FreeStorage();
}

SceneRecord* SceneRegistry::FindSceneByHandle(int32_t handle) {
  for (SceneRecord* scene : scenes_) {
    if (scene->GetHandle() == handle) return scene;
  }
  return nullptr;
}

SceneRecord* SceneRegistry::FindSceneByPath(const CoreString& key) {
  for (SceneRecord* scene : scenes_) {
    if (scene->GetPath() == key) return scene;
  }
  return nullptr;
}

SceneRecord* SceneRegistry::FindScene(const CoreString& key) {
  const CoreString lastComponent = GetLastPathComponent(key);
  const bool plainName = lastComponent.Size() == key.Size();
  for (SceneRecord* scene : scenes_) {
    if (plainName ? EqualIgnoringCase(GetLastPathComponent(scene->GetName()), key)
                  : EqualIgnoringCase(scene->GetName(), key)) {
      return scene;
    }
  }
  return nullptr;
}

SceneRecord* SceneRegistry::FindSceneByBuildIndex(int32_t buildIndex) {
  for (SceneRecord* scene : scenes_) {
    if (scene->GetBuildIndex() == buildIndex) return scene;
  }
  return nullptr;
}

SceneRecord* SceneRegistry::GetActiveScene() {
  if (activeScene_ != nullptr) return activeScene_;
  return GetCompletingScene();
}

SceneRecord* SceneRegistry::GetCompletingScene() const {
  return completingScenes_.size != 0 ? completingScenes_[completingScenes_.size - 1] : nullptr;
}

int32_t SceneRegistry::CountLoadedScenes() {
  int32_t count = 0;
  for (SceneRecord* scene : scenes_) count += scene->GetState() == kSceneLoaded ? 1 : 0;
  return count;
}

void SceneRegistry::CollectLoadedScenes(DynamicArray<SceneRecord*>& out) {
  for (SceneRecord* scene : scenes_) {
    if (scene->GetState() != kSceneNotLoaded) out.PushBack(scene);
  }
}

void SceneRegistry::ChangeActiveScene(SceneRecord* scene) {
  SceneRecord* previous = activeScene_;
  activeScene_ = scene;
  scene->ActivatePerSceneManagers();
  FireActiveSceneChanged(previous, scene);
}

bool SceneRegistry::SetActiveScene(SceneRecord* scene) {
  if (scene == nullptr || scene->GetState() != kSceneLoaded || scene == activeScene_) return false;
  ChangeActiveScene(scene);
  return true;
}

bool SceneRegistry::ResolveSceneKey(const CoreString& key, int32_t buildIndex, SceneLoadKey& out) {
  SceneRegistryServices& services = GetSceneRegistryServices();
  out.path = "";
  out.objectFile = "";
  out.preloadFile = "";
  out.buildIndex = -1;
  if (buildIndex == -1) {
    CoreString scenePath;
    CoreString objectFile;
    if (services.ResolveCollectedScene(key, scenePath, objectFile) && services.IsObjectFileOpen(objectFile)) {
      out.path = scenePath;
      out.objectFile = objectFile;
      out.preloadFile = objectFile;
      out.preloadFile.Append(kCollectedScenePreloadSuffix);
      return true;
    }
    const int32_t index = services.FindManifestSceneIndex(key);
    out.buildIndex = index;
    if (index >= 0 && static_cast<uint32_t>(index) < services.GetManifestSceneCount()) {
      services.GetManifestScene(static_cast<uint32_t>(index), out.path, out.objectFile);
    }
  } else {
    out.buildIndex = buildIndex;
    // Unsigned: a negative index other than -1 is out of range too.
    if (static_cast<uint32_t>(buildIndex) >= services.GetManifestSceneCount()) return false;
    services.GetManifestScene(static_cast<uint32_t>(buildIndex), out.path, out.objectFile);
  }
  if (out.path.Empty() && out.objectFile.Empty()) return false;
  char preloadFile[64];
  snprintf(preloadFile, sizeof(preloadFile), kScenePreloadFilePattern, out.buildIndex);
  out.preloadFile = preloadFile;
  return true;
}

BackgroundOperation* SceneRegistry::LoadSceneByKey(const CoreString& key, int32_t buildIndex, bool additive,
                                                   bool synchronous) {
  SceneLoadKey resolved;
  if (!ResolveSceneKey(key, buildIndex, resolved)) {
    if (buildIndex == -1 && !key.Empty()) {
      ENGINE_ERROR("Scene '%s' cannot be loaded: it is not in the build's scene list and no loaded content holds it",
                   key.CStr());
    } else {
      ENGINE_ERROR("Scene with build index %d cannot be loaded: it is not in the build's scene list", buildIndex);
    }
    return nullptr;
  }
  SceneRecord* scene = nullptr;
  const SceneId zeroId{};
  return LoadScene(resolved.path, resolved.objectFile, resolved.preloadFile, zeroId, resolved.buildIndex,
                   additive ? kSceneLoadAdditive : kSceneLoadSingle, synchronous, &scene);
}

BackgroundOperation* SceneRegistry::LoadScene(const CoreString& path, const CoreString& objectFile,
                                              const CoreString& preloadFile, const SceneId& sceneId, int32_t buildIndex,
                                              int32_t mode, bool synchronous, SceneRecord** outScene) {
  SceneRecord* scene = SceneRecord::Create(path, preloadFile, sceneId, buildIndex);
  if (outScene != nullptr) *outScene = scene;
  if (scene == nullptr) return nullptr;
  if (scenes_.PushBack(scene) == nullptr) {
    scene->Release();
    if (outScene != nullptr) *outScene = nullptr;
    return nullptr;
  }
  BackgroundOperation* operation = StartSceneLoad(scene, objectFile, mode, synchronous);
  if (operation == nullptr) {
    // A scene that never starts loading would stay "loading" for the rest of the run.
    RemoveScene(scene);
    if (outScene != nullptr) *outScene = nullptr;
  }
  return operation;
}

BackgroundOperation* SceneRegistry::StartSceneLoad(SceneRecord* scene, const CoreString& objectFile, int32_t mode,
                                                   bool synchronous) {
  SceneRegistryServices& services = GetSceneRegistryServices();
  BackgroundOperation* operation = services.CreateSceneLoadOperation(scene, objectFile, mode, synchronous);
  if (operation == nullptr) {
    ENGINE_ERROR("Scene '%s' cannot be loaded: no scene loader is available", scene->GetPath().CStr());
    return nullptr;
  }
  scene->SetState(kSceneLoading);
  scene->AddReference();
  if (loadingScenes_.PushBack(scene) == nullptr) scene->Release();
  services.EnqueueOperation(operation);
  if (mode == kSceneLoadSingle) services.EnqueueUnreferencedObjectSweep();
  return operation;
}

SceneRecord* SceneRegistry::LoadSceneNow(const CoreString& path, const CoreString& objectFile,
                                         const CoreString& preloadFile, const SceneId& sceneId, int32_t buildIndex,
                                         int32_t mode) {
  SceneRecord* scene = nullptr;
  BackgroundOperation* operation = LoadScene(path, objectFile, preloadFile, sceneId, buildIndex, mode, true, &scene);
  if (operation == nullptr) return nullptr;
  GetBackgroundOperationQueue()->Drain();
  operation->Release();
  return scene;
}

void SceneRegistry::BeginCompletingScene(SceneRecord* scene) { completingScenes_.PushBack(scene); }

void SceneRegistry::FinishSceneLoad(SceneRecord* scene) {
  if (completingScenes_.size == 0) {
    ENGINE_ERROR("Scene '%s' finished loading without having begun its completion", scene->GetPath().CStr());
    RemoveFromLoadingList(scene);
    return;
  }
  SceneRecord* completed = completingScenes_[completingScenes_.size - 1];
  // A scene unloaded while it was loading has left the scene list: it must not become loaded (or
  // active) once its load operation lets it go.
  if (Contains(scenes_, completed)) completed->SetState(kSceneLoaded);
  RemoveFromLoadingList(scene);
  --completingScenes_.size;
  if (activeScene_ == nullptr && completed->GetState() == kSceneLoaded) ChangeActiveScene(completed);
}

SceneRecord* SceneRegistry::CreateEmptyScene() {
  const SceneId zeroId{};
  SceneRecord* scene = SceneRecord::Create(CoreString(), CoreString(), zeroId, -1);
  if (scene == nullptr) return nullptr;
  if (scenes_.PushBack(scene) == nullptr) {
    scene->Release();
    return nullptr;
  }
  scene->CreateDefaultPerSceneManagers();
  scene->SetState(kSceneLoaded);
  return scene;
}

SceneRecord* SceneRegistry::ActivateNewEmptyScene() {
  SceneRecord* scene = CreateEmptyScene();
  if (scene != nullptr) SetActiveScene(scene);
  return scene;
}

bool SceneRegistry::CanUnloadScene(SceneRecord* scene) {
  if (scene == nullptr || !Contains(scenes_, scene)) return false;
  switch (scene->GetState()) {
    case kSceneLoaded:
      if (CountLoadedScenes() == 1) {
        ENGINE_WARNING("Scene '%s' (build index %d) is the only loaded scene and cannot be unloaded",
                       scene->GetPath().CStr(), scene->GetBuildIndex());
        return false;
      }
      return true;
    case kSceneUnloading:
      return false;
    default:
      return true;
  }
}

BackgroundOperation* SceneRegistry::UnloadSceneAsync(SceneRecord* scene) {
  if (!CanUnloadScene(scene)) return nullptr;
  SceneRegistryServices& services = GetSceneRegistryServices();
  BackgroundOperation* operation = services.CreateSceneUnloadOperation(scene);
  if (operation == nullptr) {
    ENGINE_ERROR("Scene '%s' cannot be unloaded: no scene loader is available", scene->GetPath().CStr());
    return nullptr;
  }
  scene->SetState(kSceneUnloading);
  services.EnqueueOperation(operation);
  return operation;
}

bool SceneRegistry::UnloadSceneNow(SceneRecord* scene) {
  if (!CanUnloadScene(scene)) return false;
  scene->SetState(kSceneUnloading);
  UnloadSceneContent(scene);
  RemoveScene(scene);
  return true;
}

bool SceneRegistry::AbsorbScene(SceneRecord* source, SceneRecord* destination) {
  // Absorbing a scene into itself would unload the roots it was meant to keep.
  if (source == nullptr || destination == nullptr || source == destination) return false;
  SceneRootLink* sourceHead = source->GetRootListHead();
  SceneRootLink* destinationHead = destination->GetRootListHead();
  for (SceneRootLink* link = sourceHead->next; link != sourceHead; link = link->next) link->scene = destination;
  SpliceCircularListToEnd(destinationHead, sourceHead);
  if (!CanUnloadScene(source)) return false;
  source->SetState(kSceneUnloading);
  UnloadSceneContent(source);
  return RemoveScene(source);
}

void SceneRegistry::UnloadSceneContent(SceneRecord* scene) {
  if (scene == activeScene_ && scenes_.size != 0) {
    for (SceneRecord* candidate : scenes_) {
      if (candidate->GetState() == kSceneLoaded && candidate != activeScene_) {
        ChangeActiveScene(candidate);
        break;
      }
    }
  }
  // Roots that outlive the unload stay in the active scene, else in another loaded one.
  SceneRecord* keepIn =
      activeScene_ != scene && activeScene_ != nullptr && Contains(scenes_, activeScene_) ? activeScene_ : nullptr;
  for (size_t i = 0; keepIn == nullptr && i < scenes_.size; ++i) {
    if (scenes_[i] != scene && scenes_[i]->GetState() == kSceneLoaded) keepIn = scenes_[i];
  }
  scene->DestroyAllRoots(keepIn);
  RunCallbackList(GetEngineEventList(kEventListSceneUnloaded), scene->GetHandle());
  scene->DestroyPerSceneManagers();
  scene->SetState(kSceneNotLoaded);
}

bool SceneRegistry::RemoveScene(SceneRecord* scene) {
  if (scene == activeScene_ && Contains(scenes_, scene)) {
    // Only a sole loaded scene can still be active here; the registry must not keep a pointer to a
    // scene that its list no longer keeps alive.
    activeScene_ = nullptr;
  }
  return RemoveAndRelease(scenes_, scene);
}

void SceneRegistry::RemoveFromLoadingList(SceneRecord* scene) { RemoveAndRelease(loadingScenes_, scene); }

void SceneRegistry::RemoveLoadedScenes() {
  CallbackList& unloaded = GetEngineEventList(kEventListSceneUnloaded);
  for (size_t i = 0; i < scenes_.size; ++i) {
    if (scenes_[i]->GetState() == kSceneLoaded) RunCallbackList(unloaded, scenes_[i]->GetHandle());
  }
  size_t kept = 0;
  for (size_t i = 0; i < scenes_.size; ++i) {
    SceneRecord* scene = scenes_[i];
    if (scene->GetState() == kSceneLoading) {
      scenes_[kept++] = scene;
      continue;
    }
    if (scene->GetState() == kSceneLoaded) {
      scene->DestroyPerSceneManagers();
      scene->DetachAllRoots();
    }
    scene->Release();
  }
  scenes_.size = kept;
  activeScene_ = nullptr;
}

void SceneRegistry::AbortLoadingScenes() {
  // Iterate over a detached list: unloading may not touch it, and the references are released here.
  DynamicArray<SceneRecord*> loading = loadingScenes_;
  loadingScenes_ = DynamicArray<SceneRecord*>();
  loadingScenes_.tag = kMemoryTagSceneLists;
  for (SceneRecord* scene : loading) {
    // Unload before dropping the loading list's reference, which may be the scene's last one.
    if (CanUnloadScene(scene)) {
      scene->SetState(kSceneUnloading);
      UnloadSceneContent(scene);
      RemoveScene(scene);
    }
    scene->Release();
  }
  loading.FreeStorage();
}

bool SceneRegistry::MakeObjectPersistent(Object* object) {
  Entity* entity = GetEntityOfObject(object);
  SceneRootLink* root = entity != nullptr ? GetSceneRegistryServices().GetParentlessRootLink(entity) : nullptr;
  if (root == nullptr) {
    ENGINE_WARNING("Only root Entities (or components of root Entities) can be kept across scene loads");
    return false;
  }
  persistentObjects_.PushBack(entity->GetObjectId());
  SceneRootList::Remove(root);
  return true;
}

void SceneRegistry::CollectPersistentObjects(DynamicArray<Object*>& set) {
  SceneRegistryServices& services = GetSceneRegistryServices();
  set.Clear();
  size_t i = 0;
  while (i < persistentObjects_.size) {
    if (Object* object = ResolveId(persistentObjects_[i])) {
      services.CollectObjectDependencies(object, set);
      ++i;
      continue;
    }
    persistentObjects_[i] = persistentObjects_[persistentObjects_.size - 1];
    --persistentObjects_.size;
  }
}

// Registry life.

SceneRegistry* GetSceneRegistry() { return gSceneRegistry; }

SceneRegistry* CreateSceneRegistry() {
  if (gSceneRegistry != nullptr) return gSceneRegistry;
  void* memory = AllocateAligned(sizeof(SceneRegistry), kMemoryTagScenes, 16, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  gSceneRegistry = new (memory) SceneRegistry();
  GetEngineEventList(kEventListSweepMarking).Add(ToCallbackFunction(&MarkAllScenesPerSceneManagers), nullptr, nullptr);
  GetEngineEventList(kEventListSceneLoaded).Add(ToCallbackFunction(&ForwardSceneLoadedToScripts), nullptr, nullptr);
  GetEngineEventList(kEventListSceneUnloaded).Add(ToCallbackFunction(&ForwardSceneUnloadedToScripts), nullptr, nullptr);
  GetEngineEventList(kEventListActiveSceneChanged)
      .Add(ToCallbackFunction(&ForwardActiveSceneChangedToScripts), nullptr, nullptr);
  SetTransformSceneQueries(&kRegistrySceneQueries);
  return gSceneRegistry;
}

void DestroySceneRegistry() {
  if (gSceneRegistry == nullptr) return;
  // A registry created again later must not find its callbacks twice, nor may they outlive it.
  GetEngineEventList(kEventListSweepMarking).Remove(&MarkAllScenesPerSceneManagers);
  GetEngineEventList(kEventListSceneLoaded).Remove(&ForwardSceneLoadedToScripts);
  GetEngineEventList(kEventListSceneUnloaded).Remove(&ForwardSceneUnloadedToScripts);
  GetEngineEventList(kEventListActiveSceneChanged).Remove(&ForwardActiveSceneChangedToScripts);
  if (&GetTransformSceneQueries() == &kRegistrySceneQueries) SetTransformSceneQueries(nullptr);
  SceneRegistry* registry = gSceneRegistry;
  gSceneRegistry = nullptr;
  registry->~SceneRegistry();
  FreeTagged(registry, kMemoryTagScenes);
}

bool CanLoadSceneFromOpenFile(const CoreString& key) {
  SceneRegistryServices& services = GetSceneRegistryServices();
  CoreString scenePath;
  CoreString objectFile;
  return services.ResolveCollectedScene(key, scenePath, objectFile) && services.IsObjectFileOpen(objectFile);
}

// Event-list callbacks.

void MarkAllScenesPerSceneManagers(ObjectReferenceCollector* collector) {
  SceneRegistry* registry = GetSceneRegistry();
  if (registry == nullptr) return;
  for (size_t i = 0; i < registry->GetSceneCount(); ++i) registry->GetScene(i)->MarkPerSceneManagers(collector);
}

void ForwardSceneLoadedToScripts(int32_t sceneHandle, LoadActivationQueue*, int32_t mode) {
  GetSceneRegistryServices().ForwardSceneLoaded(sceneHandle, mode);
}

void ForwardSceneUnloadedToScripts(int32_t sceneHandle) {
  GetSceneRegistryServices().ForwardSceneUnloaded(sceneHandle);
}

void ForwardActiveSceneChangedToScripts(SceneRecord* previous, SceneRecord* scene) {
  GetSceneRegistryServices().ForwardActiveSceneChanged(HandleOf(previous), HandleOf(scene));
}
