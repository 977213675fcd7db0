#include "app/startup/engine_startup.h"

#include <cstdio>
#include <vector>

#include "app/application_settings.h"
#include "app/diagnostics/error_detail.h"
#include "app/frame/frame_hooks.h"
#include "app/frame_clock.h"
#include "app/input/input_config.h"
#include "app/loop/quit_shutdown.h"
#include "app/loop/shell_state.h"
#include "app/modules/builtin_asset_rows.h"
#include "app/modules/module_registry.h"
#include "app/plugins/device_event_interface.h"
#include "app/plugins/plugin_event_queue.h"
#include "app/preferences.h"
#include "app/queries/resource_index.h"
#include "app/services/shell_graphics_device.h"
#include "app/startup/data_folder.h"
#include "platform/speech/platform_entries.h"
#include "app/window/display_manager.h"
#include "app/window/monitor_table.h"
#include "files/archives/package_archive_services.h"
#include "files/builtin_resource_registry.h"
#include "files/objectfiles/object_file_registry.h"
#include "foundation/files/file_system.h"
#include "foundation/files/file_system_handler.h"
#include "foundation/files/path_operations.h"
#include "foundation/jobs/background_job_queue.h"
#include "foundation/jobs/job_scheduler.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "foundation/system/startup_callbacks.h"
#include "foundation/threads/background_operation_queue.h"
#include "foundation/threads/thread.h"
#include "objects/core/core_classes.h"
#include "objects/core/type_registry.h"
#include "serialization/managers/scene_load_method_table.h"
#include "serialization/shader/keyword_names.h"
#include "serialization/shader/shader.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/core/type_registry.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/global_slots.h"
#include "objects/manifest/content_manifest.h"
#include "objects/manifest/manifest_scene_services.h"
#include "objects/scenes/scene_registry.h"
#include "objects/sweep/unreferenced_object_sweep.h"
#include "objects/transforms/transform.h"
#include "objects/updates/timed_call_scheduler.h"
#include "serialization/content/content_package.h"
#include "serialization/content/content_package_manifest.h"
#include "serialization/content/content_package_registry.h"

namespace {

uint8_t gMainThreadServicesDone = 0;

// The times timed calls are due by: the frame clock's samples (time 0 and frame 0 before it exists).
class FrameClockTimedCallClock : public TimedCallClock {
 public:
  double GetCurrentTime() override {
    const FrameClock* clock = GetFrameClock();
    return clock != nullptr ? clock->current.time : 0.0;
  }
  double GetFixedStepTime() override {
    const FrameClock* clock = GetFrameClock();
    return clock != nullptr ? clock->fixed.time : 0.0;
  }
  double GetFrameTime() override {
    const FrameClock* clock = GetFrameClock();
    return clock != nullptr ? clock->frame.time : 0.0;
  }
  int32_t GetFrameCount() override {
    const FrameClock* clock = GetFrameClock();
    return clock != nullptr ? clock->frameCount : 0;
  }
};
FrameClockTimedCallClock gTimedCallClock;

// The background queue's work on the main thread: the object model's sweeps, and the texture
// uploads that go on while loading operations wait.
class EngineBackgroundQueueServices : public SweepingBackgroundQueueServices {
 public:
  void ProcessTextureUploadStep() override { GetShellGraphicsDevice().RunTextureUploadStep(); }
};
EngineBackgroundQueueServices gBackgroundQueueServices;
StartupCounts gCounts;

// The class the object files record for an id that is not live (-1 when no file holds it), for the
// resource index's script-only dependency loads.
ClassId StoredClassOfId(GlobalObjectId id) {
  ObjectFileRegistry* registry = GetObjectFileRegistry();
  const TypeInfo* type = registry != nullptr ? registry->ObjectTypeOfId(id) : nullptr;
  return type != nullptr ? type->classId : -1;
}

void DefineShellClasses() {
  DefineApplicationSettingsClass();
  DefineFrameClockClass();
  DefineInputConfigClass();
  DefineBuiltinResourceRegistryClass();
  DefineResourceIndexClass();
  RegisterContentManifestClass();
  DefineContentPackageClass();
  DefineContentPackageManifestClass();
  DefineShaderClass();
  DefineSceneLoadMethodTableClass();
}

// The object of localId read from the open file: created, read, set up and registered; null when the
// file lacks it or its class cannot be created here.
Object* ReadFileObject(ObjectFileRegistry& registry, const char* path, int64_t localId) {
  Object* object = registry.CreateAndReadObjectOfFile(CoreString(path), localId);
  if (object == nullptr) return nullptr;
  object->CompleteSetup(kSetupLoadedFromFile);
  return RegisterNewObject(object);
}

// Counts the Entities of a loaded scene's hierarchy below (and with) the transform, their transforms
// and all their components.
void CountSceneHierarchy(TransformComponent* transform) {
  if (transform == nullptr) return;
  if (Entity* entity = transform->GetOwner()) {
    ++gCounts.sceneEntities;
    gCounts.sceneObjects += 1 + static_cast<int32_t>(entity->GetComponentCount());
  }
  ++gCounts.sceneTransforms;
  for (size_t i = 0; i < transform->GetChildCount(); ++i) CountSceneHierarchy(transform->GetChild(i));
}

bool IsClassInThisBuild(const TypeInfo* type) { return type != nullptr && type->isAbstract == 0; }

// The slots a full load fills besides the essential ones.
constexpr int32_t kFurtherManagerSlots[] = {2, 3, 4, 5, 7, 8, 9, 12, 13, 14, 15, 16, 18, 20, 21, 22, 23};

}  // namespace

