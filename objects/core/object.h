// Object: the root of every engine class that is registered, addressed by id, serialised or reached
// from managed code. Holds the id, the ObjectFlags word (memory tag, per-object bits, file identity,
// class-tree index), the per-object list of event callbacks and the attached managed wrapper, and
// declares the virtual operations that the object model and the serialisation layer call, in their
// fixed order. Also the is-a test by class-tree range, the destruction-restriction bits and the
// class-name services over the type registry.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/memory_manager.h"
#include "objects/core/archive_types.h"
#include "objects/core/object_ids.h"
#include "objects/core/type_registry.h"

class CoreString;
struct ManagedObject;

// ObjectFlags: bits 0-10 memory tag, 11-12 unused, 13-19 seven per-object bits, 20 file identity,
// 21-31 class-tree index (all ones: not set).
constexpr uint32_t kObjectFlagsMemoryTagMask = 0x7ff;
constexpr uint32_t kObjectFlagsPerObjectShift = 13;
constexpr uint32_t kObjectFlagsPerObjectMask = 0xfe000;
constexpr uint32_t kObjectFlagsFileIdentity = 0x100000;
constexpr uint32_t kObjectFlagsTreeIndexShift = 21;
constexpr uint32_t kObjectFlagsTreeIndexMask = 0xffe00000;
constexpr uint32_t kUnsetObjectTreeIndex = 0x7ff;

// Per-object bit values (0..127).
constexpr uint32_t kPerObjectBitsMask = 0x7f;
constexpr uint32_t kPerObjectProtectedFromDestroy = 0x40;
constexpr uint32_t kPerObjectBitsEngineOwned = 61;

// Event codes of the per-object callbacks; 2 is raised only when the object is unregistered.
constexpr int32_t kObjectEventDestroyed = 2;

// Modes of CompleteSetup.
constexpr int32_t kSetupAddedToInactiveEntity = 0;
constexpr int32_t kSetupLoadedFromFile = 3;
constexpr int32_t kSetupCreatedAtRunTime = 4;
constexpr int32_t kSetupEntityActive = 8;

// Destruction-restriction bits.
constexpr uint32_t kDestroyRestrictionEntities = 1;
constexpr uint32_t kDestroyRestrictionActivatingLoad = 4;

using ObjectEventCallback = void (*)(void* userData, Object* object, int32_t eventCode);

// One registration of an event callback. The list holds one reference while the node is linked; an
// invocation pass holds one more while the node's callback runs. Blocks come from the process-wide event callback pool.
struct EventCallbackNode {
  void* userData;
  EventCallbackNode* next;
  ObjectEventCallback callback;
  std::atomic<int32_t> referenceCount;
};

// Drops the list's reference of every node from head on (used when an object is unregistered).
void ReleaseEventCallbackList(EventCallbackNode* head);
// Frees the pool's chunks; every list must have been released. Called at object-system shutdown.
void DestroyEventCallbackPool();
// Blocks handed out by the pool and not yet returned.
// entry point for tests' checks: the event callback nodes in use; game has no reader.
int32_t GetEventCallbackNodesInUse();

