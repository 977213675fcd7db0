/*
 * Wraps each test in its own small script runtime and takes it down afterwards: registered
 * classes, a file system, a temporary data folder of links to the test assemblies, and a script
 * manager made last. The fixtures are layered, with loaded assemblies on top of the base and a
 * hand-moved clock and scheduler on top of those. Each TearDown removes its own layer before
 * calling the one beneath, so objects never outlive what they depend on. The lookup and invoke
 * helpers search ManagerScripts.dll, so they need a finished load first.
 */
#include "scripting/tests/runtime/script_manager_fixture.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/files/file_system.h"
#include "foundation/files/file_system_handler.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "scripting/assets/script_asset.h"
#include "scripting/components/script_component.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"

TypeInfo TestSwitch::typeInfo;
TypeInfo TestProbeSwitch::typeInfo;

namespace {
// StartObjectSystem receives this as a callback in SetUp. TestProbeSwitch is registered under the
// name "ProbeSwitch", which differs from its C++ name.
void RegisterTestClasses() {
  RegisterType(MakeTypeRegistration<TestSwitch>(kClassIdTestSwitch, "TestSwitch", &EnableableComponent::typeInfo,
                                                &TestSwitch::typeInfo));
  RegisterType(MakeTypeRegistration<TestProbeSwitch>(kClassIdTestProbeSwitch, "ProbeSwitch", &Component::typeInfo,
                                                     &TestProbeSwitch::typeInfo));
  if (ScriptManagerTest::furtherClasses != nullptr) ScriptManagerTest::furtherClasses();
}

// symlink does not check that target exists, so a wrong path passes here and shows up only when
// the assembly is loaded.
void LinkInto(const std::string& folder, const std::string& target, const char* name) {
  ASSERT_EQ(symlink(target.c_str(), (folder + "/" + name).c_str()), 0) << target;
}
}  // namespace