const StartupCounts& GetStartupCounts() { return gCounts; }

void InitializeMainThreadServices() {
  if (gMainThreadServicesDone != 0) return;
  SetMainThreadId(CurrentThreadId());
  gMainThreadServicesDone = 1;
  InitializeMainThreadHeap();
  CreateFileSystem();
  RunRegisteredInitCallbacks();
}

bool AreMainThreadServicesInitialized() { return gMainThreadServicesDone != 0; }

int32_t ShutdownPlatform() {
  if (gMainThreadServicesDone == 0) return 0;
  gMainThreadServicesDone = 0;
  RunRegisteredShutdownCallbacks();
  DestroyFileSystem();
  ResetCurrentFolderPath();
  DestroyPluginEventQueue();
  MemoryFrameMaintenance(true);
  ShutdownLogFile();
  ShutdownMemoryManager();
  return 0;
}

CoreString LoadGlobalManagerSlots(const char* path, const int32_t* slots, int32_t count, bool essential) {
  ObjectFileRegistry* registry = GetObjectFileRegistry();
  if (registry == nullptr) return CoreString("The object-file registry does not exist");
  registry->Lock();
  ObjectFile* file = registry->FileForPath(CoreString(path));
  CoreString error;
  for (int32_t i = 0; i < count && error.Empty(); ++i) {
    const int32_t slot = slots[i];
    if (HasGlobalSlot(slot)) continue;
    const TypeInfo* expected = GetGlobalSlotTable().expectedTypes[slot];
    const char* className = GetGlobalSlotClassName(slot);
    if (!IsClassInThisBuild(expected)) {
      LogFormatted("global managers: slot %d (%s) stays empty: its class is not part of this build\n", slot,
                   className != nullptr ? className : "unnamed");
      ++gCounts.managersAbsent;
      continue;
    }
    Object* object = file != nullptr ? ReadFileObject(*registry, path, slot + 1) : nullptr;
    if (object != nullptr && !IsA(object, expected)) {
      DestroyObjectNow(object);
      object = nullptr;
    }
    if (object == nullptr) {
      if (essential) {
        char text[512];
        std::snprintf(text, sizeof text, "The global manager of class '%s' for slot %d is missing or of another class in '%s'",
                      className, slot, path);
        error = text;
      }
      continue;
    }
    SetGlobalSlot(slot, object);
    ++gCounts.managersLoaded;
  }
  registry->Unlock();
  return error;
}

