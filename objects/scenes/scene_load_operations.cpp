/*
 * Carries out object-list and scene loads in phases, and the completion of scene unloads. Execute
 * loads through the object file registry while OnObjectLoaded sorts objects that still need
 * integration into two queues; IntegrateStep then drains these within a time budget. For a scene,
 * Complete follows: it drops the queues, tears down the loaded scenes unless the mode is additive,
 * and registers and activates the new objects. Engine-specific steps go through the replaceable
 * SceneLoadServices, whose defaults do little or nothing for audio, input, uploads and the frame
 * clock.
 */
#include "objects/scenes/scene_load_operations.h"

#include <new>

#include "foundation/reporting/report.h"
#include "foundation/reporting/report_once.h"
#include "foundation/system/time_ticks.h"
#include "objects/core/core_classes.h"
#include "objects/core/manager_object.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/global_slots.h"
#include "objects/queries/entity_queries.h"
#include "objects/scenes/scene_preload_table.h"
#include "objects/scenes/scene_registry.h"
#include "objects/transforms/transform.h"
#include "objects/updates/timed_call_scheduler.h"

namespace {

SceneLoadServices gDefaultLoadServices;
SceneLoadServices* gLoadServices = &gDefaultLoadServices;

constexpr int32_t kSlotPhysicsSystem = 9;

// The class families that need main-thread integration, and among them those the loaders' callback
// queues by class (materials and class 213 reach the queue through the registry's flush).
// Material, the asset class 213, ClipAsset, Texture, Mesh: tested in this order.
constexpr ClassId kMainThreadFamilies[] = {21, 213, 74, 27, 43};
constexpr ClassId kQueuedFamilies[] = {27, 43, 74};

// Matches derived classes too, not just the listed ids. A null type is in no family, so an object
// of unknown class counts as one that needs no main-thread integration.
template <size_t kCount>
bool IsInAnyFamily(const TypeInfo* type, const ClassId (&families)[kCount]) {
  if (type == nullptr) return false;
  for (ClassId family : families) {
    if (IsClassIdDerivedFrom(type->classId, family)) return true;
  }
  return false;
}

// Whole milliseconds, rounded down: 1,999,999 ns counts as 1, so a budget of 2 still admits
// another item at that point.
uint64_t ElapsedMilliseconds(uint64_t startTicks) { return TicksToNanoseconds(GetTimeTicks() - startTicks) / 1000000; }

// When the lock is refused, the id has not been touched. The caller then leaves its item at the
// head of the queue and a later step tries it again.
bool IntegrateQueuedId(GlobalObjectId id) {
  ObjectFileRegistryInterface& registry = GetObjectFileRegistryInterface();
  if (!registry.TryLockIntegration()) return false;
  registry.IntegrateLoadedObject(id);
  return true;
}

bool IsGlobalManagerClass(const TypeInfo* type) {
  return type != nullptr && IsClassIdDerivedFrom(type->classId, kClassIdGlobalManager);
}

}  // namespace

bool NeedsMainThreadIntegration(const TypeInfo* type) { return IsInAnyFamily(type, kMainThreadFamilies); }

// Services.

void SceneLoadServices::NotifyAudioBeforeSingleLoad() {}

// Empties the root list of each loaded scene, then removes those scenes from the registry. Scenes
// in another state keep their roots. Roots marked to survive must carry
// kPerObjectKeepAcrossSingleLoad before this runs, which ActivateSceneReplacingOthers sees to.
void SceneLoadServices::DestroySceneObjectsForSingleLoad() {
  const uint64_t start = GetTimeTicks();
  SceneRegistry* registry = GetSceneRegistry();
  if (registry == nullptr) return;
  for (size_t i = 0; i < registry->GetSceneCount(); ++i) {
    SceneRecord* scene = registry->GetScene(i);
    if (scene->GetState() != kSceneLoaded) continue;
    SceneRootLink* head = scene->GetRootListHead();
    while (scene->HasRoots()) {
      // The loop takes the front link again on each pass instead of stepping to a saved successor,
      // because destroying one root may change the rest of the list.
      SceneRootLink* first = head->next;
      TransformComponent* transform = TransformComponent::FromSceneRootLink(first);
      Entity* owner = transform != nullptr ? transform->GetOwner() : nullptr;
      // A root transform without an owning Entity is judged by its own identity and bits.
      Object* object = owner != nullptr ? static_cast<Object*>(owner) : transform;
      const bool kept = object == nullptr || object->HasFileIdentity() ||
                        (object->GetPerObjectBits() & kPerObjectKeepAcrossSingleLoad) != 0;
      if (!kept) GetSceneRegistryServices().DestroyRootEntity(first);
      // A kept root (or one whose destruction was refused) leaves the list with its scene.
      if (scene->HasRoots() && head->next == first) SceneRootList::Remove(first);
    }
  }
  registry->RemoveLoadedScenes();
  GetEngineEventList(kEventListSceneObjectsUnloaded).InvokeAll();
  LogFormatted("Destroyed the objects of the replaced scenes in %.3f ms\n",
               static_cast<double>(TicksToNanoseconds(GetTimeTicks() - start)) / 1e6);
}

