// Managed wrappers of engine objects over the loaded engine assembly: one wrapper per object across
// collections and racing threads, the class chosen along the engine class's bases, the link ended by
// destruction, objects of a managed type, and the engine class a managed class stands for.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/entities/component.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/managed_asset_lookup.h"
#include "objects/transforms/transform.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/tests/runtime/script_manager_fixture.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

class Wrappers : public LoadedScriptsTest {
 protected:
  Object* NewObject(ClassId classId) {
    Object* object = CreateObjectOfType(FindTypeById(classId), 0, kMemoryTagDefault, kCreateRegisterLocked);
    EXPECT_NE(object, nullptr);
    objects.push_back(object);
    return object;
  }
  ManagedObject* TypeObject(const char* engineClassName) {
    return GetTypeObjectOfClass(FindEngineManagedClass(engineClassName));
  }
};

TEST_F(Wrappers, OneWrapperPerObjectThatNeverMoves) {
  Object* entity = NewObject(kClassIdEntity);
  ManagedObject* wrapper = GetOrCreateScriptObject(entity);
  ASSERT_NE(wrapper, nullptr);
  // The native field is found by name: on 64-bit Mono it follows the 16-byte object header.
  EXPECT_EQ(GetWrapperNativeFieldOffset(), 16u);
  EXPECT_EQ(GetNativeObjectOfWrapper(wrapper), entity);
  EXPECT_EQ(gScriptRuntimeApi.RuntimeObjectGetClass(wrapper), FindEngineManagedClass("Entity"));
  CollectAllGenerations();
  EXPECT_EQ(GetOrCreateScriptObject(entity), wrapper);
  EXPECT_EQ(GetNativeObjectOfWrapper(wrapper), entity);
  EXPECT_EQ(GetScriptObjectForObjectId(entity->GetObjectId()), wrapper);
  EXPECT_EQ(GetOrCreateScriptObject(nullptr), nullptr);
  EXPECT_EQ(GetScriptObjectForObjectId(0), nullptr);

  // A class without a managed class of its own takes its nearest base's: the transform has one,
  // the tests' switch has none and gets the enableable component's.
  ManagedObject* transform = GetOrCreateScriptObject(NewObject(kClassIdTransformComponent));
  EXPECT_EQ(gScriptRuntimeApi.RuntimeObjectGetClass(transform), FindEngineManagedClass("TransformComponent"));
  EXPECT_EQ(FindEngineManagedClass("TestSwitch"), nullptr);
  ASSERT_NE(FindEngineManagedClass("EnableableComponent"), nullptr);
  EXPECT_EQ(GetRegisteredScriptClass(FindTypeById(kClassIdTestSwitch)), FindEngineManagedClass("EnableableComponent"));
}

// Every binding reads the native field's offset inline: between an unload's steps and the next load's
// no wrapper answers an object, and after the load the same wrapper answers it again.
TEST_F(Wrappers, WrappersAnswerNoObjectBetweenUnloadAndLoad) {
  Object* entity = NewObject(kClassIdEntity);
  ManagedObject* wrapper = GetOrCreateScriptObject(entity);
  ASSERT_NE(wrapper, nullptr);
  ASSERT_EQ(GetNativeObjectOfWrapper(wrapper), entity);
  manager->RunPreUnloadSteps();
  EXPECT_EQ(GetWrapperNativeFieldOffset(), 0u);
  EXPECT_EQ(GetNativeObjectOfWrapper(wrapper), nullptr);
  manager->RunPostLoadSteps();
  EXPECT_EQ(GetWrapperNativeFieldOffset(), 16u);
  EXPECT_EQ(GetNativeObjectOfWrapper(wrapper), entity);
}

TEST_F(Wrappers, ThreadsRacingTheFirstBindEndWithOneWrapper) {
  ManagedDomain* domain = gScriptRuntimeApi.RuntimeDomainGetCurrent();
  for (int round = 0; round < 20; ++round) {
    Object* entity = NewObject(kClassIdEntity);
    std::atomic<int> ready{0};
    ManagedObject* seen[2] = {nullptr, nullptr};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back([&, t] {
        ManagedThread* thread = gScriptRuntimeApi.RuntimeThreadAttach(domain);
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        seen[t] = GetOrCreateScriptObject(entity);
        gScriptRuntimeApi.RuntimeThreadDetach(thread);
      });
    }
    for (std::thread& thread : threads) thread.join();
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]) << round;
    EXPECT_EQ(entity->GetScriptWrapper(), seen[0]);
    EXPECT_EQ(GetNativeObjectOfWrapper(seen[0]), entity);
  }
}

