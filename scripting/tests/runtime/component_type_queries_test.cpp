// Components found by managed type: script classes with derived scripts, interfaces (one an engine
// class's managed class implements), engine classes, inactive children skipped or included, the
// parent chain, and results into a list; the wrapper of an id looked up without loading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/enableable_component.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/object_file_registry_interface.h"
#include "objects/transforms/transform.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/components/component_type_queries.h"
#include "scripting/components/script_component.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/manager/script_manager.h"
#include "scripting/tests/runtime/script_manager_fixture.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

class ComponentQueries : public ScriptManagerTest {
 protected:
  void SetUp() override {
    ScriptManagerTest::SetUp();
    ListAssemblies();
    LoadAll();
    // root [BaseFinder] -> inactive [DerivedFinder] -> deep [DerivedFinder];
    //                      child [OtherProbeable, Unmatched] -> grandchild [DerivedFinder]
    root = NewEntity("root", nullptr);
    inactive = NewEntity("inactive", root, false);
    deep = NewEntity("deep", inactive);
    child = NewEntity("child", root);
    grandchild = NewEntity("grandchild", child);
    base = Add(root, "BaseFinder");
    hidden = Add(inactive, "DerivedFinder");
    deepest = Add(deep, "DerivedFinder");
    other = Add(child, "OtherProbeable");
    lonely = Add(child, "Unmatched");
    derived = Add(grandchild, "DerivedFinder");
  }
  void TearDown() override {
    DestroyEntityHierarchy(root);
    ScriptManagerTest::TearDown();
  }
  Entity* NewEntity(const char* name, Entity* parent, bool active = true) {
    Entity* entity = CreateEntityWithFlags(CoreString(name), active, 0, "TransformComponent", nullptr);
    if (parent != nullptr) GetTransformOfEntity(entity)->SetParent(GetTransformOfEntity(parent), 0);
    return entity;
  }
  Component* Add(Entity* entity, const char* className) {
    Component* added = AddComponentWithRequirements(entity, kClassIdScriptComponent, ScriptClass(className), nullptr);
    EXPECT_NE(added, nullptr) << className;
    return added;
  }
  std::vector<Component*> Find(Entity* from, ManagedClass* klass, bool includeInactive, int32_t direction = kComponentQueryDown) {
    ComponentQuery query{from, nullptr, nullptr, 1, 0, static_cast<uint8_t>(includeInactive), direction, 1};
    std::vector<Component*> found;
    CollectComponentsByManagedClass(query, klass, found);
    return found;
  }
  ManagedClass* Interface() {
    return gScriptRuntimeApi.RuntimeClassFromName(gScriptRuntimeApi.RuntimeClassGetImage(ScriptClass("BaseFinder")),
                                                  "ManagerScripts", "IProbeable");
  }

  Entity *root, *inactive, *deep, *child, *grandchild;
  Component *base, *hidden, *deepest, *other, *lonely, *derived;
};

TEST_F(ComponentQueries, ScriptClassesFindDerivedScriptsAndSkipInactiveSubtrees) {
  using V = std::vector<Component*>;
  EXPECT_EQ(Find(root, ScriptClass("BaseFinder"), false), (V{base, derived}));
  EXPECT_EQ(Find(root, ScriptClass("BaseFinder"), true), (V{base, hidden, deepest, derived}));
  EXPECT_EQ(Find(root, ScriptClass("DerivedFinder"), false), (V{derived}));
  // The starting entity is searched even when it is inactive.
  EXPECT_EQ(Find(inactive, ScriptClass("DerivedFinder"), false), (V{hidden}));
  // Up the chain: from the deep entity, the inactive parent is passed over but the root is reached.
  EXPECT_EQ(Find(deep, ScriptClass("BaseFinder"), false, kComponentQueryUp), (V{deepest, base}));
  EXPECT_EQ(Find(deep, ScriptClass("BaseFinder"), true, kComponentQueryUp), (V{deepest, hidden, base}));
}

