// What the real-runtime tests share: the runtime started once per process from the build's managed
// folder, the test assembly's classes, and a count of the reports made.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "objects/interfaces/managed_method_call.h"
#include "platform/script_runtime/script_runtime_entries.h"

// Starts the runtime with the build's managed folder and the test assembly folder; false when it
// could not be started.
bool StartTestRuntime();
void StopTestRuntime();

ManagedClass* TestClass(const char* name);
ManagedClass* CoreClass(const char* nameSpace, const char* name);
ManagedMethodRef TestMethod(const char* className, const char* methodName, int32_t parameterCount = -1);
// A managed call of a static method of the test assembly.
ManagedMethodCall StaticCall(const char* className, const char* methodName, int32_t parameterCount = -1);
// Mono's own collector entry, for the forced collections of the tests.
void CollectAllGenerations();

class Object;
class ScriptManager;

// A scene's managed side for tests above the scripting folder, once the object system runs: the
// file system, a temporary folder made current whose managed folder links the built engine
// assembly, and a script manager that loaded it. Close destroys the manager and removes the folder.
struct EngineAssemblyFolder {
  // False (with a test failure) when a step failed. The tests' engine assembly unless another is named.
  bool Open(const char* prefix);
  bool Open(const char* prefix, const char* assemblyPath);
  void Close();

  std::string folder;
  ScriptManager* manager = nullptr;
};

// A module's binding callback run once per process with its registrations going to the runtime, as
// the runtime's start-up runs the module callbacks in the game (these programs install no modules).
void RunModuleBindingCallbackOnce(int32_t (*callback)(void*));

// The engine assembly folder with a scripts assembly of the test's own folder loaded after the
// engine's two (the second engine place left empty), and calls of the scripts' static methods.
struct ModuleScriptsAssembly {
  // False (with a test failure) when a step failed.
  bool Open(const char* prefix, const char* assemblyPath, const char* assemblyName);
  void Close();
  // The text a static method answers for the objects' wrappers; "" (with a test failure) when the
  // method is missing or throws.
  std::string Call(const char* nameSpace, const char* className, const char* method,
                   std::initializer_list<Object*> objects = {});

  EngineAssemblyFolder engine;
  std::string name;
  std::string link;
};

// How many entries of the script class caches' build list call build.
int CountScriptClassCacheBuilds(void (*build)());

// Counts every report made while it exists, by flag word.
class ReportCounter {
 public:
  ReportCounter();
  ~ReportCounter();
  int Count(uint32_t flags) const;
  int Total() const { return static_cast<int>(reports.size()); }

  struct Report {
    uint32_t flags;
    int32_t contextObjectId;
    std::string text;
    std::string file;
    int32_t line;
  };
  std::vector<Report> reports;
};
