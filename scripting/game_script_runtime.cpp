/*
 * Works out where the managed runtime's pieces lie, loads it from there and takes it down again.
 * Starting first checks that the library file exists, so that a game shipped without it is told
 * apart from a load that failed. Both loading functions build a temporary folder list and free it
 * whatever the outcome.
 */
#include "scripting/game_script_runtime.h"

#include <unistd.h>

#include "foundation/text/path_text.h"
#include "foundation/reporting/report.h"
#include "scripting/script_runtime_api.h"
#include "scripting/script_runtime_startup.h"

// Folders are appended to assemblyFolders, the main managed folder before the plug-in folder;
// anything already in the array stays.
void GetScriptRuntimePaths(const CoreString& dataFolder, DynamicArray<CoreString>& assemblyFolders,
                           CoreString& configFolder, CoreString& libraryPath) {
  CoreString managed = AppendPathName(dataFolder, kManagedCodeFolderName);
  assemblyFolders.PushBack(managed);
  assemblyFolders.PushBack(AppendPathName(dataFolder, kManagedPluginFolderName));
  configFolder = AppendPathName(dataFolder, kRuntimeConfigFolderName);
  // The library sits in the managed folder itself, so this path builds on managed and not on
  // dataFolder.
  libraryPath = AppendPathName(managed, kScriptRuntimeLibraryFileName);
}

namespace {
void FreeFolders(DynamicArray<CoreString>& folders) {
  // The elements are destroyed by hand before their storage goes; the other way round, the
  // destructors would run on freed memory.
  for (size_t i = 0; i < folders.size; ++i) folders.data[i].~CoreString();
  folders.FreeStorage();
}
}  // namespace

bool LoadScriptRuntimeWithFolders(const char* const* assemblyFolders, size_t folderCount, const char* configFolder,
                                  const char* libraryPath) {
  DynamicArray<CoreString> folders;
  folders.tag = kMemoryTagScriptRuntimeStartup;
  for (size_t i = 0; i < folderCount; ++i) folders.PushBack(CoreString(assemblyFolders[i]));
  // The list is freed only after this call, since the loader reads it.
  bool loaded = LoadScriptRuntime(folders, CoreString(configFolder), CoreString(libraryPath));
  FreeFolders(folders);
  return loaded;
}

ScriptRuntimeStartResult StartGameScriptRuntime(const CoreString& dataFolder) {
  DynamicArray<CoreString> folders;
  folders.tag = kMemoryTagScriptRuntimeStartup;
  CoreString configFolder;
  CoreString libraryPath;
  GetScriptRuntimePaths(dataFolder, folders, configFolder, libraryPath);
  ScriptRuntimeStartResult result;
  // F_OK asks only whether the path can be found. A file that is there but cannot be loaded goes
  // to the other branch and gives kFailed.
  if (access(libraryPath.CStr(), F_OK) != 0) {
    LogFormatted("No script runtime library at %s: running without scripts\n", libraryPath.CStr());
    result = ScriptRuntimeStartResult::kLibraryAbsent;
  } else {
    result = LoadScriptRuntime(folders, configFolder, libraryPath) ? ScriptRuntimeStartResult::kStarted
                                                                   : ScriptRuntimeStartResult::kFailed;
  }
  FreeFolders(folders);
  return result;
}

void StopGameScriptRuntime() {
  // Makes the call harmless when nothing is loaded, for instance after a start that gave
  // kLibraryAbsent.
  if (!IsScriptRuntimeLoaded()) return;
  // The shutdown has to come first, while the runtime's library is still loaded.
  ShutdownScriptRuntime();
  UnloadScriptRuntime();
}
