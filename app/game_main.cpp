#include "app/game_main.h"

#include "app/single_instance_guard.h"

#include <cinttypes>
#include <cstdio>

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
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/core/type_registry.h"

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
  // A second start asked to stay single finds the first instance, brings it forward and ends.
  if (HasCommandLineOption(kSingleInstanceOption)) {
    SingleInstanceGuard* guard = GetSingleInstanceGuard();
    if (guard != nullptr && guard->IsAnotherInstanceRunning()) {
      bool activated = guard->ActivateOtherInstance();
      LogFormatted("another instance is running%s; this one ends\n", activated ? " and was brought forward" : "");
      ShutdownMemoryManager();
      ShutdownLogStreams();
      return 0;
    }
  }
  LogFormatted("%d processors; %s session\n", GetProcessorCount(), IsInteractiveSession() ? "interactive" : "batch");
  // Every file access of the engine asks the file-system front end first; a pack mounted at start-up
  // is served by the pack mount handler.
  SetPackFileHandlerFactory(CreatePackMountHandler);
  SetMemoryFileHandlerFactory(CreateMemoryFileStore);
  SetMemoryFileRoot(kMemoryFileRootText);
  CreateFileSystem();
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

  // The object system: the root class, the core classes, and the class tree numbered once.
  InitializeObjectSystem();
  RegisterCoreClasses();
  GetTypeRegistry()->Finalize();
  DynamicArray<ClassId> classes;
  GetTypeRegistry()->FindAllDerivedClassIds(0, classes, 0);
  LogFormatted("object system: %zu classes numbered, highest class id %u\n", classes.size,
               GetTypeRegistry()->GetHighestClassId());
  classes.FreeStorage();
  ShutdownObjectSystem();

  Thread worker;
  worker.name = "Worker";
  if (worker.Run(&WorkerBody, nullptr)) worker.WaitForExit(false);

  DestroyFileSystem();
  ResetCurrentFolderPath();

  MemoryFrameMaintenance(true);
  ShutdownLogFile();
  ShutdownMemoryManager();
  LogFormatted("memory manager torn down; the bootstrap heap serves from here on\n");
  ShutdownLogStreams();
  return 0;
}
