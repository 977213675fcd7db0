// The engine services shared by script bindings, over the real runtime: reports of the component
// services, the default Entity name, and the exceptions of the graph-node handle checks and the
// terrain collider bindings as a script catches them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "animation/graphs/graph_stage_scheduler.h"
#include "foundation/tests/report_capture.h"
#include "animation/graphs/graph_node_handle_checks.h"
#include "network/web/script_engine_services.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/components/script_component.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/tests/runtime/script_manager_fixture.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// Native body of the script's CheckHandle call. allowNull has three settings in one number: a
// negative value picks the check without a null option, 0 and above pick the other one with null
// refused or accepted. So -1 runs CheckGraphNodeHandle, and 1 runs CheckGraphNodeHandleAllowNull
// with true.
bool CheckHandleForTest(GraphNodeHandleRecord* record, int32_t version, int32_t allowNull) {
  const GraphNodeHandle handle{record, version};
  return allowNull < 0 ? CheckGraphNodeHandle(handle) : CheckGraphNodeHandleAllowNull(handle, allowNull != 0);
}

// Each test gets a running script runtime with the bindings registered in SetUp. Calls go through
// static methods of the ServiceChecks script, which give back a wrapper, or "ok" or the name of a
// caught exception as text.
class ScriptEngineServices : public ScriptManagerTest {
 protected:
  void SetUp() override {
    ScriptManagerTest::SetUp();
    // The name ties the script's method to the function. The cast drops the function's type, so
    // parameter types and their order must be kept equal to the script's declaration by hand.
    gScriptRuntimeApi.RuntimeAddInternalCall("ManagerScripts.ServiceChecks::CheckHandle",
                                             reinterpret_cast<const void*>(&CheckHandleForTest));
    RegisterScriptEngineServiceBindings();
    gScriptRuntimeApi.RuntimeAddInternalCall("ManagerScripts.ServiceChecks::GetTerrainData",
                                             reinterpret_cast<const void*>(&TerrainColliderGetTerrainData));
    gScriptRuntimeApi.RuntimeAddInternalCall("ManagerScripts.ServiceChecks::SetTerrainData",
                                             reinterpret_cast<const void*>(&TerrainColliderSetTerrainData));
    // By now every call name used by the scripts of these tests has its native function, so
    // loading comes last.
    ListAssemblies();
    LoadAll();
  }
  void TearDown() override {
    // Runs while the runtime is still up, since the base TearDown comes after it. A test must not
    // destroy a listed entity itself, or this loop would reach a dangling pointer.
    for (Entity* entity : entities) DestroyEntityHierarchy(entity);
    ScriptManagerTest::TearDown();
  }
  // A null name is passed on as it is and asks for the default name. The entity is listed for
  // TearDown, so callers never destroy it.
  Entity* NewEntity(const char* name) {
    Entity* entity = CreateEntityFromScript(name);
    // EXPECT and not ASSERT, because a fatal gtest assertion can only be used in a function that
    // returns void.
    EXPECT_NE(entity, nullptr);
    if (entity != nullptr) entities.push_back(entity);
    return entity;
  }
  // The characters are copied into the std::string before the local CoreString that holds them
  // goes away.
  static std::string Text(ManagedObject* string) {
    CoreString out;
    ManagedStringToCoreString(out, string);
    return out.CStr();
  }
  // Sends a raw record pointer and version through the script and returns what the script saw:
  // "ok" or the exception's name. The script is to catch the exception itself, so one that escapes
  // to the caller fails the test.
  std::string Handle(GraphNodeHandleRecord* record, int32_t version, int32_t allowNull) {
    ManagedMethodRef method = FindMethodByName(ScriptClass("ServiceChecks"), "Handle");
    EXPECT_NE(method.method, nullptr);
    // Value arguments are passed by address, so each slot points at a local, and for the record at
    // the pointer variable itself. Object arguments, such as the strings in other tests, go into
    // the slot directly.
    void* arguments[] = {&record, &version, &allowNull};
    ManagedObject* exception = nullptr;
    ManagedObject* result = gScriptRuntimeApi.RuntimeInvokeMethod(method.method, nullptr, arguments, &exception);
    EXPECT_EQ(exception, nullptr);
    return Text(result);
  }

