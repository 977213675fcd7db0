/*
 * Builds a fresh object system around each test, takes it down again, and supplies the objects the
 * tests work on. SetUp defines the transform class, starts the system with the other component
 * classes, then gives the activation code a way to walk TestTransform links. The creation helpers
 * make registered objects, while the logging overrides record calls in one process-wide log that
 * SetUp empties. TearDown destroys what is left before it detaches the hooks and stops the system.
 */
#include "objects/tests/entities/entity_test_support.h"

#include "objects/core/object_system_lifecycle.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/object_file_registry_interface.h"

TypeInfo LoggingComponent::typeInfo;
TypeInfo DerivedLoggingComponent::typeInfo;
TypeInfo PlainComponent::typeInfo;
TypeInfo TestTransform::typeInfo;

// The function-local static is built on first use and lives on between tests, which is why SetUp
// clears it.
std::vector<std::string>& EventLog() {
  static std::vector<std::string> log;
  return log;
}

void LoggingComponent::CompleteSetup(int32_t mode) {
  EventLog().push_back(label + " setup " + std::to_string(mode));
  if (onSetup) onSetup(this);
}
void LoggingComponent::Deactivate(int32_t mode) {
  EventLog().push_back(label + " deactivate " + std::to_string(mode));
  if (onDeactivate) onDeactivate(this);
}
void LoggingComponent::OnComponentFlagsChanged(uint32_t combinedFlags) { flagsSeen.push_back(combinedFlags); }
void LoggingComponent::OnOwnerWillBeDestroyed() { EventLog().push_back(label + " owner destroyed"); }
void LoggingComponent::SetPerObjectBits(uint32_t value) {
  lastPassedBits = value;
  Component::SetPerObjectBits(value);
}

namespace {

// The casts here are unchecked: they hold because SetUp makes TestTransform the class behind
// kClassIdTransformComponent. A root answers null.
Component* ParentOf(Component* transform) { return static_cast<TestTransform*>(transform)->parent; }
size_t ChildCountOf(Component* transform) { return static_cast<TestTransform*>(transform)->children.size(); }
Component* ChildOf(Component* transform, size_t index) { return static_cast<TestTransform*>(transform)->children[index]; }
constexpr TransformHierarchyAccess kTestHierarchy{&ParentOf, &ChildCountOf, &ChildOf};

void RegisterComponentClass(TypeRegistration registration) { RegisterType(registration); }

}  // namespace

void EntitySystemTest::SetUp() {
  EventLog().clear();
  ASSERT_TRUE(DefineCoreClass(kClassIdTransformComponent,
                              {&TestTransform::typeInfo, &CreateObjectInstance<TestTransform>,
                               static_cast<int32_t>(sizeof(TestTransform)), nullptr, nullptr, nullptr}));
  ASSERT_TRUE(StartObjectSystem([] {
    RegisterComponentClass(MakeTypeRegistration<LoggingComponent>(kLoggingComponentId, "LoggingComponent",
                                                                  &Component::typeInfo, &LoggingComponent::typeInfo));
    RegisterComponentClass(MakeTypeRegistration<DerivedLoggingComponent>(
        kDerivedLoggingComponentId, "DerivedLoggingComponent", &LoggingComponent::typeInfo,
        &DerivedLoggingComponent::typeInfo));
    RegisterComponentClass(MakeTypeRegistration<PlainComponent>(kPlainComponentId, "PlainComponent",
                                                                &Component::typeInfo, &PlainComponent::typeInfo));
  }));
  SetTransformHierarchyAccess(&kTestHierarchy);
}

void EntitySystemTest::TearDown() {
  // Whatever a test left registered goes now, components before their Entities.
  DynamicArray<Object*> left;
  left.tag = kTestObjectTag;
  CollectObjectsOfClass(&Component::typeInfo, left, 0);
  for (Object* object : left) DestroyObjectNow(object);
  // These pointers name destroyed components now, so the list is emptied, storage kept, before the
  // second pass gathers what is still registered.
  left.size = 0;
  CollectObjectsOfClass(Object::GetRootTypeInfo(), left, 0);
  for (Object* object : left) DestroyObjectNow(object);
  left.FreeStorage();
  SetTransformHierarchyAccess(nullptr);
  // A derived fixture may have installed one of its own members here, which dies with the fixture.
  SetObjectFileRegistryInterface(nullptr);
  SetPreloadIdReader(nullptr);
  StopObjectSystem();
  UndefineCoreClass(kClassIdTransformComponent);
}

Entity* EntitySystemTest::NewEntity(const char* name, bool activeSelf) {
  Entity* entity = static_cast<Entity*>(CreateObjectOfType(&Entity::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
  // Defaults go in first; run later, they could overwrite the name and the switch.
  entity->ResetToDefaults();
  entity->SetName(name);
  entity->SetActiveSelfInHierarchy(activeSelf);
  return entity;
}

Entity* EntitySystemTest::NewNode(const char* name, bool activeSelf, Entity* parent) {
  Entity* entity = NewEntity(name, activeSelf);
  TestTransform* transform = AddNew<TestTransform>(entity, (std::string(name) + ".transform").c_str());
  if (parent != nullptr) {
    // The parent needs a transform already, as one made by NewNode has. Links are set both ways,
    // since ParentOf reads one and ChildOf the other.
    TestTransform* parentTransform = TransformOf(parent);
    transform->parent = parentTransform;
    parentTransform->children.push_back(transform);
    // As re-parenting does: the cache computed while the transform had no parent is stale.
    entity->RefreshActivation();
  }
  return entity;
}

void EntitySystemTest::DestroyWithComponents(Object* object) {
  if (IsA(object, &Entity::typeInfo)) {
    Entity* entity = static_cast<Entity*>(object);
    while (entity->GetComponentCount() != 0) {
      Component* component = entity->GetComponentAt(entity->GetComponentCount() - 1);
      // The slot is dropped before its component is destroyed, so the Entity no longer counts it
      // by then. Three components go in the order 2, 1, 0.
      entity->GetComponentSlots().size -= 1;
      DestroyObjectNow(component);
    }
  }
  DestroyObjectNow(object);
}

std::vector<Entity*> EntitySystemTest::ListEntities(EntityListLinks& head) {
  std::vector<Entity*> entities;
  // The list is a ring through its head: an empty one has head.next == &head and gives an empty
  // vector.
  for (EntityListLinks* links = head.next; links != &head; links = links->next) {
    entities.push_back(Entity::FromListLinks(links));
  }
  return entities;
}
