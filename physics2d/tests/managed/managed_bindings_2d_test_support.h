// The fixture of the 2D binding tests on the real runtime: the effect tests' scene with the module's
// bindings registered and the test scripts' assembly loaded after the engine's, and a call of a
// static method of one of the scripts' classes that answers text.
#pragma once

#include <unistd.h>

#include <initializer_list>
#include <string>

#include "app/modules/module_registry.h"
#include "objects/interfaces/managed_method_call.h"
#include "physics2d/module/physics2d_module.h"
#include "physics2d/tests/effects/effects_2d_test_support.h"
#include "scripting/assets/script_asset.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/components/script_component.h"
#include "scripting/managed_strings.h"
#include "scripting/manager/script_manager.h"
#include "scripting/script_runtime_api.h"
#include "scripting/tests/runtime/runtime_test_support.h"
#include "scripting/wrappers/script_object_wrappers.h"

constexpr const char* kScriptsAssembly2D = "Physics2DBindingScripts.dll";

// The module's binding callback, as the runtime's start-up runs it in the game (this program
// installs no module registrations), once for the process.
inline void RegisterPhysics2DBindingsOnce() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  SetModuleBindingRegistrar([](const char* name, const void* function) {
    gScriptRuntimeApi.RuntimeAddInternalCall(name, function);
  });
  BindPhysics2DScripts(nullptr);
  SetModuleBindingRegistrar(nullptr);
}

// The build names the compiled test scripts; a lone compile of this header has none to name.
#ifndef PHYSICS2D_TEST_MANAGED_ASSEMBLY
#define PHYSICS2D_TEST_MANAGED_ASSEMBLY ""
#endif

class ManagedBindings2DTest : public Effects2DTest {
 protected:
  void SetUp() override {
    RegisterPhysics2DBindingsOnce();
    DefineScriptManagerClass();
    DefineScriptAssetClasses();
    DefineScriptComponentClass();
    Effects2DTest::SetUp();
    ASSERT_TRUE(assembly.Open("physics2d_binding_test"));
    scriptsLink = assembly.folder + "/managed/" + kScriptsAssembly2D;
    ASSERT_EQ(symlink(PHYSICS2D_TEST_MANAGED_ASSEMBLY, scriptsLink.c_str()), 0);
    // The second engine assembly's place stays empty; the scripts come after the engine's two.
    assembly.manager->assemblyNames.PushBack(CoreString(""));
    assembly.manager->assemblyNames.PushBack(CoreString(kScriptsAssembly2D));
    ASSERT_EQ(assembly.manager->LoadAssemblies(), 0);
  }
  void TearDown() override {
    if (!scriptsLink.empty()) unlink(scriptsLink.c_str());
    assembly.Close();
    Effects2DTest::TearDown();
  }

  // A static method of the scripts' class with the wrappers as its arguments; it must not throw,
  // and its text result comes back.
  std::string CallIn(const char* className, const char* method, std::initializer_list<Object*> objects) {
    ManagedMethodRef found = FindMethodByName(FindManagedClass(kScriptsAssembly2D, "Physics2DBindingScripts", className),
                                              method);
    EXPECT_FALSE(found.IsEmpty()) << method;
    if (found.IsEmpty()) return "";
    ManagedMethodCall call;
    call.Construct(found.method, found.IsInstance());
    for (Object* object : objects) call.AddManagedObject(GetOrCreateScriptObject(object));
    ManagedObject* exception = nullptr;
    ManagedObject* result = call.InvokeDefault(&exception);
    EXPECT_EQ(exception, nullptr) << method;
    return exception == nullptr && result != nullptr ? ManagedStringToUtf8(result).CStr() : "";
  }

  // The same in the fixture's own call class.
  std::string Call(const char* method, std::initializer_list<Object*> objects = {}) {
    return CallIn(callClass, method, objects);
  }

  EngineAssemblyFolder assembly;
  std::string scriptsLink;
  const char* callClass = "Physics2DBindingCalls";
};
