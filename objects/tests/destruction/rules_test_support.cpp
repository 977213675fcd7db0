/*
 * Builds and tears down a small object system around each test and supplies the recording classes
 * the tests observe it with. SetUp defines two core classes, then starts the system with a
 * callback that registers the test types; TearDown destroys the trees, stops the system and
 * removes the two definitions, in that order. In between, the static helpers create registered
 * objects and attach them, and destructors report to a shared log from whichever thread runs them.
 */
#include "objects/tests/destruction/rules_test_support.h"

#include <thread>

#include "objects/core/core_classes.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/destruction/object_destruction.h"
#include "objects/tests/remaining_objects.h"

// GetTypeInfo returns the address of these statics and registration is given the same address, so
// every test class needs its own definition here.
TypeInfo RecordingComponent::typeInfo;
TypeInfo CountedObject::typeInfo;
TypeInfo TestAsset::typeInfo;
TypeInfo LayoutTransformStandIn::typeInfo;
TypeInfo ScriptComponentStandIn::typeInfo;
// Atomic because destructors add to it on the deletion thread while the test reads it on the main
// one.
std::atomic<int> CountedObject::destroyedCount{0};
TypeInfo RigidBody2DStandIn::typeInfo;
TypeInfo Collision2DStandIn::typeInfo;
TypeInfo Joint2DStandIn::typeInfo;
TypeInfo RigidBodyStandIn::typeInfo;
TypeInfo CapsuleCollisionStandIn::typeInfo;
TypeInfo AudioBaseStandIn::typeInfo;
TypeInfo SoundEmitterStandIn::typeInfo;
TypeInfo AudioFilterStandIn::typeInfo;

namespace {
// Set at the start of SetUp, before the object system starts, and compared by recorder destructors
// on whichever thread they run.
std::thread::id gMainThread;
}

DestructorLog& GetDestructorLog() {
  static DestructorLog log;
  return log;
}

// Both pushes happen under one lock, so labels[i] and onMainThread[i] describe the same destructor
// even when two threads log at once.
RecordingComponent::~RecordingComponent() {
  DestructorLog& log = GetDestructorLog();
  std::lock_guard<std::mutex> lock(log.mutex);
  log.labels.push_back(label);
  log.onMainThread.push_back(std::this_thread::get_id() == gMainThread);
}

// The hook comes last because it may destroy objects, even whole trees. The base work and the
// count are done by then, and nothing in this method touches the component afterwards.
void RecordingComponent::Deactivate(int32_t mode) {
  Component::Deactivate(mode);
  ++deactivations;
  if (onDeactivate) onDeactivate(this);
}

void RecordingComponent::OnOwnerWillBeDestroyed() { ++ownerWillBeDestroyedCalls; }

// A failed ASSERT here leaves SetUp early; GoogleTest then skips the test body but still runs
// TearDown.
void RulesTest::SetUp() {
  gMainThread = std::this_thread::get_id();
  {
    DestructorLog& log = GetDestructorLog();
    // The log is a static shared by all tests, so it still holds the previous test's entries.
    log.labels.clear();
    log.onMainThread.clear();
  }
  ASSERT_TRUE(DefineCoreClass(224, {&LayoutTransformStandIn::typeInfo, &CreateObjectInstance<LayoutTransformStandIn>,
                                    static_cast<int32_t>(sizeof(LayoutTransformStandIn)), nullptr, nullptr, nullptr}));
  ASSERT_TRUE(DefineCoreClass(114, {&ScriptComponentStandIn::typeInfo, &CreateObjectInstance<ScriptComponentStandIn>,
                                    static_cast<int32_t>(sizeof(ScriptComponentStandIn)), nullptr, nullptr, nullptr}));
  ASSERT_TRUE(StartObjectSystem([] {
    RegisterType(MakeTypeRegistration<CountedObject>(kCountedObjectId, "CountedObject", Object::GetRootTypeInfo(),
                                                     &CountedObject::typeInfo));
    RegisterType(MakeTypeRegistration<TestAsset>(kTestAssetId, "TestAsset", &AssetObject::typeInfo, &TestAsset::typeInfo));
    RegisterType(MakeTypeRegistration<RecordingComponent>(kRecordingComponentId, "RecordingComponent",
                                                          &Component::typeInfo, &RecordingComponent::typeInfo));
    RegisterType(MakeTypeRegistration<RigidBody2DStandIn>(50, "RigidBody2D", &Component::typeInfo,
                                                          &RigidBody2DStandIn::typeInfo));
    RegisterType(MakeTypeRegistration<Collision2DStandIn>(53, "Collision2D", &Component::typeInfo,
                                                          &Collision2DStandIn::typeInfo));
    RegisterType(
        MakeTypeRegistration<Joint2DStandIn>(230, "Joint2D", &Component::typeInfo, &Joint2DStandIn::typeInfo));
    RegisterType(
        MakeTypeRegistration<RigidBodyStandIn>(54, "RigidBody", &Component::typeInfo, &RigidBodyStandIn::typeInfo));
    RegisterType(MakeTypeRegistration<CapsuleCollisionStandIn>(136, "CapsuleCollision", &Component::typeInfo,
                                                               &CapsuleCollisionStandIn::typeInfo));
    // The final true marks the class abstract. It is registered ahead of SoundEmitter, which names
    // it as parent.
    RegisterType(MakeTypeRegistration<AudioBaseStandIn>(180, "AudioBase", &Component::typeInfo,
                                                         &AudioBaseStandIn::typeInfo, true));
    RegisterType(MakeTypeRegistration<SoundEmitterStandIn>(82, "SoundEmitter", &AudioBaseStandIn::typeInfo,
                                                           &SoundEmitterStandIn::typeInfo));
    RegisterType(MakeTypeRegistration<AudioFilterStandIn>(169, "AudioFilter", &Component::typeInfo,
                                                          &AudioFilterStandIn::typeInfo));
  }));
}