  // A static method of the test's service script with the given arguments; a raised exception fails.
  ManagedObject* Call(const char* methodName, void** arguments) {
    ManagedMethodRef method = FindMethodByName(ScriptClass("ServiceChecks"), methodName);
    EXPECT_NE(method.method, nullptr) << methodName;
    // The EXPECT above records a failure but does not stop, so the missing method has to be caught
    // here before the invoke.
    if (method.method == nullptr) return nullptr;
    ManagedObject* exception = nullptr;
    ManagedObject* result = gScriptRuntimeApi.RuntimeInvokeMethod(method.method, nullptr, arguments, &exception);
    EXPECT_EQ(exception, nullptr) << methodName;
    return result;
  }

  // Entities that TearDown destroys: those from NewEntity, and those a test adds after a script
  // made them.
  std::vector<Entity*> entities;
};

TEST_F(ScriptEngineServices, ANewScriptEntityHasTheGivenOrTheDefaultNameAndNoComponents) {
  // The default is written out here, while the next test compares with kScriptEntityDefaultName,
  // so a changed constant fails here.
  EXPECT_STREQ(NewEntity(nullptr)->GetName(), "Scripted Entity");
  Entity* named = NewEntity("gatehouse");
  EXPECT_STREQ(named->GetName(), "gatehouse");
  EXPECT_EQ(named->GetComponentCount(), 0u);
}

TEST_F(ScriptEngineServices, AScriptsNewEntityIsBoundToTheScriptsObject) {
  // The cast gives both elements the type const char*; a bare nullptr beside a string literal
  // would leave the list without a common type.
  for (const char* name : {static_cast<const char*>(nullptr), "watchtower"}) {
    ManagedMethodRef method = FindMethodByName(ScriptClass("ServiceChecks"), "NewEntity");
    ASSERT_NE(method.method, nullptr);
    void* arguments[] = {name != nullptr ? NewManagedStringFromCString(name) : nullptr};
    ManagedObject* exception = nullptr;
    ManagedObject* wrapper = gScriptRuntimeApi.RuntimeInvokeMethod(method.method, nullptr, arguments, &exception);
    ASSERT_EQ(exception, nullptr);
    Object* native = GetNativeObjectOfWrapper(wrapper);
    ASSERT_NE(native, nullptr);
    // The exact type is compared first because the static_cast below checks nothing.
    ASSERT_EQ(native->GetTypeInfo(), &Entity::typeInfo);
    auto* entity = static_cast<Entity*>(native);
    // The script made this entity, not NewEntity, so it is listed by hand for TearDown.
    entities.push_back(entity);
    // The link must hold both ways: the wrapper led to the entity above, and the entity must name
    // the same wrapper.
    EXPECT_EQ(entity->GetScriptWrapper(), wrapper);
    EXPECT_STREQ(entity->GetName(), name != nullptr ? name : kScriptEntityDefaultName);
  }
}

// Each refusal must answer null, add no component and make exactly one report that carries the
// entity's id.
TEST_F(ScriptEngineServices, ComponentServicesReportTheirRefusalsWithTheEntityAsContextAndAnswerNull) {
  Entity* entity = NewEntity("holder");
  const int32_t id = entity->GetObjectId();
  struct Case {
    const char* what;
    std::function<ManagedObject*()> call;
    uint32_t flags;
  };
  // The severity depends on the cause: an unknown name is only logged, the script base class is an
  // error, and a class the engine does not know or a missing type is a warning. The lambdas run
  // later, in the loop, and hold the entity by reference.
  const Case cases[] = {
      {"unknown name", [&] { return AddComponentByNameForScript(entity, "NoSuchComponentAnywhere"); }, kReportLog},
      {"script base class",
       [&] { return AddComponentByManagedType(entity, GetTypeObjectOfClass(GetCommonManagedTypes().componentScriptBaseClass)); },
       kReportError},
      {"class unknown to the engine",
       [&] { return AddComponentByManagedType(entity, GetTypeObjectOfClass(ScriptClass("JsonPlain"))); }, kReportWarning},
      {"no type", [&] { return AddComponentByManagedType(entity, nullptr); }, kReportWarning},
  };
  for (const Case& entry : cases) {
    // A new capture for each case, so the count of one belongs to this call alone.
    ReportCapture reports;
    EXPECT_EQ(entry.call(), nullptr) << entry.what;
    // Fatal, because the lines below index the first report.
    ASSERT_EQ(reports.Count(), 1u) << entry.what;
    EXPECT_EQ(reports.reports[0].flags, entry.flags) << entry.what;
    EXPECT_EQ(reports.reports[0].contextObjectId, id) << entry.what;
    EXPECT_FALSE(reports.reports[0].text.empty()) << entry.what;
  }
  EXPECT_EQ(entity->GetComponentCount(), 0u);
}

