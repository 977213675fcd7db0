/*
 * Exercises the rules for adding, removing and repairing the components of an entity. Additions
 * are planned first, with requirements ahead of the class that needs them, and refused as a whole
 * with a message when a rule is broken, so many tests compare the component list or the object
 * count before and after. Script classes go through the same rules by way of an interface that a
 * test implements over a few plain records. The repair tests bypass the rules by changing the
 * slots directly and then call CheckConsistency to see what it removes, merges or reports.
 */
#include <string>
#include <vector>

#include "objects/core/core_classes.h"
#include "objects/entities/component_requirements.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/component_script_interface.h"

#include <map>
#include "objects/tests/destruction/rules_test_support.h"
#include "objects/tests/transforms/transform_test_support.h"

namespace {

using ComponentRulesTest = RulesTest;

// Keeps the order of the plan, since that is the order in which the components are to be created.
std::vector<ClassId> ClassIds(const DynamicArray<PendingComponentEntry>& plan) {
  std::vector<ClassId> ids;
  for (const PendingComponentEntry& entry : plan) ids.push_back(entry.classId);
  return ids;
}

// A class without rules, such as the recording component, gives an empty list rather than a
// failure.
TEST_F(ComponentRulesTest, RulesApplyToSubclassesAndAreSorted) {
  const DynamicArray<ClassId>& required = GetRequiredComponentClasses(230);
  EXPECT_EQ(std::vector<ClassId>(required.begin(), required.end()), (std::vector<ClassId>{kClassIdTransformComponent, 50}));
  // 169 requires the abstract 180; SoundEmitter (82) inherits what 180's rules would give it.
  const DynamicArray<ClassId>& conflicts = GetConflictingComponentClasses(54);
  EXPECT_EQ(std::vector<ClassId>(conflicts.begin(), conflicts.end()), (std::vector<ClassId>{50, 53, 230}));
  EXPECT_TRUE(AllowsMultipleComponents(136));
  EXPECT_FALSE(AllowsMultipleComponents(50));
  EXPECT_EQ(GetRequiredComponentClasses(kRecordingComponentId).size, 0u);
}

// Asking for 230 on an empty entity gives the transform, then 50, then 230: a class comes after
// everything it requires. Adding follows the same order.
TEST_F(ComponentRulesTest, PlanningListsRequirementsFirstDepthFirst) {
  // With no class names given, the entity starts without even a transform, so the plan has to list
  // one.
  Entity* entity = CreateEntityWithComponents("Empty", nullptr);
  ASSERT_EQ(entity->GetComponentCount(), 0u);
  DynamicArray<PendingComponentEntry> plan;
  DynamicArray<PendingComponentEntry> pending;
  CoreString error;
  ASSERT_TRUE(PlanComponentAddition(entity, 230, nullptr, plan, pending, &error)) << error.CStr();
  EXPECT_EQ(ClassIds(plan), (std::vector<ClassId>{kClassIdTransformComponent, 50, 230}));
  EXPECT_EQ(entity->GetComponentCount(), 0u) << "planning creates nothing";
  plan.FreeStorage();
  pending.FreeStorage();

  Component* joint = AddComponentWithRequirements(entity, 230, nullptr, &error);
  ASSERT_NE(joint, nullptr) << error.CStr();
  EXPECT_EQ(ClassesOf(entity), (std::vector<ClassId>{kClassIdTransformComponent, 50, 230}));
  // The component returned is the one asked for, in the last slot, and not one of the requirements
  // created before it.
  EXPECT_EQ(entity->GetComponentAt(2), joint);
}

// A refusal returns null, fills in the message and leaves both the entity and the number of
// registered objects unchanged.
TEST_F(ComponentRulesTest, RefusalsNameTheClassesAndChangeNothing) {
  Entity* entity = NewNode("Ship");
  CoreString error;
  ASSERT_NE(AddComponentWithRequirements(entity, 53, nullptr, &error), nullptr) << error.CStr();
  ASSERT_NE(AddComponentWithRequirements(entity, 50, nullptr, &error), nullptr) << error.CStr();
  const std::vector<ClassId> before = ClassesOf(entity);
  // The object count would reveal a component that was created and then left behind, which the
  // entity's own list cannot show.
  const uint32_t objects = GetRegisteredObjectCount();

  struct Case {
    ClassId classId;
    // Words that must occur in the message. When the list is empty, it is enough that there is a
    // message.
    std::vector<std::string> named;
  };
  const Case cases[] = {
      {54, {"RigidBody", "Ship", "Collision2D"}},       // a conflict
      {50, {"RigidBody2D", "Ship"}},                     // a second single-instance component
      {169, {"AudioBase", "SoundEmitter", "Ship"}},      // an abstract requirement lists the concrete classes
      {kRecordingComponentId + 100, {}},                  // no class at all
  };
  for (const Case& c : cases) {
    // Cleared for every case, so that text left from the previous refusal cannot satisfy the
    // checks.
    error.Assign("");
    EXPECT_EQ(AddComponentWithRequirements(entity, c.classId, nullptr, &error), nullptr) << c.classId;
    EXPECT_FALSE(error.Empty()) << c.classId;
    for (const std::string& name : c.named) EXPECT_NE(std::string(error.CStr()).find(name), std::string::npos) << error.CStr();
  }
  EXPECT_EQ(ClassesOf(entity), before);
  EXPECT_EQ(GetRegisteredObjectCount(), objects);

  // Classes in the multiple set may repeat.
  EXPECT_NE(AddComponentWithRequirements(entity, 136, nullptr, &error), nullptr);
  EXPECT_NE(AddComponentWithRequirements(entity, 136, nullptr, &error), nullptr);
}

// Removal is refused while another component requires the class and no other component provides
// it. The joint itself may go, since nothing here requires it.
TEST_F(ComponentRulesTest, RemovalIsBlockedOnlyForTheLastComponentAnotherRequires) {
  Entity* entity = NewNode("Hinge");
  CoreString error;
  Component* joint = AddComponentWithRequirements(entity, 230, nullptr, &error);
  ASSERT_NE(joint, nullptr);
  // Adding the joint to an entity that has a transform puts the required 50 in slot 1 and the
  // joint in slot 2.
  Component* body = entity->GetComponentAt(1);
  EXPECT_FALSE(CanRemoveComponent(body, -1, &error));
  EXPECT_NE(std::string(error.CStr()).find("Joint2D"), std::string::npos) << error.CStr();
  EXPECT_TRUE(CanRemoveComponent(joint, -1, &error));
  // The refusal before left text in error, so this shows that a permitted removal clears it.
  EXPECT_TRUE(error.Empty());
  EXPECT_FALSE(CanRemoveComponent(entity->GetComponentAt(0), -1, &error)) << "the transform";

  // With a second component of the same class the first may go.
  Component* second = NewComponent(50);
  // Class 50 may occur once per entity, so the second one is appended directly, without the checks
  // that would refuse it.
  entity->AppendComponentNoNotify(second);
  EXPECT_TRUE(CanRemoveComponent(body, -1, &error)) << error.CStr();
}

// Joint2D brings the transform and 50 with it, and the two CapsuleCollision names, with and
// without a prefix, add one 136 each. A name that cannot be used is reported and skipped, and the
// names after it are still handled.
TEST_F(ComponentRulesTest, EntitiesAreCreatedWithNamedComponentsTransformFirst) {
  ReportCapture capture;
  Entity* entity =
      CreateEntityWithComponents("Buggy", "Joint2D", "NoSuchComponent", "GameRuntime.CapsuleCollision", "CountedObject",
                                 "CapsuleCollision", nullptr);
  ASSERT_NE(entity, nullptr);
  EXPECT_STREQ(entity->GetName(), "Buggy");
  EXPECT_TRUE(entity->IsEffectivelyActive());
  EXPECT_EQ(ClassesOf(entity), (std::vector<ClassId>{kClassIdTransformComponent, 50, 230, 136, 136}));
  // Stops the test when the number is wrong, since the next lines index both reports.
  ASSERT_EQ(capture.reports.size(), 2u);  // the unknown name and the class that is no component
  EXPECT_NE(capture.reports[0].text.find("NoSuchComponent"), std::string::npos);
  EXPECT_NE(capture.reports[1].text.find("CountedObject"), std::string::npos);

  Entity* hidden = CreateEntityWithFlags("Hidden", false, 0, "RigidBody2D", nullptr);
  EXPECT_FALSE(hidden->IsEffectivelyActive());
  EXPECT_EQ(ClassesOf(hidden), (std::vector<ClassId>{kClassIdTransformComponent, 50}));
}

// The refusal has to come before the component is created; the unchanged object count shows this.
TEST_F(ComponentRulesTest, ASecondPlainTransformIsRefusedWithoutCreatingAnything) {
  Entity* entity = NewNode("One");
  const uint32_t objects = GetRegisteredObjectCount();
  CoreString error;
  EXPECT_EQ(AttachNewComponent(&error, kClassIdTransformComponent, entity, nullptr, nullptr), nullptr);
  EXPECT_FALSE(error.Empty());
  EXPECT_EQ(GetRegisteredObjectCount(), objects);
  EXPECT_EQ(entity->GetComponentCount(), 1u);
}

// A layout transform takes the place of the plain one instead of joining it, so the entity's list
// is just 224. The child was attached before the exchange, and its parent pointer must lead to the
// new component afterwards.
TEST_F(ComponentRulesTest, AddingALayoutTransformLeavesOneTransform) {
  Entity* entity = NewNode("Panel");
  Entity* child = NewNode("Label", entity);
  CoreString error;
  Component* layout = AddComponentWithRequirements(entity, 224, nullptr, &error);
  ASSERT_NE(layout, nullptr) << error.CStr();
  EXPECT_EQ(ClassesOf(entity), std::vector<ClassId>{224});
  EXPECT_EQ(GetTransformOfEntity(child)->GetParent(), layout);
  EXPECT_TRUE(CheckHierarchy(static_cast<TransformComponent*>(layout)));
}

// Managed classes of a pretend script runtime: Controller (single-instance), PlayerController derived
// from it, and Mover, which requires the engine's RigidBody2D and a script Controller.
struct FakeManagedClass {
  std::string name;
  // The chain of bases ends with null. The single-instance mark and the subclass test both follow
  // it.
  FakeManagedClass* base;
  bool singleInstance;
  bool engineType;
  // The order counts: requirements are passed on in this order, and the test expects the
  // components in it.
  std::vector<FakeManagedClass*> required;
};

// Answers the engine's questions about script classes from the FakeManagedClass records and
// remembers which script a component was given. It owns neither the records nor the components nor
// the asset.
class RecordingScriptBridge : public ComponentScriptInterface {
 public:
  // The two casts just carry a record's address through the interface as an opaque pointer. A
  // ManagedClass pointer must be converted back before it is read, and must have come from As.
  static FakeManagedClass* Of(ManagedClass* managed) { return reinterpret_cast<FakeManagedClass*>(managed); }
  static ManagedClass* As(FakeManagedClass* fake) { return reinterpret_cast<ManagedClass*>(fake); }
  // A component that was given no script has no entry and yields null. The look-up uses find, so
  // asking does not add one.
  ManagedClass* GetComponentScriptClass(const Component* component) override {
    auto it = scripts.find(component);
    return it != scripts.end() ? As(it->second) : nullptr;
  }
  // One asset serves all scripts, so the class that was found is kept in lastFound. Engine types
  // have no script asset and give null.
  Object* FindScriptAssetOfClass(ManagedClass* managed) override {
    if (managed == nullptr || Of(managed)->engineType) return nullptr;
    lastFound = Of(managed);
    return asset;
  }
  Object* FindScriptAssetByClassName(const char* name) override {
    for (FakeManagedClass* fake : classes) {
      if (fake->name == name && !fake->engineType) {
        lastFound = fake;
        return asset;
      }
    }
    return nullptr;
  }
  // The asset passed in is ignored: the answer is the class of the latest successful find. A find
  // must therefore be followed by this call before the next find.
  ManagedClass* GetScriptAssetClass(Object*) override { return As(lastFound); }
  // Returns the nearest marked class, starting with the class itself. PlayerController has no
  // mark, so the walk goes on to Controller; Mover has neither a mark nor a base and gives null.
  ManagedClass* GetSingleInstanceBase(ManagedClass* managed) override {
    for (FakeManagedClass* fake = Of(managed); fake != nullptr; fake = fake->base) {
      if (fake->singleInstance) return As(fake);
    }
    return nullptr;
  }
  // Appends the direct requirements alone; those of a base or of a required class are not followed
  // here.
  void CollectRequiredTypes(ManagedClass* managed, DynamicArray<ManagedClass*>& out) override {
    for (FakeManagedClass* fake : Of(managed)->required) out.PushBack(As(fake));
  }
  bool IsSameOrSubclass(ManagedClass* managed, ManagedClass* base) override {
    for (FakeManagedClass* fake = Of(managed); fake != nullptr; fake = fake->base) {
      if (fake == Of(base)) return true;
    }
    return false;
  }
  bool IsEngineType(ManagedClass* managed) override { return Of(managed)->engineType; }
  // Maps one engine class, id 50, to the first record in classes, so the record for RigidBody2D
  // has to stand first. Other indices have no managed class.
  ManagedClass* GetManagedClassOfEngineClass(uint32_t treeIndex) override {
    return treeIndex == static_cast<uint32_t>(FindTypeById(50)->firstTreeIndex) ? As(classes[0]) : nullptr;
  }
  // Points into the record's own string and is valid while the record lives and its name is
  // unchanged.
  const char* GetManagedClassName(ManagedClass* managed) override { return Of(managed)->name.c_str(); }
  bool AssignScript(Component* component, Object*, ManagedClass* managed) override {
    // Replaces an earlier entry for the same component, so the map shows the script assigned last.
    scripts[component] = Of(managed);
    return true;
  }