class Object {
 public:
  // The base constructor every class's constructor calls first: id 0, no callbacks, no wrapper, the
  // memory tag kept in ObjectFlags and the class-tree index not set. The creation mode is passed on
  // by CreateObjectOfType and not used here.
  Object(MemoryTag memoryTag, int32_t creationMode);
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // The virtual operations, in their fixed order.
  // 0: the object model destroys explicitly (destructor, then FreeTagged with the tag of ObjectFlags).
  virtual ~Object();
  // 1: last call while the object is whole, after it left the object table.
  virtual void CleanupBeforeDestroy();
  // 2: the object is ready for use (modes kSetup...).
  virtual void CompleteSetup(int32_t mode);
  // 3: repairs data read from a file (run on every loaded object).
  virtual void CheckConsistency();
  // 4: the serialised fields were read or changed through a setter.
  virtual void AfterDataRead();
  // 5: sets the serialised fields to their defaults.
  virtual void ResetToDefaults();
  // 6: right after ResetToDefaults when a component is created and attached at run time.
  virtual void InitializeAfterReset();
  // 7: the class's own TypeInfo.
  virtual TypeInfo* GetTypeInfo() const;
  // 8, 9: the object's name (for the root, its class name) and storing one where the class has one.
  virtual const char* GetName() const;
  virtual void SetName(const char* name);
  // 10: true when the serialised fields depend on the instance (so layouts are compared per object).
  virtual bool HasVariableLayout() const;
  // 11: stores value modulo 128 in ObjectFlags bits 13-19.
  virtual void SetPerObjectBits(uint32_t value);
  // 12: a request the class does not handle; the root only logs a warning naming the class.
  virtual void HandleRequest(int32_t request);
  // 13: attaches (non-null) or detaches (null) the managed wrapper.
  virtual void SetScriptWrapper(ManagedObject* wrapper);
  // 14: the name as text for reports.
  // entry point of the object interface: the name as text; no caller in game.
  virtual void GetNameText(CoreString& out) const;
  // 15: bytes the object holds beyond its own record, for memory statistics.
  virtual int64_t GetRuntimeMemorySize() const;
  // 16-21: one transfer per archive kind, defined beside the archives. The root has no fields: its
  // description and named read are the object's root field alone, the other four do nothing.
  virtual void ReadNamed(NamedFieldReader& archive);
  virtual void ReadSwapped(SwappedBinaryReader& archive);
  virtual void DescribeLayout(LayoutTreeBuilder& archive);
  virtual void RemapReferences(ReferenceRemapper& archive);
  virtual void ReadBinary(BinaryReader& archive);
  virtual void WriteBinary(BinaryWriter& archive);
  // 22: bits the component contributes to its Entity's combined flags.
  virtual uint32_t GetComponentFlags() const;
  // 23: the Entity's combined component flags changed.
  virtual void OnComponentFlagsChanged(uint32_t combinedFlags);
  // 24: the owning Entity starts being destroyed.
  virtual void OnOwnerWillBeDestroyed();
  // 25: the owning Entity stopped being effectively active.
  virtual void Deactivate(int32_t mode);

  GlobalObjectId GetObjectId() const { return objectId_; }
  void SetObjectId(GlobalObjectId id) { objectId_ = id; }
  uint32_t GetObjectFlags() const { return objectFlags_; }
  MemoryTag GetMemoryTag() const { return static_cast<MemoryTag>(objectFlags_ & kObjectFlagsMemoryTagMask); }
  uint32_t GetClassTreeIndex() const { return objectFlags_ >> kObjectFlagsTreeIndexShift; }
  void SetClassTreeIndex(uint32_t treeIndex) {
    objectFlags_ = (objectFlags_ & ~kObjectFlagsTreeIndexMask) | (treeIndex << kObjectFlagsTreeIndexShift);
  }
  uint32_t GetPerObjectBits() const {
    return (objectFlags_ & kObjectFlagsPerObjectMask) >> kObjectFlagsPerObjectShift;
  }
  bool HasFileIdentity() const { return (objectFlags_ & kObjectFlagsFileIdentity) != 0; }
  // Set and cleared by the object-file registry; all other bits stay.
  void SetFileIdentity(bool fileIdentity) {
    objectFlags_ = fileIdentity ? objectFlags_ | kObjectFlagsFileIdentity : objectFlags_ & ~kObjectFlagsFileIdentity;
  }
  uint32_t GetScriptHandle() const { return scriptHandle_; }
  ManagedObject* GetScriptWrapper() const { return scriptWrapper_; }

  // Event callbacks. The list is in reverse order of addition and may hold the same pair twice. One
  // object's list must not be changed on two threads at once.
  void AddEventCallback(ObjectEventCallback callback, void* userData);
  // Removes the most recently added matching registration; nothing when none matches.
  void RemoveEventCallback(ObjectEventCallback callback, void* userData);
  bool HasEventCallback(ObjectEventCallback callback, void* userData) const;
  // Calls every callback linked when the pass starts, in list order, without allocating. A callback
  // may add or remove callbacks (on the pass's thread): a node removed during the pass is not called
  // (a node removing itself is freed at the end of its own call); nodes added during the pass are not
  // called.
  void InvokeEventCallbacks(int32_t eventCode);
  EventCallbackNode* GetEventListHead() const { return eventListHead_; }
  // Hands the whole list to the caller (who releases it) and leaves the object without callbacks; a
  // pass over the list in progress calls nothing more.
  EventCallbackNode* DetachEventList();

