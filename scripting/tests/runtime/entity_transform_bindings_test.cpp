// The entity and transform bindings called from C#: component look-up by type and by name, collecting
// components, the path and tag look-ups over the active entities, the layer and tag setters'
// refusals, messages and activation of a subtree, re-parenting that keeps the world position, child
// look-up outside the children, Euler angles and turns about an axis, looking along the up axis,
// every instance row of both blocks in the binding manifest on a wrapper whose object is gone, the
// audit of the engine assembly's internal calls against what was registered, and the look-ups
// again after a reload.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/bindings/binding_registration.h"
#include "scripting/script_runtime_api.h"
#include "scripting/tests/bindings/support/binding_manifest_rows.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting_probe_bindings.gen.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "foundation/memory/memory_manager.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/managed_method_call.h"
#include "objects/tags/tag_and_layer_registry.h"
#include "objects/transforms/transform.h"
#include "platform/audio_out/audio_device_probe.h"
#include "platform/audio_out/pcm_device.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_strings.h"
#include "scripting/tests/bindings/support/managed_test_run.h"
#include "scripting/tests/runtime/runtime_test_support.h"
#include "scripting/tests/runtime/script_manager_fixture.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// A tag value other than 0, the tag a new entity carries, so a test can tell a tag that was set
// from one that was left alone.
constexpr int32_t kTestTag = 21;
constexpr const char* kTestTagName = "BindingTestTag";

// The fixture owns two things beside the managed runtime: the tag registry behind the global slot
// and the parentless entities in roots. Tests mostly build entities natively, hand their wrappers
// to a managed method and check the answer against the native state.
class EntityTransformBindings : public BindingTest {
 protected:
  void SetUp() override {
    BindingTest::SetUp();
    // The registry is in its slot with the test tag added before a test body runs, so kTestTagName
    // resolves from C# without further preparation.
    registry = static_cast<TagAndLayerRegistry*>(CreateObjectInstance<TagAndLayerRegistry>(kMemoryTagDefault, 0));
    SetGlobalSlot(kSlotTagAndLayerRegistry, registry);
    registry->AddTag(kTestTag, kTestTagName);
  }
  // The order matters: entities go while the registry is still in its slot, the slot is emptied
  // before the registry's memory is freed so that it is not left pointing at freed memory, and the
  // base fixture is taken down last.
  void TearDown() override {
    for (Entity* entity : roots) DestroyEntityHierarchy(entity);
    SetGlobalSlot(kSlotTagAndLayerRegistry, nullptr);
    // The destructor is called by hand because the memory goes back through the tagged allocator,
    // under the same tag it was created with in SetUp.
    registry->~TagAndLayerRegistry();
    FreeTagged(registry, kMemoryTagDefault);
    BindingTest::TearDown();
  }
  // A child is not recorded in roots, because destroying its root's hierarchy destroys it too.
  // Passing active as false lets a test set the tag first and activate the entity afterwards.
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
    // The method is looked up by name on every call and not kept, so the same helper still works
    // after a test has loaded the assemblies again.
    ManagedMethodRef found = FindMethodByName(ScriptClass("EntityBindingCalls"), method);
    EXPECT_FALSE(found.IsEmpty()) << method;
    ManagedMethodCall call;
    call.Construct(found.method, found.IsInstance());
    for (ManagedObject* object : objects) call.AddManagedObject(object);
    if (text != nullptr) call.AddString(text);
    // With text null and nullString false no string argument is added at all; with nullString true
    // the method receives a null string, which is a different signature and a different case.
    if (nullString) call.AddManagedString(nullptr);
    for (int32_t value : ints) call.AddInt(value);
    ManagedObject* exception = nullptr;
    ManagedObject* result = call.InvokeDefault(&exception);
    EXPECT_EQ(exception, nullptr) << method;
    return result;
  }
  std::string Text(ManagedObject* string) { return ManagedStringToUtf8(string).CStr(); }
  // The result is turned back into the native object, so tests compare identity; a name would not
  // tell apart two entities that are both called "A".
  Object* Found(const char* path) { return GetNativeObjectOfWrapper(Call("Find", {}, path)); }
  float Float(ManagedObject* boxed) {
    float value = -1.0f;
    // A boxed value lies behind the object header of two pointers, so at byte 16 in a 64-bit
    // process. A null result leaves -1, which a caller expecting a distance can recognise as no
    // answer.
    if (boxed != nullptr) std::memcpy(&value, reinterpret_cast<char*>(boxed) + 2 * sizeof(void*), sizeof value);
    return value;
  }

  Component* AddScript(Entity* entity, const char* className) {
    return AddComponentWithRequirements(entity, kClassIdScriptComponent, ScriptClass(className), nullptr);
  }
  ManagedObject* Str(const char* text) { return NewManagedStringFromCString(text); }
  // A managed static method of the test assembly outside the scripts' namespace.
  ManagedObject* CallSupport(const char* className, const char* method, std::initializer_list<ManagedObject*> objects) {
    // Unlike Call, this takes the class by name as well, and a missing class or method fails the
    // test and returns null without invoking anything.
    ManagedClass* klass = FindManagedClass(kManagerScriptsAssembly, "BindingTestSupport", className);
    ManagedMethodRef found = klass != nullptr ? FindMethodByName(klass, method) : ManagedMethodRef{};
    EXPECT_FALSE(found.IsEmpty()) << className << "." << method;
    if (found.IsEmpty()) return nullptr;
    ManagedMethodCall call;
    call.Construct(found.method, false);
    for (ManagedObject* object : objects) call.AddManagedObject(object);
    ManagedObject* exception = nullptr;
    ManagedObject* result = call.InvokeDefault(&exception);
    EXPECT_EQ(exception, nullptr) << method;
    return result;
  }

  // Parentless entities that TearDown still has to destroy. A test that destroys one itself, or
  // gives it a parent, must take it out first, or it would be destroyed twice.
  std::vector<Entity*> roots;
  // Owned by the fixture; the global slot holds the same pointer without owning it.
  TagAndLayerRegistry* registry = nullptr;
};