  std::vector<FakeManagedClass*> classes;
  std::map<const Component*, FakeManagedClass*> scripts;
  Object* asset = nullptr;
  FakeManagedClass* lastFound = nullptr;
};

// Adding Mover by name creates 50 and a Controller component before Mover's own. Both scripts have
// class id 114, so they can be told apart only through the bridge's map.
TEST_F(ComponentRulesTest, ScriptClassesBringTheirRequirementsAndSingleInstanceMarks) {
  FakeManagedClass body{"RigidBody2D", nullptr, false, true, {}};
  FakeManagedClass controller{"Controller", nullptr, true, false, {}};
  FakeManagedClass player{"PlayerController", &controller, false, false, {}};
  FakeManagedClass mover{"Mover", nullptr, false, false, {&body, &controller}};
  RecordingScriptBridge bridge;
  bridge.classes = {&body, &controller, &player, &mover};
  bridge.asset = CreateObjectOfType(&CountedObject::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked);
  // The engine keeps a pointer to this local object, so the test withdraws it at the end, before
  // bridge is destroyed.
  SetComponentScriptInterface(&bridge);

  Entity* entity = NewNode("Robot");
  CoreString error;
  Component* moverComponent = AddComponentByName(entity, "Mover", &error);
  ASSERT_NE(moverComponent, nullptr) << error.CStr();
  // The engine type first, then the required script, then the script that needs them.
  EXPECT_EQ(ClassesOf(entity), (std::vector<ClassId>{kClassIdTransformComponent, 50, 114, 114}));
  EXPECT_EQ(bridge.scripts[entity->GetComponentAt(2)], &controller);
  EXPECT_EQ(bridge.scripts[moverComponent], &mover);

  // A class derived from a single-instance one finds its base already there.
  error.Assign("");
  // PlayerController leads to the single-instance Controller, which the entity already has in slot
  // 2 because Mover required it.
  EXPECT_EQ(AddComponentByName(entity, "PlayerController", &error), nullptr);
  EXPECT_NE(std::string(error.CStr()).find("PlayerController"), std::string::npos) << error.CStr();
  EXPECT_NE(std::string(error.CStr()).find("Controller"), std::string::npos) << error.CStr();

  // The controller is the only component of its script that Mover needs.
  EXPECT_FALSE(CanRemoveComponent(entity->GetComponentAt(2), -1, &error));
  EXPECT_NE(std::string(error.CStr()).find("Mover"), std::string::npos) << error.CStr();

  // Without the engine class registered with the bridge, the requirement is still matched by class.
  FakeManagedClass unrelated{"Unrelated", nullptr, false, false, {}};
  // Class 50 now maps to a record that Mover does not require. The component list below still
  // holds one 50, so the existing body was accepted and no second one was added.
  bridge.classes[0] = &unrelated;
  Entity* second = NewNode("Second");
  ASSERT_NE(AddComponentWithRequirements(second, 50, nullptr, &error), nullptr);
  error.Assign("");
  ASSERT_NE(AddComponentByName(second, "Mover", &error), nullptr) << error.CStr();
  EXPECT_EQ(ClassesOf(second), (std::vector<ClassId>{kClassIdTransformComponent, 50, 114, 114}));

  SetComponentScriptInterface(nullptr);
  bridge.scripts.clear();
}

using EntityRepairTest = RulesTest;

// Three bad slots are added: a component listed twice, one whose id leads to no object, and one
// that belongs to another entity. They are removed with one report apiece, while the first listing
// of the repeated component stays.
TEST_F(EntityRepairTest, DamagedSlotsAreRemovedAndReported) {
  Entity* entity = NewNode("Damaged");
  Component* listed = AddRecording(entity, "twice");
  Entity* other = NewNode("Other");
  Component* foreign = AddRecording(other, "foreign");
  // A component whose id no longer resolves (its file could not provide it).
  Component* missing = static_cast<Component*>(CreateObjectInstance<RecordingComponent>(kTestObjectTag, 0));
  missing->SetObjectId(-1000001);
  DynamicArray<ComponentSlot>& slots = entity->GetComponentSlots();
  // Written straight into the slot array, since the ordinary way of adding would not produce such
  // a list.
  slots.PushBack({listed->GetClassTreeIndex(), listed});
  slots.PushBack({listed->GetClassTreeIndex(), missing});
  slots.PushBack({0, foreign});  // a stale class index, too

  ReportCapture capture;
  entity->CheckConsistency();
  EXPECT_EQ(capture.reports.size(), 3u);
  ASSERT_EQ(entity->GetComponentCount(), 2u);
  EXPECT_EQ(entity->GetComponentAt(0), GetTransformOfEntity(entity));
  EXPECT_EQ(entity->GetComponentAt(1), listed);
  // Dropping the slot must not touch the component itself: its owner still lists it and still owns
  // it.
  EXPECT_EQ(foreign->GetOwner(), other);
  EXPECT_EQ(foreign->GetPerObjectBits(), kPerObjectBitsEngineOwned);
  EXPECT_EQ(other->GetComponentCount(), 2u);
  // The repair removed the slot but left this component alive, so the test destroys it.
  FinishObjectDestruction(missing);
}

// The recorder held slot 0 and has to move up to slot 1, because the transform's place is slot 0.
TEST_F(EntityRepairTest, AMissingTransformIsCreatedAtSlotZero) {
  Entity* entity = CreateEntityWithComponents("Bare", nullptr);
  Component* recorder = AddRecording(entity, "r");
  ReportCapture capture;
  entity->CheckConsistency();
  ASSERT_EQ(entity->GetComponentCount(), 2u);
  EXPECT_EQ(entity->GetComponentAt(0)->GetTypeInfo()->classId, kClassIdTransformComponent);
  EXPECT_EQ(entity->GetComponentAt(1), recorder);
  EXPECT_GE(capture.reports.size(), 1u);
}

TEST_F(EntityRepairTest, SurplusTransformsAreMergedForRunTimeEntitiesAndKeptForFileEntities) {
  // Two plain transforms: the later one's children move to the kept one, which stays in slot 0.
  Entity* entity = NewNode("Twin");
  AddRecording(entity, "r");
  // Goes into slot 2, after the transform and the recorder, and gets a child of its own so that
  // the merge has something to move.
  TransformComponent* surplus = static_cast<TransformComponent*>(NewComponent(kClassIdTransformComponent));
  surplus->CompleteSetup(kSetupCreatedAtRunTime);
  entity->AppendComponentNoNotify(surplus);
  Entity* child = NewNode("child");
  GetTransformOfEntity(child)->SetParent(surplus, 0);
  // The merge destroys the surplus transform, so its id is saved beforehand; the pointer must not
  // be used afterwards.
  const GlobalObjectId surplusId = surplus->GetObjectId();
  TransformComponent* kept = GetTransformOfEntity(entity);
  {
    ReportCapture capture;
    entity->CheckConsistency();
    EXPECT_EQ(capture.reports.size(), 1u);
  }
  EXPECT_EQ(FindRegisteredObjectById(surplusId), nullptr);
  EXPECT_EQ(ClassesOf(entity), (std::vector<ClassId>{kClassIdTransformComponent, kRecordingComponentId}));
  EXPECT_EQ(GetTransformOfEntity(child)->GetParent(), kept);
  EXPECT_TRUE(CheckHierarchy(kept));

  // A layout transform in slot 0 is kept over a plain one in slot 2, with its pose and children.
  Entity* panel = CreateEntityWithComponents("Panel", nullptr);
  TransformComponent* layout = static_cast<TransformComponent*>(NewComponent(224));
  layout->CompleteSetup(kSetupCreatedAtRunTime);
  panel->AppendComponentNoNotify(layout);
  AddRecording(panel, "r");
  TransformComponent* plain = static_cast<TransformComponent*>(NewComponent(kClassIdTransformComponent));
  plain->CompleteSetup(kSetupCreatedAtRunTime);
  panel->AppendComponentNoNotify(plain);
  // The pose is set on the plain transform, which is about to be removed, so finding (4, 5, 6) on
  // the layout transform shows that it was carried over.
  plain->SetLocalPosition({4, 5, 6});
  Entity* label = NewNode("label");
  GetTransformOfEntity(label)->SetParent(plain, 0);
  panel->CheckConsistency();
  EXPECT_EQ(ClassesOf(panel), (std::vector<ClassId>{224, kRecordingComponentId}));
  EXPECT_EQ(panel->GetComponentAt(0), layout);
  EXPECT_TRUE(Near(layout->GetLocalPosition(), {4, 5, 6}));
  EXPECT_EQ(GetTransformOfEntity(label)->GetParent(), layout);
  EXPECT_TRUE(CheckHierarchy(layout));

  // An Entity of a file keeps both and is told to be fixed.
  Entity* stored = NewNode("Stored");
  TransformComponent* second = static_cast<TransformComponent*>(NewComponent(kClassIdTransformComponent));
  second->CompleteSetup(kSetupCreatedAtRunTime);
  stored->AppendComponentNoNotify(second);
  // The mark is set after the second transform is in place, and it alone makes the outcome differ
  // from the first case: one report and two components still there. It is taken back at the end of
  // the test.
  stored->SetFileIdentity(true);
  {
    ReportCapture capture;
    stored->CheckConsistency();
    ASSERT_EQ(capture.reports.size(), 1u);
    EXPECT_NE(capture.reports[0].text.find("stored file"), std::string::npos);
  }
  EXPECT_EQ(stored->GetComponentCount(), 2u);
  stored->SetFileIdentity(false);
}

}  // namespace
