// Named messages: the three forms over a small hierarchy, an inactive subtree, children a method
// adds during a broadcast, and methods that destroy their own entity (the delivery stops without
// reading it again).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/transforms/transform.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/components/script_component.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/messages/script_named_messages.h"
#include "scripting/script_runtime_api.h"
#include "scripting/tests/runtime/script_manager_fixture.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// Runs named messages against real managed scripts and checks who received them through a text log
// kept on the managed side. The fixture builds a four-entity tree with one script component each
// and remembers the component ids; a test sends a message, then compares the log with the ids it
// expects, in delivery order. Two native bindings let a script method change the tree while a
// delivery is under way. The log accumulates, so tests reset it between sends, and they take the
// root's id before anything can destroy the root.
ManagedClass* gNamedClass = nullptr;
std::vector<GlobalObjectId> gSpawned;

ScriptComponent* AddNamed(Entity* entity) {
  return IsScriptComponentObject(AddComponentWithRequirements(entity, kClassIdScriptComponent, gNamedClass, nullptr));
}

// The new entity gets only a transform; a null parent leaves it at the top of the hierarchy.
Entity* NewEntity(const char* name, Entity* parent, bool active = true) {
  Entity* entity = CreateEntityWithFlags(CoreString(name), active, 0, "TransformComponent", nullptr);
  if (parent != nullptr) GetTransformOfEntity(entity)->SetParent(GetTransformOfEntity(parent), 0);
  return entity;
}

// Runs inside the delivery: the child is attached below the receiver and gets its own script
// component before the binding returns, so a traversal that looked again would find it.
void SpawnChildBinding(ManagedObject* parent) {
  auto* component = static_cast<Component*>(GetNativeObjectOfWrapper(parent));
  Entity* child = NewEntity("spawned", component->GetOwner());
  gSpawned.push_back(GetGlobalObjectIdOf(child));
  AddNamed(child);
}
// Once this returns, the calling component is gone along with its entity and everything below it,
// so neither pointer may be used again.
void DestroyOwnerBinding(ManagedObject* self) {
  auto* component = static_cast<Component*>(GetNativeObjectOfWrapper(self));
  DestroyEntityHierarchy(component->GetOwner());
}

class NamedMessages : public ScriptManagerTest {
 protected:
  void SetUp() override {
    ScriptManagerTest::SetUp();
    // Registered before the assemblies load, so both natives are known before any managed code can
    // call them.
    gScriptRuntimeApi.RuntimeAddInternalCall("ManagerScripts.Named::SpawnChild",
                                             reinterpret_cast<const void*>(&SpawnChildBinding));
    gScriptRuntimeApi.RuntimeAddInternalCall("ManagerScripts.Named::DestroyOwner",
                                             reinterpret_cast<const void*>(&DestroyOwnerBinding));
    ListAssemblies();
    LoadAll();
    gNamedClass = ScriptClass("Named");
    gSpawned.clear();
    Static("Reset");
    // root -> (inactive -> below), sibling; each with one Named component.
    root = NewEntity("root", nullptr);
    inactive = NewEntity("inactive", root, false);
    below = NewEntity("below", inactive);
    sibling = NewEntity("sibling", root);
    for (Entity* entity : {root, inactive, below, sibling}) {
      ScriptComponent* named = AddNamed(entity);
      ASSERT_NE(named, nullptr);
      // Ids follow creation order: 0 root, 1 inactive, 2 below, 3 sibling. They belong to the
      // components, not the entities.
      ids.push_back(named->GetObjectId());
    }
  }
  void TearDown() override {
    // Goes through the id because a test may have destroyed the root, leaving the pointer
    // dangling; a lookup that finds nothing means there is nothing left to destroy.
    GlobalObjectId rootId = rootEntityId();
    if (Object* alive = FindRegisteredObjectById(rootId)) DestroyEntityHierarchy(static_cast<Entity*>(alive));
    ScriptManagerTest::TearDown();
  }
  // Zero means not read yet. The first call dereferences the root, so it must come while the root
  // is alive; later calls return the stored id.
  GlobalObjectId rootEntityId() { return rootId_ != 0 ? rootId_ : (rootId_ = GetGlobalObjectIdOf(root)); }
  ManagedObject* Static(const char* methodName) { return InvokeStatic("Named", methodName); }
  std::string Log() { return InvokeStaticText("Named", "Log"); }
  // Builds the expected log text: {0, 3} gives the root's id, a space, the sibling's id and a
  // trailing space.
  std::string Ids(std::initializer_list<size_t> which) {
    std::string text;
    for (size_t i : which) text += std::to_string(ids[i]) + " ";
    return text;
  }