// The names handed to the runtime while the registration runs again.
std::vector<std::string>* gRecordedInternalCalls = nullptr;
// Stands in for the runtime's own entry with the same signature. A plain function pointer carries
// no state, so the list is reached through the global, which must be set before the first call.
// The function address is dropped, so nothing is registered twice.
void RecordInternalCall(const char* name, const void*) { gRecordedInternalCalls->push_back(name); }

TEST_F(EntityTransformBindings, GetComponentRaisesForANullTypeAndGivesNullForAMissingOne) {
  Entity* entity = NewEntity("Holder");
  // One string carries three outcomes: the exception class for the null type, null for the missing
  // component, and the same transform for the one that exists.
  EXPECT_EQ(Text(Call("GetComponentOfNullAndMissingType", {Wrap(entity)})),
            "System.ArgumentException missing:null transform:same");
}

TEST_F(EntityTransformBindings, FindSearchesTaggedEntitiesFirstAndResolvesTheRestBelow) {
  Entity* untagged = NewEntity("A");
  Entity* tagged = NewEntity("A", nullptr, false);
  // The tag is set while the entity is inactive. It is also created and activated after the
  // untagged "A", so finding it first shows that the tag decides and not the age.
  tagged->SetTag(kTestTag);
  tagged->SetActive(true);
  Entity* b = NewEntity("B");
  Entity* c = NewEntity("C", b);
  Entity* d = NewEntity("D");
  // An inactive "C" below an active "D": the path matches by name, yet the look-up must give null.
  NewEntity("C", d)->SetActive(false);
  Entity* longer = NewEntity("Alpha");
  // Both candidates must be active, or the next check would pass simply because one of them could
  // not be found.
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
  // Layer 4 is neither the default nor an end of the range, so a refused value that was clamped to
  // 0 or 31, or reset, would show.
  entity->SetLayer(4);
  // The nearest values outside the range on either side. Each gets a counter of its own, so one
  // error per call is checked and not a sum.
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
    // The last argument makes the tag name a null string; the next block passes a real string that
    // names no tag.
    Call("SetTagByName", {Wrap(entity)}, nullptr, true);
    EXPECT_EQ(counter.Count(kReportError), 1);
  }
  {
    ReportCounter counter;
    Call("SetTagByName", {Wrap(entity)}, "NoSuchTagAnywhere");
    EXPECT_EQ(counter.Count(kReportError), 1);
  }
  EXPECT_EQ(entity->GetTag(), 0);
  // After two refusals a known name is still accepted, so the error path leaves the setter usable.
  Call("SetTagByName", {Wrap(entity)}, kTestTagName);
  EXPECT_EQ(entity->GetTag(), kTestTag);
}

