#include "app/game_main.h"

#include "app/application_settings.h"
#include "app/frame_clock.h"
#include "app/input/cursor_manager.h"
#include "app/input/input_config.h"
#include "app/single_instance_guard.h"
#include "files/builtin_resource_registry.h"

#include <cstdlib>

#include <cinttypes>
#include <cstdio>

#include "app/diagnostics/crash_reporter.h"
#include "app/diagnostics/error_detail.h"
#include "app/diagnostics/system_information.h"
#include "app/diagnostics/video_memory.h"
#include "foundation/system/command_line.h"
#include "files/archives/pack_mount_handler.h"
#include "files/memory/memory_file_store.h"
#include "foundation/containers/dynamic_array.h"
#include "foundation/files/file_system.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/system/platform_services.h"
#include "foundation/reporting/report.h"
#include "foundation/system/startup_flags.h"
#include "foundation/threads/thread.h"
#include "graphics/device/null_render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/core/type_registry.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "objects/transforms/transform_path_lookup.h"

namespace {
void LogMemoryUse(const char* when) {
  LogFormatted("memory %s: %" PRIu32 " bytes used, %" PRIu32 " bytes reserved\n", when, GetMemoryUsedBytes(),
               GetMemoryReservedBytes());
}

// A worker started like every engine thread: its own temporary heap serves tag 1 there.
uint32_t WorkerBody(void*) {
  void* scratch = ENGINE_ALLOCATE(1024, kMemoryTagThreadTemp);
  LogFormatted("worker thread: temporary heap of %" PRIu32 " bytes, 1 KiB block %s\n", GetThreadTempHeapCapacity(),
               scratch ? "served" : "refused");
  ENGINE_FREE(scratch, kMemoryTagThreadTemp);
  return 0;
}
// One active Entity with a transform, found again by its path from the scene roots.
void LogSceneRootSearch() {
  Entity* entity =
      static_cast<Entity*>(CreateObjectOfType(&Entity::typeInfo, 0, kMemoryTagObjectModel, kCreateRegisterLocked));
  Object* transform = CreateObjectOfType(&TransformComponent::typeInfo, 0, kMemoryTagObjectModel, kCreateRegisterLocked);
  if (entity == nullptr || transform == nullptr) {
    LogFormatted("object system: no memory for the scene-root search\n");
  } else {
    entity->ResetToDefaults();
    entity->SetName("World");
    transform->ResetToDefaults();
    entity->AddComponentInternal(static_cast<TransformComponent*>(transform));
    entity->SetActive(true);
    const TransformComponent* found = FindTransformFromSceneRoots("/World");
    LogFormatted("object system: the scene-root search for /World %s\n",
                 found == transform ? "finds its transform" : "finds nothing");
    entity->SetActive(false);
  }
  DestroyObjectNow(transform);
  DestroyObjectNow(entity);
}
void ReleaseCrashReporter(CrashReporterHandle* handle) {
  if (handle == nullptr) return;
  handle->Release();
  std::free(handle);
}
}  // namespace

