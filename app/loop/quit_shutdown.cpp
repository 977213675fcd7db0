#include "app/loop/quit_shutdown.h"

#include "app/input/cursor_manager.h"
#include "app/input/input_config.h"
#include "app/loop/shell_state.h"
#include "app/modules/builtin_asset_rows.h"
#include "app/modules/builtin_asset_table.h"
#include "app/modules/module_registry.h"
#include "app/queries/audio_module_interface.h"
#include "app/services/shell_graphics_device.h"
#include "app/window/display_manager.h"
#include "files/objectfiles/object_file_registry.h"
#include "foundation/containers/dynamic_array.h"
#include "foundation/jobs/background_job_queue.h"
#include "foundation/jobs/job_scheduler.h"
#include "foundation/reporting/report.h"
#include "foundation/threads/background_operation_queue.h"
#include "objects/core/manager_object.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_deletion_thread.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/object_file_registry_interface.h"
#include "objects/scenes/scene_registry.h"
#include "objects/transforms/transform.h"
#include "serialization/shader/keyword_names.h"
#include "objects/updates/timed_call_scheduler.h"
#include "serialization/content/content_package_registry.h"

namespace {

uint8_t gSecondPhaseDone = 0;

bool IsRootEntity(Entity* entity) {
  TransformComponent* transform = GetTransformOfEntity(entity);
  return transform == nullptr || transform->GetParent() == nullptr;
}

// Each pass collects the ids of its class first, then resolves them one by one: an object that an
// earlier destruction of the same pass took with it resolves to nothing and is skipped.
template <typename Select, typename Destroy>
void DestroyPass(const TypeInfo* typeInfo, Select select, Destroy destroy) {
  DynamicArray<GlobalObjectId> ids;
  ids.tag = kMemoryTagThreadTemp;
  CollectObjectIdsOfClass(typeInfo, ids, 1);
  for (size_t i = 0; i < ids.size; ++i) {
    Object* object = FindRegisteredObjectById(ids.data[i]);
    if (object != nullptr && select(object)) destroy(object);
  }
  ids.FreeStorage();
}

void DestroyWithHierarchy(Object* object) { DestroyObject(object, true); }
void DestroyUnlocked(Object* object) { DestroyObjectUnlocked(object); }

bool HasFlag(const Object* object, uint32_t flag) { return (object->GetObjectFlags() & flag) != 0; }

}  // namespace

bool IsSecondPhaseDone() { return gSecondPhaseDone != 0; }
void SetSecondPhaseDone(bool done) { gSecondPhaseDone = done ? 1 : 0; }

bool PrepareQuit(bool forced) {
  // Start-up never loaded the settings: nobody to ask.
  if (!HasGlobalSlot(kSlotApplicationSettings)) return true;
  InputConfig* input = GetInputConfig();
  if (input != nullptr) input->RequestQuit();
  GetApplicationNotificationReceiver().OnQuitRequested();
  if (!forced && input != nullptr && !input->quitting && !input->quitRequested) return false;
  if (AudioModuleInterface* audio = GetAudioModuleInterface()) audio->OnApplicationQuit();
  // The cursor goes back to the player: shown, free, and no lock until the end.
  if (DisplayManager* display = GetDisplayManager()) {
    display->SetCursorVisible(true);
    display->SetCursorInsideWindow(false);
    display->SetCursorLockMode(kCursorLockNone);
    display->SetCursorLockAllowed(false);
  }
  // Finishes or abandons the loading operations still queued; scenes still loading are unloaded.
  StopBackgroundOperationQueue();
  if (SceneRegistry* scenes = GetSceneRegistry()) scenes->AbortLoadingScenes();
  return true;
}

bool RequestQuit(bool forced) {
  SetPauseStateValue(kPausePaused);
  if (!PrepareQuit(forced)) {
    SetPauseStateValue(kPauseRunning);
    LogFormatted("quit: refused by the game\n");
    return false;
  }
  GetEngineEventList(kEventListQuitRequested).InvokeAll();
  DestroyBackgroundOperationQueue();
  ShutdownEngineCore();
  // The managed runtime has not landed: nothing to shut down there.
  DestroyGlobalJobScheduler();
  // Packages unmount their archives and close their files before the registry goes.
  DestroyContentPackageRegistry();
  // Also ends the asynchronous file I/O, after every reader of it is gone.
  if (GetObjectFileRegistry() != nullptr) DestroyObjectFileRegistry();
  LogFormatted("quit: engine stopped\n");
  return true;
}