void SceneLoadServices::ResetInputAfterSceneLoad() {}

void SceneLoadServices::RunPostLoadStep() {
  // A new scene may repeat what the old one reported once.
  ClearReportedMessageSet();
  if (TimedCallScheduler* scheduler = GetTimedCallScheduler()) scheduler->Tick(kTimedCallAfterLoadPhase);
  GetEngineEventList(kEventListAfterSingleLoad).InvokeAll();
}

void SceneLoadServices::ResetFrameClockAfterLoad() {}
// Sequence 0 means no upload is pending, so with the default services OnObjectLoaded puts nothing
// in the upload queue.
TextureUploadHandle SceneLoadServices::GetPendingUpload(Object*) { return {0, 0}; }
bool SceneLoadServices::IsUploadFinished(TextureUploadHandle) { return true; }
void SceneLoadServices::IncrementGeneratorLoadCounter() {}

// Null restores the defaults. The pointer is stored as given, so the services must outlive their
// use here.
void SetSceneLoadServices(SceneLoadServices* services) {
  gLoadServices = services != nullptr ? services : &gDefaultLoadServices;
}
SceneLoadServices& GetSceneLoadServices() { return *gLoadServices; }

// The hand-over queues.

LoadIntegrationQueues::LoadIntegrationQueues()
    : objectQueue(sizeof(GlobalObjectId), 4096, kMemoryTagLoadIntegration),
      uploadQueue(sizeof(UploadRecord), 0x3000, kMemoryTagLoadIntegration) {}

// The loader calls this with the queues that BeginProgress registered. A pending upload takes
// precedence over the class test, so a texture with a nonzero sequence goes to the upload queue
// and not to both. An object with neither a pending upload nor a queued class is left out.
void LoadIntegrationQueues::OnObjectLoaded(Object* object, void* queues) {
  if (object == nullptr) return;
  LoadIntegrationQueues* self = static_cast<LoadIntegrationQueues*>(queues);
  const TextureUploadHandle handle = GetSceneLoadServices().GetPendingUpload(object);
  const GlobalObjectId id = object->GetObjectId();
  if (handle.sequence != 0) {
    const UploadRecord record{handle, id};
    self->uploadQueue.Push(&record);
  } else if (IsInAnyFamily(GetTypeInfoOfObject(object), kQueuedFamilies)) {
    self->objectQueue.Push(&id);
  }
}

// Returns true once both queues are empty. The time is tested between items, so one slow item can
// overrun the budget. A budget of 0 or less integrates nothing: with three ids waiting, both loops
// are skipped and the result is false.
bool LoadIntegrationQueues::IntegrateWithinBudget(int32_t budgetMilliseconds) {
  if (IsEmpty()) return true;
  const uint64_t start = GetTimeTicks();
  const uint64_t budget = budgetMilliseconds > 0 ? static_cast<uint64_t>(budgetMilliseconds) : 0;
  void* item = nullptr;
  while (ElapsedMilliseconds(start) < budget && uploadQueue.Peek(&item)) {
    const UploadRecord* record = static_cast<const UploadRecord*>(item);
    // An unfinished upload at the head ends the whole step: later uploads and the object queue
    // wait behind it. The record is popped only after its integration, so an early return loses
    // nothing.
    if (!GetSceneLoadServices().IsUploadFinished(record->handle)) return false;
    if (!IntegrateQueuedId(record->id)) return false;
    uploadQueue.Pop();
  }
  while (ElapsedMilliseconds(start) < budget && objectQueue.Peek(&item)) {
    if (!IntegrateQueuedId(*static_cast<const GlobalObjectId*>(item))) return false;
    objectQueue.Pop();
  }
  return IsEmpty();
}

// Object lists.

ObjectListLoadOperation::ObjectListLoadOperation() : queues_(new (std::nothrow) LoadIntegrationQueues) {
  ids.tag = 10;
}