TEST_F(ComponentQueries, InterfacesAndEngineClasses) {
  using V = std::vector<Component*>;
  ManagedClass* probeable = Interface();
  ASSERT_NE(probeable, nullptr);
  ASSERT_TRUE(IsInterfaceClass(probeable));
  EXPECT_EQ(Find(root, probeable, false), (V{base, other, derived})) << "Unmatched does not implement it";
  // An engine class: every transform of the active part of the tree, found through the type tables.
  ManagedClass* transformClass = GetCommonManagedTypes().transformClass;
  ASSERT_NE(transformClass, nullptr);
  std::vector<Component*> transforms = Find(root, transformClass, false);
  ASSERT_EQ(transforms.size(), 3u);
  EXPECT_EQ(transforms[0], GetTransformOfEntity(root));
  EXPECT_EQ(transforms[2], GetTransformOfEntity(grandchild));
  // An interface no engine class implements finds no engine component.
  for (Component* found : Find(root, probeable, true)) EXPECT_TRUE(IsScriptComponentObject(found) != nullptr);
}

TEST_F(ComponentQueries, AnInterfaceOfAnEngineClassFindsEngineAndScriptComponents) {
  ManagedClass* probeTarget = FindManagedClass("GameEngine.dll", "GameEngine.Tests", "IProbeTarget");
  ASSERT_NE(probeTarget, nullptr);
  ASSERT_TRUE(IsInterfaceClass(probeTarget));
  Component* engine = AddComponentWithRequirements(child, kClassIdTestProbeSwitch, nullptr, nullptr);
  ASSERT_NE(engine, nullptr);
  Component* script = Add(grandchild, "ProbeTargetScript");
  using V = std::vector<Component*>;
  EXPECT_EQ(Find(root, probeTarget, false), (V{engine, script}));
  // The engine class's own managed class finds the engine component alone.
  ManagedClass* engineClass = FindManagedClass("GameEngine.dll", "GameEngine", "ProbeSwitch");
  ASSERT_NE(engineClass, nullptr);
  EXPECT_EQ(Find(root, engineClass, false), (V{engine}));
}

// An object-file registry that knows one id without loading anything and counts the loads it is
// asked for.
class LazyRegistry : public ObjectFileRegistryInterface {
 public:
  Object* LoadObjectById(GlobalObjectId) override {
    ++loads;
    return nullptr;
  }
  Object* ResolveDeferred(GlobalObjectId id) override { return id == knownId ? known : nullptr; }
  GlobalObjectId knownId = 0;
  Object* known = nullptr;
  int loads = 0;
};

TEST_F(ComponentQueries, TheLazyWrapperLookupLoadsNothing) {
  LazyRegistry registry;
  registry.knownId = 987654;
  registry.known = lonely;
  SetObjectFileRegistryInterface(&registry);
  EXPECT_EQ(GetScriptObjectForIdOrLazy(0, kScriptObjectLookupWithoutLoading), nullptr);
  EXPECT_EQ(GetScriptObjectForIdOrLazy(GetGlobalObjectIdOf(base), kScriptObjectLookupWithoutLoading),
            GetOrCreateScriptObject(base));
  EXPECT_EQ(GetScriptObjectForIdOrLazy(987654, kScriptObjectLookupWithoutLoading), GetOrCreateScriptObject(lonely));
  EXPECT_EQ(GetScriptObjectForIdOrLazy(555555, kScriptObjectLookupWithoutLoading), nullptr);
  EXPECT_EQ(registry.loads, 0);
  // Without the flag an unknown id is loaded.
  EXPECT_EQ(GetScriptObjectForIdOrLazy(555555, 0), nullptr);
  EXPECT_EQ(registry.loads, 1);
  SetObjectFileRegistryInterface(nullptr);
}

