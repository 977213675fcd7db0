/*
 * Gives scripts their view of 2D contacts and cast hits. A class cache, filled by
 * FillPhysics2DScriptClasses, holds the managed classes, fields and element sizes the conversions
 * depend on. A contact pair record comes in through the installed conversion callback or
 * ContactPairTracker2D, and BuildScriptCollision2D turns it into a managed object seen from one of
 * the two sides. Cast hits are not copied: their collider reference is rewritten in place, which
 * needs native and managed layouts to agree.
 */
#include "physics2d/contacts/collision_script_object_2d.h"

#include <cstddef>
#include <cstring>

#include "foundation/reporting/report.h"
#include "objects/interfaces/physics2d_module_interface.h"
#include "physics2d/bodies/rigid_body_component_2d.h"
#include "physics2d/colliders/collision_component_2d.h"
#include "physics2d/contacts/contact_pair_tracker_2d.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/classes/script_class_caches.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/messages/script_messages.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

constexpr char kPhysicsNamespace[] = "GameEngine.Physics";

// Covers what BuildScriptCollision2D uses. The cast hit entries are not tested, so their absence
// does not stop collisions.
bool HasEveryField(const Physics2DScriptClassCache& c) {
  return c.collisionClass != nullptr && c.contactClass != nullptr && c.rigidbodyField != nullptr &&
         c.colliderField != nullptr && c.contactsField != nullptr && c.relativeVelocityField != nullptr &&
         c.contactEnabledField != nullptr && c.pointField != nullptr && c.normalField != nullptr &&
         c.contactColliderField != nullptr && c.selfField != nullptr && c.contactSize > 0;
}

// A field's place inside an element of a value-type array (its offset counts the boxed header).
char* ElementFieldAddress(char* element, ManagedField* field) {
  // With a header of 16 bytes, a reported offset of 24 would mean byte 8 of the element.
  return element + gScriptRuntimeApi.RuntimeFieldGetOffset(field) - kManagedObjectHeaderSize;
}

// The raw copy relies on the managed field being laid out as Float2, and it suits only values that
// hold no managed references.
void StoreFloat2(char* address, const Float2& value) { std::memcpy(address, &value, sizeof value); }

// Null stays null, so a pair without a rigid body still converts, with an empty field.
ManagedObject* WrapperOf(Object* object) { return object != nullptr ? GetOrCreateScriptObject(object) : nullptr; }

// The record crosses the callback as an integer, so it has to be the address of a live
// ContactPairRecord2D.
ManagedObject* ConvertPhysicsEvent2D(intptr_t record) {
  return BuildScriptCollision2D(reinterpret_cast<const ContactPairRecord2D*>(record));
}

}  // namespace