TEST_F(Wrappers, ADestroyedObjectLeavesItsWrapperWithoutNativeObject) {
  Object* entity = NewObject(kClassIdEntity);
  const GlobalObjectId id = entity->GetObjectId();
  ManagedObject* wrapper = GetOrCreateScriptObject(entity);
  const uint32_t keep = CreateScriptObjectHandle(wrapper);
  ManagedMethodCall read = ProbeCall("ReadId");
  read.AddManagedObject(wrapper);
  ManagedObject* exception = nullptr;
  EXPECT_EQ(static_cast<int32_t>(read.InvokeReturningWord(&exception, 0)), id);
  EXPECT_EQ(exception, nullptr);

  objects.clear();
  DestroyObjectNow(entity);
  EXPECT_EQ(GetScriptObjectForObjectId(id), nullptr);
  EXPECT_EQ(GetNativeObjectOfWrapper(wrapper), nullptr);
  read.logExceptions = 0;
  read.InvokeReturningWord(&exception, 0);
  ASSERT_NE(exception, nullptr);
  ManagedClass* thrown = gScriptRuntimeApi.RuntimeObjectGetClass(exception);
  EXPECT_STREQ(gScriptRuntimeApi.RuntimeClassGetName(thrown), "NullReferenceException");
  ReleaseScriptObjectHandle(keep);
}

TEST_F(Wrappers, ObjectsOfAManagedTypeByMode) {
  NewObject(kClassIdEntity);
  NewObject(kClassIdEntity)->SetPerObjectBits(kObjectFlagHiddenFromScripts >> 13);
  NewObject(kClassIdEntity);
  ASSERT_NE(objects[1]->GetObjectFlags() & kObjectFlagHiddenFromScripts, 0u);
  ManagedObject* type = TypeObject("Entity");
  EXPECT_EQ(GetManagedArrayLength(FindObjectsOfManagedType(type, kFindObjectsSkipHidden)), 2u);
  EXPECT_EQ(GetManagedArrayLength(FindObjectsOfManagedType(type, kFindObjectsAll)), 3u);
  // From managed code, through the binding (mode 0); the array holds the wrappers of the right class.
  ManagedMethodCall find = ProbeCall("Find");
  find.AddManagedObject(type);
  find.AddInt(kFindObjectsSkipHidden);
  ManagedObject* exception = nullptr;
  ManagedObject* found = find.Invoke(&exception, 0);
  ASSERT_EQ(GetManagedArrayLength(found), 2u);
  for (uintptr_t i = 0; i < 2; ++i) {
    auto* wrapper = static_cast<ManagedObject*>(ManagedArrayGetPointer(found, i));
    Object* object = GetNativeObjectOfWrapper(wrapper);
    EXPECT_NE(std::find(objects.begin(), objects.end(), object), objects.end());
    EXPECT_EQ(object->GetScriptWrapper(), wrapper);
  }
  // A type that stands for no engine class: one error, no array.
  ReportCounter reports;
  EXPECT_EQ(FindObjectsOfManagedType(GetTypeObjectOfClass(CoreClass("System", "String")), 0), nullptr);
  EXPECT_EQ(reports.Count(kReportError), 1);
}

TEST_F(Wrappers, TheEngineClassAManagedClassStandsFor) {
  EXPECT_EQ(FindNativeTypeForScriptClass(FindEngineManagedClass("Entity")), FindTypeById(kClassIdEntity));
  EXPECT_EQ(FindNativeTypeForScriptClass(FindEngineManagedClass("TransformComponent")),
            FindTypeById(kClassIdTransformComponent));
  // Scripts stand for the script component, however they are named.
  EXPECT_EQ(FindNativeTypeForScriptClass(ScriptClass("Derived")), FindTypeById(kClassIdScriptComponent));
  EXPECT_EQ(FindNativeTypeForScriptClass(GetCommonManagedTypes().componentScriptBaseClass),
            FindTypeById(kClassIdScriptComponent));
  // Not engine objects at all.
  EXPECT_EQ(FindNativeTypeForScriptClass(ScriptClass("Probe")), nullptr);
  EXPECT_EQ(FindNativeTypeForScriptClass(CoreClass("System", "String")), nullptr);
}