// The clock is installed as a pointer to this object, which must therefore stay alive until
// Remove.
void ManualTimedCalls::Install() {
  scheduler = static_cast<TimedCallScheduler*>(
      CreateObjectOfType(&TimedCallScheduler::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ASSERT_NE(scheduler, nullptr);
  SetGlobalSlot(kSlotTimedCallScheduler, scheduler);
  SetTimedCallClock(this);
}

// The null check lets this run after a failed Install or a second time. Copies of the pointer,
// such as the one in TimedScriptsTest, are not cleared.
void ManualTimedCalls::Remove() {
  if (scheduler != nullptr) DestroyObjectNow(scheduler);
  scheduler = nullptr;
  SetGlobalSlot(kSlotTimedCallScheduler, nullptr);
  SetTimedCallClock(nullptr);
}

void ScriptManagerTest::SetUp() {
  DefineScriptManagerClass();
  DefineScriptAssetClasses();
  DefineScriptComponentClass();
  ASSERT_TRUE(StartObjectSystem(&RegisterTestClasses));
  CreateFileSystem();
  // mkdtemp writes the unique suffix over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char pattern[] = "/tmp/script_manager_test_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  dataFolder = pattern;
  const std::string managed = dataFolder + "/managed";
  ASSERT_EQ(mkdir(managed.c_str(), 0755), 0);
  LinkInto(managed, TEST_MANAGED_FOLDER "/engine/GameEngine.dll", "GameEngine.dll");
  LinkInto(managed, TEST_MANAGED_FOLDER "/manager/ManagerScripts.dll", kManagerScriptsAssembly);
  LinkInto(managed, TEST_MANAGED_FOLDER "/manager/ManagerSecond.dll", kManagerSecondAssembly);
  // Relative paths such as "managed/GameEngine.dll" resolve against this folder, so it is set
  // before any load.
  SetCurrentFolderPath(CoreString(dataFolder.c_str()));
  manager = static_cast<ScriptManager*>(
      CreateObjectOfType(&ScriptManager::typeInfo, 0, kMemoryTagScriptManagerTables, kCreateRegisterLocked));
  ASSERT_NE(manager, nullptr);
  // Nothing here fills the manager's slot by hand, unlike the scheduler's: creating the manager
  // must do it.
  ASSERT_EQ(GetScriptManager(), manager);
}

void ScriptManagerTest::TearDown() {
  // Unregistering the manager empties its global slot.
  DestroyObjectNow(manager);
  EXPECT_EQ(GetScriptManager(), nullptr);
  DestroyFileSystem();
  StopObjectSystem();
  const std::string managed = dataFolder + "/managed";
  // rmdir removes only empty folders, so the links go first. A test that adds files to the data
  // folder has to delete them itself.
  for (const char* name : {"GameEngine.dll", kManagerScriptsAssembly, kManagerSecondAssembly}) {
    unlink((managed + "/" + name).c_str());
  }
  rmdir(managed.c_str());
  rmdir(dataFolder.c_str());
}

void LoadedScriptsTest::SetUp() {
  ScriptManagerTest::SetUp();
  ListAssemblies();
  LoadAll();
}

void LoadedScriptsTest::TearDown() {
  // A test that destroys one of these objects itself must also take it out of the list, or it is
  // destroyed twice.
  for (Object* object : objects) DestroyObjectNow(object);
  ScriptManagerTest::TearDown();
}

void TimedScriptsTest::SetUp() {
  LoadedScriptsTest::SetUp();
  clock.Install();
  scheduler = clock.scheduler;
}

void TimedScriptsTest::TearDown() {
  // The scheduler is an object too, so it goes before the base TearDown stops the object system.
  clock.Remove();
  LoadedScriptsTest::TearDown();
}

// The order fixes the indexes tests use in manager->images: 0 for the engine, 1 for the second
// engine assembly, 2 for the scripts. Names are appended, so a second call would list each one
// twice.
void ScriptManagerTest::ListAssemblies() {
  manager->assemblyNames.PushBack(CoreString("GameEngine.dll"));
  manager->assemblyNames.PushBack(CoreString(kManagerSecondAssembly));
  manager->assemblyNames.PushBack(CoreString(kManagerScriptsAssembly));
}

void ScriptManagerTest::LoadAll() { ASSERT_EQ(manager->LoadAssemblies(), 0); }

ManagedClass* ScriptManagerTest::ScriptClass(const char* name) {
  return FindManagedClass(kManagerScriptsAssembly, "ManagerScripts", name);
}

ScriptComponent* ScriptManagerTest::AddScriptComponent(Entity* entity, const char* className) {
  return IsScriptComponentObject(
      AddComponentWithRequirements(entity, kClassIdScriptComponent, ScriptClass(className), nullptr));
}

// The scan runs to the end and keeps the latest match: with a transform, script A and script B, it
// returns B.
ScriptComponent* ScriptManagerTest::LastScriptComponent(Entity* entity) {
  ScriptComponent* last = nullptr;
  for (size_t i = 0; i < entity->GetComponentCount(); ++i) {
    if (ScriptComponent* script = IsScriptComponentObject(entity->GetComponentAt(i))) last = script;
  }
  return last;
}

// The call is prepared but not run, so the caller can still add arguments, as with AddInt(7) for
// AskPlugin.
ManagedMethodCall ScriptManagerTest::ProbeCall(const char* methodName) {
  ManagedMethodRef method = FindMethodByName(ScriptClass("Probe"), methodName);
  ManagedMethodCall call;
  call.Construct(method.method, method.IsInstance());
  return call;
}

ManagedObject* ScriptManagerTest::InvokeStatic(const char* className, const char* methodName) {
  ManagedMethodRef method = FindMethodByName(ScriptClass(className), methodName);
  ManagedMethodCall call;
  call.Construct(method.method, method.IsInstance());
  ManagedObject* exception = nullptr;
  ManagedObject* result = call.Invoke(&exception, 0);
  // An ASSERT cannot be used in a function that returns a value, so a thrown exception marks the
  // test failed and the result is still returned.
  EXPECT_EQ(exception, nullptr) << className << "." << methodName;
  return result;
}

ManagedObject* ScriptManagerTest::InvokeStaticWith(const char* className, const char* methodName, ManagedObject* object,
                                                   const char* text, std::initializer_list<int32_t> ints) {
  ManagedMethodRef method = FindMethodByName(ScriptClass(className), methodName);
  EXPECT_FALSE(method.IsEmpty()) << className << "." << methodName;
  ManagedMethodCall call;
  call.Construct(method.method, method.IsInstance());
  // A null object or text is left out, not passed as a null argument. With no object, text "a" and
  // ints {1, 2}, the method receives three arguments: "a", 1, 2.
  if (object != nullptr) call.AddManagedObject(object);
  if (text != nullptr) call.AddString(text);
  for (int32_t value : ints) call.AddInt(value);
  ManagedObject* exception = nullptr;
  ManagedObject* result = call.InvokeDefault(&exception);
  EXPECT_EQ(exception, nullptr) << className << "." << methodName;
  return result;
}

std::string ScriptManagerTest::InvokeStaticText(const char* className, const char* methodName) {
  CoreString out;
  ManagedStringToCoreString(out, InvokeStatic(className, methodName));
  return out.CStr();
}
