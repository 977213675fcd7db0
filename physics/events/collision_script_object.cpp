#include "physics/events/collision_script_object.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "objects/entities/entity.h"
#include "physics/bodies/rigid_body_component.h"
#include "physics/colliders/collision_component.h"
#include "physics/events/physics_events.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/classes/script_class_caches.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_bridge.h"
#include "scripting/messages/script_messages.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

constexpr char kPhysicsNamespace[] = "GameEngine.Physics";

struct CollisionScriptClasses {
  ManagedClass* collisionClass;
  ManagedClass* contactClass;
  ManagedField* bodyField;
  ManagedField* colliderField;
  ManagedField* relativeVelocityField;
  ManagedField* impulseField;
  ManagedField* contactsField;
};
CollisionScriptClasses gClasses{};

ManagedField* FieldOf(ManagedClass* klass, const char* name) {
  ManagedField* field = klass != nullptr ? gScriptRuntimeApi.RuntimeClassGetFieldByName(klass, name) : nullptr;
  if (klass != nullptr && field == nullptr) ENGINE_ERROR("The managed collision class has no field '%s'", name);
  return field;
}

void BuildCollisionClasses() {
  gClasses.collisionClass = FindManagedClassOrReport(kEngineAssemblyName, kPhysicsNamespace, "PhysicsEvent");
  gClasses.contactClass = FindManagedClassOrReport(kEngineAssemblyName, kPhysicsNamespace, "ContactPoint");
  gClasses.bodyField = FieldOf(gClasses.collisionClass, "rigidbody");
  gClasses.colliderField = FieldOf(gClasses.collisionClass, "collider");
  gClasses.relativeVelocityField = FieldOf(gClasses.collisionClass, "relativeVelocity");
  gClasses.impulseField = FieldOf(gClasses.collisionClass, "impulse");
  gClasses.contactsField = FieldOf(gClasses.collisionClass, "contacts");
  // The hit record's managed class heads the class cache of the physics queries.
  GetPhysics2DScriptClassCache().hitClass =
      FindManagedClassOrReport(kEngineAssemblyName, kEngineManagedNamespace, "RaycastHit");
}

void FreeCollisionClasses() {
  gClasses = CollisionScriptClasses{};
  GetPhysics2DScriptClassCache() = Physics2DScriptClassCache{};
}

char* FieldAddress(ManagedObject* object, ManagedField* field) {
  return reinterpret_cast<char*>(object) + gScriptRuntimeApi.RuntimeFieldGetOffset(field);
}

// References go through the runtime's store, so that its collector sees them.
void StoreReference(ManagedObject* object, ManagedField* field, ManagedObject* value) {
  if (field == nullptr) return;
  ManagedObject* exception = nullptr;
  gScriptRuntimeApi.RuntimeEntry046(FieldAddress(object, field), reinterpret_cast<uintptr_t>(object),
                                    reinterpret_cast<uintptr_t>(value), &exception);
}

void StoreValue(ManagedObject* object, ManagedField* field, const Float3& value) {
  if (field != nullptr) std::memcpy(FieldAddress(object, field), &value, sizeof value);
}

ManagedObject* WrapperOf(Object* object) { return object != nullptr ? GetOrCreateScriptObject(object) : nullptr; }

}  // namespace

ManagedContactPoint ContactForSide(const CollisionRecord& record, uint32_t index) {
  const ContactPointRecord& contact = record.contacts[index];
  const int own = record.side == 1 ? 1 : 0;
  ManagedContactPoint out;
  out.point = contact.point;
  out.normal = own == 1 ? contact.normal * -1.0f : contact.normal;
  out.thisColliderId = contact.colliders[own] != nullptr ? contact.colliders[own]->GetObjectId() : 0;
  out.otherColliderId = contact.colliders[1 - own] != nullptr ? contact.colliders[1 - own]->GetObjectId() : 0;
  out.separation = contact.separation;
  return out;
}

Float3 RelativeVelocityForSide(const CollisionRecord& record) {
  return record.side == 1 ? record.relativeVelocity : record.relativeVelocity * -1.0f;
}

ManagedObject* MakeCollisionScriptObject(intptr_t value) {
  const auto* record = reinterpret_cast<const CollisionRecord*>(value);
  if (record == nullptr || gClasses.collisionClass == nullptr) return nullptr;
  ManagedObject* collision = NewManagedObject(gClasses.collisionClass);
  if (collision == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the script view of a collision");
    return nullptr;
  }
  const int other = record->side == 1 ? 0 : 1;
  StoreReference(collision, gClasses.bodyField, WrapperOf(record->bodies[other]));
  StoreReference(collision, gClasses.colliderField, WrapperOf(record->colliders[other]));
  StoreValue(collision, gClasses.relativeVelocityField, RelativeVelocityForSide(*record));
  StoreValue(collision, gClasses.impulseField, record->totalImpulse);
  if (gClasses.contactClass != nullptr) {
    ManagedObject* contacts = NewManagedArray(gClasses.contactClass, sizeof(ManagedContactPoint), record->contactCount);
    if (contacts != nullptr) {
      for (uint32_t i = 0; i < record->contactCount; ++i) {
        const ManagedContactPoint contact = ContactForSide(*record, i);
        std::memcpy(gScriptRuntimeApi.RuntimeArrayElementAddress(contacts, sizeof contact, i), &contact, sizeof contact);
      }
      StoreReference(collision, gClasses.contactsField, contacts);
    }
  }
  return collision;
}

ManagedObject* CollisionOtherEntityName(ManagedObject* collision) {
  const Entity* entity = nullptr;
  if (collision != nullptr && gClasses.colliderField != nullptr) {
    ManagedObject* wrapper = nullptr;
    std::memcpy(&wrapper, FieldAddress(collision, gClasses.colliderField), sizeof wrapper);
    const auto* collider = static_cast<const Component*>(wrapper != nullptr ? GetNativeObjectOfWrapper(wrapper) : nullptr);
    entity = collider != nullptr ? collider->GetOwner() : nullptr;
  }
  const char* name = entity != nullptr ? entity->GetName() : nullptr;
  return NewManagedStringFromCString(name != nullptr ? name : "");
}

void InstallCollisionScriptView() {
  static bool registered = false;
  if (!registered) {
    RegisterScriptClassCache(&BuildCollisionClasses, &FreeCollisionClasses);
    registered = true;
  }
  SetPhysicsEventConversions(&MakeCollisionScriptObject, nullptr);
}