bool InitializeEngineCore(const CoreString& dataFolder) {
  SetMainThreadId(CurrentThreadId());
  // The plug-in interface registry and the device-event interface come before any publisher and
  // before the first native plug-in loads.
  if (!CreatePluginInterfaceRegistry()) return false;
  PublishDeviceEventInterface();
  // Modules register as part of the class registration, so their classes join the class tree.
  InstallModuleRegistry();
  // Classes whose owners live above the object model are defined before the core classes register.
  DefineShellClasses();
  // Until the shader system starts it, the keyword table starts with the engine: shaders read while
  // loading resolve their keywords.
  if (KeywordNameTable::Get() == nullptr && !KeywordNameTable::Create()) return false;
  // The object-deletion thread starts first, with the object model.
  if (!StartObjectSystem()) return false;
  SetTimedCallClock(&gTimedCallClock);
  SetBackgroundQueueServices(&gBackgroundQueueServices);
  // The registry brings the asynchronous file I/O and its thread.
  ObjectFileRegistry* registry = CreateObjectFileRegistry();
  if (registry == nullptr) return false;
  SetObjectTypeOfIdLookup(&StoredClassOfId);
  // Content packages load through the registry, the pack archives and the mounts.
  if (CreateContentPackageRegistry() == nullptr) return false;
  InstallContentPackageFileServices();
  registry->SetPathRemap(CoreString(kBuiltinResourcesName), JoinFolderPath(dataFolder, kBuiltinResourcesFileName));
  CoreString second(kSecondBuiltinResourcesName);
  for (size_t i = 0; i < second.Size(); ++i) {
    if (second[i] >= 'A' && second[i] <= 'Z') second[i] = static_cast<char>(second[i] - 'A' + 'a');
  }
  registry->SetPathRemap(second, CoreString(kSecondBuiltinResourcesName));
  // The component platform's speech entries: none on this system, so speech recognition reports
  // itself unavailable and no speech object is made.
  LogFormatted("speech recognition: %s\n",
               BindWindowsRuntimeEntries() ? "platform entries bound" : "no platform recogniser");
  // Module start runs before the display manager exists: no module may touch it from there.
  StartModules();
  if (ModuleRegistry* modules = GetModuleRegistry()) {
    LogFormatted("modules: %u registered and started\n", modules->moduleStart.count);
  }
  DisplayManager::CreateGlobal();
  // The monitors come from the X server; a batch run has no display to ask.
  if (GetShellState().batchMode == 0) InitializeMonitorTable();
  InstallFrameHooks();
  return true;
}

bool InitializeEngine(const CoreString& dataFolder) {
  SetCurrentFolderPath(dataFolder);
  if (!InitializeEngineCore(dataFolder)) {
    AppendErrorDetail("The engine core could not start");
    return false;
  }
  const CoreString archive = JoinFolderPath(dataFolder, kMainArchiveName);
  GetFileSystem()->MountPackFile(dataFolder, archive);
  // The game's content is in the main archive: say when it is not there, so that a scene that
  // cannot be found later has its reason in the log.
  if (GetFileSystem()->GetPackHandler() == nullptr) {
    LogFormatted("main archive '%s': %s\n", archive.CStr(),
                 IsFilePath(archive) ? "could not be read (damaged or not an archive)" : "missing");
  }
  const CoreString managers = JoinFolderPath(dataFolder, kGlobalManagersFileName);
  if (!IsFilePath(managers)) {
    AppendErrorDetail("The global-managers file '%s' is missing", managers.CStr());
    return false;
  }
  CoreString error = LoadGlobalManagerSlots(managers.CStr(), kEssentialManagerSlots,
                                            sizeof kEssentialManagerSlots / sizeof kEssentialManagerSlots[0], true);
  if (!error.Empty()) {
    AppendErrorDetail("%s", error.CStr());
    return false;
  }
  GetEngineEventList(kEventListEngineStartup).InvokeAll();
  return true;
}