void RulesTest::TearDown() {
  // A test that stopped halfway may have left a restriction set, which would make the destruction
  // below refuse Entities.
  SetObjectDestroyRestriction(0);
  // Whole trees through the guarded road, then whatever is left.
  DynamicArray<Object*> objects;
  objects.tag = kTestObjectTag;
  CollectObjectsOfClass(&TransformComponent::typeInfo, objects, 0);
  std::vector<GlobalObjectId> roots;
  for (Object* object : objects) {
    TransformComponent* transform = static_cast<TransformComponent*>(object);
    // Picks one Entity per tree, as destroying the root takes its children along. Transforms
    // without an owner, such as unattached ones from NewComponent, are left to the final sweep.
    if (transform->GetParent() == nullptr && transform->GetOwner() != nullptr) {
      roots.push_back(transform->GetOwner()->GetObjectId());
    }
  }
  // Objects are looked up again by id because an earlier destruction in this loop may have removed
  // more than its own root. Passing true skips the requirement check.
  for (GlobalObjectId id : roots) DestroyObject(FindRegisteredObjectById(id), true);
  StopObjectSystemDestroyingRemaining(objects);
  UndefineCoreClass(224);
  UndefineCoreClass(114);
}

// Adds two registered objects, the Entity and its transform, and the tests' object counts rely on
// that: three nodes and one recorder make 7. The transform is attached first and so gets component
// index 0.
Entity* RulesTest::NewNode(const char* name, Entity* parent) {
  Entity* entity =
      static_cast<Entity*>(CreateObjectOfType(&Entity::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
  entity->ResetToDefaults();
  entity->SetName(name);
  entity->SetActiveSelfInHierarchy(true);
  TransformComponent* transform = static_cast<TransformComponent*>(NewComponent(kClassIdTransformComponent));
  transform->CompleteSetup(kSetupCreatedAtRunTime);
  entity->AddComponentInternal(transform);
  entity->CompleteSetup(kSetupCreatedAtRunTime);
  // Parenting waits until the transform belongs to its Entity and both have completed setup.
  if (parent != nullptr) transform->SetParent(GetTransformOfEntity(parent), 0);
  return entity;
}

// Attaches behind the existing components, so on a fresh node the recorder is at index 1. The
// label is what the destructor later writes to the log.
RecordingComponent* RulesTest::AddRecording(Entity* entity, const char* label) {
  RecordingComponent* component = static_cast<RecordingComponent*>(NewComponent(kRecordingComponentId));
  component->label = label;
  entity->AddComponentInternal(component);
  return component;
}

// The class must be registered, so call this after SetUp. The cast isn't checked: the id has to
// name a component class, and kCountedObjectId, for example, would give a wrong pointer type.
// Until it is attached, the component has no owner.
Component* RulesTest::NewComponent(ClassId classId) {
  Object* object = CreateObjectOfType(FindTypeById(classId), 0, kTestObjectTag, kCreateRegisterLocked);
  object->ResetToDefaults();
  return static_cast<Component*>(object);
}

// Ids come in component order, so a node with one recorder gives {4, 361}.
std::vector<ClassId> RulesTest::ClassesOf(const Entity* entity) {
  std::vector<ClassId> classes;
  for (size_t i = 0; i < entity->GetComponentCount(); ++i) {
    classes.push_back(entity->GetComponentAt(i)->GetTypeInfo()->classId);
  }
  return classes;
}
