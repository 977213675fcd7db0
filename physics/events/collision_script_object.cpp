/*
 * Turns the native record of a 3D collision into the managed object that scripts receive.
 * FillPhysics3DScriptClasses gathers the managed classes and fields into a cache, and
 * MakeCollisionScriptObject uses that cache to create an object and copy one record into it. The
 * record's side decides which body and collider count as the other one, and ContactForSide and
 * RelativeVelocityForSide apply the same choice to ids and signs. InstallCollisionScriptView
 * registers the conversion and has to run before records can reach scripts through it.
 */
#include "physics/events/collision_script_object.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "objects/entities/entity.h"
#include "physics/bodies/rigid_body_component.h"
#include "physics/colliders/collision_component.h"
#include "physics/events/physics_events.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/classes/script_class_caches.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_bridge.h"
#include "scripting/messages/script_messages.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

constexpr char kPhysicsNamespace[] = "GameEngine.Physics";
constexpr char kCollisionClassName[] = "PhysicsEvent";

// A field that was not found is skipped, so a managed class without it still gets its other
// values.
void StoreValue(ManagedObject* object, ManagedField* field, const Float3& value) {
  if (field != nullptr) std::memcpy(ManagedFieldAddress(object, field), &value, sizeof value);
}

ManagedObject* WrapperOf(Object* object) { return object != nullptr ? GetOrCreateScriptObject(object) : nullptr; }

}  // namespace

void FillPhysics3DScriptClasses(Physics3DScriptClassCache& cache) {
  cache.collisionClass = FindManagedClassOrReport(kEngineAssemblyName, kPhysicsNamespace, kCollisionClassName);
  cache.characterHitClass = FindManagedClass(kEngineAssemblyName, kPhysicsNamespace, "CharacterHit");
  cache.hitClass = FindManagedClassOrReport(kEngineAssemblyName, kEngineManagedNamespace, "RayHit");
  cache.otherEntityNameMethod =
      FindManagedMethod(kEngineAssemblyName, kPhysicsNamespace, kCollisionClassName, "GetOtherEntityName");
  // The class is asked of the method itself, and only when the method was found, so the runtime is
  // not called with a null method.
  cache.otherEntityNameClass = cache.otherEntityNameMethod.method != nullptr
                                   ? gScriptRuntimeApi.RuntimeMethodGetClass(cache.otherEntityNameMethod.method)
                                   : nullptr;
  cache.contactClass = FindManagedClass(kEngineAssemblyName, kPhysicsNamespace, "ContactSample");
  cache.bodyField = FindManagedFieldOrReport(cache.collisionClass, "rigidbody");
  cache.colliderField = FindManagedFieldOrReport(cache.collisionClass, "collider");
  cache.relativeVelocityField = FindManagedFieldOrReport(cache.collisionClass, "relativeVelocity");
  cache.impulseField = FindManagedFieldOrReport(cache.collisionClass, "impulse");
  cache.contactsField = FindManagedFieldOrReport(cache.collisionClass, "contacts");
  cache.colliderClass = FindManagedClassOrReport(kEngineAssemblyName, kEngineManagedNamespace, "CollisionComponent");
  // The class is optional, so its absence must not bring six reports about missing fields.
  if (cache.characterHitClass != nullptr) {
    cache.hitControllerField = FindManagedFieldOrReport(cache.characterHitClass, "controller");
    cache.hitColliderField = FindManagedFieldOrReport(cache.characterHitClass, "collider");
    cache.hitPointField = FindManagedFieldOrReport(cache.characterHitClass, "point");
    cache.hitNormalField = FindManagedFieldOrReport(cache.characterHitClass, "normal");
    cache.hitDirectionField = FindManagedFieldOrReport(cache.characterHitClass, "moveDirection");
    cache.hitLengthField = FindManagedFieldOrReport(cache.characterHitClass, "moveLength");
  }
}

Physics3DScriptClassCache* GetPhysics3DScriptClassCache() { return Physics3DScriptClassCacheSlot::Get(); }
void BuildPhysics3DScriptClassCache() { Physics3DScriptClassCacheSlot::Build(); }
void FreePhysics3DScriptClassCache() { Physics3DScriptClassCacheSlot::Free(); }

// The index must be below the record's contactCount, and record.contacts must already be set,
// which DispatchCollisionMessages does before it sends. For side 1, own is 1: colliders[1] becomes
// this collider, colliders[0] the other, and a normal of (0, 1, 0) turns into (0, -1, 0).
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

// The record holds the velocity of body 0 minus that of body 1. With speeds 3 and 1 along x it
// holds 2: side 1 sees 2 (3 - 1), and side 0 sees -2 (1 - 3).
Float3 RelativeVelocityForSide(const CollisionRecord& record) {
  return record.side == 1 ? record.relativeVelocity : record.relativeVelocity * -1.0f;
}

// The value is the address of a CollisionRecord, carried as an integer by the message payload. A
// null record is refused before the class cache is touched.
ManagedObject* MakeCollisionScriptObject(intptr_t value) {
  const auto* record = reinterpret_cast<const CollisionRecord*>(value);
  const Physics3DScriptClassCache* classes = record != nullptr ? GetPhysics3DScriptClassCache() : nullptr;
  if (classes == nullptr || classes->collisionClass == nullptr) return nullptr;
  ManagedObject* collision = NewManagedObject(classes->collisionClass);
  if (collision == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the script view of a collision");
    return nullptr;
  }
  const int other = record->side == 1 ? 0 : 1;
  StoreManagedFieldReference(collision, classes->bodyField, WrapperOf(record->bodies[other]));
  StoreManagedFieldReference(collision, classes->colliderField, WrapperOf(record->colliders[other]));
  StoreValue(collision, classes->relativeVelocityField, RelativeVelocityForSide(*record));
  // Unlike the velocity, the impulse is stored with the same sign for both receivers.
  StoreValue(collision, classes->impulseField, record->totalImpulse);
  // Contacts are the optional part: without their class or the memory for the array, the collision
  // is still returned, with its contacts field not written.
  if (classes->contactClass != nullptr) {
    ManagedObject* contacts = NewManagedArray(classes->contactClass, sizeof(ManagedContactPoint), record->contactCount);
    if (contacts != nullptr) {
      for (uint32_t i = 0; i < record->contactCount; ++i) {
        const ManagedContactPoint contact = ContactForSide(*record, i);
        // The elements are structs stored inline, so each is copied as bytes to its place: element
        // 2 starts 72 bytes after element 0. The native and managed layouts must therefore stay
        // identical.
        std::memcpy(gScriptRuntimeApi.RuntimeArrayElementAddress(contacts, sizeof contact, i), &contact, sizeof contact);
      }
      StoreManagedFieldReference(collision, classes->contactsField, contacts);
    }
  }
  return collision;
}

// The collider field was filled with the other side's collider, so reading it back is enough to
// find the name, and the native record is not needed any more.
ManagedObject* CollisionOtherEntityName(ManagedObject* collision) {
  const Physics3DScriptClassCache* classes = GetPhysics3DScriptClassCache();
  return NewManagedEntityNameOfWrapper(
      ReadManagedFieldReference(collision, classes != nullptr ? classes->colliderField : nullptr));
}

void InstallCollisionScriptView() { SetPhysicsEventConversion3D(&MakeCollisionScriptObject); }