void DestroyAllObjects() {
  GetEngineEventList(kEventListBeforeDestroyAllObjects).InvokeAll();
  // Pass 1: root entities that are neither protected nor from a file; each takes its hierarchy.
  DestroyPass(&Entity::typeInfo,
              [](Object* object) {
                return !HasFlag(object, kObjectFlagsSurvivesOrdinaryPasses) &&
                       !HasFlag(object, kObjectFlagsFileIdentity) && IsRootEntity(static_cast<Entity*>(object));
              },
              &DestroyWithHierarchy);
  // Pass 2: the remaining roots; the protection bit no longer protects.
  DestroyPass(&Entity::typeInfo,
              [](Object* object) {
                return !HasFlag(object, kObjectFlagsFileIdentity) && IsRootEntity(static_cast<Entity*>(object));
              },
              &DestroyWithHierarchy);
  // The hierarchies above may still be finishing on the object-deletion thread, and their
  // destructors reach the managers: the thread ends after every batch it was given before the
  // managers go, and whatever follows is destroyed on this thread.
  StopObjectDeletionThread();
  // From here on nobody else may insert or remove objects.
  MutexLock lock(GetObjectTableLock());
  const TypeInfo* root = Object::GetRootTypeInfo();
  // Pass 3: everything but the managers and the protected objects.
  DestroyPass(root,
              [](Object* object) {
                return !IsA(object, &ManagerObject::typeInfo) &&
                       !HasFlag(object, kObjectFlagsSurvivesOrdinaryPasses);
              },
              &DestroyUnlocked);
  GetEngineEventList(kEventListAfterDestroyAllObjects).InvokeAll();
  // Pass 4: everything but the managers.
  DestroyPass(root, [](Object* object) { return !IsA(object, &ManagerObject::typeInfo); }, &DestroyUnlocked);
  // The global managers, from the last slot down; slot 0 (the settings) goes with the rest.
  for (int32_t slot = kGlobalSlotCount - 1; slot >= 1; --slot) {
    Object* object = GetGlobalSlot(slot);
    if (object == nullptr) continue;
    GetObjectFileRegistryInterface().ForgetObject(object->GetObjectId(), false);
    ClearGlobalSlotsHolding(object);
    DestroyObjectUnlocked(object);
  }
  // Pass 5: whatever is left, whatever its class and flags.
  DestroyPass(root, [](Object*) { return true; }, &DestroyUnlocked);
  ResetGlobalSlotTable();
}

void ShutdownEngineCore() {
  GetShellGraphicsDevice().PrepareShutdown();
  // Cursors made from textures go before the textures.
  DestroyCursorManager();
  DestroyAllObjects();
  // Whatever built-in asset outlived the passes goes before its table.
  ReleaseBuiltinAssets();
  ReleaseBuiltinAssetTable();
  // After the objects: the scenes' root lists are unlinked as their transforms go.
  DestroySceneRegistry();
  // Module stop runs in the order the modules started; each clears its own frame hooks.
  StopModules();
  // The object-deletion thread, the message registry and the class shutdown callbacks.
  StopObjectSystem();
  SetSecondPhaseDone(false);
  DestroyBackgroundJobQueue();
  SetTimedCallClock(nullptr);
  SetBackgroundQueueServices(nullptr);
  KeywordNameTable::Destroy();
  // The display manager goes last: everything before may still ask it about the screen.
  DisplayManager::DestroyGlobal();
}

void ShutdownAfterLoop() {
  ShellState& shell = GetShellState();
  if (shell.shutdownDone != 0) return;
  if (shell.quitAccepted == 0) {
    shell.started = 0;
    if (RequestQuit(false)) {
      shell.quitAccepted = 1;
    } else {
      shell.started = 1;
    }
  }
  GetShellGraphicsDevice().DestroyMainDevice();
  shell.shutdownDone = 1;
  shell.started = 0;
}
