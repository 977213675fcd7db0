// The script view of a 2D collision: the managed collision object built from a pending pair record,
// seen from the side its viewFromA byte names, the script view of a cast hit, and the class cache of
// the 2D physics bindings that holds their classes (first the collision object, second its contact
// element, then the cast hit). Field offsets and the
// element size come from the managed classes; references are stored through the collector's write
// barrier. Main thread only.
#pragma once

#include <cstdint>

#include "objects/interfaces/script_runtime_interface.h"
#include "platform/script_runtime/script_runtime_entries.h"
#include "scripting/classes/script_class_caches.h"

struct ContactPairRecord2D;
struct CastHit2D;

struct Physics2DScriptClassCache {
  ManagedClass* collisionClass;
  ManagedClass* contactClass;
  // The collision object's fields.
  ManagedField* rigidbodyField;
  ManagedField* colliderField;
  ManagedField* contactsField;
  ManagedField* relativeVelocityField;
  ManagedField* contactEnabledField;
  // The contact element's fields (offsets in an array element) and its size.
  ManagedField* pointField;
  ManagedField* normalField;
  ManagedField* contactColliderField;
  ManagedField* selfField;
  uint32_t contactSize;
  // The cast hit (a value type laid out as CastHit2D) and its collider reference.
  ManagedClass* castHitClass;
  ManagedField* castHitColliderField;
  // The managed hit's element size in an array; 0 while it is not laid out as CastHit2D.
  uint32_t castHitSize;
  // The element class of the overlap queries' collider arrays.
  ManagedClass* colliderClass;
  // The element class of the colliders' point arrays (two floats).
  ManagedClass* float2Class;
};

void FillPhysics2DScriptClasses(Physics2DScriptClassCache& cache);
using Physics2DScriptClassCacheSlot = ModuleScriptClassCache<Physics2DScriptClassCache, &FillPhysics2DScriptClasses>;
// Built on first use and registered once for rebuild and release with the managed assemblies; null
// while no managed runtime is loaded.
Physics2DScriptClassCache* GetPhysics2DBindingsClassCache();
// Tests replace the cache here by dropping it; `game` frees it through the release registered with the managed
// assemblies.
void FreePhysics2DBindingsClassCache();

// Null without the classes or when the runtime could not make the object (reported).
ManagedObject* BuildScriptCollision2D(const ContactPairRecord2D* record);
// Replaces the collider pointer of a hit by the collider's managed wrapper, written where the managed
// hit keeps its collider reference (the record is then the managed hit's bytes). Without the class,
// or when that place lies outside the record, the reference becomes null, never a native pointer.
// entry point for callers outside the engine that hand a hit record to scripts: nothing in game calls it; the script
// queries store each collider's wrapper through the write barrier instead.
void ConvertHitColliderToScript(CastHit2D& record);
// The binding of the managed 2D collision's GetOtherEntityName.
ManagedObject* CollisionOtherEntityName2D(ManagedObject* collision);
// The 2D conversion of the script bridge, installed at the module's start and cleared at its stop.
void InstallCollisionScriptView2D(bool install);
