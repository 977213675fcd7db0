/*
 * Brings up a real Mono runtime for tests and lets them look up managed classes, call managed
 * methods and record reports. StartTestRuntime must succeed first, since lookups and calls go
 * through the entries of gScriptRuntimeApi. EngineAssemblyFolder builds a temporary folder and a
 * script manager on top of the runtime, and ModuleScriptsAssembly wraps it to load one more
 * assembly from the same folder. Reports travel from the installed handler through the shared
 * pointer gCounter into the live ReportCounter.
 */
#include "scripting/tests/runtime/runtime_test_support.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <set>

#include "app/modules/module_registry.h"
#include "foundation/reporting/report.h"
#include "foundation/files/file_system.h"
#include "foundation/files/file_system_handler.h"
#include "objects/core/object_table.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/classes/script_class_caches.h"
#include "scripting/game_script_runtime.h"
#include "scripting/manager/script_manager.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/script_runtime_startup.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {
// The handler is a plain function, so it finds its counter here. There is one place: a second
// ReportCounter made while another lives would take over, and its destructor would end the
// recording for both.
ReportCounter* gCounter = nullptr;

void CountReport(const char* text, int32_t, const char* file, int32_t line, uint32_t flags, int32_t contextObjectId,
                 int32_t, intptr_t) {
  if (gCounter != nullptr) {
    // Null text or file becomes "", because a std::string cannot be built from a null pointer.
    gCounter->reports.push_back({flags, contextObjectId, text != nullptr ? text : "", file != nullptr ? file : "", line});
  }
}
}  // namespace

bool StartTestRuntime() {
  const char* folders[] = {ENGINE_MANAGED_FOLDER, TEST_MANAGED_FOLDER};
  return LoadScriptRuntimeWithFolders(folders, 2, ENGINE_MANAGED_FOLDER "/config",
                                      ENGINE_MANAGED_FOLDER "/libgame_script_runtime.so");
}

void StopTestRuntime() {
  // The order matters: the shutdown still calls the runtime through the entries that the unload
  // sets to null.
  ShutdownScriptRuntime();
  UnloadScriptRuntime();
}

ManagedClass* TestClass(const char* name) { return FindClassInAssemblyByText("TestScripts", "TestScripts", name); }

ManagedClass* CoreClass(const char* nameSpace, const char* name) {
  return gScriptRuntimeApi.RuntimeClassFromName(gScriptRuntimeApi.RuntimeGetCoreImage(), nameSpace, name);
}

ManagedMethodRef TestMethod(const char* className, const char* methodName, int32_t parameterCount) {
  return FindMethodInClass(TestClass(className), methodName, parameterCount, 0);
}

ManagedMethodCall StaticCall(const char* className, const char* methodName, int32_t parameterCount) {
  ManagedMethodRef method = TestMethod(className, methodName, parameterCount);
  ManagedMethodCall call;
  // The method is not checked here, so a wrong name or parameter count shows up only when the call
  // is built or invoked.
  call.Construct(method.method, method.IsInstance());
  return call;
}

void CollectAllGenerations() {
  // RTLD_NOLOAD yields a handle only when the library is already in the process, so this reaches
  // the running collector and never loads a second one. The handle still adds a reference, which
  // dlclose gives back.
  void* mono = dlopen("libmonosgen-2.0.so.1", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(mono, nullptr);
  auto collect = reinterpret_cast<void (*)(int)>(dlsym(mono, "mono_gc_collect"));
  auto maxGeneration = reinterpret_cast<int (*)()>(dlsym(mono, "mono_gc_max_generation"));
  ASSERT_NE(collect, nullptr);
  collect(maxGeneration());
  dlclose(mono);
}

ReportCounter::ReportCounter() {
  gCounter = this;
  SetReportHandler(CountReport);
}
ReportCounter::~ReportCounter() {
  // The handler goes first, so no report can arrive for a counter that is being destroyed.
  SetReportHandler(nullptr);
  gCounter = nullptr;
}
int ReportCounter::Count(uint32_t flags) const {
  int count = 0;
  // Compares the whole flag word: a report with one extra bit set does not count.
  for (const Report& report : reports) count += report.flags == flags ? 1 : 0;
  return count;
}

bool EngineAssemblyFolder::Open(const char* prefix) {
  return Open(prefix, TEST_MANAGED_FOLDER "/engine/GameEngine.dll");
}

bool EngineAssemblyFolder::Open(const char* prefix, const char* assemblyPath) {
  CreateFileSystem();
  // mkdtemp needs the six X at the end and writes the chosen name over them, so pattern holds the
  // real path afterwards.
  std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "no temporary folder";
    return false;
  }
  // Set before the next steps, so that Close can remove what was made even when one of them fails.
  folder = pattern;
  if (mkdir((folder + "/managed").c_str(), 0755) != 0 ||
      symlink(assemblyPath, (folder + "/managed/GameEngine.dll").c_str()) != 0) {
    ADD_FAILURE() << "the managed folder could not be made in " << folder;
    return false;
  }
  SetCurrentFolderPath(CoreString(folder.c_str()));
  manager = static_cast<ScriptManager*>(
      CreateObjectOfType(&ScriptManager::typeInfo, 0, kMemoryTagScriptManagerTables, kCreateRegisterLocked));
  if (manager == nullptr) {
    ADD_FAILURE() << "no script manager";
    return false;
  }
  manager->assemblyNames.PushBack(CoreString("GameEngine.dll"));
  if (manager->LoadAssemblies() != 0) {
    ADD_FAILURE() << "the engine assembly did not load";
    return false;
  }
  return true;
}