void FillPhysics2DScriptClasses(Physics2DScriptClassCache& cache) {
  cache.collisionClass = FindManagedClassOrReport(kEngineAssemblyName, kPhysicsNamespace, "PhysicsEvent2D");
  cache.contactClass = FindManagedClassOrReport(kEngineAssemblyName, kPhysicsNamespace, "PhysicsEventContact2D");
  cache.rigidbodyField = FindManagedFieldOrReport(cache.collisionClass, "rigidbody");
  cache.colliderField = FindManagedFieldOrReport(cache.collisionClass, "collider");
  cache.contactsField = FindManagedFieldOrReport(cache.collisionClass, "contacts");
  cache.relativeVelocityField = FindManagedFieldOrReport(cache.collisionClass, "relativeVelocity");
  cache.contactEnabledField = FindManagedFieldOrReport(cache.collisionClass, "contactEnabled");
  cache.pointField = FindManagedFieldOrReport(cache.contactClass, "point");
  cache.normalField = FindManagedFieldOrReport(cache.contactClass, "normal");
  cache.contactColliderField = FindManagedFieldOrReport(cache.contactClass, "collider");
  cache.selfField = FindManagedFieldOrReport(cache.contactClass, "self");
  const int32_t size =
      cache.contactClass != nullptr ? gScriptRuntimeApi.RuntimeClassGetArrayElementSize(cache.contactClass) : 0;
  // A size of zero or less is stored as 0, which HasEveryField treats as unavailable.
  cache.contactSize = size > 0 ? static_cast<uint32_t>(size) : 0;
  cache.castHitClass = FindManagedClassOrReport(kEngineAssemblyName, kPhysicsNamespace, "CastHit2D");
  cache.castHitColliderField = FindManagedFieldOrReport(cache.castHitClass, "hitCollider");
  const int32_t hitSize =
      cache.castHitClass != nullptr ? gScriptRuntimeApi.RuntimeClassGetArrayElementSize(cache.castHitClass) : 0;
  const uint32_t colliderOffset = cache.castHitColliderField != nullptr
                                      ? gScriptRuntimeApi.RuntimeFieldGetOffset(cache.castHitColliderField)
                                      : 0;
  // Total size and collider position must both match, since a record of equal size could still
  // hold its collider elsewhere.
  const bool sameLayout = hitSize == static_cast<int32_t>(sizeof(CastHit2D)) &&
                          colliderOffset == kManagedObjectHeaderSize + offsetof(CastHit2D, hitCollider);
  if (cache.castHitClass != nullptr && !sameLayout) {
    ENGINE_REPORT(kReportError, "The managed 2D cast hit is not laid out as the engine's hit record");
  }
  // Zero marks the managed layout as unusable. A missing class ends here too, without the report
  // above.
  cache.castHitSize = sameLayout ? static_cast<uint32_t>(hitSize) : 0;
  cache.colliderClass = FindManagedClassOrReport(kEngineAssemblyName, kPhysicsNamespace, "CollisionComponent2D");
  cache.float2Class = FindManagedClassOrReport(kEngineAssemblyName, "GameEngine", "Float2");
}

Physics2DScriptClassCache* GetPhysics2DBindingsClassCache() { return Physics2DScriptClassCacheSlot::Get(); }
void FreePhysics2DBindingsClassCache() { Physics2DScriptClassCacheSlot::Free(); }

ManagedObject* BuildScriptCollision2D(const ContactPairRecord2D* record) {
  const Physics2DScriptClassCache* classes = record != nullptr ? GetPhysics2DBindingsClassCache() : nullptr;
  if (classes == nullptr || !HasEveryField(*classes)) return nullptr;
  // A nonzero viewFromA makes A self and B the other side. Normal and velocity change sign with
  // the view: a recorded normal of (0, 1) becomes (0, -1) seen from A and stays (0, 1) seen from
  // B.
  const bool fromA = record->viewFromA != 0;
  Object* otherBody = fromA ? record->rigidBodyB : record->rigidBodyA;
  Object* otherCollider = fromA ? record->colliderB : record->colliderA;
  Object* self = fromA ? record->colliderA : record->colliderB;
  const float sign = fromA ? -1.0f : 1.0f;
  const Float2 normal{record->worldContacts.normal.x * sign, record->worldContacts.normal.y * sign};
  const Float2 velocity{record->relativeVelocity.x * sign, record->relativeVelocity.y * sign};
  // The clamp covers a negative count as well: -1 gives 0, 1 stays 1 and 3 gives 2, so the loop
  // reads at most two points.
  const uint32_t count = record->pointCount > 0 ? static_cast<uint32_t>(record->pointCount < 2 ? record->pointCount : 2) : 0;
  // The collision object is made first and holds the array at once: nothing made here is left
  // unreferenced while the runtime allocates the next object.
  ManagedObject* collision = NewManagedObject(classes->collisionClass);
  if (collision == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the script view of a 2D collision");
    return nullptr;
  }
  StoreManagedFieldReference(collision, classes->rigidbodyField, WrapperOf(otherBody));
  StoreManagedFieldReference(collision, classes->colliderField, WrapperOf(otherCollider));
  StoreFloat2(ManagedFieldAddress(collision, classes->relativeVelocityField), velocity);
  *reinterpret_cast<uint8_t*>(ManagedFieldAddress(collision, classes->contactEnabledField)) = record->contactEnabled;
  // Made even for zero contacts, so scripts get an empty array rather than none.
  ManagedObject* contacts = NewManagedArray(classes->contactClass, classes->contactSize, count);
  if (contacts == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the %u contacts of a 2D collision's script view", count);
    // The collision is still returned without its contacts, so the body, collider and velocity
    // stay available.
    return collision;
  }
  StoreManagedFieldReference(collision, classes->contactsField, contacts);
  // Fetched once, since both wrappers are the same for each contact.
  ManagedObject* colliderWrapper = WrapperOf(otherCollider);
  ManagedObject* selfWrapper = WrapperOf(self);
  for (uint32_t i = 0; i < count; ++i) {
    char* element = ManagedArrayElementAddress(contacts, i, classes->contactSize);
    // Positions are the same from both sides, so they take no sign change, unlike the normal.
    StoreFloat2(ElementFieldAddress(element, classes->pointField), record->worldContacts.points[i]);
    StoreFloat2(ElementFieldAddress(element, classes->normalField), normal);
    ManagedObject* exception = nullptr;
    // References are stored through the runtime with the owning array passed along, not copied raw
    // like the floats above.
    gScriptRuntimeApi.RuntimeEntry046(ElementFieldAddress(element, classes->contactColliderField),
                                      reinterpret_cast<uintptr_t>(contacts), reinterpret_cast<uintptr_t>(colliderWrapper),
                                      &exception);
    gScriptRuntimeApi.RuntimeEntry046(ElementFieldAddress(element, classes->selfField),
                                      reinterpret_cast<uintptr_t>(contacts), reinterpret_cast<uintptr_t>(selfWrapper),
                                      &exception);
  }
  return collision;
}