ObjectListLoadOperation::~ObjectListLoadOperation() {
  DestroyIntegrationQueues();
  ids.FreeStorage();
}

// May run twice, from Complete and again from the destructor: the pointer is null by then and
// deleting null does nothing. The other users test queues_ for null, which also covers a failed
// allocation in the constructor.
void ObjectListLoadOperation::DestroyIntegrationQueues() {
  delete queues_;
  queues_ = nullptr;
}

// Leaves the loader with a pointer to this operation's progress value and the raw queues_ pointer,
// so both must stay alive until the load calls return. The caller frees the callback list.
void ObjectListLoadOperation::BeginProgress(LoadProgress& progress, float total) {
  progress.progress = &this->progress;
  progress.endValue = kLoadingPhaseShare;
  progress.total = total;
  progress.loaded = 0;
  progress.callbacks.tag = kMemoryTagLoadIntegration;
  if (queues_ != nullptr) progress.callbacks.PushBack({&LoadIntegrationQueues::OnObjectLoaded, queues_});
}

void ObjectListLoadOperation::Execute() {
  GetSceneLoadServices().IncrementGeneratorLoadCounter();
  ObjectFileRegistryInterface& registry = GetObjectFileRegistryInterface();
  LoadProgress loadProgress{};
  BeginProgress(loadProgress, static_cast<float>(ids.size));
  registry.LoadObjectsById(ids.data, ids.size, loadProgress);
  if (queues_ != nullptr) registry.FlushAwaitingIntegration(queues_->objectQueue);
  ids.FreeStorage();
  ids.size = 0;
  ids.capacity = 0;
  // Stored although queued objects may still wait for IntegrateStep. A scene load stops at
  // kLoadingPhaseShare here and reports done in Complete.
  progress.store(kBackgroundProgressDone);
  loadProgress.callbacks.FreeStorage();
}

// Finished when the queues are drained and the generator has no pending work; without queues only
// the generator counts.
bool ObjectListLoadOperation::IntegrateStep(int32_t budgetMilliseconds) {
  if (queues_ != nullptr && !queues_->IntegrateWithinBudget(budgetMilliseconds)) return false;
  return !GetBackgroundQueueServices().GeneratorHasPendingWork();
}

// Scene loads.

SceneLoadOperation::SceneLoadOperation(SceneRecord* scene, const CoreString& objectFile, int32_t mode,
                                       bool synchronous)
    : scene_(scene),
      objectFile_(objectFile),
      activationQueue_(kMemoryTagLoadIntegration),
      mode_(mode),
      allowActivation_(1),
      activationStarted_(0),
      synchronous_(synchronous ? 1 : 0) {
  // This reference is given back once: by Complete, which then nulls scene_, or by the destructor
  // if Complete did not get that far.
  if (scene_ != nullptr) scene_->AddReference();
  loadedObjects_.tag = kMemoryTagLoadIntegration;
}

SceneLoadOperation::~SceneLoadOperation() {
  if (scene_ != nullptr) scene_->Release();
  activationQueue_.Release();
  loadedObjects_.FreeStorage();
}

void SceneLoadOperation::Describe(CoreString& out) {
  out = "Loading scene ";
  if (scene_ != nullptr) out.Append(scene_->GetPath());
}