void EngineAssemblyFolder::Close() {
  // The manager goes while the file system it loaded through still exists.
  if (manager != nullptr) DestroyObjectNow(manager);
  manager = nullptr;
  DestroyFileSystem();
  if (folder.empty()) return;
  // rmdir removes only empty folders, hence link, inner folder, outer folder. unlink takes away
  // the link and leaves the built assembly alone.
  unlink((folder + "/managed/GameEngine.dll").c_str());
  rmdir((folder + "/managed").c_str());
  rmdir(folder.c_str());
  folder.clear();
}

void RunModuleBindingCallbackOnce(int32_t (*callback)(void*)) {
  static std::set<int32_t (*)(void*)> ran;
  // Keyed by the function's address and recorded before the run, so a second call with the same
  // callback returns without registering again.
  if (!ran.insert(callback).second) return;
  SetModuleBindingRegistrar([](const char* name, const void* function) {
    gScriptRuntimeApi.RuntimeAddInternalCall(name, function);
  });
  callback(nullptr);
  SetModuleBindingRegistrar(nullptr);
}

bool ModuleScriptsAssembly::Open(const char* prefix, const char* assemblyPath, const char* assemblyName) {
  if (!engine.Open(prefix)) return false;
  name = assemblyName;
  link = engine.folder + "/managed/" + name;
  if (symlink(assemblyPath, link.c_str()) != 0) {
    ADD_FAILURE() << "the scripts assembly could not be linked into " << engine.folder;
    // An empty link tells Close that there is nothing to unlink; the engine folder stays open
    // until Close.
    link.clear();
    return false;
  }
  engine.manager->assemblyNames.PushBack(CoreString(""));
  engine.manager->assemblyNames.PushBack(CoreString(assemblyName));
  // The second load on this manager: engine.Open already loaded the list with the engine assembly
  // alone. The scripts name now stands at index 2.
  if (engine.manager->LoadAssemblies() != 0) {
    ADD_FAILURE() << "the scripts assembly " << assemblyName << " did not load";
    return false;
  }
  return true;
}

void ModuleScriptsAssembly::Close() {
  // Must come before engine.Close, whose rmdir of the managed folder would fail with this link
  // still inside.
  if (!link.empty()) unlink(link.c_str());
  link.clear();
  engine.Close();
}

std::string ModuleScriptsAssembly::Call(const char* nameSpace, const char* className, const char* method,
                                        std::initializer_list<Object*> objects) {
  ManagedMethodRef found = FindMethodByName(FindManagedClass(name.c_str(), nameSpace, className), method);
  EXPECT_FALSE(found.IsEmpty()) << method;
  // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a value, so
  // the early return is written out.
  if (found.IsEmpty()) return "";
  ManagedMethodCall call;
  call.Construct(found.method, found.IsInstance());
  for (Object* object : objects) call.AddManagedObject(GetOrCreateScriptObject(object));
  ManagedObject* exception = nullptr;
  ManagedObject* result = call.InvokeDefault(&exception);
  EXPECT_EQ(exception, nullptr) << method;
  // A null result without an exception gives "" and no failure. The returned std::string copies
  // the text before the temporary that owns it goes away.
  return exception == nullptr && result != nullptr ? ManagedStringToUtf8(result).CStr() : "";
}

int CountScriptClassCacheBuilds(void (*build)()) {
  const CallbackList& builds = GetScriptClassCacheRegistry().buildList;
  int count = 0;
  // Adds the comparison as 0 or 1, so a function registered twice counts as 2.
  for (uint32_t i = 0; i < builds.count; ++i) count += builds.entries[i].function == ToCallbackFunction(build);
  return count;
}