TEST_F(Wrappers, HandlesAndManagedObjectsWithAndWithoutConstructor) {
  EXPECT_EQ(CreateScriptObjectHandle(nullptr), kNoScriptObjectHandle);
  EXPECT_EQ(GetScriptObjectFromHandle(kNoScriptObjectHandle), nullptr);
  ReleaseScriptObjectHandle(kNoScriptObjectHandle);
  ManagedClass* list = CoreClass("System.Collections", "ArrayList");
  ManagedObject* bare = NewManagedObject(list);
  ASSERT_NE(bare, nullptr);
  ManagedObject* exception = nullptr;
  ManagedObject* built = NewManagedObjectConstructed(list, &exception);
  EXPECT_EQ(exception, nullptr);
  ASSERT_NE(built, nullptr);
  // A record's companion object: made once, found again through the record's handle.
  uint32_t handleWord = kNoScriptObjectHandle;
  ManagedObject* companion = GetOrCreateHandleHeldObject(&handleWord, FindEngineManagedClass("Mesh"));
  ASSERT_NE(companion, nullptr);
  EXPECT_NE(handleWord, kNoScriptObjectHandle);
  EXPECT_EQ(GetNativeObjectOfWrapper(companion), reinterpret_cast<Object*>(&handleWord));
  EXPECT_EQ(GetOrCreateHandleHeldObject(&handleWord, FindEngineManagedClass("Mesh")), companion);
  // A class without the native field is never written into.
  uint32_t otherWord = kNoScriptObjectHandle;
  EXPECT_NE(GetOrCreateHandleHeldObject(&otherWord, FindEngineManagedClass("Display")), nullptr);
  ReleaseScriptObjectHandle(otherWord);
  ReleaseScriptObjectHandle(handleWord);
}

bool SwitchedOn(Entity* entity) {
  return static_cast<EnableableComponent*>(entity->GetComponentAt(1))->GetEnabled();
}

TEST_F(Wrappers, DestroyingAnEntityAtOnceSwitchesOffItsAndItsChildrensComponents) {
  Entity* entities[3];
  for (Entity*& entity : entities) {
    entity = CreateEntityWithComponents(CoreString("switched"), "TransformComponent", "TestSwitch", nullptr);
    ASSERT_NE(entity, nullptr);
    ASSERT_EQ(entity->GetComponentCount(), 2u);
    ASSERT_TRUE(SwitchedOn(entity));
  }
  // root -> child -> grandchild
  ASSERT_TRUE(GetTransformOfEntity(entities[1])->SetParent(GetTransformOfEntity(entities[0]), 0));
  ASSERT_TRUE(GetTransformOfEntity(entities[2])->SetParent(GetTransformOfEntity(entities[1]), 0));
  // The component's wrapper is its nearest managed base's.
  EXPECT_EQ(gScriptRuntimeApi.RuntimeObjectGetClass(GetOrCreateScriptObject(entities[0]->GetComponentAt(1))),
            FindEngineManagedClass("EnableableComponent"));
  DestroyObjectFromScript(entities[0]->GetObjectId(), 0.0f);
  EXPECT_FALSE(SwitchedOn(entities[0]));
  EXPECT_FALSE(SwitchedOn(entities[1]));
  EXPECT_TRUE(SwitchedOn(entities[2]));
  // With a delay nothing is switched off first.
  DestroyObjectFromScript(entities[2]->GetObjectId(), 1.0f);
  EXPECT_TRUE(SwitchedOn(entities[2]));
  DestroyEntityHierarchy(entities[0]);
}

TEST_F(Wrappers, ComponentsByEngineClassNameAndAssetsThatScriptsMayNotDestroy) {
  Entity* entity = CreateEntityWithComponents(CoreString("named"), "TransformComponent", "TestSwitch", nullptr);
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(GetComponentByName(entity, "TransformComponent"), GetOrCreateScriptObject(GetTransformOfEntity(entity)));
  EXPECT_EQ(GetComponentByName(entity, "TestSwitch"), GetOrCreateScriptObject(entity->GetComponentAt(1)));
  // No engine class and no script of that name (this build has no script components yet).
  EXPECT_EQ(GetComponentByName(entity, "Derived"), nullptr);
  EXPECT_EQ(GetComponentByName(entity, ""), nullptr);
  // Objects of no file are no assets: one error, and the entity stays.
  const GlobalObjectId id = entity->GetObjectId();
  ReportCounter reports;
  DestroyAssetObjectFromScript(entity);
  ASSERT_EQ(reports.Total(), 1);
  EXPECT_EQ(reports.reports[0].contextObjectId, id);
  EXPECT_EQ(FindRegisteredObjectById(id), entity);
  DestroyEntityHierarchy(entity);
}