TEST_F(EntityTransformBindings, SetParentKeepsTheWorldPositionAndChildLookUpOutsideRaises) {
  Entity* parent = NewEntity("Parent");
  Entity* child = NewEntity("Child");
  TransformComponent* parentTransform = GetTransformOfEntity(parent);
  // The parent's offset and scale force new local values on the child if it is to stay in place:
  // from world (-4, 0.5, 7) they become ((-4-1)/2, (0.5-2)/2, (7-3)/2) = (-2.5, -0.75, 2).
  parentTransform->SetLocalPosition(Float3{1.0f, 2.0f, 3.0f});
  parentTransform->SetLocalScale(Float3{2.0f, 2.0f, 2.0f});
  GetTransformOfEntity(child)->SetLocalPosition(Float3{-4.0f, 0.5f, 7.0f});
  const float moved = Float(Call("SetParentKeepsWorldPosition", {WrapTransform(child), WrapTransform(parent)}));
  // The lower bound rejects the -1 that Float gives for a missing result; the upper bound allows
  // for rounding in the division by the scale.
  EXPECT_GE(moved, 0.0f);
  EXPECT_LE(moved, 1e-5f);
  // The child now belongs to the parent's hierarchy and is destroyed with it, so it must leave the
  // list of roots.
  roots.erase(std::find(roots.begin(), roots.end(), child));
  EXPECT_EQ(GetTransformOfEntity(child)->GetParent(), parentTransform);
  // Two look-ups outside the children raise, and the last valid child is still found afterwards.
  EXPECT_EQ(Text(Call("GetChildOutside", {WrapTransform(parent)})),
            "GameEngine.EngineException GameEngine.EngineException last:found");
}

TEST_F(EntityTransformBindings, MoveToLastSiblingOrdersChildrenAndLeavesARootAlone) {
  Entity* parent = NewEntity("Parent");
  Entity* first = NewEntity("First", parent);
  Entity* second = NewEntity("Second", parent);
  // First starts at index 0 and Second at 1; the move swaps them, which the next two checks read
  // back.
  Call("MoveToLastSibling", {WrapTransform(first)});
  EXPECT_EQ(GetTransformOfEntity(parent)->GetChild(1), GetTransformOfEntity(first));
  EXPECT_EQ(GetTransformOfEntity(parent)->GetChild(0), GetTransformOfEntity(second));
  // A root has no parent whose children could be reordered, so the call must neither attach it to
  // something nor disturb its own two children.
  Call("MoveToLastSibling", {WrapTransform(parent)});
  EXPECT_EQ(GetTransformOfEntity(parent)->GetParent(), nullptr);
  EXPECT_EQ(GetTransformOfEntity(parent)->GetChildCount(), 2u);
}

