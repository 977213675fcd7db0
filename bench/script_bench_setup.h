// The start-up and teardown the managed benchmarks share: the runtime over the engine's and the
// benchmarks' managed folders, the object system with a script manager, and the engine assembly
// with its post-load steps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/modules/module_registry.h"
#include "bench/bench_support.h"
#include "foundation/files/file_system.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/assets/script_asset.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/components/script_component.h"
#include "scripting/game_script_runtime.h"
#include "scripting/manager/script_manager.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/script_runtime_startup.h"

// Loads the runtime over count folders; the first holds the runtime library, its configuration and
// the engine assembly. False where it could not be loaded.
inline bool LoadBenchScriptRuntime(const char* const* folders, size_t count) {
  const std::string engine = folders[0];
  return LoadScriptRuntimeWithFolders(folders, count, (engine + "/config").c_str(),
                                      (engine + "/libgame_script_runtime.so").c_str());
}

// The main of a benchmark on the runtime alone: the game's heaps, the runtime over folders (as for
// LoadBenchScriptRuntime), then the benchmark's own set-up where started is given; the benchmarks run
// and the runtime is unloaded. Returns 1 where the runtime or the set-up failed.
inline int RunBenchmarksOnScriptRuntime(int argc, char** argv, std::initializer_list<const char*> folders,
                                        bool (*started)() = nullptr) {
  SetUpGameHeaps();
  if (!LoadBenchScriptRuntime(folders.begin(), folders.size()) || (started != nullptr && !started())) {
    std::fprintf(stderr, "The script runtime could not be started\n");
    return 1;
  }
  int result = RunWithRatios(argc, argv);
  ShutdownScriptRuntime();
  UnloadScriptRuntime();
  return result;
}

// The runtime is loaded; before the object system starts (internal calls and class definitions).
using BeforeObjectSystem = void (*)();

// The script manager, or null when something could not be set up. engineFolder holds the runtime
// library, its configuration and the engine assembly; classes, when given, registers the classes of
// the modules a benchmark uses as the object system starts.
inline ScriptManager* StartBenchScripting(const char* engineFolder, const char* benchFolder, BeforeObjectSystem before,
                                          FurtherClassRegistration classes = nullptr) {
  const char* folders[] = {engineFolder, benchFolder};
  if (!LoadBenchScriptRuntime(folders, 2)) return nullptr;
  const std::string engine = engineFolder;
  DefineScriptManagerClass();
  if (before != nullptr) before();
  if (!StartObjectSystem(classes)) return nullptr;
  CreateFileSystem();
  auto* manager = static_cast<ScriptManager*>(
      CreateObjectOfType(&ScriptManager::typeInfo, 0, kMemoryTagScriptManagerTables, kCreateRegisterLocked));
  ManagedAssembly* assembly = LoadAssemblyFromFile(nullptr, 0, (engine + "/GameEngine.dll").c_str());
  if (manager == nullptr || assembly == nullptr) return nullptr;
  manager->assemblyNames.PushBack(CoreString(kEngineAssemblyName));
  manager->images.PushBack(gScriptRuntimeApi.RuntimeAssemblyGetImage(assembly));
  manager->RunPostLoadSteps();
  return manager;
}

inline void StopBenchScripting(ScriptManager* manager) {
  manager->RunPreUnloadSteps();
  DestroyObjectNow(manager);
  DestroyFileSystem();
  StopObjectSystem();
  ShutdownScriptRuntime();
  UnloadScriptRuntime();
}

// The same with the script asset and component classes defined and the benchmarks' loop assembly
// (BindingLoops.dll of benchFolder) loaded, into *loopsOut when given; null when something could not
// be set up.
inline ScriptManager* StartBenchScriptComponents(const char* engineFolder, const char* benchFolder,
                                                 ManagedAssembly** loopsOut = nullptr) {
  ScriptManager* manager = StartBenchScripting(engineFolder, benchFolder, [] {
    DefineScriptAssetClasses();
    DefineScriptComponentClass();
  });
  if (manager == nullptr) return nullptr;
  const std::string loops = std::string(benchFolder) + "/BindingLoops.dll";
  ManagedAssembly* assembly = LoadAssemblyFromFile(nullptr, 0, loops.c_str());
  if (assembly == nullptr) return nullptr;
  if (loopsOut != nullptr) *loopsOut = assembly;
  return manager;
}

// One module's bindings, registered through its binding callback as the runtime's start-up
// registers them in the game, with the script asset and component classes defined and the module's
// classes registered as the object system starts; then the benchmarks' loop assembly
// (BindingLoops.dll of benchFolder) loaded into *loopsOut. Null when something could not be set up.
using BenchModuleBinding = int32_t (*)(void*);
inline BenchModuleBinding gBenchModuleBinding = nullptr;
inline ScriptManager* StartBenchScriptingWithModule(const char* engineFolder, const char* benchFolder,
                                                    BenchModuleBinding bind, FurtherClassRegistration classes,
                                                    ManagedAssembly** loopsOut) {
  gBenchModuleBinding = bind;
  ScriptManager* manager = StartBenchScripting(
      engineFolder, benchFolder,
      [] {
        DefineScriptAssetClasses();
        DefineScriptComponentClass();
        SetModuleBindingRegistrar([](const char* name, const void* function) {
          gScriptRuntimeApi.RuntimeAddInternalCall(name, function);
        });
        gBenchModuleBinding(nullptr);
        SetModuleBindingRegistrar(nullptr);
      },
      classes);
  if (manager == nullptr) return nullptr;
  *loopsOut = LoadAssemblyFromFile(nullptr, 0, (std::string(benchFolder) + "/BindingLoops.dll").c_str());
  return *loopsOut != nullptr ? manager : nullptr;
}

// The prepared call of a static method that returns a long: the value, or -1 when it raised or gave
// nothing.
inline int64_t InvokeForLong(ManagedMethodCall& call) {
  ManagedObject* exception = nullptr;
  ManagedObject* result = call.InvokeDefault(&exception);
  if (exception != nullptr || result == nullptr) return -1;
  int64_t value = -1;
  std::memcpy(&value, reinterpret_cast<const char*>(result) + kManagedObjectHeaderSize, sizeof value);
  return value;
}

// The elements of a managed float array (empty for null).
inline std::vector<float> FloatsOfManagedArray(ManagedObject* array) {
  std::vector<float> values;
  const uintptr_t count = array != nullptr ? GetManagedArrayLength(array) : 0;
  for (uintptr_t i = 0; i < count; ++i) {
    float value;
    std::memcpy(&value, gScriptRuntimeApi.RuntimeArrayElementAddress(array, sizeof(float), i), sizeof value);
    values.push_back(value);
  }
  return values;
}