TEST_F(ScriptEngineServices, ComponentServicesAnswerTheNewComponentsWrapper) {
  Entity* entity = NewEntity("carrier");
  ReportCapture reports;
  ManagedObject* byType = AddComponentByManagedType(entity, GetTypeObjectOfClass(ScriptClass("BasicFields")));
  ASSERT_NE(byType, nullptr);
  ScriptComponent* script = IsScriptComponentObject(GetNativeObjectOfWrapper(byType));
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->GetOwner(), entity);
  // An engine component is asked for by its name with the namespace, and needs no script class of
  // the test.
  ManagedObject* byName = AddComponentByNameForScript(entity, "GameRuntime.TransformComponent");
  ASSERT_NE(byName, nullptr);
  EXPECT_NE(byName, byType);
  // Success must be silent; on failure the last captured report is printed.
  EXPECT_EQ(reports.Count(), 0u) << reports.Last();
}

TEST_F(ScriptEngineServices, AScriptsAddComponentReachesTheServicesForItsEntity) {
  Entity* entity = NewEntity("workbench");
  ManagedObject* self = GetOrCreateScriptObject(entity);
  ASSERT_NE(self, nullptr);
  {
    ReportCapture reports;
    // Call passes no instance, so the entity's script object travels as the first ordinary
    // argument.
    void* arguments[] = {self, NewManagedStringFromCString("NoSuchComponentAnywhere")};
    EXPECT_EQ(Call("AddByName", arguments), nullptr);
    ASSERT_EQ(reports.Count(), 1u);
    EXPECT_EQ(reports.reports[0].flags, kReportLog);
    EXPECT_EQ(reports.reports[0].contextObjectId, entity->GetObjectId());
  }
  {
    ReportCapture reports;
    void* arguments[] = {self};
    EXPECT_EQ(Call("AddScriptBase", arguments), nullptr);
    ASSERT_EQ(reports.Count(), 1u);
    EXPECT_EQ(reports.reports[0].flags, kReportError);
  }
  // The refused calls left nothing behind, so the count of 2 further down is exactly the script
  // component and the transform.
  EXPECT_EQ(entity->GetComponentCount(), 0u);
  void* arguments[] = {self};
  ManagedObject* added = Call("AddBasicFields", arguments);
  ScriptComponent* script = IsScriptComponentObject(GetNativeObjectOfWrapper(added));
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->GetOwner(), entity);
  EXPECT_EQ(script->GetScriptWrapper(), added);
  void* named[] = {self, NewManagedStringFromCString("GameRuntime.TransformComponent")};
  ManagedObject* transform = Call("AddByName", named);
  ASSERT_NE(transform, nullptr);
  EXPECT_EQ(entity->GetComponentCount(), 2u);
  // An Entity object the engine never made, and a null name, raise before anything is added.
  EXPECT_EQ(InvokeStaticText("ServiceChecks", "AddToNoEntity"), "NullReferenceException");
  EXPECT_EQ(Text(Call("AddNullName", arguments)), "ArgumentNullException");
  EXPECT_EQ(entity->GetComponentCount(), 2u);
}

