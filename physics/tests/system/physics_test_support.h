// The physics tests' fixture: the object system with the physics classes (so the kit starts as the
// system class initialises and stops at the end), a system in slot 9, entities with transforms, and
// rigid bodies with one sphere collider.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/containers/dynamic_array.h"
#include "objects/core/core_classes.h"
#include "objects/entities/component_messages.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "objects/tests/remaining_objects.h"
#include "objects/transforms/transform.h"
#include "physics/bodies/rigid_body_component.h"
#include "physics/colliders/primitive_colliders.h"
#include "physics/events/physics_events.h"
#include "physics/system/physics3d_system.h"
#include "physics/system/physics_kit.h"
#include "physics/system/physics_module.h"
#include "platform/physics_sdk/px_physics.h"
#include "serialization/tests/stored_object.h"

// A component whose contribution to its Entity's combined flags a test sets.
class FlagsComponent : public Component {
 public:
  FlagsComponent(MemoryTag tag, int32_t mode) : Component(tag, mode) {}
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  uint32_t GetComponentFlags() const override { return flags; }
  uint32_t flags = 0;
  static inline TypeInfo typeInfo;
};
constexpr ClassId kClassIdFlagsComponent = 355;

// One message a physics event recorder received: which, with what payload, and a copy of a
// collision record's side, events and first contact normal.
struct RecordedPhysicsMessage {
  Entity* entity;
  int32_t messageId;
  intptr_t payload;
  uint8_t side;
  uint32_t events;
  uint32_t contactCount;
  Float3 firstNormal;
  float value;
};

// A component that records every physics event message its Entity receives (and may destroy an
// object on the first trigger begin).
class EventRecorderComponent : public Component {
 public:
  EventRecorderComponent(MemoryTag tag, int32_t mode) : Component(tag, mode) {}
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static void Record(Object* receiver, int32_t id, const MessagePayload& payload) {
    auto* self = static_cast<EventRecorderComponent*>(receiver);
    RecordedPhysicsMessage entry{self->GetOwner(), id, payload.value, 0, 0, 0, Float3{0.0f, 0.0f, 0.0f}, 0.0f};
    if (payload.type == GetBuiltinValueType(kValueTypePhysicsEvent)) {
      const auto* record = reinterpret_cast<const CollisionRecord*>(payload.value);
      entry.side = record->side;
      entry.events = record->events;
      entry.contactCount = record->contactCount;
      if (record->contactCount > 0) entry.firstNormal = record->contacts[0].normal;
    } else if (payload.type == GetBuiltinValueType(kValueTypeFloat)) {
      const uint32_t bits = static_cast<uint32_t>(payload.value);
      std::memcpy(&entry.value, &bits, sizeof bits);
    }
    log().push_back(entry);
  }
  static std::vector<RecordedPhysicsMessage>& log() {
    static std::vector<RecordedPhysicsMessage> messages;
    return messages;
  }
  static inline TypeInfo typeInfo;
};
constexpr ClassId kClassIdEventRecorderComponent = 356;

inline void RegisterPhysicsTestClasses() {
  RegisterPhysicsClasses();
  TypeRegistry* registry = GetTypeRegistry();
  if (registry != nullptr && registry->FindTypeById(kClassIdFlagsComponent) == nullptr) {
    RegisterType(MakeTypeRegistration<FlagsComponent>(kClassIdFlagsComponent, "PhysicsTestFlagsComponent",
                                                      &Component::typeInfo, &FlagsComponent::typeInfo));
  }
  if (registry != nullptr && registry->FindTypeById(kClassIdEventRecorderComponent) == nullptr) {
    TypeRegistration registration = MakeTypeRegistration<EventRecorderComponent>(
        kClassIdEventRecorderComponent, "PhysicsTestEventRecorder", &Component::typeInfo,
        &EventRecorderComponent::typeInfo);
    registration.initializeClass = [] {
      for (MessageDescriptor* message :
           {&CollisionBeginMessage, &CollisionEndMessage, &CollisionPersistMessage, &TriggerBeginMessage,
            &TriggerEndMessage, &TriggerPersistMessage, &JointBreakMessage}) {
        GetMessageRegistry().RegisterHandler(&EventRecorderComponent::typeInfo, *message, &EventRecorderComponent::Record,
                                             nullptr);
      }
    };
    RegisterType(registration);
  }
}

// An active Entity with a transform (below parent's transform when given).
inline Entity* NewPhysicsTestEntity(Entity* parent = nullptr) {
  auto* entity = static_cast<Entity*>(CreateObjectOfType(&Entity::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  entity->ResetToDefaults();
  entity->SetActiveSelfInHierarchy(true);
  auto* transform = static_cast<TransformComponent*>(
      CreateObjectOfType(FindTypeById(kClassIdTransformComponent), 0, kMemoryTagDefault, kCreateRegisterLocked));
  transform->ResetToDefaults();
  transform->CompleteSetup(kSetupCreatedAtRunTime);
  entity->AddComponentInternal(transform);
  entity->CompleteSetup(kSetupCreatedAtRunTime);
  if (parent != nullptr) transform->SetParent(GetTransformOfEntity(parent), 0);
  return entity;
}

// Cuts the stored form down to its first size bytes: a store cut short.
inline void CutStoredForm(StoredObject& stored, size_t size) {
  std::vector<uint8_t> bytes = stored.Bytes();
  bytes.resize(size);
  stored.SetBytes(bytes);
}

class PhysicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EventRecorderComponent::log().clear();
    ASSERT_TRUE(StartObjectSystem(registerClasses));
    system = static_cast<Physics3DSystem*>(CreateObjectOfType(&Physics3DSystem::typeInfo, 0, kMemoryTagDefault,
                                                              kCreateRegisterLocked));
    ASSERT_NE(system, nullptr);
    SetGlobalSlot(kSlotPhysics3DSystem, system);
  }
  void TearDown() override {
    DynamicArray<Object*> objects;
    objects.tag = kMemoryTagDefault;
    StopObjectSystemDestroyingRemaining(objects);
  }

  static Entity* NewNode(Entity* parent = nullptr) { return NewPhysicsTestEntity(parent); }

  template <class T>
  static T* Add(Entity* entity, ClassId classId) {
    return static_cast<T*>(AddNewComponentOfClass(entity, classId));
  }
  // A component of the class on no entity, registered (the stored-form tests write and read these).
  template <class T>
  static T* NewLoose(ClassId classId) {
    return static_cast<T*>(CreateObjectOfType(FindTypeById(classId), 0, kMemoryTagDefault, kCreateRegisterLocked));
  }
  // Takes the component off its entity (when it has one) and destroys it at once.
  static void DestroyComponentNow(Component* component) {
    Entity* owner = component->GetOwner();
    for (size_t i = 0; owner != nullptr && i < owner->GetComponentCount(); ++i) {
      if (owner->GetComponentAt(i) == component) owner->RemoveComponentAt(i);
    }
    DestroyObjectNow(component);
  }

  // A dynamic body with a sphere collider of radius 0.5 on the entity, moved to position; it sits in
  // the depth bucket of its transform's depth.
  RigidBodyComponent* NewBody(Entity* entity, const PxVec3& position) {
    GetTransformOfEntity(entity)->SetWorldPosition(Float3{position.x, position.y, position.z});
    auto* body = Add<RigidBodyComponent>(entity, kClassIdRigidBodyComponent);
    Add<SphereCollision>(entity, kClassIdSphereCollision);
    return body;
  }

  Physics3DSystem* system = nullptr;
  // A fixture whose classes live in another module adds them here.
  void (*registerClasses)() = &RegisterPhysicsTestClasses;
};
