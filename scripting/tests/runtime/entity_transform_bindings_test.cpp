// The entity and transform bindings called from C#: component look-up by type, the path look-up over
// the active entities, the layer and tag setters' refusals, re-parenting that keeps the world
// position, child look-up outside the children, looking along the up axis, and every instance
// binding of both classes on a wrapper whose object is gone, and the look-ups again after a reload.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/reporting/report.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "foundation/memory/memory_manager.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/managed_method_call.h"
#include "objects/tags/tag_and_layer_registry.h"
#include "objects/transforms/transform.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_strings.h"
#include "scripting/tests/bindings/support/managed_test_run.h"
#include "scripting/tests/runtime/runtime_test_support.h"
#include "scripting/tests/runtime/script_manager_fixture.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

constexpr int32_t kTestTag = 21;
constexpr const char* kTestTagName = "BindingTestTag";

class EntityTransformBindings : public ScriptManagerTest {
 protected:
  void SetUp() override {
    ScriptManagerTest::SetUp();
    ListAssemblies();
    LoadAll();
    registry = static_cast<TagAndLayerRegistry*>(CreateObjectInstance<TagAndLayerRegistry>(kMemoryTagDefault, 0));
    SetGlobalSlot(kSlotTagAndLayerRegistry, registry);
    registry->AddTag(kTestTag, kTestTagName);
  }
  void TearDown() override {
    for (Entity* entity : roots) DestroyEntityHierarchy(entity);
    SetGlobalSlot(kSlotTagAndLayerRegistry, nullptr);
    registry->~TagAndLayerRegistry();
    FreeTagged(registry, kMemoryTagDefault);
    ScriptManagerTest::TearDown();
  }
  Entity* NewEntity(const char* name, Entity* parent = nullptr, bool active = true) {
    Entity* entity = CreateEntityWithFlags(CoreString(name), active, 0, "TransformComponent", nullptr);
    EXPECT_NE(entity, nullptr);
    if (parent != nullptr) {
      GetTransformOfEntity(entity)->SetParent(GetTransformOfEntity(parent), 0);
    } else {
      roots.push_back(entity);
    }
    return entity;
  }
  ManagedObject* Wrap(Object* object) { return GetOrCreateScriptObject(object); }
  ManagedObject* WrapTransform(Entity* entity) { return Wrap(GetTransformOfEntity(entity)); }
  // A static method of EntityBindingCalls with object arguments, then an optional string (null when
  // nullString), then ints; it must not throw.
  ManagedObject* Call(const char* method, std::initializer_list<ManagedObject*> objects, const char* text = nullptr,
                      bool nullString = false, std::initializer_list<int32_t> ints = {}) {
    ManagedMethodRef found = FindMethodByName(ScriptClass("EntityBindingCalls"), method);
    EXPECT_FALSE(found.IsEmpty()) << method;
    ManagedMethodCall call;
    call.Construct(found.method, found.IsInstance());
    for (ManagedObject* object : objects) call.AddManagedObject(object);
    if (text != nullptr) call.AddString(text);
    if (nullString) call.AddManagedString(nullptr);
    for (int32_t value : ints) call.AddInt(value);
    ManagedObject* exception = nullptr;
    ManagedObject* result = call.InvokeDefault(&exception);
    EXPECT_EQ(exception, nullptr) << method;
    return result;
  }
  std::string Text(ManagedObject* string) { return ManagedStringToUtf8(string).CStr(); }
  Object* Found(const char* path) { return GetNativeObjectOfWrapper(Call("Find", {}, path)); }
  float Float(ManagedObject* boxed) {
    float value = -1.0f;
    if (boxed != nullptr) std::memcpy(&value, reinterpret_cast<char*>(boxed) + 2 * sizeof(void*), sizeof value);
    return value;
  }

  std::vector<Entity*> roots;
  TagAndLayerRegistry* registry = nullptr;
};