TEST_F(EntityTransformBindings, LookAtPointAlongTheUpAxisTurnsForwardToTheTarget) {
  Entity* looker = NewEntity("Looker");
  // The three ints are the target point. Straight above, the direction is parallel to the up axis,
  // so up cannot supply a sideways direction; forward must still come out as (0, 1, 0).
  EXPECT_EQ(Text(Call("LookAt", {WrapTransform(looker)}, nullptr, false, {0, 10, 0})), "0.00000 1.00000 0.00000");
  // The offset (3, 0, 4) has length 5, which gives the forward direction (0.6, 0, 0.8).
  EXPECT_EQ(Text(Call("LookAt", {WrapTransform(looker)}, nullptr, false, {3, 0, 4})), "0.60000 0.00000 0.80000");
  // The target at the transform's own position leaves the rotation as it is.
  EXPECT_EQ(Text(Call("LookAt", {WrapTransform(looker)}, nullptr, false, {0, 0, 0})), "0.60000 0.00000 0.80000");
}

TEST_F(EntityTransformBindings, EveryInstanceRowOfTheManifestRaisesTheNullExceptionOnAGoneObject) {
  Entity* entity = NewEntity("Gone");
  // The wrappers are made while the entity is alive and kept past its destruction; that leaves
  // managed objects with nothing native behind them.
  ManagedObject* entityWrapper = Wrap(entity);
  ManagedObject* transformWrapper = WrapTransform(entity);
  // The test destroys the entity itself, so TearDown must not find it in the list.
  roots.clear();
  DestroyEntityHierarchy(entity);
  for (const auto& [block, wrapper] : {std::pair{"Entity", entityWrapper}, std::pair{"TransformComponent", transformWrapper}}) {
    const std::vector<std::string> methods = RaisingInstanceMethodsOfBlock(block);
    // Without a lower bound, a manifest that yielded no methods would pass as "all 0".
    ASSERT_GT(methods.size(), 10u) << block;
    std::vector<CoreString> names;
    for (const std::string& method : methods) names.emplace_back(method.c_str());
    ManagedObject* array = NewManagedStringArray(names.data(), names.size());
    // The managed side answers "all" and a count; comparing it with the number of names sent shows
    // that no row was skipped.
    EXPECT_EQ(Text(CallSupport("GoneObjectBindings", "EveryBindingRaises", {wrapper, array})),
              "all " + std::to_string(methods.size())) << block;
  }
}

// Every core instance and handle row of the manifest on an object never bound (as a released handle
// is), by its declared null rule: the null-object exception, or nothing for the quiet and zero rules.
TEST_F(EntityTransformBindings, EveryCoreInstanceAndHandleRowKeepsItsNullRuleOnAnUnboundObject) {
  std::vector<CoreString> rows;
  for (const BindingManifestRow& row : GetBindingManifestRows()) {
    if (!row.core || (row.kind != "instance" && row.kind != "handle")) continue;
    // The rules "empty" and "formatted" expect the null-object exception, "quiet" and "zero"
    // expect none. A row with another rule maps to null and is left out of the run.
    const char* expected = row.null == "empty" || row.null == "formatted" ? "raise"
                           : row.null == "quiet" || row.null == "zero"    ? "quiet"
                                                                          : nullptr;
    // Each row travels as one string of the form "Class::Method raise" or "Class::Method quiet",
    // so a single array carries both the name and the expectation.
    if (expected != nullptr) rows.emplace_back((row.managedClass + "::" + row.method + " " + expected).c_str());
  }
  ASSERT_GT(rows.size(), 50u);
  ManagedObject* array = NewManagedStringArray(rows.data(), rows.size());
  EXPECT_EQ(Text(CallSupport("UnboundObjectBindings", "EveryRowKeepsItsNullRule", {array})),
            "all " + std::to_string(rows.size()));
}

TEST_F(EntityTransformBindings, AWrapperOutlivesItsObjectThroughTheTestHooks) {
  Entity* kept = NewEntity("Kept");
  Entity* doomed = NewEntity("Doomed");
  // Doomed was pushed last, so pop_back removes exactly that entity; the managed test destroys it,
  // and TearDown must not do so again. The same holds for Gone below.
  roots.pop_back();
  EXPECT_TRUE(RunManaged("HookTests:DestroyedEntityRaisesAndLayerReportsCount", {Wrap(doomed), Wrap(kept)}));
  Entity* gone = NewEntity("Gone");
  roots.pop_back();
  EXPECT_TRUE(RunManaged("HookTests:EngineCallsAreCountedPerRow", {Wrap(kept), Wrap(gone)}));
  EXPECT_EQ(kept->GetLayer(), 0);
}

