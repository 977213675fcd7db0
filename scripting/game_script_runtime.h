// The game's use of the managed runtime: where its pieces lie below the data folder, and the two
// calls the start-up sequence makes (load and start before the engine core, stop and unload at the
// end). A game without the runtime library runs without scripts.
#pragma once

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"

// Below the data folder: the managed-code folder (the engine's and the game's assemblies and the
// runtime library), a second assembly folder for the game's plug-in assemblies, and the runtime's
// configuration folder.
constexpr const char* kManagedCodeFolderName = "managed";
constexpr const char* kManagedPluginFolderName = "managed/plugins";
constexpr const char* kRuntimeConfigFolderName = "managed/config";
constexpr const char* kScriptRuntimeLibraryFileName = "libgame_script_runtime.so";

enum class ScriptRuntimeStartResult {
  kStarted,
  kLibraryAbsent,  // logged; the game goes on without scripts
  kFailed,         // the reasons are in the error detail: a fatal start-up error
};

// The assembly folders, configuration folder and library path below a data folder.
void GetScriptRuntimePaths(const CoreString& dataFolder, DynamicArray<CoreString>& assemblyFolders,
                           CoreString& configFolder, CoreString& libraryPath);
// LoadScriptRuntime with folders given as texts.
// Entry point for the script benchmarks (bench/script_bench_setup.h), which load from their own folders.
bool LoadScriptRuntimeWithFolders(const char* const* assemblyFolders, size_t folderCount, const char* configFolder,
                                  const char* libraryPath);
// LoadScriptRuntime with the paths below the data folder.
ScriptRuntimeStartResult StartGameScriptRuntime(const CoreString& dataFolder);
// ShutdownScriptRuntime (after the engine core shutdown), then UnloadScriptRuntime.
void StopGameScriptRuntime();