// Loads the preload objects first, then the scene file's own objects, and leaves in loadedObjects_
// those that wake through the activation queue. Nothing is activated here; that waits for
// Complete.
void SceneLoadOperation::Execute() {
  GetSceneLoadServices().IncrementGeneratorLoadCounter();
  ObjectFileRegistryInterface& registry = GetObjectFileRegistryInterface();
  const CoreString preloadFile = scene_ != nullptr ? scene_->GetPreloadFile() : CoreString();

  const CoreString message = registry.CheckFileLoadable(objectFile_.CStr());
  if (!message.Empty()) ENGINE_ERROR("%s", message.CStr());

  // The scene file's objects without its global managers; the positions of the kept objects that
  // wake through the activation queue (the others are integrated on the main thread).
  DynamicArray<int64_t> localIds;
  DynamicArray<TypeInfo*> classes;
  localIds.tag = kMemoryTagLoadIntegration;
  classes.tag = kMemoryTagLoadIntegration;
  DynamicArray<int64_t> kept;
  DynamicArray<size_t> activatedPositions;
  kept.tag = kMemoryTagLoadIntegration;
  activatedPositions.tag = kMemoryTagLoadIntegration;
  if (registry.ListFileObjects(objectFile_.CStr(), localIds, classes)) {
    for (size_t i = 0; i < localIds.size; ++i) {
      TypeInfo* type = i < classes.size ? classes[i] : nullptr;
      if (IsGlobalManagerClass(type)) continue;
      // Positions count within kept, not within the file. For a file listing a global manager, an
      // Entity, a texture and a transform, kept holds the last three and activatedPositions
      // becomes 0 and 2.
      if (!NeedsMainThreadIntegration(type)) activatedPositions.PushBack(kept.size);
      kept.PushBack(localIds[i]);
    }
  }

  // The preload table (local id 1 of the preload file) lists objects to load first.
  DynamicArray<GlobalObjectId> preloadIds;
  preloadIds.tag = kMemoryTagLoadIntegration;
  if (!preloadFile.Empty()) {
    const GlobalObjectId tableId = registry.GetIdOfFileObject(preloadFile.CStr(), 1);
    // A table that is already registered is reused; otherwise it is loaded by id under the
    // registry lock.
    Object* table = FindRegisteredObjectById(tableId);
    if (table == nullptr && tableId != 0) {
      registry.LockRegistry();
      table = registry.LoadObjectById(tableId);
      registry.UnlockRegistry();
    }
    ReadScenePreloadIds(table, preloadIds);
  }

  LoadProgress loadProgress{};
  BeginProgress(loadProgress, static_cast<float>(kept.size + preloadIds.size));
  registry.LoadObjectsById(preloadIds.data, preloadIds.size, loadProgress);
  preloadIds.FreeStorage();
  if (!preloadFile.Empty()) registry.LoadFileObjects(preloadFile.CStr(), nullptr, -1, nullptr, loadProgress);
  if (queues_ != nullptr) registry.FlushAwaitingIntegration(queues_->objectQueue);

  // The lock spans the loading, the hand-over to the activation queue and the closing of the
  // files, so no other holder of the lock gets in between these steps.
  registry.LockRegistry();
  DynamicArray<Object*> loaded;
  loaded.tag = 1;
  registry.LoadFileObjects(objectFile_.CStr(), kept.data, static_cast<int64_t>(kept.size), &loaded, loadProgress);
  for (size_t position : activatedPositions) {
    // Entries of loaded are matched to kept by index, so a null entry stands for an object that
    // did not load and is passed over.
    if (position < loaded.size && loaded[position] != nullptr) loadedObjects_.PushBack(loaded[position]);
  }
  registry.QueueLoadedObjectsForActivation(loadedObjects_.data, loadedObjects_.size, activationQueue_);
  // The flush before the lock took what the preload left waiting; this one takes what the scene
  // file's own objects added.
  if (queues_ != nullptr) registry.FlushAwaitingIntegration(queues_->objectQueue);
  if (!registry.IsFileKeptOpen(objectFile_.CStr())) registry.CloseFile(objectFile_.CStr(), 1);
  if (!preloadFile.Empty() && !registry.IsFileKeptOpen(preloadFile.CStr())) registry.CloseFile(preloadFile.CStr(), 1);
  registry.UnlockRegistry();

  progress.store(kLoadingPhaseShare);
  loaded.FreeStorage();
  localIds.FreeStorage();
  classes.FreeStorage();
  kept.FreeStorage();
  activatedPositions.FreeStorage();
  loadProgress.callbacks.FreeStorage();
}

// With the queues drained and the status at executed, the first call sets activationStarted_ and
// returns false, and the next returns true. In any other status it returns true at once.
bool SceneLoadOperation::IntegrateStep(int32_t budgetMilliseconds) {
  if (!ObjectListLoadOperation::IntegrateStep(budgetMilliseconds)) return false;
  if (activationStarted_ != 0 || GetStatus() != kBackgroundStatusExecuted) return true;
  activationStarted_ = 1;
  return false;
}

// Expects IntegrateStep to have drained the queues, since whatever is left in them is discarded
// before activation.
void SceneLoadOperation::Complete() {
  SceneRegistry* registry = GetSceneRegistry();
  if (registry == nullptr || scene_ == nullptr) {
    ENGINE_ERROR("A scene load completed without a scene registry; its objects stay asleep");
    // Progress still reaches done, so code that waits on it does not wait forever.
    progress.store(kBackgroundProgressDone);
    return;
  }
  registry->BeginCompletingScene(scene_);
  DestroyIntegrationQueues();
  switch (mode_) {
    case kSceneLoadAdditive:
      FinishSceneActivation();
      break;
    case kSceneLoadFirst:
      ActivateSceneReplacingOthers();
      if (Object* physics = GetGlobalSlot(kSlotPhysicsSystem)) physics->CompleteSetup(0);
      break;
    default:
      ActivateSceneReplacingOthers();
      break;
  }
  registry->FinishSceneLoad(scene_);
  // Released after FinishSceneLoad has used the scene, and nulled so that the destructor does not
  // release it again.
  scene_->Release();
  scene_ = nullptr;
  activationQueue_.Release();
  loadedObjects_.FreeStorage();
  loadedObjects_.size = 0;
  loadedObjects_.capacity = 0;
  progress.store(kBackgroundProgressDone);
}

