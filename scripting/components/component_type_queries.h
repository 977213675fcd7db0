// Components of an Entity looked up by a managed type object: an engine component class, a script
// class or an interface, on the entity, down its transform children (depth first) or up its parent
// chain; the first match or all of them as a managed array or in a managed list. Also the object
// helpers of the bindings: the wrapper of an id without loading its object, the object id behind a
// wrapper and the immediate destruction. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "objects/core/object.h"

class Component;
class Entity;
struct ManagedClass;
struct ManagedObject;

constexpr int32_t kComponentQueryDown = 0;
constexpr int32_t kComponentQueryUp = 1;

struct ComponentQuery {
  Entity* entity;
  ManagedObject* type;        // must not be null
  ManagedObject* resultList;  // set: the matches go into it and null is answered
  uint8_t recursive;
  uint8_t single;
  uint8_t includeInactive;
  int32_t direction;
  uint8_t typedArray;  // the array's element class is the queried class, else the component class
};

// Raises into the calling managed code (does not return) for a null type.
ManagedObject* FindComponentsByManagedType(const ComponentQuery& query);
ManagedObject* GetComponentByManagedType(Entity* entity, ManagedObject* type);
// The matches (in visiting order) of the queried class, without producing a managed result.
void CollectComponentsByManagedClass(const ComponentQuery& query, ManagedClass* queried, std::vector<Component*>& out);
// The list's item array (replaced by a new one of elementClass when it is too short) holds the
// matches' wrappers; its size is the match count and its version moves on. False when the list has
// not the core list's fields or the array cannot be made (reported).
bool FillManagedList(ManagedObject* list, ManagedClass* elementClass, const std::vector<Component*>& matches);
// The flag of GetScriptObjectForIdOrLazy that keeps it from loading the object now.
constexpr uint32_t kScriptObjectLookupWithoutLoading = 0x800000;
// The wrapper of the object of an id. Without the flag the object may be loaded; with it, only an
// object the table holds or one the object-file registry gives without reading it now (null when
// neither).
ManagedObject* GetScriptObjectForIdOrLazy(GlobalObjectId id, uint32_t flags);
// 0 for a null wrapper or one whose native object is gone.
GlobalObjectId GetGlobalObjectIdOfManagedObject(ManagedObject* wrapper);
// Destroys the object at once; a component others of its Entity require stays (reported).
void DestroyObjectImmediatelyFromScript(Object* object);
