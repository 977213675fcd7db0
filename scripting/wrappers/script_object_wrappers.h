// Managed wrappers of engine objects. Every engine object that managed code sees is represented
// there by one wrapper, an instance of the managed class registered for the object's engine class
// (or its nearest base that has one), whose native-object field holds the object. The wrapper is made
// on first demand and cached in the object, which holds it by a pinned handle, so that one object
// has at most one wrapper for its whole life and the wrapper never moves. Also the creation of
// managed objects with and without their constructor, object handles, and the object services
// binding functions build on: objects of a managed type, a component by name and destruction from
// script.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "objects/core/object.h"
#include "objects/interfaces/script_runtime_interface.h"
#include "platform/script_runtime/script_runtime_entries.h"

class Entity;

// The wrapper's native-object field, by name in the engine object base class.
constexpr const char* kWrapperNativeFieldName = "nativeObject";
// An object handle that holds nothing.
constexpr uint32_t kNoScriptObjectHandle = 0xFFFFFFFFu;

// FindObjectsOfManagedType modes.
constexpr int32_t kFindObjectsSkipHidden = 0;         // objects with per-object flag 0x8000 left out
constexpr int32_t kFindObjectsInActiveScene = 1;      // and only objects in the active scene
constexpr int32_t kFindObjectsAll = 2;                // every live object
constexpr uint32_t kObjectFlagHiddenFromScripts = 0x8000;

// Where a managed value lives: in an object (isObject 1), or unboxed at base + offset.
struct ValueLocation {
  uint8_t isObject;
  char* objectOrBase;
  ManagedClass* valueClass;
  int32_t offset;
};

// The byte offset of the native-object field in a wrapper, read from the engine assembly after each
// load; 0 while no engine assembly is loaded.
// Every binding reads it on entry, so the read is inline: a call there costs more than the load.
extern std::atomic<size_t> gWrapperNativeFieldOffset;
inline size_t GetWrapperNativeFieldOffset() { return gWrapperNativeFieldOffset.load(std::memory_order_relaxed); }
// Registers the look-up of that offset with the class caches (once).
void RegisterScriptWrapperCaches();

// The wrapper's engine object, or null when the object is gone or the wrapper was never bound.
inline Object* GetNativeObjectOfWrapper(ManagedObject* wrapper) {
  const size_t offset = GetWrapperNativeFieldOffset();
  if (wrapper == nullptr || offset == 0) return nullptr;
  Object* object;
  std::memcpy(&object, reinterpret_cast<char*>(wrapper) + offset, sizeof object);
  return object;
}
// The same, raising the null-object exception into the managed caller instead of answering null.
Object* GetNativeObjectOrRaise(ManagedObject* wrapper);
// Writes the native-object field (null ends the link).
void SetWrapperNativeObject(ManagedObject* wrapper, Object* object);

ManagedObject* CreateScriptObjectForObject(Object* object);
// The object's wrapper, made and bound on first demand; null for null, for objects whose class and
// bases have no managed class, and for script components (which make their managed object
// themselves). The common path is one load of the cached wrapper.
inline ManagedObject* GetOrCreateScriptObject(Object* object) {
  if (object == nullptr) return nullptr;
  if (ManagedObject* cached = object->GetScriptWrapper()) return cached;
  return CreateScriptObjectForObject(object);
}
// 0 gives null; otherwise the object of the id (loaded when needed) and its wrapper.
ManagedObject* GetScriptObjectForObjectId(GlobalObjectId id);
// A new wrapper of the class bound to the object; the object's existing wrapper when another thread
// bound one first; null when the runtime made nothing.
ManagedObject* NewScriptObjectForNative(ManagedClass* managedClass, Object* object);
// Under the object-table lock: binds the wrapper when the object has none and returns it; otherwise
// changes nothing and returns the object's wrapper.
ManagedObject* BindScriptObject(ManagedObject* wrapper, Object* object);
// Every live object's wrapper link ended (before the script domain is unloaded).
void DetachAllScriptWrappers();

// The name of the Entity of the component a wrapper stands for, as a managed string ("" for a null
// wrapper, a non-component or a component without an Entity).
ManagedObject* NewManagedEntityNameOfWrapper(ManagedObject* componentWrapper);
// Objects of a class in the current domain, without (NewManagedObject) or with their parameterless
// constructor. exception receives a managed exception of the constructor (null for none).
ManagedObject* NewManagedObject(ManagedClass* managedClass);
ManagedObject* NewManagedObjectConstructed(ManagedClass* managedClass, ManagedObject** exception);
ManagedObject* NewScriptObjectForNativeConstructed(ManagedClass* managedClass, Object* object, ManagedObject** exception);
ManagedObject* NewManagedObjectConstructedLogged(ManagedClass* managedClass);
void InvokeDefaultConstructor(ManagedObject* object, ManagedObject** exception);
void RunDefaultConstructorLogged(ManagedObject* object);

// Object handles: kNoScriptObjectHandle stands for none.
uint32_t CreateScriptObjectHandle(ManagedObject* object);
uint32_t CreateScriptObjectHandleKind2(ManagedObject* object);
void ReleaseScriptObjectHandle(uint32_t handle);
ManagedObject* GetScriptObjectFromHandle(uint32_t handle);
// A native record's managed companion, held by the record's handle word: the live target, or a new
// object (no constructor) whose native field points at the record.
ManagedObject* GetOrCreateHandleHeldObject(uint32_t* handleWord, ManagedClass* managedClass);

// The is-a test of classes by their places in the class tree (module classes included).
bool IsTypeDerivedFrom(const TypeInfo* type, const TypeInfo* base);
// The engine class a managed class stands for (a script class stands for ScriptComponent), or null.
TypeInfo* FindNativeTypeForScriptClass(ManagedClass* managedClass);
// The managed class registered for exactly that engine class.
ManagedClass* GetRegisteredScriptClass(const TypeInfo* type);
// A new managed array of the wrappers of every live object of the managed type (modes above); null
// after a report when the type stands for no engine class.
ManagedObject* FindObjectsOfManagedType(ManagedObject* typeObject, int32_t mode);
bool IsObjectInActiveScene(Object* object);
// The wrapper of the entity's first component of the engine class of that name, or the managed
// object of its first script component of the script class of that name; null when none.
ManagedObject* GetComponentByName(Entity* entity, const char* name);

// Destroys an asset object at once, or reports why not.
// Entry point for callers outside the engine: nothing in game calls it.
void DestroyAssetObjectFromScript(Object* object);
// Schedules the destruction of the object of the id after the delay; with no delay the object (or
// an entity's components and its children's) is switched off first.
void DestroyObjectFromScript(GlobalObjectId id, float delaySeconds);
// Standalone script objects: they need the script component, which this build does not have yet;
// both report that and make nothing.
ManagedObject* CreateStandaloneScriptByName(const char* className);
void AdoptManagedScriptObject(ManagedObject* object);

// The object a class- or value-typed field of the holder holds, made with its parameterless
// constructor when the field is null (and stored into the field when store is set). When the
// object cannot be made the location's object is null, after one report: the caller then skips what
// it would have run on it.
// Entry point for callers outside the engine: nothing in game calls it.
ValueLocation GetOrCreateFieldObject(const ValueLocation& holder, ManagedField* field, bool store);