TEST_F(EntityTransformBindings, GetComponentRaisesForANullTypeAndGivesNullForAMissingOne) {
  Entity* entity = NewEntity("Holder");
  EXPECT_EQ(Text(Call("GetComponentOfNullAndMissingType", {Wrap(entity)})),
            "System.ArgumentException missing:null transform:same");
}

TEST_F(EntityTransformBindings, FindSearchesTaggedEntitiesFirstAndResolvesTheRestBelow) {
  Entity* untagged = NewEntity("A");
  Entity* tagged = NewEntity("A", nullptr, false);
  tagged->SetTag(kTestTag);
  tagged->SetActive(true);
  Entity* b = NewEntity("B");
  Entity* c = NewEntity("C", b);
  Entity* d = NewEntity("D");
  NewEntity("C", d)->SetActive(false);
  Entity* longer = NewEntity("Alpha");
  ASSERT_TRUE(untagged->IsEffectivelyActive() && tagged->IsEffectivelyActive());
  EXPECT_EQ(Found("A"), tagged);
  EXPECT_EQ(Found("/B/C"), c);
  EXPECT_EQ(Found("B/C"), c);
  EXPECT_EQ(Found("D/C"), nullptr);  // D's only C is inactive
  EXPECT_EQ(Found("/C"), nullptr);   // C is no root
  EXPECT_EQ(Found("/"), nullptr);
  EXPECT_EQ(Found(""), nullptr);
  EXPECT_EQ(Found("Alph"), nullptr);  // names compare whole
  EXPECT_EQ(Found("Alpha"), longer);
}

TEST_F(EntityTransformBindings, LayerOutsideZeroTo31IsReportedOnceAndKept) {
  Entity* entity = NewEntity("Layered");
  entity->SetLayer(4);
  for (int32_t layer : {-1, 32}) {
    ReportCounter counter;
    Call("SetLayer", {Wrap(entity)}, nullptr, false, {layer});
    EXPECT_EQ(counter.Count(kReportError), 1) << layer;
    EXPECT_EQ(entity->GetLayer(), 4) << layer;
  }
  ReportCounter counter;
  Call("SetLayer", {Wrap(entity)}, nullptr, false, {31});
  EXPECT_EQ(counter.Total(), 0);
  EXPECT_EQ(entity->GetLayer(), 31);
}

TEST_F(EntityTransformBindings, NullOrUndefinedTagNameIsReportedOnceAndChangesNothing) {
  Entity* entity = NewEntity("Tagged");
  {
    ReportCounter counter;
    Call("SetTagByName", {Wrap(entity)}, nullptr, true);
    EXPECT_EQ(counter.Count(kReportError), 1);
  }
  {
    ReportCounter counter;
    Call("SetTagByName", {Wrap(entity)}, "NoSuchTagAnywhere");
    EXPECT_EQ(counter.Count(kReportError), 1);
  }
  EXPECT_EQ(entity->GetTag(), 0);
  Call("SetTagByName", {Wrap(entity)}, kTestTagName);
  EXPECT_EQ(entity->GetTag(), kTestTag);
}

TEST_F(EntityTransformBindings, SetParentKeepsTheWorldPositionAndChildLookUpOutsideRaises) {
  Entity* parent = NewEntity("Parent");
  Entity* child = NewEntity("Child");
  TransformComponent* parentTransform = GetTransformOfEntity(parent);
  parentTransform->SetLocalPosition(Float3{1.0f, 2.0f, 3.0f});
  parentTransform->SetLocalScale(Float3{2.0f, 2.0f, 2.0f});
  GetTransformOfEntity(child)->SetLocalPosition(Float3{-4.0f, 0.5f, 7.0f});
  const float moved = Float(Call("SetParentKeepsWorldPosition", {WrapTransform(child), WrapTransform(parent)}));
  EXPECT_GE(moved, 0.0f);
  EXPECT_LE(moved, 1e-5f);
  roots.erase(std::find(roots.begin(), roots.end(), child));
  EXPECT_EQ(GetTransformOfEntity(child)->GetParent(), parentTransform);
  EXPECT_EQ(Text(Call("GetChildOutside", {WrapTransform(parent)})),
            "GameEngine.EngineException GameEngine.EngineException last:found");
}