TEST_F(ComponentQueries, ManagedResultsSingleArrayAndList) {
  ManagedObject* baseType = GetTypeObjectOfClass(ScriptClass("BaseFinder"));
  EXPECT_EQ(GetComponentByManagedType(grandchild, baseType), GetOrCreateScriptObject(derived));
  EXPECT_EQ(GetComponentByManagedType(child, baseType), nullptr);
  ManagedObject* transformType = GetTypeObjectOfClass(GetCommonManagedTypes().transformClass);
  EXPECT_EQ(GetComponentByManagedType(child, transformType), GetOrCreateScriptObject(GetTransformOfEntity(child)));

  ComponentQuery all{root, baseType, nullptr, 1, 0, 1, kComponentQueryDown, 1};
  ManagedObject* array = FindComponentsByManagedType(all);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(GetManagedArrayLength(array), 4u);
  EXPECT_EQ(gScriptRuntimeApi.RuntimeClassGetElementClass(gScriptRuntimeApi.RuntimeObjectGetClass(array)),
            ScriptClass("BaseFinder"));

  // Into a list of capacity 1: its array is replaced, its count is the match count.
  ManagedObject* list = InvokeStatic("QueryLists", "NewList");
  ASSERT_NE(list, nullptr);
  all.resultList = list;
  all.typedArray = 0;
  EXPECT_EQ(FindComponentsByManagedType(all), nullptr);
  ManagedMethodRef describe = FindMethodByName(ScriptClass("QueryLists"), "Describe");
  ManagedMethodCall call;
  call.Construct(describe.method, describe.IsInstance());
  call.AddManagedObject(list);
  ManagedObject* exception = nullptr;
  CoreString text;
  ManagedStringToCoreString(text, call.Invoke(&exception, 0));
  EXPECT_EQ(exception, nullptr);
  EXPECT_STREQ(text.CStr(), "4 4 True");

  EXPECT_EQ(GetGlobalObjectIdOfManagedObject(GetOrCreateScriptObject(base)), GetGlobalObjectIdOf(base));
  EXPECT_EQ(GetGlobalObjectIdOfManagedObject(nullptr), 0);
}

TEST_F(ComponentQueries, AComponentsLookupArrivesThroughTheCallersSlot) {
  auto find = [&](Component* from, const char* typeName) {
    return InvokeStaticWith("QueryLists", "FindFromComponent", GetOrCreateScriptObject(from), typeName, {});
  };
  auto text = [](ManagedObject* string) { return std::string(ManagedStringToUtf8(string).CStr()); };
  // The managed wrapper returns what the engine left in the slot, not the binding's own result.
  EXPECT_EQ(find(lonely, "TransformComponent"), GetOrCreateScriptObject(GetTransformOfEntity(child)));
  EXPECT_EQ(find(derived, "BaseFinder"), GetOrCreateScriptObject(derived));
  EXPECT_EQ(find(lonely, "BaseFinder"), nullptr);
  EXPECT_EQ(text(find(lonely, "none")), "ArgumentException");
  // A wrapper whose component is gone raises instead of reaching the engine.
  ManagedObject* gone = GetOrCreateScriptObject(lonely);
  DestroyObject(lonely, true);
  EXPECT_EQ(text(InvokeStaticWith("QueryLists", "FindFromComponent", gone, "TransformComponent", {})),
            "NullReferenceException");
}

TEST_F(ComponentQueries, TheEnabledSwitchReadsThroughTheNativePointerAlone) {
  auto* component = static_cast<EnableableComponent*>(AddComponentWithRequirements(child, kClassIdTestSwitch, nullptr, nullptr));
  ASSERT_NE(component, nullptr);
  ManagedObject* wrapper = GetOrCreateScriptObject(component);
  auto enabled = [&] { return std::string(ManagedStringToUtf8(InvokeStaticWith("QueryLists", "EnabledOf", wrapper, nullptr, {})).CStr()); };
  EXPECT_EQ(enabled(), "enabled");
  component->SetEnabled(false);
  EXPECT_EQ(enabled(), "disabled");
  component->SetEnabled(true);
  // Once the component is gone its record holds no pointer: disabled, and nothing raised.
  DestroyObject(component, true);
  EXPECT_EQ(enabled(), "disabled");
}

}  // namespace