void ConvertHitColliderToScript(CastHit2D& record) {
  CollisionComponent2D* collider = record.hitCollider;
  // Cleared before any early return, so a failed conversion leaves null rather than a native
  // pointer where script expects a managed reference.
  record.hitCollider = nullptr;
  const Physics2DScriptClassCache* classes = GetPhysics2DBindingsClassCache();
  if (classes == nullptr || classes->castHitColliderField == nullptr) return;
  // A value type's field offset counts the boxed object's header.
  const uint32_t offset = gScriptRuntimeApi.RuntimeFieldGetOffset(classes->castHitColliderField);
  // The first test keeps the unsigned subtraction from wrapping, and the second keeps the whole
  // pointer-sized write inside record.
  if (offset < kManagedObjectHeaderSize || offset - kManagedObjectHeaderSize + sizeof(ManagedObject*) > sizeof record) {
    ENGINE_REPORT(kReportError, "The managed 2D cast hit keeps its collider outside the engine's hit record");
    return;
  }
  ManagedObject* wrapper = WrapperOf(collider);
  // From here on the field holds a managed reference under a native pointer type, so native code
  // must not use hitCollider as a collider.
  std::memcpy(reinterpret_cast<char*>(&record) + (offset - kManagedObjectHeaderSize), &wrapper, sizeof wrapper);
}

ManagedObject* CollisionOtherEntityName2D(ManagedObject* collision) {
  const Physics2DScriptClassCache* classes = GetPhysics2DBindingsClassCache();
  // The collider field was filled with the other side's collider by BuildScriptCollision2D, so the
  // name belongs to the other entity.
  return NewManagedEntityNameOfWrapper(
      ReadManagedFieldReference(collision, classes != nullptr ? classes->colliderField : nullptr));
}

void InstallCollisionScriptView2D(bool install) {
  // Passing false clears the callback, so events no longer reach ConvertPhysicsEvent2D.
  SetPhysicsEventConversion2D(install ? &ConvertPhysicsEvent2D : nullptr);
}

ManagedObject* ContactPairTracker2D::BuildScriptCollision(const ContactPairRecord2D* record) {
  return BuildScriptCollision2D(record);
}