// Marks the persistent objects, tears down the old scenes, removes the marks, then activates the
// new scene. The new objects are registered only in FinishSceneActivation, after the teardown has
// finished.
void SceneLoadOperation::ActivateSceneReplacingOthers() {
  SceneRegistry* registry = GetSceneRegistry();
  SceneLoadServices& services = GetSceneLoadServices();
  // Persistent objects get the keep mark for the teardown; only the marks set here are cleared.
  DynamicArray<Object*> persistent;
  DynamicArray<GlobalObjectId> marked;
  persistent.tag = 1;
  marked.tag = 1;
  registry->CollectPersistentObjects(persistent);
  for (Object* object : persistent) {
    const uint32_t bits = object->GetPerObjectBits();
    // An object that had the mark already is not recorded, so it keeps the mark after the load.
    if ((bits & kPerObjectKeepAcrossSingleLoad) != 0) continue;
    object->SetPerObjectBits(bits | kPerObjectKeepAcrossSingleLoad);
    marked.PushBack(object->GetObjectId());
  }
  services.NotifyAudioBeforeSingleLoad();
  services.DestroySceneObjectsForSingleLoad();
  for (GlobalObjectId id : marked) {
    // Ids are kept instead of pointers because an object may be destroyed in the teardown; its
    // look-up then gives null and it is skipped.
    if (Object* object = FindRegisteredObjectById(id)) {
      object->SetPerObjectBits(object->GetPerObjectBits() & ~kPerObjectKeepAcrossSingleLoad);
    }
  }
  persistent.FreeStorage();
  marked.FreeStorage();
  services.ResetInputAfterSceneLoad();
  FinishSceneActivation();
  services.RunPostLoadStep();
  // Additive loads do not come through here, so neither they nor the first load send the
  // level-loaded message.
  if (mode_ != kSceneLoadFirst && scene_ != nullptr) {
    const MessagePayload payload{GetBuiltinValueType(kValueTypeInt), scene_->GetBuildIndex(), 0};
    SendMessageToAllActiveEntities(kLevelLoadedMessage, payload);
  }
  GetEngineEventList(kEventListSceneReplacedOthers).InvokeAll();
  services.ResetFrameClockAfterLoad();
  // The replaced scenes' files are no longer needed.
  CloseUnreferencedObjectFiles();
}

// Needs a non-null scene_, which Complete has checked. The objects are registered before managers
// are assigned and before listeners run. Listeners of the activating event run before
// ActivateLoaded, those of the loaded event after it, and both get the same scene handle, queue
// and mode.
void SceneLoadOperation::FinishSceneActivation() {
  // The registry hands the loaded objects over unregistered.
  activationQueue_.RegisterAll();
  scene_->AssignPerSceneManagers(loadedObjects_.data, loadedObjects_.size);
  // An additive load assigns its per-scene managers but does not make them the active ones.
  if (mode_ != kSceneLoadAdditive) scene_->ActivatePerSceneManagers();
  LoadActivationQueue* const queue = &activationQueue_;
  InvokeAllWith3(GetEngineEventList(kEventListSceneActivating), scene_->GetHandle(), queue, mode_);
  // Group by group, the load's Entities with their destruction restricted.
  activationQueue_.ActivateLoaded();
  InvokeAllWith3(GetEngineEventList(kEventListSceneLoaded), scene_->GetHandle(), queue, mode_);
}

// Unloads.

void SceneUnloadOperation::Complete() {
  // The content is unloaded while the scene is still in the registry, and the record is removed
  // afterwards. Without a registry or scene both steps are skipped and the operation still reports
  // done.
  if (SceneRegistry* registry = GetSceneRegistry(); registry != nullptr && scene_ != nullptr) {
    registry->UnloadSceneContent(scene_);
    registry->RemoveScene(scene_);
  }
  scene_ = nullptr;
  progress.store(kBackgroundProgressDone);
}

void CloseUnreferencedObjectFiles() { GetObjectFileRegistryInterface().CloseUnreferencedFiles(); }
