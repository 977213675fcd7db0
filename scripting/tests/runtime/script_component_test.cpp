// Script components over the test scripts: the order of the first activation, what disabling,
// an exception or a destruction inside it leaves, the first-update pair through the timed calls
// across a deactivation, the per-frame list's order, and binding through a script asset.
#include <gtest/gtest.h>

#include <string>

#include "foundation/reporting/report.h"
#include "foundation/threads/background_operation_queue.h"
#include "objects/cloning/object_cloning.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "objects/sweep/unreferenced_object_sweep.h"
#include "objects/updates/ordered_update_registries.h"
#include "objects/updates/timed_call_scheduler.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_classes.h"
#include "scripting/assets/script_asset.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/classes/script_class_record.h"
#include "scripting/components/script_component.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/tests/runtime/script_manager_fixture.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// Called from C# with a wrapper. The cast gives null for anything that is not a script component,
// and the call then does nothing.
void DisableComponentBinding(ManagedObject* target) {
  if (auto* component = IsScriptComponentObject(GetNativeObjectOfWrapper(target))) component->SetEnabled(false);
}
void DestroyComponentBinding(ManagedObject* target) {
  // The destruction takes effect inside the callback that asks for it, so the component is already
  // gone when AddComponentWithRequirements returns to AddScript.
  if (auto* component = IsScriptComponentObject(GetNativeObjectOfWrapper(target))) DestroyObject(component, true);
}