TEST_F(ScriptEngineServices, AScriptsGraphHandleChangesAreCheckedBeforeTheyReachTheNode) {
  GraphStageScheduler::Get();  // nodes take their ports from the scheduler's pool
  GraphNode* node = GraphNode::New<GraphNode>(GraphNode::ConstructBase{nullptr, kGraphNodeTagNative});
  GraphNode* input = GraphNode::New<GraphNode>(GraphNode::ConstructBase{nullptr, kGraphNodeTagNative});
  ASSERT_NE(node, nullptr);
  ASSERT_NE(input, nullptr);
  // This gives the node its input 0, whose weight is read below. ConnectFromNothing later raises
  // the input count from 1 to 2.
  ASSERT_TRUE(GraphNode::Connect(input, node, -1, -1));
  const GraphNodeHandle handle = node->GetHandle();
  auto setWeight = [&](GraphNodeHandleRecord* record, int32_t version, float weight) {
    void* arguments[] = {&record, &version, &weight};
    return Text(Call("SetWeight", arguments));
  };
  EXPECT_EQ(setWeight(handle.record, handle.version, 0.25f), "ok");
  // 0.25 has an exact binary form, so comparing floats with == is sound here.
  EXPECT_EQ(node->GetInputWeight(0), 0.25f);
  // Version 0 and a version one too high are both state errors, although the record is real; a
  // null record with a nonzero version is a null error instead.
  EXPECT_EQ(setWeight(handle.record, 0, 0.5f), "InvalidOperationException");
  EXPECT_EQ(setWeight(nullptr, 3, 0.5f), "NullReferenceException");
  EXPECT_EQ(setWeight(handle.record, handle.version + 1, 0.5f), "InvalidOperationException");
  EXPECT_EQ(node->GetInputWeight(0), 0.25f) << "no refused change reached the node";
  // The handle is const, and the argument slots are plain void pointers, so its members are copied
  // into variables first.
  GraphNodeHandleRecord* record = handle.record;
  int32_t version = handle.version;
  void* arguments[] = {&record, &version};
  EXPECT_EQ(Text(Call("ConnectFromNothing", arguments)), "ok");
  EXPECT_EQ(node->GetInputCount(), 2u) << "a null source adds an empty input";
  // Nodes go before the scheduler, since their ports come from its pool.
  GraphStageScheduler::DestroyNode(input);
  GraphStageScheduler::DestroyNode(node);
  GraphStageScheduler::DestroyInstance();
}

TEST_F(ScriptEngineServices, GraphHandleChecksRaiseTheStateNullAndArgumentExceptions) {
  GraphStageScheduler::Get();  // nodes take their handle records and ports from the scheduler
  GraphNode* node = GraphNode::New<GraphNode>(GraphNode::ConstructBase{nullptr, kGraphNodeTagNative});
  ASSERT_NE(node, nullptr);
  const GraphNodeHandle handle = node->GetHandle();
  GraphNodeHandleRecord* record = handle.record;
  const int32_t live = handle.version;
  // A record the scheduler never made, holding the version its handle claims: a script can pass any
  // address by value, and it must not be read.
  GraphNodeHandleRecord madeUp;
  madeUp.link = nullptr;
  // Version and owner both agree with the live handle, so a check that compared only versions
  // would answer "ok".
  madeUp.version.store(live);
  madeUp.owner = node;
  struct Case {
    GraphNodeHandleRecord* record;
    int32_t version;
    int32_t allowNull;
    const char* expected;
  };
  // Allowing null concerns the record, not the version: with allowNull 1, a null record with
  // version 3 passes, while a real record with version 0 raises ArgumentException. The made-up
  // record is refused under all three settings.
  const Case cases[] = {
      {record, live, -1, "ok"},
      {record, 0, -1, "InvalidOperationException"},
      {nullptr, 3, -1, "NullReferenceException"},
      {record, live - 1, -1, "InvalidOperationException"},  // the node was destroyed: its record moved on
      {&madeUp, live, -1, "NullReferenceException"},
      {record, live, 0, "ok"},
      {record, 0, 1, "ArgumentException"},
      {nullptr, 3, 1, "ok"},
      {nullptr, 3, 0, "NullReferenceException"},
      {record, live - 1, 1, "InvalidOperationException"},
      {&madeUp, live, 0, "NullReferenceException"},
      {&madeUp, live, 1, "NullReferenceException"},
  };
  for (const Case& entry : cases) {
    EXPECT_EQ(Handle(entry.record, entry.version, entry.allowNull), entry.expected)
        << entry.version << " " << entry.allowNull << " " << (entry.record != nullptr);
  }
  GraphStageScheduler::DestroyNode(node);
  GraphStageScheduler::DestroyInstance();
}

// Getter and setter are both reached from the script under the names given in SetUp, and the
// script returns the name of what it caught.
TEST_F(ScriptEngineServices, TerrainColliderBindingsRaiseForAMissingCollider) {
  EXPECT_EQ(InvokeStaticText("ServiceChecks", "TerrainOfMissingCollider"), "NullReferenceException");
  EXPECT_EQ(InvokeStaticText("ServiceChecks", "SetTerrainOfMissingCollider"), "NullReferenceException");
}

}  // namespace