TEST_F(EntityTransformBindings, MoveToLastSiblingOrdersChildrenAndLeavesARootAlone) {
  Entity* parent = NewEntity("Parent");
  Entity* first = NewEntity("First", parent);
  Entity* second = NewEntity("Second", parent);
  Call("MoveToLastSibling", {WrapTransform(first)});
  EXPECT_EQ(GetTransformOfEntity(parent)->GetChild(1), GetTransformOfEntity(first));
  EXPECT_EQ(GetTransformOfEntity(parent)->GetChild(0), GetTransformOfEntity(second));
  Call("MoveToLastSibling", {WrapTransform(parent)});
  EXPECT_EQ(GetTransformOfEntity(parent)->GetParent(), nullptr);
  EXPECT_EQ(GetTransformOfEntity(parent)->GetChildCount(), 2u);
}

TEST_F(EntityTransformBindings, LookAtPointAlongTheUpAxisTurnsForwardToTheTarget) {
  Entity* looker = NewEntity("Looker");
  EXPECT_EQ(Text(Call("LookAt", {WrapTransform(looker)}, nullptr, false, {0, 10, 0})), "0.00000 1.00000 0.00000");
  EXPECT_EQ(Text(Call("LookAt", {WrapTransform(looker)}, nullptr, false, {3, 0, 4})), "0.60000 0.00000 0.80000");
  // The target at the transform's own position leaves the rotation as it is.
  EXPECT_EQ(Text(Call("LookAt", {WrapTransform(looker)}, nullptr, false, {0, 0, 0})), "0.60000 0.00000 0.80000");
}

TEST_F(EntityTransformBindings, EveryInstanceBindingRaisesTheNullExceptionOnAGoneObject) {
  Entity* entity = NewEntity("Gone");
  ManagedObject* entityWrapper = Wrap(entity);
  ManagedObject* transformWrapper = WrapTransform(entity);
  roots.clear();
  DestroyEntityHierarchy(entity);
  // The counts are the instance rows of the two binding tables.
  EXPECT_EQ(Text(Call("EveryInstanceBindingRaisesOnAGoneObject", {entityWrapper})), "all 13");
  EXPECT_EQ(Text(Call("EveryInstanceBindingRaisesOnAGoneObject", {transformWrapper})), "all 37");
}

TEST_F(EntityTransformBindings, TheBindingsServeTheReloadedAssemblies) {
  Entity* entity = NewEntity("Reloaded");
  ASSERT_EQ(Found("Reloaded"), entity);
  LoadAll();  // a second load unloads the script domain and builds the class caches anew
  EXPECT_EQ(Found("Reloaded"), entity);
  EXPECT_EQ(Text(Call("GetComponentOfNullAndMissingType", {Wrap(entity)})),
            "System.ArgumentException missing:null transform:same");
}

TEST_F(EntityTransformBindings, AManagedTestPassesOrFailsWithItsExceptionClassAndMessage) {
  EXPECT_TRUE(RunManaged("HarnessTests:Passes"));
  const testing::AssertionResult failed = RunManaged("HarnessTests:FailsItsCheck");
  ASSERT_FALSE(failed);
  const std::string text = failed.message();
  EXPECT_NE(text.find("ManagerScripts.CheckFailed: the deliberate miss: expected 1 within 0.1, got 1.5"),
            std::string::npos) << text;
  EXPECT_NE(text.find("FailsItsCheck"), std::string::npos) << text;  // the stack names the method
  EXPECT_TRUE(RunManaged("EntityTests:FindOfALoneSlashOrAnEmptyPathGivesNull"));
}

}  // namespace
