// The script view of a collision record, seen from the receiver's side (the record's side byte):
// the other side's body and collider as script objects, the relative velocity as the other's minus
// the receiver's, the total impulse, and the contact points as a managed array of 36-byte structs
// (point, normal, this collider's id, the other's id, separation; side 1 swaps the ids and negates
// the normal). Null while no script runtime has loaded the classes. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/math/vector_math.h"
#include "objects/core/object.h"
#include "objects/interfaces/script_runtime_interface.h"
#include "platform/script_runtime/script_runtime_entries.h"
#include "scripting/classes/script_class_caches.h"

struct ManagedObject;
struct CollisionRecord;

// The managed contact point, byte for byte.
struct ManagedContactPoint {
  Float3 point;
  Float3 normal;
  int32_t thisColliderId;
  int32_t otherColliderId;
  float separation;
};
static_assert(sizeof(ManagedContactPoint) == 36, "the managed contact point is 36 bytes");

// The receiver's view of one contact of the record.
ManagedContactPoint ContactForSide(const CollisionRecord& record, uint32_t index);
// The relative velocity as the receiver sees it.
Float3 RelativeVelocityForSide(const CollisionRecord& record);

// The managed classes of the 3D physics' script surface, in lookup order: the collision object
// (reported when missing), the character's hit class (silent), the query hit record (reported),
// the collision's other-entity-name method with the class that declares it (reported), and the
// contact element (silent); then the collision object's fields, taken from the class; the collider
// class, the element class of overlap arrays (reported); last the character hit's fields (looked up
// only when its class is there).
struct Physics3DScriptClassCache {
  ManagedClass* collisionClass;
  ManagedClass* characterHitClass;
  ManagedClass* hitClass;
  ManagedMethodRef otherEntityNameMethod;
  ManagedClass* otherEntityNameClass;
  ManagedClass* contactClass;
  ManagedField* bodyField;
  ManagedField* colliderField;
  ManagedField* relativeVelocityField;
  ManagedField* impulseField;
  ManagedField* contactsField;
  ManagedClass* colliderClass;
  ManagedField* hitControllerField;
  ManagedField* hitColliderField;
  ManagedField* hitPointField;
  ManagedField* hitNormalField;
  ManagedField* hitDirectionField;
  ManagedField* hitLengthField;
};
void FillPhysics3DScriptClasses(Physics3DScriptClassCache& cache);
using Physics3DScriptClassCacheSlot = ModuleScriptClassCache<Physics3DScriptClassCache, &FillPhysics3DScriptClasses>;
// Built on first use and registered once for rebuild and release with the managed assemblies; null
// while no managed runtime is loaded.
Physics3DScriptClassCache* GetPhysics3DScriptClassCache();
void BuildPhysics3DScriptClassCache();
// Tests replace the cache here by dropping it; `game` frees it through the release registered with the managed
// assemblies.
void FreePhysics3DScriptClassCache();

ManagedObject* MakeCollisionScriptObject(intptr_t record);
// The binding of the managed collision's GetOtherEntityName: the other collider's entity name.
ManagedObject* CollisionOtherEntityName(ManagedObject* collision);
// Installs the 3D conversion into the script bridge (the class cache is built on first use).
void InstallCollisionScriptView();