// ---- The main render device ---------------------------------------------------------------------
// What device selection reads of the application layer, and the device itself: batch runs force the
// null device.
namespace {
void SetGraphicsJobsSetting(bool enabled) {
  if (ApplicationSettings* settings = GetApplicationSettings()) settings->graphicsJobs = enabled;
}
void AppendDeviceErrorDetail(const char* text) { AppendErrorDetail("%s", text); }

// Subscribers of the device-creation list (the VR device choice among them) run before any device
// exists, so that a headset can name the adapter the device is made on.
void FireMainRenderDeviceCreation() { GetEngineEventList(kEventListMainRenderDeviceCreated).InvokeAll(); }

bool CreateMainRenderDeviceForStartup() {
  ShellDeviceRequest request;
  request.batchMode = GetShellState().batchMode != 0;
  request.beforeDeviceCreation = &FireMainRenderDeviceCreation;
  request.setGraphicsJobs = &SetGraphicsJobsSetting;
  request.appendErrorDetail = &AppendDeviceErrorDetail;
  request.installFrameHook = &SetFrameHook;
  return GetShellGraphicsDevice().CreateMainDevice(request);
}
}  // namespace
// ---------------------------------------------------------------------------------------------------

bool InitializeEngineSecondPhase(uint32_t) {
  if (IsSecondPhaseDone()) return true;
  LogFormatted("start-up: device and worker services\n");
  if (!CreateMainRenderDeviceForStartup()) return false;
  StartGlobalJobScheduler();
  if (BackgroundJobQueue* queue = GetBackgroundJobQueue()) {
    if (!queue->IsStarted()) queue->Start();
  }
  if (!IsBuiltinAssetTableBuilt()) StartBuiltinAssetTable();
  // Class-wide state that needs the device (the built-in textures among it) is made only now.
  if (TypeRegistry* registry = GetTypeRegistry()) registry->CallPostInitializeClassCallbacks();
  SetSecondPhaseDone(true);
  GetEngineEventList(kEventListGraphicsReady).InvokeAll();
  return true;
}

bool StartGraphics(uint32_t flags) {
  if (!InitializeEngineSecondPhase(flags)) {
    AppendErrorDetail("The render device could not be created");
    return false;
  }
  const CoreString managers = JoinFolderPath(GetDataFolderPath(), kGlobalManagersFileName);
  CoreString error = LoadGlobalManagerSlots(managers.CStr(), kFurtherManagerSlots,
                                            sizeof kFurtherManagerSlots / sizeof kFurtherManagerSlots[0], false);
  if (!error.Empty()) {
    AppendErrorDetail("%s", error.CStr());
    return false;
  }
  LogFormatted("start-up: the further global managers are loaded; assets are read when they are first used, "
               "without a preload pass\n");
  ResourceIndex* index = GetGlobalSlot12();
  if (index != nullptr) {
    LogFormatted("resource index: loaded into its slot, %u names\n",
                 static_cast<unsigned>(index->NamesEnd() - index->FirstName()));
  } else {
    LogFormatted("resource index: none in the global managers\n");
  }
  GetEngineEventList(kEventListGraphicsStarted).InvokeAll();
  return true;
}