class ScriptComponents : public ScriptManagerTest {
 protected:
  void SetUp() override {
    ScriptManagerTest::SetUp();
    // The internal calls are added before the assemblies are loaded, so they are in place before
    // any script method that needs them can run.
    gScriptRuntimeApi.RuntimeAddInternalCall("ManagerScripts.Recorder::DisableComponent",
                                             reinterpret_cast<const void*>(&DisableComponentBinding));
    gScriptRuntimeApi.RuntimeAddInternalCall("ManagerScripts.Recorder::DestroyComponent",
                                             reinterpret_cast<const void*>(&DestroyComponentBinding));
    ListAssemblies();
    LoadAll();
    scheduler = static_cast<TimedCallScheduler*>(
        CreateObjectOfType(&TimedCallScheduler::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    ASSERT_NE(scheduler, nullptr);
    // The scheduler goes into its global slot, where components find it. Waiting calls run only
    // when a test calls Tick, which keeps the order of events in the test's hands.
    SetGlobalSlot(kSlotTimedCallScheduler, scheduler);
  }
  void TearDown() override {
    // Entities go first, while the scheduler still exists, because their components may have calls
    // waiting on it that have to be cancelled.
    for (Entity* entity : entities) DestroyEntityHierarchy(entity);
    DestroyObjectNow(scheduler);
    SetGlobalSlot(kSlotTimedCallScheduler, nullptr);  // a later test of this process must not find it
    ScriptManagerTest::TearDown();
  }
  Entity* NewEntity(bool active = true) {
    // The entity starts with one component, its transform. Tests that count components rely on
    // that.
    Entity* entity = CreateEntityWithFlags(CoreString("scripted"), active, 0, "TransformComponent", nullptr);
    EXPECT_NE(entity, nullptr);
    entities.push_back(entity);
    return entity;
  }
  // Adds a component of the script class; null when it did not survive its set-up.
  ScriptComponent* AddScript(Entity* entity, const char* className) {
    // The returned pointer cannot show whether the component survived, since it may point to a
    // destroyed object. The entity's component count can: if it did not grow, the pointer is left
    // alone.
    const size_t before = entity->GetComponentCount();
    Component* added = AddComponentWithRequirements(entity, kClassIdScriptComponent, ScriptClass(className), nullptr);
    if (entity->GetComponentCount() == before) return nullptr;  // destroyed during its set-up: not read
    return IsScriptComponentObject(added);
  }
  // Starts a new log and sets what Recorder does in its callbacks: 0 only logs, 1 disables the
  // component in slot 3, 2 throws in slot 3, 3 destroys the component in slot 4.
  void ResetRecorder(int mode) {
    ManagedMethodCall call = ProbeCallOf("Recorder", "Reset");
    call.AddInt(mode);
    ManagedObject* exception = nullptr;
    call.Invoke(&exception, 0);
    ASSERT_EQ(exception, nullptr);
  }
  // Recorder writes the number of each callback slot in call order, each followed by a space, so
  // "4 3 8 " means slot 4, then 3, then 8. The log grows until the next ResetRecorder.
  std::string Log() {
    ManagedMethodCall call = ProbeCallOf("Recorder", "Log");
    ManagedObject* exception = nullptr;
    ManagedObject* text = call.Invoke(&exception, 0);
    CoreString out;
    ManagedStringToCoreString(out, text);
    return out.CStr();
  }
  // The call is built without a target object, which suits the static methods of the test scripts.
  // CallHolder below shows the form for a method of an instance.
  ManagedMethodCall ProbeCallOf(const char* className, const char* methodName) {
    ManagedMethodRef method = FindMethodByName(ScriptClass(className), methodName);
    ManagedMethodCall call;
    call.Construct(method.method, method.IsInstance());
    return call;
  }
  TimedCallScheduler* scheduler = nullptr;
  std::vector<Entity*> entities;
};

TEST_F(ScriptComponents, FirstActivationRunsAwakeThenInitializeThenEnable) {
  ResetRecorder(0);
  ScriptComponent* component = AddScript(NewEntity(), "Recorder");
  ASSERT_NE(component, nullptr);
  // Slot 4 is the awake call, 3 the initialize call and 8 the enable call. All three have run by
  // the time AddScript returns, without a Tick.
  EXPECT_EQ(Log(), "4 3 8 ");
  EXPECT_TRUE(component->IsAwakeDone());
  EXPECT_TRUE(component->IsActiveAndEnabled());
  EXPECT_NE(component->GetInstance(), nullptr);
  EXPECT_EQ(GetNativeObjectOfWrapper(component->GetInstance()), component);
}

TEST_F(ScriptComponents, WhatDisablingThrowingOrDestroyingInsideTheFirstActivationLeaves) {
  {
    // Disabled inside slot 3: slot 8 never runs (slot 9 does: the first activation was done).
    ResetRecorder(1);
    ScriptComponent* component = AddScript(NewEntity(), "Recorder");
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(Log(), "4 3 9 ");
    EXPECT_FALSE(component->GetEnabled());
  }
  {
    // An exception in slot 3 is reported and leaves the component disabled; slot 4 ran before.
    ResetRecorder(2);
    ReportCounter reports;
    ScriptComponent* component = AddScript(NewEntity(), "Recorder");
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(Log(), "4 3 9 ");
    EXPECT_FALSE(component->GetEnabled());
    EXPECT_GE(reports.Total(), 1);
  }
  {
    // Destroyed inside slot 4: slot 3 and everything after it are skipped; only the destruction's
    // own callbacks run.
    ResetRecorder(3);
    Entity* entity = NewEntity();
    EXPECT_EQ(AddScript(entity, "Recorder"), nullptr);
    // The one component left is the transform.
    EXPECT_EQ(entity->GetComponentCount(), 1u);
    const std::string log = Log();
    // Searching backwards from position 0 can match only at the start, so this checks that the log
    // begins with slot 4. The rest is not compared as a whole because the destruction adds entries
    // of its own.
    EXPECT_EQ(log.rfind("4 ", 0), 0u) << log;
    EXPECT_EQ(log.find("3 "), std::string::npos) << log;
    EXPECT_EQ(log.find("8 "), std::string::npos) << log;
  }
}

TEST_F(ScriptComponents, AnEntityDeactivatedBeforeTheFirstFrameRunsTheFirstUpdatePairOnlyAfterReactivation) {
  ResetRecorder(0);
  Entity* entity = NewEntity();
  ScriptComponent* component = AddScript(entity, "Recorder");
  ASSERT_NE(component, nullptr);
  // The one waiting call is for the first-update pair. Deactivating the entity cancels it, so the
  // count drops to 0.
  EXPECT_EQ(scheduler->GetCallCount(), 1u);
  entity->SetActive(false);
  EXPECT_EQ(scheduler->GetCallCount(), 0u);
  // All three phases are ticked, so a call left behind in any of them would show up in the log.
  // Only the 9 of the deactivation has been added.
  scheduler->Tick(kTimedCallFrameStartPhase | kTimedCallFramePhase | kTimedCallFixedPhase);
  EXPECT_EQ(Log(), "4 3 8 9 ");
  EXPECT_FALSE(component->IsFirstUpdateDone());
  entity->SetActive(true);
  scheduler->Tick(kTimedCallFrameStartPhase);
  // Reactivation adds 8 again but not 4 or 3, which belong to the first activation alone. The tick
  // then adds the delayed pair, 12 and 11.
  EXPECT_EQ(Log(), "4 3 8 9 8 12 11 ");
  // Once only: the frame list's call does not run the pair again.
  GetFrameUpdateRegistry()->RunPass();
  // The pass adds only slot 0, the per-frame update. A second "12 11 " here would mean that the
  // pair was not marked as done.
  EXPECT_EQ(Log(), "4 3 8 9 8 12 11 0 ");
}

TEST_F(ScriptComponents, ThePerFrameListRunsLowerOrdersFirstAndOnlyClassesWithTheSlotJoin) {
  ResetRecorder(0);
  Entity* entity = NewEntity();
  // Linked first, but of order 0.
  ScriptComponent* plain = AddScript(entity, "PlainUpdater");
  ScriptComponent* early = AddScript(entity, "EarlyUpdater");
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(early, nullptr);
  EXPECT_EQ(early->GetExecutionOrder(), -100);
  EXPECT_EQ(plain->GetExecutionOrder(), 0);
  GetFrameUpdateRegistry()->RunPass();
  EXPECT_EQ(Log(), "early plain ");
  // Switched off, a component leaves the list.
  plain->SetEnabled(false);
  GetFrameUpdateRegistry()->RunPass();
  // The log is not reset between the passes, so the first pass's "early plain " is still there and
  // the second adds only "early ".
  EXPECT_EQ(Log(), "early plain early ");
}

TEST_F(ScriptComponents, AComponentBindsThroughItsScriptAssetAndReleasesItsScriptForAReload) {
  ScriptAsset* asset = static_cast<ScriptAsset*>(
      CreateObjectOfType(&ScriptAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ASSERT_NE(asset, nullptr);
  // The names come first, because CompleteSetup uses them to find the managed class. The asset
  // must be bound before the component is added, so that the component can find it through its
  // class.
  asset->Set("recorder", "Recorder", "ManagerScripts", kManagerScriptsAssembly, 0);
  asset->CompleteSetup(0);
  ASSERT_NE(asset->GetManagedClass(), nullptr);
  EXPECT_EQ(asset->GetKind(), kScriptClassComponent);
  EXPECT_EQ(FindScriptAssetForClass(ScriptClass("Recorder")), asset);
  ResetRecorder(0);
  ScriptComponent* component = AddScript(NewEntity(), "Recorder");
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(component->GetScriptReference(), asset->GetObjectId());
  CoreString name;
  component->GetScriptFullName(name);
  EXPECT_STREQ(name.CStr(), "ManagerScripts.Recorder");
  // A missing class gives a record of kind -7; the asset stays a name.
  ScriptAsset* missing = static_cast<ScriptAsset*>(
      CreateObjectOfType(&ScriptAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  missing->Set("gone", "Gone", "", kManagerScriptsAssembly, 0);
  missing->CompleteSetup(0);
  EXPECT_EQ(missing->GetKind(), kScriptClassMissing);
  // Reload: the component is released before the unload and bound again after it.
  ManagedObject* before = component->GetInstance();
  ASSERT_EQ(manager->LoadAssemblies(), 0);
  EXPECT_NE(component->GetScriptClass(), nullptr);
  EXPECT_NE(component->GetInstance(), nullptr);
  EXPECT_NE(component->GetInstance(), before);
  // The asset and the component must end up on the same newly loaded class, otherwise the
  // component would run code that the asset no longer names.
  EXPECT_EQ(asset->GetManagedClass(), component->GetScriptClass());
  // The entity goes before the asset its component refers to. Taking it off the list keeps
  // TearDown from destroying it a second time.
  DestroyEntityHierarchy(entities.back());
  entities.pop_back();
  DestroyObjectNow(missing);
  DestroyObjectNow(asset);
}

}  // namespace

namespace {

TEST_F(ScriptComponents, ACloneHasAnInstanceOfTheSameClassOfItsOwn) {
  ResetRecorder(0);
  Entity* entity = NewEntity();
  ScriptComponent* source = AddScript(entity, "Recorder");
  ASSERT_NE(source, nullptr);
  auto* copy = static_cast<Entity*>(InstantiateObject(entity));
  ASSERT_NE(copy, nullptr);
  // The copy is not made by NewEntity, so it has to be listed by hand for TearDown to destroy it.
  entities.push_back(copy);
  ScriptComponent* clone = LastScriptComponent(copy);
  ASSERT_NE(clone, nullptr);
  ASSERT_NE(clone->GetInstance(), nullptr);
  EXPECT_NE(clone->GetInstance(), source->GetInstance());
  EXPECT_EQ(gScriptRuntimeApi.RuntimeObjectGetClass(clone->GetInstance()), ScriptClass("Recorder"));
  // Each instance must lead back to its own component. With a shared instance, calls from the
  // clone's script would act on the source.
  EXPECT_EQ(GetNativeObjectOfWrapper(clone->GetInstance()), clone);
  EXPECT_EQ(GetNativeObjectOfWrapper(source->GetInstance()), source);
  // The clone ran its own first activation.
  EXPECT_TRUE(clone->IsAwakeDone());
}

}  // namespace

namespace {

// The sweep with managed references walks the managed heap from the script components' instances.
class ManagedReferenceSweep : public ScriptComponents {
 protected:
  void SetUp() override {
    // The texture classes are defined before the base SetUp and undefined last of all, when the
    // objects and the background queue are gone.
    DefineTextureClasses();
    ScriptComponents::SetUp();
  }
  void TearDown() override {
    ScriptComponents::TearDown();
    DestroyBackgroundOperationQueue();
    UndefineTextureClasses();
  }
  void CallHolder(ScriptComponent* holder, const char* methodName, ManagedObject* argument) {
    ManagedMethodRef method = FindMethodByName(ScriptClass("TextureHolder"), methodName);
    ManagedMethodCall call;
    call.ConstructForObject(holder->GetInstance(), method.method, method.IsInstance());
    // A null argument means that the method takes none, as with Drop, so nothing is added to the
    // call.
    if (argument != nullptr) call.AddManagedObject(argument);
    ManagedObject* exception = nullptr;
    call.Invoke(&exception, 0);
    ASSERT_EQ(exception, nullptr);
  }
};

TEST_F(ManagedReferenceSweep, ATextureHeldOnlyByACSharpFieldLivesUntilTheFieldIsCleared) {
  ScriptComponent* holder = AddScript(NewEntity(), "TextureHolder");
  ASSERT_NE(holder, nullptr);
  Object* texture = CreateObjectOfType(&Texture2D::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked);
  ASSERT_NE(texture, nullptr);
  texture->ResetToDefaults();
  // The id is kept because the second sweep destroys the texture. From then on only the lookup by
  // id is valid, and the pointer may not be followed.
  const GlobalObjectId id = texture->GetObjectId();
  ManagedObject* wrapper = GetOrCreateScriptObject(texture);
  ASSERT_NE(wrapper, nullptr);
  CallHolder(holder, "Hold", wrapper);
  CollectAllGenerations();

  // The texture survives through a chain: the holder's instance, its field, the wrapper, the
  // texture. The wrapper variable in this test does not count, since the walk starts from the
  // instances of script components.
  SweepUnreferencedObjects(true);
  EXPECT_EQ(FindRegisteredObjectById(id), texture);
  CallHolder(holder, "Drop", nullptr);
  SweepUnreferencedObjects(true);
  EXPECT_EQ(FindRegisteredObjectById(id), nullptr);
}

// A standalone script object that nothing references gets its teardown callbacks before the
// sweep destroys it.
TEST_F(ManagedReferenceSweep, AnUnreferencedStandaloneScriptIsTornDownBeforeItIsDestroyed) {
  ResetRecorder(0);
  ManagedObject* instance = CreateStandaloneScriptObject(ScriptClass("StandaloneRecorder"), true);
  ASSERT_NE(instance, nullptr);
  ScriptComponent* standalone = IsScriptComponentObject(GetNativeObjectOfWrapper(instance));
  ASSERT_NE(standalone, nullptr);
  ASSERT_TRUE(standalone->IsAwakeDone());
  const GlobalObjectId id = standalone->GetObjectId();
  // The awake call has already run and may have logged, so the log is emptied here and holds only
  // what the sweep causes.
  ResetRecorder(0);
  ReportCounter reports;
  SweepUnreferencedObjects(true);
  EXPECT_EQ(FindRegisteredObjectById(id), nullptr);
  // Slot 9 runs before slot 19. The log belongs to the script class and not to the instance, so it
  // can still be read after the object is destroyed.
  EXPECT_EQ(Log(), "9 19 ");
  EXPECT_EQ(reports.Count(kReportError), 0);
}

}  // namespace