  // The root's own TypeInfo (class id 0, abstract).
  static TypeInfo* GetRootTypeInfo();

 private:
  GlobalObjectId objectId_;
  uint32_t objectFlags_;
  EventCallbackNode* eventListHead_;
  uint32_t scriptHandle_;
  ManagedObject* scriptWrapper_;
};

// The is-a test: the object's class-tree index minus the class's first index, taken unsigned, is
// below the class's subtree count. An object whose index is not set, and a class not numbered, match
// nothing.
inline bool IsA(const Object* object, const TypeInfo* typeInfo) {
  return static_cast<uint32_t>(object->GetClassTreeIndex() - static_cast<uint32_t>(typeInfo->firstTreeIndex)) <
         static_cast<uint32_t>(typeInfo->subtreeCount);
}

inline MemoryTag GetMemoryLabelOf(const Object* object) { return object->GetMemoryTag(); }
inline GlobalObjectId GetGlobalObjectIdOf(const Object* object) {
  return object != nullptr ? object->GetObjectId() : 0;
}
// The class of an object without a virtual call; null when its tree index names no class.
inline TypeInfo* GetTypeInfoOfObject(const Object* object) { return GetTypeOfTreeIndex(object->GetClassTreeIndex()); }

// The process-wide destruction-restriction word (main thread).
uint32_t GetObjectDestroyRestriction();
// Stores bits and returns the previous word.
uint32_t SetObjectDestroyRestriction(uint32_t bits);

// Class-name services over the type registry.
const char* GetClassNameOfId(ClassId classId);      // "" when no class has the id
ClassId GetClassIdOfName(const char* name);          // exact name; -1 when none
const char* GetObjectClassName(const Object* object);  // "" when the index names no class
void CollectDerivedClassIds(ClassId classId, DynamicArray<ClassId>& out, int32_t onlyConcrete);

// Create functions for registrations: a concrete class allocates sizeof(T) under the given tag and
// constructs T(tag, mode); an abstract class registers the one that returns null.
template <typename T>
Object* CreateObjectInstance(MemoryTag memoryTag, int32_t creationMode) {
  static_assert(std::is_base_of_v<Object, T>, "registered classes derive from Object");
  void* memory = AllocateTagged(sizeof(T), alignof(T) > 16 ? alignof(T) : 16, memoryTag, 0, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) T(memoryTag, creationMode) : nullptr;
}
inline Object* CreateAbstractObjectInstance(MemoryTag, int32_t) { return nullptr; }

// True when T inherits Object's CompleteSetup untouched (no class on the way declares its own).
template <typename T>
constexpr bool KeepsObjectCompleteSetup() {
  if constexpr (requires { &T::CompleteSetup; }) {
    return std::is_same_v<decltype(&T::CompleteSetup), void (Object::*)(int32_t)>;
  } else {
    return false;
  }
}

// The registration record of class T: its size is sizeof(T); abstract classes get the null create
// function and the abstract mark.
template <typename T>
TypeRegistration MakeTypeRegistration(ClassId classId, const char* className, TypeInfo* parent,
                                      TypeInfo* typeInfoStorage, bool isAbstract = false) {
  TypeRegistration registration{};
  registration.info.parent = parent;
  if constexpr (std::is_abstract_v<T>) {
    registration.info.createFunction = &CreateAbstractObjectInstance;
    isAbstract = true;
  } else {
    registration.info.createFunction = isAbstract ? &CreateAbstractObjectInstance : &CreateObjectInstance<T>;
    registration.info.keepsEmptySetup = !isAbstract && KeepsObjectCompleteSetup<T>() ? 1 : 0;
  }
  registration.info.className = className;
  registration.info.nameQualifier = "";
  registration.info.classId = classId;
  registration.info.objectSize = static_cast<int32_t>(sizeof(T));
  registration.info.firstTreeIndex = kUnnumberedClassTreeIndex;
  registration.info.subtreeCount = 0;
  registration.info.isAbstract = isAbstract ? 1 : 0;
  registration.typeInfoStorage = typeInfoStorage;
  return registration;
}
