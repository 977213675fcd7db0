// The script view of a collision record, seen from the receiver's side (the record's side byte):
// the other side's body and collider as script objects, the relative velocity as the other's minus
// the receiver's, the total impulse, and the contact points as a managed array of 36-byte structs
// (point, normal, this collider's id, the other's id, separation; side 1 swaps the ids and negates
// the normal). Null while no script runtime has loaded the classes. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/math/vector_math.h"
#include "objects/core/object.h"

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

ManagedObject* MakeCollisionScriptObject(intptr_t record);
// The binding of the managed collision's GetOtherEntityName: the other collider's entity name.
ManagedObject* CollisionOtherEntityName(ManagedObject* collision);
// Installs the conversion into the script bridge and the class cache of the physics classes.
void InstallCollisionScriptView();
