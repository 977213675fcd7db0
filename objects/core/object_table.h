// The object table: one process-wide map from GlobalObjectId to every live registered object, with
// its lock. Gives run-time ids, creates objects by TypeInfo, registers and unregisters them, destroys
// them, resolves stored references (loading from files through the object-file registry) and
// enumerates the objects of a class. Also the start-up and shutdown of the object system.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/containers/int_hash_map.h"
#include "foundation/threads/mutex.h"
#include "objects/core/object.h"
#include "objects/core/object_ids.h"

// Tag of the table's bucket array (its record lives under kMemoryTagObjectModel).
constexpr MemoryTag kMemoryTagObjectTableBuckets = 65;
// The table starts with this many buckets so that loading a large scene does not rehash repeatedly.
constexpr uint32_t kObjectTableMinBucketCount = 0x20000;
// Reserved keys; every run-time id is below both.
constexpr GlobalObjectId kObjectTableEmptyKey = -1;
constexpr GlobalObjectId kObjectTableDeletedKey = -2;

// Creation modes passed through CreateObjectOfType to a class's create function.
constexpr int32_t kCreateRegisterLocked = 0;    // register under the lock
constexpr int32_t kCreateCallerRegisters = 1;   // the loader registers the object itself later
constexpr int32_t kCreateRegisterUnlocked = 2;  // register without the lock: the caller holds it

using ObjectTable = IntHashMap<GlobalObjectId, Object*>;
using ObjectDestroyedHook = void (*)(GlobalObjectId id);

// The table (null outside InitializeObjectSystem .. ShutdownObjectSystem) and its lock. The lock is
// re-entrant; code that registers with the unlocked variants holds it.
ObjectTable* GetObjectTable();
Mutex& GetObjectTableLock();
// Live registered objects.
uint32_t GetRegisteredObjectCount();

// Tests replace the destroyed hook to watch unregistrations; `game` installs none: the table entry,
// the event callbacks and the script wrapper are already cleared by the unregistration itself.
void SetObjectDestroyedHook(ObjectDestroyedHook hook);

// Ids and registration.
GlobalObjectId NextRunTimeObjectId();
void SetObjectTypeIndex(Object* object);
// Give the object a new run-time id and register it; null when it could not be registered.
Object* RegisterNewObject(Object* object);
Object* RegisterNewObjectUnlocked(Object* object);
// Register under the object's current id. An id that is already registered is reported and refused:
// the object registered first stays, and false tells the caller that this one is not in the table.
bool RegisterObjectWithId(Object* object);
bool RegisterObjectWithIdUnlocked(Object* object);
// The same for an object that CreateObjectOfType made with this id, whose id and class index are set
// already: registered without reading the object (an integration registers many that are long out
// of the cache by then). The caller holds the lock.
bool RegisterCreatedObjectUnlocked(Object* object, GlobalObjectId id);
// The caller holds the lock: room for count more objects in one rebuild of the table, so that a load
// registering many objects does not grow it step by step. Without room the table grows as they come.
void ExpectRegistrations(size_t count);
// Null for a null or abstract type, a failed creation, or an explicit id that is already taken.
Object* CreateObjectOfType(const TypeInfo* typeInfo, GlobalObjectId id, MemoryTag memoryTag, int32_t creationMode);
// The caller holds the lock or is the only thread touching the table. Removes the object's own entry
// only: an entry of the same id that holds another object stays.
void UnregisterObject(Object* object);

// Destruction primitives; each does nothing for null and frees with the tag of ObjectFlags.
void DestroyObjectNow(Object* object);
void DestroyObjectLocked(Object* object);
void DestroyObjectUnlocked(Object* object);
void DestroyObjectById(GlobalObjectId id);
// Destructor and free only, for an object UnregisterObject already removed.
void FinishObjectDestruction(Object* object);

// Counts every UnregisterObject. A loop that calls out to handlers compares it before and after a
// call: when it did not move, no object was destroyed meanwhile and nothing needs looking up again.
uint64_t GetObjectUnregisterCount();
// Counts every object put into the table. With the unregister count it tells whether the table
// changed at all between two points, where the live count hides a creation plus a destruction.
uint64_t GetObjectRegisterCount();

// Look-ups. They take the table lock for the probe, so they are safe beside loading threads that
// register objects.
Object* ResolveObjectReference(const GlobalObjectId* reference);
// The registered object of the id, or null; asks no file. Loops that call out to handlers use it to
// find out whether an object they work on survived the call.
Object* FindRegisteredObjectById(GlobalObjectId id);
Object* LoadObjectFromFile(GlobalObjectId id);
Object* ResolveObjectIdLocked(GlobalObjectId id, int32_t flag);
Object* ResolveReadReference(GlobalObjectId id, bool deferred);
bool IsObjectAvailable(GlobalObjectId id);
// Sets to 0 every id of the array that is registered.
void ClearIdsOfLoadedObjects(GlobalObjectId* ids, int32_t count);
// Conversions answered by the object-file registry; false when the id has no file location ((0, 0)
// is stored) or the reference names no object (0 is stored).
bool ObjectIdToFileReference(GlobalObjectId id, ObjectFileReference* out);
bool FileReferenceToObjectId(const ObjectFileReference& fileReference, GlobalObjectId* out);

// Enumeration of the registered objects of a class and its subclasses, in bucket order, or by
// ascending id when the low byte of flags (sort) is non-zero.
void CollectObjectsOfClass(const TypeInfo* typeInfo, DynamicArray<Object*>& objects, uint32_t flags);
void CollectObjectIdsOfClass(const TypeInfo* typeInfo, DynamicArray<GlobalObjectId>& ids, uint32_t sort);
// typeInfos is a null-terminated list; each matching object is appended once.
// entry point for callers outside the engine that list the live objects of several classes: nothing in game calls it.
void CollectObjectIdsOfClasses(DynamicArray<GlobalObjectId>& ids, const TypeInfo* const* typeInfos);

// Start-up and shutdown. Every live object must be destroyed before ShutdownObjectSystem.
void InitializeObjectSystem();
void RegisterRootObjectType();
void ShutdownObjectSystem();