decltype(ScriptRuntimeApi::RuntimeObjectNew) gRealObjectNew = nullptr;
ManagedObject* RefuseObjectNew(ManagedDomain*, ManagedClass*) { return nullptr; }

TEST_F(Wrappers, AFieldObjectIsMadeWhenNullAndAFailureIsReportedOnce) {
  ManagedObject* holder = NewManagedObject(ScriptClass("Holder"));
  ManagedField* inner = gScriptRuntimeApi.RuntimeClassGetFieldByName(ScriptClass("Holder"), "inner");
  ASSERT_NE(inner, nullptr);
  const ValueLocation location{1, reinterpret_cast<char*>(holder), ScriptClass("Holder"), -1};
  // Made, stored, and found again the next time.
  ValueLocation made = GetOrCreateFieldObject(location, inner, true);
  ASSERT_NE(made.objectOrBase, nullptr);
  EXPECT_EQ(made.valueClass, ScriptClass("Plain"));
  EXPECT_EQ(GetOrCreateFieldObject(location, inner, true).objectOrBase, made.objectOrBase);
  // Without storing, a null field gives a new object each time; when none can be made, the
  // location holds none and one report says so.
  ManagedObject* other = NewManagedObject(ScriptClass("Holder"));
  const ValueLocation empty{1, reinterpret_cast<char*>(other), ScriptClass("Holder"), -1};
  gRealObjectNew = gScriptRuntimeApi.RuntimeObjectNew;
  gScriptRuntimeApi.RuntimeObjectNew = &RefuseObjectNew;
  ReportCounter reports;
  ValueLocation failed = GetOrCreateFieldObject(empty, inner, true);
  GetOrCreateFieldObject(empty, inner, true);
  gScriptRuntimeApi.RuntimeObjectNew = gRealObjectNew;
  EXPECT_EQ(failed.objectOrBase, nullptr);
  EXPECT_EQ(reports.Total(), 1);
  EXPECT_EQ(GetOrCreateFieldObject(ValueLocation{1, nullptr, nullptr, -1}, inner, true).objectOrBase, nullptr);
}

}  // namespace

TEST_F(Wrappers, BuiltInAssetLookUpsAnswerFromTheRuntime) {
  ManagedAssetLookup& lookup = GetManagedAssetLookup();
  ManagedObject* entityType = TypeObject("Entity");
  EXPECT_EQ(lookup.FindNativeTypeForManagedType(entityType), FindTypeById(kClassIdEntity));
  EXPECT_EQ(lookup.FindNativeTypeForManagedType(GetTypeObjectOfClass(ScriptClass("Probe"))), nullptr);
  ManagedObject* wrapper = lookup.GetOrCreateScriptObject(NewObject(kClassIdEntity));
  ASSERT_NE(wrapper, nullptr);
  EXPECT_TRUE(lookup.IsInstanceOfManagedType(wrapper, entityType));
  EXPECT_TRUE(lookup.IsInstanceOfManagedType(wrapper, GetTypeObjectOfClass(GetCommonManagedTypes().engineObjectClass)));
  EXPECT_FALSE(lookup.IsInstanceOfManagedType(wrapper, TypeObject("TransformComponent")));

  // From managed code: an empty name raises into the caller; without a table a name finds nothing.
  ManagedMethodCall empty = ProbeCall("LoadBuiltin");
  empty.AddManagedObject(entityType);
  empty.AddString("");
  ManagedObject* exception = nullptr;
  EXPECT_EQ(empty.Invoke(&exception, 0), nullptr);
  EXPECT_NE(exception, nullptr);
  ManagedMethodCall named = ProbeCall("LoadBuiltin");
  named.AddManagedObject(entityType);
  named.AddString("Default.mat");
  exception = nullptr;
  EXPECT_EQ(named.Invoke(&exception, 0), nullptr);
  EXPECT_EQ(exception, nullptr);
}