TEST_F(EntityTransformBindings, TheTestClockRunsTimedCallsAsItSteps) {
  Entity* entity = NewEntity("Caller");
  Component* caller = AddScript(entity, "LaterCaller");
  ASSERT_NE(caller, nullptr);
  EXPECT_TRUE(RunManaged("HookTests:TimedCallsRunWhenTheClockReachesThem", {Wrap(caller)}));
}

TEST_F(EntityTransformBindings, EveryAudioOutputPlaysOnTheSilentDeviceDuringATest) {
  EXPECT_TRUE(AudioDefaultPlaybackDeviceOpens()) << "a real output is chosen over the no-sound one";
  std::unique_ptr<PcmDevice> device(CreatePlaybackPcmDevice());
  ASSERT_NE(device, nullptr);
  // Room for four names although one is expected, so a further device in the list would show in
  // the count.
  char names[4][kPcmNameLength];
  ASSERT_EQ(device->ListPlayback(names, 4), 1);
  EXPECT_STREQ(names[0], kBindingTestPlaybackDeviceName);
  PcmStreamFormat wished;
  wished.rate = 44100;
  wished.channels = 2;
  wished.kind = kPcmSigned16;
  PcmStreamFormat opened;
  ASSERT_EQ(device->Open(names[0], false, wished, 4096, 1024, &opened), 0);
  // Two channels of 256 frames make 512 samples. Write counts in frames, so the full buffer is
  // reported as 256.
  std::vector<float> frames(2 * 256, 0.25f);
  EXPECT_EQ(device->Write(frames.data(), 256), 256) << "frames are taken and played on the clock";
  device->Close();
}

TEST_F(EntityTransformBindings, EveryInternalCallOfTheEngineAssemblyCompilesAndIsRegistered) {
  std::vector<std::string> registered;
  gRecordedInternalCalls = &registered;
  // The runtime's entry is swapped for the recorder while registration runs again, then put back.
  // No assertion may stand in between: an early return would leave the recorder installed and the
  // global pointing at a dead local vector.
  auto* const addInternalCall = gScriptRuntimeApi.RuntimeAddInternalCall;
  gScriptRuntimeApi.RuntimeAddInternalCall = &RecordInternalCall;
  RegisterAllBindingFunctions();
  RegisterBindingProbeBindings();
  RegisterBindingTestHooks();
  gScriptRuntimeApi.RuntimeAddInternalCall = addInternalCall;
  gRecordedInternalCalls = nullptr;
  const std::set<std::string> known(registered.begin(), registered.end());
  // Every core row of the manifest was registered; a module's rows register with its module, which
  // this program may not link, so they count as declared by the manifest.
  std::set<std::string> moduleRows;
  for (const BindingManifestRow& row : GetBindingManifestRows()) {
    const std::string managed = row.managedClass + "::" + row.method;
    if (!row.core) {
      moduleRows.insert(managed);
    } else if (known.count(managed) == 0) {
      ADD_FAILURE() << "the core row " << row.name << " was not registered";
    }
  }
  ManagedObject* externs = CallSupport("BindingAudit", "EngineInternalCalls", {});
  ASSERT_NE(externs, nullptr);
  const uintptr_t count = GetManagedArrayLength(externs);
  // Guards the loop below, which would check nothing if the audit returned an empty array.
  EXPECT_GT(count, 100u);
  for (uintptr_t i = 0; i < count; ++i) {
    const std::string name = Text(*reinterpret_cast<ManagedObject**>(ManagedArrayPointerAddress(externs, i)));
    // A leading '!' marks an entry the audit reports as failed. An empty name passes here, since
    // index 0 of an empty string reads a zero character, but then fails the look-up on the next
    // line.
    EXPECT_NE(name[0], '!') << name;
    EXPECT_TRUE(known.count(name) == 1 || moduleRows.count(name) == 1) << name << " is declared but not registered";
  }
}

