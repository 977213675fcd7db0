/*
 * Drives the entity queries (by tag, main camera, ancestors, subtree, managed class) and the
 * object-naming helpers on small hand-built hierarchies. The queries reach cameras, scripts and
 * the managed runtime through a table of callbacks, which the fixture installs as kServices and
 * removes again. The callbacks read plain fields of TestCamera and TestScript and the global
 * gAssetClass, so a test steers an answer by setting a number or a flag. Raised exceptions are
 * collected in gRaised, which is emptied for each test.
 */
#include "objects/queries/entity_queries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/core/core_classes.h"
#include "objects/interfaces/global_slots.h"
#include "objects/tags/tag_and_layer_registry.h"
#include "objects/tests/entities/entity_test_support.h"

namespace {

// A camera that answers the main-camera query with its own switch; a script component whose managed
// class is a number (0: none), with "derives from" meaning "is a multiple of".
class TestCamera : public LoggingComponent {
 public:
  using LoggingComponent::LoggingComponent;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  bool isMain = false;
  static TypeInfo typeInfo;
};
TypeInfo TestCamera::typeInfo;

class TestScript : public LoggingComponent {
 public:
  using LoggingComponent::LoggingComponent;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  uintptr_t managedClass = 0;
  std::string scriptName = "Mover";
  static TypeInfo typeInfo;
};
TypeInfo TestScript::typeInfo;

// The managed class number that stands for whatever script asset is asked about; 0 makes the asset
// have no class.
uintptr_t gAssetClass = 0;
std::vector<std::string> gRaised;

// The callbacks are captureless lambdas, so anything they share with a test has to live at
// namespace scope or in the component they are given.
EntityQueryServices TestServices() {
  EntityQueryServices services{};
  // The casts here and below are unchecked: the camera callback must get a TestCamera and the
  // script callbacks a TestScript, which holds because the fixture defines these classes under the
  // camera and script class ids.
  services.isMainCamera = [](Component* camera) { return static_cast<TestCamera*>(camera)->isMain; };
  services.managedClassOfScriptAsset = [](Object*) { return reinterpret_cast<void*>(gAssetClass); };
  services.managedClassOfComponent = [](Component* c) {
    return reinterpret_cast<void*>(static_cast<TestScript*>(c)->managedClass);
  };
  // 6 derives from 3 because 6 % 3 is 0, while 6 does not derive from 9 because 6 % 9 is 6. The
  // base must not be 0, since the remainder would divide by zero.
  services.isManagedSubclass = [](void* managed, void* base) {
    return reinterpret_cast<uintptr_t>(managed) % reinterpret_cast<uintptr_t>(base) == 0;
  };
  // Points into the component's own string, so the text lasts only while the component lives and
  // its scriptName is unchanged.
  services.scriptNameOf = [](Component* c) { return static_cast<TestScript*>(c)->scriptName.c_str(); };
  services.scriptClassTextOf = [](Component*) { return "Game.Mover"; };
  // The prefix keeps null-argument raises apart from ordinary exception messages in the one list.
  services.raiseNullArgument = [](const char* argument) { gRaised.push_back(std::string("null ") + argument); };
  services.raiseException = [](const char* message) { gRaised.push_back(message); };
  return services;
}
// At namespace scope because the fixture registers its address, which has to stay valid across
// every test.
const EntityQueryServices kServices = TestServices();

template <class T>
CoreClassDefinition DefinitionOf() {
  return {&T::typeInfo, &CreateObjectInstance<T>, static_cast<int32_t>(sizeof(T)), nullptr, nullptr, nullptr};
}

class EntityQueriesTest : public EntitySystemTest {
 protected:
  void SetUp() override {
    // Both classes are defined before the base SetUp and undefined after the base TearDown, so the
    // definitions are in place for as long as the base fixture's system runs.
    ASSERT_TRUE(DefineCoreClass(kClassIdCamera, DefinitionOf<TestCamera>()));
    ASSERT_TRUE(DefineCoreClass(kClassIdScriptComponent, DefinitionOf<TestScript>()));
    EntitySystemTest::SetUp();
    SetEntityQueryServices(&kServices);
    gRaised.clear();
  }
  void TearDown() override {
    SetEntityQueryServices(nullptr);
    EntitySystemTest::TearDown();
    UndefineCoreClass(kClassIdCamera);
    UndefineCoreClass(kClassIdScriptComponent);
  }
  // The tag is set before activation, so the entity already carries it when it becomes active.
  // Passing active as false leaves an entity that has the tag but was never activated.
  Entity* Tagged(const char* name, int32_t tag, bool active) {
    Entity* entity = NewEntity(name, false);
    entity->SetTag(static_cast<uint32_t>(tag));
    if (active) entity->Activate();
    return entity;
  }
  // Every component in the list must be a LoggingComponent, as the cast is not checked.
  static std::vector<std::string> Labels(const DynamicArray<Component*>& components) {
    std::vector<std::string> labels;
    for (Component* c : components) labels.push_back(static_cast<LoggingComponent*>(c)->label);
    return labels;
  }
};

TEST_F(EntityQueriesTest, TagLookUpsSeeOnlyActiveTaggedEntitiesInListOrder) {
  Entity* untagged = Tagged("untagged", 0, true);
  Entity* inactive = Tagged("inactive", 3, false);
  Entity* first = Tagged("first", 3, true);
  Entity* other = Tagged("other", 4, true);
  Entity* second = Tagged("second", 3, true);
  ASSERT_TRUE(untagged->IsOnActiveList());
  // Tag 0 means untagged: nothing is found although an active entity with tag 0 exists.
  EXPECT_EQ(FindEntityWithTag(0), nullptr);
  EXPECT_EQ(FindEntityWithTag(3), first);
  EXPECT_EQ(FindEntityWithTag(4), other);
  EXPECT_EQ(FindEntityWithTag(9), nullptr);
  DynamicArray<Entity*> found;
  found.tag = kTestObjectTag;
  CollectEntitiesWithTag(3, found);
  // The inactive entity with the same tag is left out, and the two others keep their activation
  // order.
  EXPECT_EQ(std::vector<Entity*>(found.begin(), found.end()), (std::vector<Entity*>{first, second}));
  first->SetActive(false);
  EXPECT_EQ(FindEntityWithTag(3), second);
  inactive->Activate();
  EXPECT_EQ(FindEntityWithTag(3), second);  // joined the list after second
  found.FreeStorage();
}

// The candidates are built so that each rule is needed: a tagged entity without a camera, one
// whose camera says no, then two that say yes, of which the earlier must win. The last camera says
// yes but sits on an entity with another tag.
TEST_F(EntityQueriesTest, MainCameraIsTheFirstTaggedEntityWhoseCameraSaysSo) {
  EXPECT_EQ(FindMainCamera(), nullptr);
  Tagged("no camera", kMainCameraTag, true);
  Entity* notMain = Tagged("not main", kMainCameraTag, true);
  AddNew<TestCamera>(notMain, "camera0");
  Entity* main1 = Tagged("main1", kMainCameraTag, true);
  TestCamera* camera1 = AddNew<TestCamera>(main1, "camera1");
  camera1->isMain = true;
  Entity* main2 = Tagged("main2", kMainCameraTag, true);
  AddNew<TestCamera>(main2, "camera2")->isMain = true;
  Entity* wrongTag = Tagged("wrong tag", 2, true);
  AddNew<TestCamera>(wrongTag, "camera3")->isMain = true;
  EXPECT_EQ(FindMainCamera(), camera1);
  // Without the camera layer no camera answers.
  SetEntityQueryServices(nullptr);
  EXPECT_EQ(FindMainCamera(), nullptr);
}

// The tree is Root > (Child > Leaf, Sibling), with Sibling inactive. The component on Root is of
// the derived class, which lets the exact and the inheriting look-ups give different answers.
TEST_F(EntityQueriesTest, AncestorAndSubtreeLookUps) {
  Entity* root = NewNode("Root", true);
  Entity* child = NewNode("Child", true, root);
  Entity* leaf = NewNode("Leaf", true, child);
  Entity* sibling = NewNode("Sibling", false, root);
  AddNew<DerivedLoggingComponent>(root, "root.derived");
  AddNew<LoggingComponent>(child, "child.logging");
  PlainComponent* plain = AddNew<PlainComponent>(leaf);
  AddNew<LoggingComponent>(sibling, "sibling.logging");

  // Leaf has only a PlainComponent, so the search climbs one step and stops at Child.
  EXPECT_EQ(static_cast<LoggingComponent*>(FindComponentInAncestorsExact(leaf, kLoggingComponentId))->label,
            "child.logging");
  // An exact search for the derived class passes over Child, whose component is of the base class,
  // and ends at Root.
  EXPECT_EQ(static_cast<LoggingComponent*>(FindComponentInAncestorsExact(leaf, kDerivedLoggingComponentId))->label,
            "root.derived");
  // The search begins at the given entity itself, and here a derived component does count as its
  // base class.
  EXPECT_EQ(static_cast<LoggingComponent*>(FindComponentInAncestors(root, kLoggingComponentId))->label,
            "root.derived");
  // Looks upwards only: the PlainComponent on Leaf, below Root, is not seen.
  EXPECT_EQ(FindComponentInAncestors(root, kPlainComponentId), nullptr);
  EXPECT_EQ(FindComponentInAncestors(leaf, 999), nullptr);
  // Without a transform there is no parent chain to climb, and the entity itself has no matching
  // component.
  EXPECT_EQ(FindComponentInAncestors(NewEntity("no transform", true), kLoggingComponentId), nullptr);

  DynamicArray<Component*> out;
  out.tag = kTestObjectTag;
  CollectComponentsInRangeRecursive(root, kLoggingComponentId, out);
  // Depth first in children order.
  EXPECT_EQ(Labels(out), (std::vector<std::string>{"root.derived", "child.logging", "sibling.logging"}));
  // Emptied between queries but keeping its storage, so that each check sees only its own results.
  out.size = 0;
  CollectComponentsOfTypeRecursive(root, false, &PlainComponent::typeInfo, out);
  ASSERT_EQ(out.size, 1u);
  EXPECT_EQ(out[0], plain);
  out.size = 0;
  // The inactive sibling adds nothing, and neither would its descendants.
  CollectComponentsOfTypeRecursive(sibling, false, &LoggingComponent::typeInfo, out);
  EXPECT_TRUE(out.size == 0);
  // With the flag true, inactive entities are included, which is the only difference from the call
  // above.
  CollectComponentsOfTypeRecursive(sibling, true, &LoggingComponent::typeInfo, out);
  EXPECT_EQ(Labels(out), (std::vector<std::string>{"sibling.logging"}));
  out.size = 0;
  AddNew<DerivedLoggingComponent>(child, "child.derived");
  // Not recursive: only Child's own components are listed, in the order they were added.
  CollectComponentsInRange(child, kLoggingComponentId, out);
  EXPECT_EQ(Labels(out), (std::vector<std::string>{"child.logging", "child.derived"}));
  out.FreeStorage();

  EXPECT_EQ(GetTransformOfObject(child), GetEntityTransform(child));
  // A component leads to the transform of its owner.
  EXPECT_EQ(GetTransformOfObject(child->GetComponentAt(1)), GetEntityTransform(child));
  EXPECT_EQ(GetTransformOfObject(nullptr), nullptr);
}

TEST_F(EntityQueriesTest, ScriptComponentsAreFoundByTheirManagedClass) {
  Entity* entity = NewEntity("E", true);
  TestScript* six = AddNew<TestScript>(entity, "six");
  six->managedClass = 6;
  TestScript* nine = AddNew<TestScript>(entity, "nine");
  nine->managedClass = 9;
  Object* asset = entity;  // any object stands for the script asset
  gAssetClass = 3;
  // Both scripts match, since 6 and 9 are multiples of 3; the one added first is returned.
  EXPECT_EQ(FindComponentOfClassOrScript(entity, kClassIdScriptComponent, asset), six);
  gAssetClass = 9;
  // 6 % 9 is 6 and 9 % 9 is 0, so the first script is skipped.
  EXPECT_EQ(FindComponentOfClassOrScript(entity, kClassIdScriptComponent, asset), nine);
  gAssetClass = 0;
  // An asset without a class must end the look-up before isManagedSubclass is asked, where a base
  // of 0 would divide by zero.
  EXPECT_EQ(FindComponentOfClassOrScript(entity, kClassIdScriptComponent, asset), nullptr);
  EXPECT_EQ(FindComponentOfClassOrScript(entity, kClassIdScriptComponent, nullptr), nullptr);
  // A request for another class id needs no asset, and a base class id finds the first component
  // derived from it.
  EXPECT_EQ(FindComponentOfClassOrScript(entity, kClassIdEnableableComponent, nullptr), six);
  EXPECT_EQ(FindComponentOfClassOrScript(entity, 999, nullptr), nullptr);
}

TEST_F(EntityQueriesTest, MessageReachesOnlyEffectivelyActiveEntities) {
  // Static so that the captureless handler can reach it; it outlives the test body, hence the
  // clear before use.
  static std::vector<std::string> received;
  received.clear();
  MessageDescriptor& message = LayerOrTagChangedMessage;
  GetMessageRegistry().RegisterHandler(
      &LoggingComponent::typeInfo, message,
      [](Object* receiver, int32_t, const MessagePayload&) {
        received.push_back(static_cast<LoggingComponent*>(receiver)->label);
      },
      nullptr);
  // Built after the handler is registered, so that the matrix takes it in.
  BuildMessageMatrix();
  Entity* active = NewEntity("active", true);
  active->Activate();
  AddNew<LoggingComponent>(active, "a");
  Entity* inactive = NewEntity("inactive", false);
  AddNew<LoggingComponent>(inactive, "i");
  SendMessageToAllActiveEntities(message, kEmptyMessagePayload);
  EXPECT_EQ(received, std::vector<std::string>{"a"});
}

TEST_F(EntityQueriesTest, NamesOfObjectsAndTheirPlaceInTheHierarchy) {
  Entity* root = NewNode("Root", true);
  Entity* child = NewNode("Child", true, root);
  LoggingComponent* component = AddNew<LoggingComponent>(child, "c");
  EXPECT_STREQ(GetHierarchyPath(root).CStr(), "Root");
  EXPECT_STREQ(GetHierarchyPath(GetEntityTransform(root)).CStr(), "Root");
  EXPECT_STREQ(GetHierarchyPath(component).CStr(), "Root/Child");
  EXPECT_STREQ(GetHierarchyPathText(component).CStr(), "in hierarchy at path 'Root/Child'");
  // An entity without a transform has no place in the hierarchy, so its path is empty rather than
  // its name.
  EXPECT_STREQ(GetHierarchyPath(NewEntity("loose", true)).CStr(), "");
  EXPECT_STREQ(GetHierarchyPathText(nullptr).CStr(), "");

  EXPECT_STREQ(GetComponentDisplayName(component).CStr(), "LoggingComponent");
  TestScript* script = AddNew<TestScript>(child, "s");
  // A script shows its script name with a suffix, where other components show their class name.
  EXPECT_STREQ(GetComponentDisplayName(script).CStr(), "Mover (Script)");
  EXPECT_STREQ(GetObjectDescription(nullptr).CStr(), "null");
  // The quoted name is that of the owning entity; the part in brackets describes the component.
  EXPECT_STREQ(GetObjectDescription(component).CStr(), "'Child' (class LoggingComponent)");
  EXPECT_STREQ(GetObjectDescription(script).CStr(), "'Child' (Game.Mover)");
}

TEST_F(EntityQueriesTest, ScriptTagNamesRaiseForNullAndUnknownNames) {
  TagAndLayerRegistry* registry =
      static_cast<TagAndLayerRegistry*>(CreateObjectInstance<TagAndLayerRegistry>(kTestObjectTag, 0));
  SetGlobalSlot(kSlotTagAndLayerRegistry, registry);
  // The name is read from the registry instead of being written here, so the check is a round trip
  // from tag to name and back.
  const std::string camera = registry->TagValueToName(kMainCameraTag).CStr();
  EXPECT_EQ(GetTagValueForScript(camera.c_str()), kMainCameraTag);
  EXPECT_TRUE(gRaised.empty());
  {
    ReportCapture reports;
    EXPECT_EQ(GetTagValueForScript("Nope"), -1);
    EXPECT_EQ(GetTagValueForScript(nullptr), -1);
    EXPECT_EQ(reports.reports.size(), 2u);  // the stand-in runtime's raise returns
  }
  EXPECT_EQ(gRaised, (std::vector<std::string>{"Tag: Nope is not defined.", "null tag"}));
  // The slot is cleared before the registry is destroyed, so it never holds a dead object. The
  // registry was created by hand, and its memory goes back under the tag it was created with.
  SetGlobalSlot(kSlotTagAndLayerRegistry, nullptr);
  registry->~TagAndLayerRegistry();
  FreeTagged(registry, kTestObjectTag);
}

}  // namespace