int GameMain(int argc, char** argv) {
  StoreCommandLine(argc, argv);
  if (HasCommandLineOption(kHelpOption) || HasCommandLineOption("-help")) {
    PrintCommandLineHelp(stdout);
    return 0;
  }
  SetMainThreadId(CurrentThreadId());
  InitializeMainThreadHeap();
  LogCommandLine();
  // Runs that nobody watches must not wait for a player.
  SetErrorDialogsSuppressed(HasCommandLineOption(kBatchModeOption) || HasCommandLineOption(kUnattendedOption));
  BreakIntoDebuggerIfRequested(1);
  CrashReporterHandle* crashReporter = InstallCrashReporter(GetLogTextFilePath().CStr());
  const char* videoMemorySource = nullptr;
  int32_t videoMemory = GetVideoMemoryMB(&videoMemorySource);
  LogFormatted("%s; %s; %llu MiB of memory; %d MB of video memory (%s)\n", GetOperatingSystemText().CStr(),
               GetProcessorText().CStr(), static_cast<unsigned long long>(GetPhysicalMemoryMiB()), videoMemory,
               videoMemorySource);
  LogFormatted("%d processors; %s session\n", GetProcessorCount(), IsInteractiveSession() ? "interactive" : "batch");
  // Every file access of the engine asks the file-system front end first.
  // A pack mounted at start-up is served by the pack mount handler; memory files by the in-memory store.
  SetPackFileHandlerFactory(CreatePackMountHandler);
  SetMemoryFileHandlerFactory(CreateMemoryFileStore);
  SetMemoryFileRoot(kMemoryFileRootText);
  CreateFileSystem();
  // A second start asked to stay single finds the first instance, brings it forward and ends.
  if (HasCommandLineOption(kSingleInstanceOption)) {
    SingleInstanceGuard* guard = GetSingleInstanceGuard();
    if (guard != nullptr && guard->IsAnotherInstanceRunning()) {
      bool activated = guard->ActivateOtherInstance();
      LogFormatted("another instance is running%s; this one ends\n", activated ? " and was brought forward" : "");
      DestroyFileSystem();
      ShutdownMemoryManager();
      ShutdownLogStreams();
      ReleaseCrashReporter(crashReporter);
      return 0;
    }
  }
  LogMemoryUse("after set-up");

  char usage[4096];
  FormatMemoryUsageReport(usage, sizeof usage);
  LogFormatted("%s", usage);

  // Exercise the main heap groups once so the run shows them serving.
  const MemoryTag tags[] = {kMemoryTagDefault, kMemoryTagThreadTemp, kMemoryTagFrame, kMemoryTagOperatorNew,
                            kMemoryTagString};
  constexpr size_t kTagCount = sizeof tags / sizeof tags[0];
  void* blocks[kTagCount];
  for (size_t i = 0; i < kTagCount; ++i) blocks[i] = ENGINE_ALLOCATE(4096, tags[i]);
  LogMemoryUse("with five 4 KiB blocks");
  for (size_t i = 0; i < kTagCount; ++i) ENGINE_FREE(blocks[i], tags[i]);

  // The object system, started as a whole: classes, the numbered class tree, messages, class callbacks.
  // Classes whose owners live above the object model supply themselves before the core classes register.
  DefineApplicationSettingsClass();
  DefineFrameClockClass();
  DefineInputConfigClass();
  DefineBuiltinResourceRegistryClass();
  if (StartObjectSystem()) {
    DynamicArray<ClassId> classes;
    GetTypeRegistry()->FindAllDerivedClassIds(0, classes, 0);
    LogFormatted("object system: %zu classes numbered, highest class id %u\n", classes.size,
                 GetTypeRegistry()->GetHighestClassId());
    classes.FreeStorage();
    LogSceneRootSearch();
    DestroyCursorManager();  // cursors made from textures go before the objects
    StopObjectSystem();
  }

  Thread worker;
  worker.name = "Worker";
  if (worker.Run(&WorkerBody, nullptr)) worker.WaitForExit(false);

  // Batch mode runs without a window, on the null graphics device.
  if (IsCommandLineModeFlagSet()) {
    if (RenderDevice* device = CreateNullDevice()) {
      SetMainRenderDevice(device);
      SetCurrentRenderDevice(device);
      GetGraphicsCapabilities()->FinishAfterDeviceCreation();
      device->BeginFrame();
      device->EndFrame();
      device->PresentFrame(nullptr);
      LogFormatted("graphics: renderer kind %d, no window\n", device->GetRendererKind());
      SetCurrentRenderDevice(nullptr);
      SetMainRenderDevice(nullptr);
      DestroyNullDevice(device);
      GetGraphicsCapabilities()->ResetStrings();
    }
  }

  DestroyFileSystem();
  ResetCurrentFolderPath();

  MemoryFrameMaintenance(true);
  ShutdownLogFile();
  ShutdownMemoryManager();
  LogFormatted("memory manager torn down; the bootstrap heap serves from here on\n");
  ShutdownLogStreams();
  ReleaseCrashReporter(crashReporter);
  return 0;
}