TEST_F(EntityTransformBindings, TheBindingsServeTheReloadedAssemblies) {
  Entity* entity = NewEntity("Reloaded");
  ASSERT_EQ(Found("Reloaded"), entity);
  LoadAll();  // a second load unloads the script domain and builds the class caches anew
  EXPECT_EQ(Found("Reloaded"), entity);
  // The entity is native and outlives the reload, but its wrapper is asked for again, because the
  // earlier script domain and its objects are gone.
  EXPECT_EQ(Text(Call("GetComponentOfNullAndMissingType", {Wrap(entity)})),
            "System.ArgumentException missing:null transform:same");
}

TEST_F(EntityTransformBindings, AManagedTestPassesOrFailsWithItsExceptionClassAndMessage) {
  EXPECT_TRUE(RunManaged("HarnessTests:Passes"));
  // This managed test fails on purpose. RunManaged returns its outcome as a value, so the failure
  // can be examined without failing this test.
  const testing::AssertionResult failed = RunManaged("HarnessTests:FailsItsCheck");
  ASSERT_FALSE(failed);
  const std::string text = failed.message();
  EXPECT_NE(text.find("ManagerScripts.CheckFailed: the deliberate miss: expected 1 within 0.1, got 1.5"),
            std::string::npos) << text;
  EXPECT_NE(text.find("FailsItsCheck"), std::string::npos) << text;  // the stack names the method
  // A passing run after the failed one shows that the earlier exception does not carry over.
  EXPECT_TRUE(RunManaged("EntityTests:FindOfALoneSlashOrAnEmptyPathGivesNull"));
}

TEST_F(EntityTransformBindings, CollectComponentsFillsAnArrayOrAList) {
  Entity* parent = NewEntity("Parent");
  Entity* child = NewEntity("Child", parent);
  EXPECT_TRUE(RunManaged("EntityTests:CollectComponentsIntoAnArrayOrAList", {Wrap(parent), Wrap(child)}));
  EXPECT_TRUE(RunManaged("EntityTests:GetComponentByNameFindsTheEngineClass", {Wrap(child)}));
}

TEST_F(EntityTransformBindings, MessagesAndSubtreeActivation) {
  Entity* parent = NewEntity("Parent");
  Entity* child = NewEntity("Child", parent);
  // The same listener sits on both levels, so who received a message tells a send to one entity
  // from one to its ancestors or its subtree.
  ASSERT_NE(AddScript(parent, "Listener"), nullptr);
  ASSERT_NE(AddScript(child, "Listener"), nullptr);
  EXPECT_TRUE(RunManaged("EntityTests:MessagesReachTheEntityItsAncestorsOrItsSubtree", {Wrap(parent), Wrap(child)}));
  EXPECT_TRUE(child->IsEffectivelyActive());
  // Option bit 0 asks for a receiver.
  for (int32_t options : {0, 1}) {
    ReportCounter counter;
    Call("SendUnreceived", {Wrap(child)}, nullptr, false, {options});
    // The option value doubles as the expected number of errors: 0 stays silent without a
    // receiver, 1 reports once.
    EXPECT_EQ(counter.Count(kReportError), options) << options;
  }
}

