// The particle binding tests' fixture: a particle test fixture (Base) on the real managed runtime,
// with the script classes defined before the base's set-up and the engine assembly opened under the
// suite's name; raised holds the exception of the last call made through Invoke, and Raised names it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "objects/interfaces/managed_method_call.h"
#include "particles/tests/core/particle_test_fixture.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/assets/script_asset.h"
#include "scripting/components/script_component.h"
#include "scripting/manager/script_manager.h"
#include "scripting/tests/runtime/runtime_test_support.h"
#include "scripting/wrappers/script_object_wrappers.h"

template <class Base>
class ManagedParticleTest : public Base {
 protected:
  void SetUp() override {
    DefineScriptManagerClass();
    DefineScriptAssetClasses();
    DefineScriptComponentClass();
    Base::SetUp();
    ASSERT_TRUE(assembly.Open(::testing::UnitTest::GetInstance()->current_test_suite()->name()));
  }
  void TearDown() override {
    assembly.Close();
    Base::TearDown();
  }
  // Runs a call its caller has filled; the boxed result, the exception in raised.
  ManagedObject* Invoke(ManagedMethodCall& call) {
    raised = nullptr;
    return call.InvokeDefault(&raised);
  }
  // A new empty managed List of the engine assembly's record type (for example
  // "GameEngine.ParticleRecord"), made through the runtime's reflection; null when it cannot be.
  ManagedObject* NewList(const char* elementType) {
    ManagedImage* core = gScriptRuntimeApi.RuntimeGetCoreImage();
    ManagedClass* typeClass = gScriptRuntimeApi.RuntimeClassFromName(core, "System", "Type");
    ManagedClass* activator = gScriptRuntimeApi.RuntimeClassFromName(core, "System", "Activator");
    ManagedMethodRef getType = FindMethodInClass(typeClass, "GetType", 1, 0);
    ManagedMethodRef create = FindMethodInClass(activator, "CreateInstance", 1, 0);
    if (getType.IsEmpty() || create.IsEmpty()) return nullptr;
    const std::string name = std::string("System.Collections.Generic.List`1[[") + elementType + ", GameEngine]]";
    ManagedMethodCall find;
    find.Construct(getType.method, false);
    find.AddString(name.c_str());
    ManagedObject* type = Invoke(find);
    if (type == nullptr) return nullptr;
    ManagedMethodCall make;
    make.Construct(create.method, false);
    make.AddManagedObject(type);
    return Invoke(make);
  }
  // The raised exception's class name and message ("none" without one), and its class alone.
  std::string Raised() {
    if (raised == nullptr) return "none";
    ManagedObject* exception = raised;
    ManagedMethodCall message;
    message.ConstructForObjectByName(exception, "get_Message");
    ManagedObject* ignored = nullptr;
    CoreString text;
    ManagedStringToCoreString(text, message.InvokeDefault(&ignored));
    return RaisedClass() + ": " + text.CStr();
  }
  std::string RaisedClass() const {
    if (raised == nullptr) return "none";
    return gScriptRuntimeApi.RuntimeClassGetName(gScriptRuntimeApi.RuntimeObjectGetClass(raised));
  }
  // The 32-bit payload of a boxed result (0 for none).
  static int32_t Int(ManagedObject* boxed) {
    int32_t v = 0;
    if (boxed != nullptr) std::memcpy(&v, reinterpret_cast<char*>(boxed) + 2 * sizeof(void*), sizeof v);
    return v;
  }

  EngineAssemblyFolder assembly;
  ManagedObject* raised = nullptr;
};

// The tests of a particle system's script object: after the runtime's set-up the suite's bindings
// (RegisterBindings), then a new system and its wrapper.
class ManagedSystemTest : public ManagedParticleTest<ParticleTest> {
 protected:
  virtual void RegisterBindings() = 0;
  void SetUp() override {
    ManagedParticleTest::SetUp();
    if (HasFatalFailure()) return;
    RegisterBindings();
    system = NewSystem();
    wrapper = GetOrCreateScriptObject(system);
  }

  ParticleEffectComponent* system = nullptr;
  ManagedObject* wrapper = nullptr;
};
