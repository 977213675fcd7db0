// The script manager's tests: the object system with the script manager's class, a data folder of
// their own whose managed-code folder holds the tests' engine assembly, a second engine assembly and the
// test scripts, and a manager that lists them.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "objects/core/object_system_lifecycle.h"
#include "objects/entities/enableable_component.h"
#include "objects/updates/timed_call_scheduler.h"
#include "scripting/manager/script_manager.h"
#include "scripting/tests/runtime/runtime_test_support.h"

class Entity;
class ScriptComponent;

constexpr const char* kManagerScriptsAssembly = "ManagerScripts.dll";
constexpr const char* kManagerSecondAssembly = "ManagerSecond.dll";

// A component that can be switched off, of a class the engine assembly has no managed class for.
constexpr ClassId kClassIdTestSwitch = 9001;
class TestSwitch : public EnableableComponent {
 public:
  using EnableableComponent::EnableableComponent;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
};

// A component whose managed class (in the tests' engine assembly) implements a test interface.
constexpr ClassId kClassIdTestProbeSwitch = 9002;
class TestProbeSwitch : public Component {
 public:
  using Component::Component;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
  // Fields of the probe's field rows: one clamped, one compared before it is written (each write
  // counted as a change), one mapped.
  float level = 0.0f;
  float gain = 0.0f;
  int32_t mode = 0;
  int32_t changes = 0;
  void NoteChange() { ++changes; }
};

// A timed-call scheduler in its global slot, read by a clock the test moves by hand.
class ManualTimedCalls : public TimedCallClock {
 public:
  double GetCurrentTime() override { return now; }
  double GetFixedStepTime() override { return now; }
  double GetFrameTime() override { return now; }
  int32_t GetFrameCount() override { return frame; }
  // Creates the scheduler and installs it and the clock; Remove undoes both.
  void Install();
  void Remove();

  double now = 0;
  int32_t frame = 0;
  TimedCallScheduler* scheduler = nullptr;
};

class ScriptManagerTest : public testing::Test {
 public:
  // Classes of a test program's own, registered with the fixture's (set before SetUp).
  static inline FurtherClassRegistration furtherClasses = nullptr;

 protected:
  void SetUp() override;
  void TearDown() override;

  // Names the engine assembly, the second engine assembly and the test scripts.
  void ListAssemblies();
  // LoadAssemblies, which must succeed.
  void LoadAll();
  ManagedClass* ScriptClass(const char* name);
  // A script component of the test scripts' class added to entity; null when it cannot be added.
  ScriptComponent* AddScriptComponent(Entity* entity, const char* className);
  // The last script component of entity; null with none.
  static ScriptComponent* LastScriptComponent(Entity* entity);
  // A static method of the test scripts' probe class.
  ManagedMethodCall ProbeCall(const char* methodName);
  // Runs a parameterless static method of a test script class, which must not throw; its result,
  // and the text of a string result.
  ManagedObject* InvokeStatic(const char* className, const char* methodName);
  // The same with an object, a text and ints as its arguments (in that order, each when given).
  ManagedObject* InvokeStaticWith(const char* className, const char* methodName, ManagedObject* object,
                                  const char* text, std::initializer_list<int32_t> ints);
  std::string InvokeStaticText(const char* className, const char* methodName);

  ScriptManager* manager = nullptr;
  std::string dataFolder;
};

// The fixture with every assembly listed and loaded before the test; the objects a test keeps in
// objects are destroyed before the manager goes.
class LoadedScriptsTest : public ScriptManagerTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::vector<Object*> objects;
};

// The loaded scripts with a timed-call scheduler read by a clock the test moves by hand.
class TimedScriptsTest : public LoadedScriptsTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  ManualTimedCalls clock;
  TimedCallScheduler* scheduler = nullptr;
};