bool LoadFirstScene() {
  if (FrameClock* clock = GetFrameClock()) clock->ResetTime(true);
  // Scenes loaded later by name or build index are found in the same build settings.
  InstallManifestSceneServices();
  ContentManifest* manifest = static_cast<ContentManifest*>(GetGlobalSlot(kSlotBuildSettings));
  if (manifest == nullptr || manifest->ScenePaths().size == 0) {
    LogFormatted("first scene: the build settings list no scene\n");
    return true;
  }
  const CoreString scenePath = manifest->ScenePaths().data[0];
  ObjectFileRegistry* registry = GetObjectFileRegistry();
  registry->Lock();
  ObjectFile* file = registry->FileForPath(scenePath);
  if (file == nullptr) {
    CoreString why = registry->OpenErrorText(scenePath);
    registry->Unlock();
    AppendErrorDetail("The first scene '%s' cannot be opened%s%s", scenePath.CStr(), why.Empty() ? "" : ": ",
                      why.CStr());
    return false;
  }
  std::vector<int64_t> stored;
  file->ListObjectIds(stored);
  // The load runs on the background worker, which needs the registry lock.
  registry->Unlock();

  // The scene-loading operation in first-scene mode, drained at once: it replaces whatever was
  // loaded, sends no level-loaded message and completes the physics system's set-up again.
  SceneRegistry* scenes = GetSceneRegistry();
  SceneRecord* scene = scenes != nullptr ? scenes->LoadSceneNow(scenePath, scenePath, CoreString(), SceneId{}, 0,
                                                                kSceneLoadFirst)
                                         : nullptr;
  if (scene == nullptr || scene->GetState() != kSceneLoaded) {
    AppendErrorDetail("The first scene '%s' could not be loaded", scenePath.CStr());
    return false;
  }
  SceneRootLink* head = scene->GetRootListHead();
  for (SceneRootLink* link = head->next; link != head; link = link->next) {
    CountSceneHierarchy(TransformComponent::FromSceneRootLink(link));
  }
  LogFormatted("first scene: '%s': %d objects read (%d entities, %d transforms) of %zu stored; "
               "%zu bytes of the main thread's temporary memory in use\n",
               scenePath.CStr(), gCounts.sceneObjects, gCounts.sceneEntities, gCounts.sceneTransforms, stored.size(),
               GetThreadTempHeapUsedBytes());
  return true;
}

namespace {
StartupSplashHooks gStartupSplash;
}  // namespace

void SetStartupSplashHooks(const StartupSplashHooks* hooks) { gStartupSplash = hooks != nullptr ? *hooks : StartupSplashHooks{}; }

bool StartRuntime() {
  GetEngineEventList(kEventListRuntimeStarted).InvokeAll();
  if (GetSceneRegistry() == nullptr && CreateSceneRegistry() == nullptr) {
    AppendErrorDetail("The scene registry could not be created");
    return false;
  }
  // Until the first scene replaces it, an empty scene is the active one (what scripts make before
  // then lands there).
  GetSceneRegistry()->ActivateNewEmptyScene();
  // A headset's splash claims the start: it loads the first scene once it has shown itself.
  if (gStartupSplash.hasSplash != nullptr && gStartupSplash.hasSplash()) {
    if (gStartupSplash.begin != nullptr) gStartupSplash.begin();
    return true;
  }
  return LoadFirstScene();
}

bool InitializeScreen() {
  DisplayManager* display = GetDisplayManager();
  if (display == nullptr) return false;
  // The render presets have not landed: there is no preset to apply first.
  const ApplicationSettings* settings = GetApplicationSettings();
  const int32_t defaultWidth = settings != nullptr ? settings->startWidth : 1024;
  const int32_t defaultHeight = settings != nullptr ? settings->startHeight : 768;
  const bool defaultFullScreen = settings != nullptr && settings->startFullScreen;
  int32_t width = defaultWidth, height = defaultHeight, fullScreenValue = defaultFullScreen ? 1 : 0;
  ReadPreferenceInt(defaultWidth, kScreenWidthPreferenceKey, width);
  ReadPreferenceInt(defaultHeight, kScreenHeightPreferenceKey, height);
  ReadPreferenceInt(fullScreenValue, kScreenFullScreenPreferenceKey, fullScreenValue);
  const bool fullScreen = fullScreenValue != 0;
  const bool sizeMissing = !HasPreference(kScreenWidthPreferenceKey) || !HasPreference(kScreenHeightPreferenceKey);
  if (fullScreen && sizeMissing && settings != nullptr && settings->fullScreenAtNativeSize) {
    const ResolutionRecord desktop = display->GetCurrentResolution();
    width = desktop.width;
    height = desktop.height;
  }
  const bool set = display->SetResolution(width, height, fullScreen, 0);
  // What the screen now is (and what was stored), which may differ from what was asked for.
  LogFormatted("screen: %d x %d%s%s (asked for %d x %d%s)\n", display->GetWidth(), display->GetHeight(),
               display->IsFullScreen() ? ", full screen" : ", windowed", set ? "" : " (refused)", width, height,
               fullScreen ? ", full screen" : ", windowed");
  return set;
}
