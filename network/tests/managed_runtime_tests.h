// What the network test programs over the real managed runtime share: the runtime loaded over the
// engine's managed folder (with the runtime library and its configuration) and the program's own, for
// the program's life, with
// the bindings the program registers; and the call of a static check of the tests' assembly that
// answers text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "objects/interfaces/managed_method_call.h"
#include "objects/interfaces/script_runtime_interface.h"
#include "scripting/game_script_runtime.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/script_runtime_startup.h"
#include "scripting/tests/runtime/gc_stress_flag.h"

class ManagedRuntimeEnvironment : public testing::Environment {
 public:
  ManagedRuntimeEnvironment(const char* engineFolder, const char* testFolder, void (*registerBindings)())
      : engineFolder_(engineFolder), testFolder_(testFolder), registerBindings_(registerBindings) {}
  void SetUp() override {
    const char* folders[] = {engineFolder_.c_str(), testFolder_};
    ASSERT_TRUE(LoadScriptRuntimeWithFolders(folders, 2, (engineFolder_ + "/config").c_str(),
                                             (engineFolder_ + "/libgame_script_runtime.so").c_str()));
    registerBindings_();
  }
  void TearDown() override {
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
  }

 private:
  std::string engineFolder_;
  const char* testFolder_;
  void (*registerBindings_)();
};

// The main of such a program: the tests (with the collector's stress flag) over the runtime.
inline int RunTestsOverManagedRuntime(int argc, char** argv, const char* engineFolder, const char* testFolder,
                                      void (*registerBindings)()) {
  testing::InitGoogleTest(&argc, argv);
  ApplyGcStressFlag(argc, argv);
  testing::AddGlobalTestEnvironment(new ManagedRuntimeEnvironment(engineFolder, testFolder, registerBindings));
  return RUN_ALL_TESTS();
}

// Runs the static check method of assembly's nameSpace.className with an optional text argument; its
// text result ("" for none). A missing method or an exception fails the test (the exception logged).
inline std::string CallTextCheck(const char* assembly, const char* nameSpace, const char* className, const char* method,
                                 const char* argument) {
  ManagedMethodCall call;
  call.ConstructByName(assembly, nameSpace, className, method);
  EXPECT_FALSE(call.method.IsEmpty()) << method;
  if (call.method.IsEmpty()) return "";
  if (argument != nullptr) call.AddString(argument);
  ManagedObject* exception = nullptr;
  ManagedObject* result = call.Invoke(&exception, 0);
  EXPECT_EQ(exception, nullptr) << method;
  if (exception != nullptr) GetScriptRuntimeInterface().LogScriptException(exception);
  CoreString text;
  if (result != nullptr) ManagedStringToCoreString(text, result);
  return text.CStr();
}