TEST_F(EntityTransformBindings, FindAllWithTagSearchesOnlyActiveTaggedEntities) {
  // Tag 0 needs a name here, because searching by an undefined name is an error in itself and
  // would not test the search for untagged entities.
  if (registry->TagValueToName(0).Empty()) registry->AddTag(0, "BindingTestUntagged");
  const std::string untaggedName = registry->TagValueToName(0).CStr();
  // Second is created before First but activated after it, so a result in creation order would
  // differ from the expected activation order. Inactive has the tag as well and must not appear.
  Entity* second = NewEntity("Second", nullptr, false);
  Entity* first = NewEntity("First", nullptr, false);
  Entity* inactive = NewEntity("Inactive", nullptr, false);
  NewEntity("Plain");
  for (Entity* entity : {second, first, inactive}) entity->SetTag(kTestTag);
  first->SetActive(true);
  second->SetActive(true);
  EXPECT_TRUE(RunManaged("EntityTests:FindAllWithTagGivesTheTaggedInActivationOrder",
                         {Str(kTestTagName), Str(untaggedName.c_str()), Wrap(first), Wrap(second)}));
  ReportCounter counter;
  // An unknown tag gives an empty array together with one error. The counter starts after the
  // managed run, so it sees this call alone.
  EXPECT_EQ(GetManagedArrayLength(Call("FindAllWithTag", {}, "NoSuchTagAnywhere")), 0u);
  EXPECT_EQ(counter.Count(kReportError), 1);
}

TEST_F(EntityTransformBindings, FixedResultHelpersAndTheSceneHandle) {
  EXPECT_TRUE(RunManaged("EntityTests:TheFixedResultHelpers", {Wrap(NewEntity("Helper"))}));
  // A record aligned as its floats may start at a multiple of 4 that is not a multiple of 16,
  // where a vector store that requires 16-byte alignment would fault.
  EXPECT_TRUE(RunManaged("EntityTests:MatricesReachRecordsAlignedOnlyAsTheirFloats", {Wrap(NewEntity("Shifted"))}));
}

// A global because the queries below are plain function pointers, to which a lambda converts only
// when it captures nothing.
SceneRecord* gTestActiveScene = nullptr;
// The first lambda names its return type since a bare nullptr would be deduced as std::nullptr_t,
// and the lambda would not convert to a function returning SceneRecord*.
constexpr TransformSceneQueries kTestSceneQueries{[]() -> SceneRecord* { return nullptr; },
                                                  [] { return gTestActiveScene; }};

TEST_F(EntityTransformBindings, TheSceneHandleIsThatOfTheRootTransformsScene) {
  gTestActiveScene = SceneRecord::Create("Assets/binding.scene", "", SceneId{}, 1);
  ASSERT_NE(gTestActiveScene, nullptr);
  // Installed before the entities are made, so that a root asking for the active scene gets the
  // one created here.
  SetTransformSceneQueries(&kTestSceneQueries);
  Entity* root = NewEntity("Root");
  Entity* child = NewEntity("Child", root);
  EXPECT_EQ(Text(Call("SceneHandle", {Wrap(child)})), std::to_string(gTestActiveScene->GetHandle()));
  // A handle of 0 would let a binding that returns nothing useful pass the comparison above.
  EXPECT_NE(gTestActiveScene->GetHandle(), 0);
  // The entities go before the scene is released and the queries are withdrawn, so no transform is
  // left in a scene that may be gone; TearDown would come too late for that.
  roots.clear();
  DestroyEntityHierarchy(root);
  SetTransformSceneQueries(nullptr);
  gTestActiveScene->Release();
  gTestActiveScene = nullptr;
}

TEST_F(EntityTransformBindings, EulerAnglesAndTurnsAboutAnAxis) {
  Entity* looker = NewEntity("Euler");
  EXPECT_TRUE(RunManaged("TransformTests:EulerAnglesRoundTripInTheTransformsUnit", {WrapTransform(looker)}));
  Entity* parent = NewEntity("Parent");
  Entity* child = NewEntity("Child", parent);
  // The sine and cosine of 45 degrees, the half angle: with w last, (0, s, 0, s) is a turn of 90
  // degrees about y. It makes the child's local x and z axes differ from the world's, so turning
  // about the wrong one is noticed.
  const float s = std::sqrt(0.5f);
  GetTransformOfEntity(parent)->SetLocalRotation(Quat{0.0f, s, 0.0f, s});
  EXPECT_TRUE(RunManaged("TransformTests:RotateAroundAWorldOrALocalAxis", {WrapTransform(parent), WrapTransform(child)}));
}

}  // namespace