  Entity* root = nullptr;
  Entity* inactive = nullptr;
  Entity* below = nullptr;
  Entity* sibling = nullptr;
  std::vector<int32_t> ids;
  GlobalObjectId rootId_ = 0;
};

TEST_F(NamedMessages, TheThreeFormsAndAnInactiveSubtree) {
  rootEntityId();
  EXPECT_TRUE(SendScriptMessage(root, "Hello", nullptr));
  EXPECT_EQ(Log(), Ids({0}));
  Static("Reset");
  EXPECT_TRUE(BroadcastScriptMessage(root, "Hello", nullptr));
  EXPECT_EQ(Log(), Ids({0, 3})) << "nobody below the inactive child";
  Static("Reset");
  // Starting at the inactive entity reaches no receiver, not even the one below it, so the result
  // is false.
  EXPECT_FALSE(BroadcastScriptMessage(inactive, "Hello", nullptr));
  EXPECT_FALSE(SendScriptMessage(root, "Missing", nullptr));
  EXPECT_EQ(Log(), "");
  // Upwards from the sibling: it and the root; from below: the inactive parent is passed over.
  EXPECT_TRUE(SendScriptMessageUpwards(sibling, "Hello", nullptr));
  EXPECT_EQ(Log(), Ids({3, 0}));
  Static("Reset");
  inactive->SetActive(true);
  // With the middle entity now active there are three receivers, below, inactive and root, and
  // each logs the argument once.
  EXPECT_TRUE(SendScriptMessageUpwards(below, CoreString("Echo"), NewManagedStringFromCString("up")));
  EXPECT_EQ(Log(), "up up up ");
}

TEST_F(NamedMessages, ChildrenAddedDuringABroadcastAreNotVisited) {
  rootEntityId();
  EXPECT_TRUE(BroadcastScriptMessage(root, "Spawn", nullptr));
  EXPECT_EQ(Log(), Ids({0, 3}));
  // One child each from root and sibling. A visited child would have spawned another and raised
  // this count.
  EXPECT_EQ(gSpawned.size(), 2u);
}

TEST_F(NamedMessages, AMethodThatDestroysItsEntityEndsTheDelivery) {
  rootEntityId();
  // Two scripts on the sibling: the first destroys it, the second never runs.
  ScriptComponent* second = AddNamed(sibling);
  ASSERT_NE(second, nullptr);
  // True although the receiver is gone: the result tells that a method ran, not that its entity
  // survived.
  EXPECT_TRUE(SendScriptMessage(sibling, "Vanish", nullptr));
  EXPECT_EQ(Log(), Ids({3}));
  Static("Reset");
  // The root's own method destroys the root and with it the tree: the broadcast stops at once.
  EXPECT_TRUE(BroadcastScriptMessage(root, "Vanish", nullptr));
  EXPECT_EQ(Log(), Ids({0}));
  // Uses the stored id, since the root pointer is no longer valid here.
  EXPECT_EQ(FindRegisteredObjectById(rootId_), nullptr);
}

TEST_F(NamedMessages, UpwardsStopsWhenAnAncestorDestroysItself) {
  rootEntityId();
  inactive->SetActive(true);
  EXPECT_TRUE(SendScriptMessageUpwards(below, "Vanish", nullptr));
  // Only the starting entity's id appears: its parent and the root are active too, but the climb
  // ends with the entity it started from.
  EXPECT_EQ(Log(), Ids({2}));
  // The destruction took only the lowest entity, so the root is still registered and is left for
  // TearDown to destroy.
  EXPECT_NE(FindRegisteredObjectById(rootId_), nullptr);
}

}  // namespace
