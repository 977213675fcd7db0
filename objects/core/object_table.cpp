#include "objects/core/object_table.h"

#include "objects/core/object_bound_callback.h"
#include "objects/core/object_survival_check.h"

#include <algorithm>
#include <atomic>

#include "foundation/reporting/report.h"
#include "objects/interfaces/object_file_registry_interface.h"

namespace {

ObjectTable* gObjectTable = nullptr;
// Run-time ids are handed out from -4 downward, so none can equal the reserved keys -1 and -2.
std::atomic<GlobalObjectId> gRunTimeObjectIdCounter{-2};
std::atomic<ObjectDestroyedHook> gObjectDestroyedHook{nullptr};
std::atomic<uint64_t> gUnregisterCount{0};
std::atomic<uint64_t> gRegisterCount{0};

// Walks over many known ids fetch the table's buckets this many ids ahead.
constexpr int32_t kLookAhead = 8;

// Sorting by id is asked for in the low byte of the flags.
constexpr uint32_t kCollectSortMask = 0xff;

// The caller holds the table lock.
Object* FindRegisteredObject(GlobalObjectId id) {
  if (gObjectTable == nullptr) return nullptr;
  auto it = gObjectTable->Find(id);
  return it != gObjectTable->end() ? it->value : nullptr;
}

// The caller holds the table lock. An id that already names another object is refused with a report:
// replacing the entry, or letting the newcomer believe it is registered, would later make the first
// object unreachable.
bool InsertObject(Object* object, GlobalObjectId id) {
  if (gObjectTable == nullptr) {
    ENGINE_ERROR("Object %d registered while the object system is not running", id);
    return false;
  }
  if (id == 0) {
    ENGINE_REPORT(kReportDataError, "An object of class '%s' was registered without an id",
                  GetObjectClassName(object));
    return false;
  }
  auto result = gObjectTable->Insert(id, object);
  if (result.second) {
    // Every registration holds the table lock, so the count has one writer at a time: a plain
    // increment, not a locked one on every object of a load.
    gRegisterCount.store(gRegisterCount.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    return true;
  }
  if (result.first == gObjectTable->end()) return false;  // reserved key or no memory, reported by the map
  Object* registered = result.first->value;
  if (registered == object) return true;
  ReportFormatted(kReportDataError, __FILE__, __LINE__, id,
                  "Object id %d is already registered to an object of class '%s'; the new object of class '%s' "
                  "is not registered",
                  id, GetObjectClassName(registered), GetObjectClassName(object));
  return false;
}

// Destroys an object that never got into the table.
void DiscardUnregisteredObject(Object* object) {
  object->SetObjectId(0);
  FinishObjectDestruction(object);
}

void UnregisterAndFinish(Object* object) {
  UnregisterObject(object);
  FinishObjectDestruction(object);
}

template <typename Visit>
void ForEachRegisteredObject(Visit visit) {
  if (gObjectTable == nullptr) return;
  for (auto& entry : *gObjectTable) {
    if (entry.value != nullptr) visit(entry.value);
  }
}

}  // namespace

ObjectTable* GetObjectTable() { return gObjectTable; }

Mutex& GetObjectTableLock() {
  static Mutex lock;
  return lock;
}

uint32_t GetRegisteredObjectCount() {
  MutexLock lock(GetObjectTableLock());
  return gObjectTable != nullptr ? gObjectTable->GetSize() : 0;
}

void SetObjectDestroyedHook(ObjectDestroyedHook hook) { gObjectDestroyedHook.store(hook); }

GlobalObjectId NextRunTimeObjectId() {
  // Loading threads take ids under the table lock while the main thread takes them without it.
  return gRunTimeObjectIdCounter.fetch_sub(2, std::memory_order_relaxed) - 2;
}

void SetObjectTypeIndex(Object* object) {
  const TypeInfo* type = object->GetTypeInfo();
  // A class without a tree index leaves the object of no class rather than of the root's.
  uint32_t index = kUnsetObjectTreeIndex;
  if (type != nullptr && type->firstTreeIndex >= 0 &&
      static_cast<uint32_t>(type->firstTreeIndex) < kUnsetObjectTreeIndex) {
    index = static_cast<uint32_t>(type->firstTreeIndex);
  }
  object->SetClassTreeIndex(index);
}

Object* RegisterNewObjectUnlocked(Object* object) {
  object->SetObjectId(NextRunTimeObjectId());
  SetObjectTypeIndex(object);
  return InsertObject(object, object->GetObjectId()) ? object : nullptr;
}

Object* RegisterNewObject(Object* object) {
  MutexLock lock(GetObjectTableLock());
  return RegisterNewObjectUnlocked(object);
}

bool RegisterObjectWithId(Object* object) {
  MutexLock lock(GetObjectTableLock());
  return InsertObject(object, object->GetObjectId());
}

void ExpectRegistrations(size_t count) {
  if (gObjectTable != nullptr && count != 0) {
    gObjectTable->Reserve(static_cast<uint32_t>(std::min<size_t>(count, UINT32_MAX)));
  }
}

bool RegisterObjectWithIdUnlocked(Object* object) {
  SetObjectTypeIndex(object);
  return InsertObject(object, object->GetObjectId());
}

bool RegisterCreatedObjectUnlocked(Object* object, GlobalObjectId id) { return InsertObject(object, id); }

Object* CreateObjectOfType(const TypeInfo* typeInfo, GlobalObjectId id, MemoryTag memoryTag, int32_t creationMode) {
  if (typeInfo == nullptr || typeInfo->createFunction == nullptr) return nullptr;
  Object* object = typeInfo->createFunction(memoryTag, creationMode);
  if (object == nullptr) return nullptr;
  bool registered = true;
  if (id != 0) {
    object->SetObjectId(id);
    SetObjectTypeIndex(object);
    if (creationMode == kCreateRegisterLocked) {
      registered = RegisterObjectWithId(object);
    } else if (creationMode == kCreateRegisterUnlocked) {
      registered = RegisterObjectWithIdUnlocked(object);
    }
  } else if (creationMode == kCreateRegisterUnlocked) {
    registered = RegisterNewObjectUnlocked(object) != nullptr;
  } else {
    registered = RegisterNewObject(object) != nullptr;
  }
  if (!registered) {
    DiscardUnregisteredObject(object);
    return nullptr;
  }
  return object;
}

uint64_t GetObjectUnregisterCount() { return gUnregisterCount.load(std::memory_order_acquire); }
uint64_t GetObjectRegisterCount() { return gRegisterCount.load(std::memory_order_acquire); }

void UnregisterObject(Object* object) {
  // Counted first, so that no one can see the object freed without seeing the count move.
  gUnregisterCount.fetch_add(1, std::memory_order_acq_rel);
  ObjectSurvivalCheck::NoteUnregistered(object);
  if (object->GetEventListHead() != nullptr) {
    object->InvokeEventCallbacks(kObjectEventDestroyed);
    ReleaseEventCallbackList(object->DetachEventList());
  }
  const GlobalObjectId id = object->GetObjectId();
  if (gObjectTable != nullptr) {
    auto it = gObjectTable->Find(id);
    // Only the object's own entry: the id may name another object that registered first.
    if (it != gObjectTable->end() && it->value == object) gObjectTable->Erase(it);
  }
  if (ObjectDestroyedHook hook = gObjectDestroyedHook.load()) hook(id);
  object->CleanupBeforeDestroy();
  object->SetObjectId(0);
  if (object->GetScriptWrapper() != nullptr) object->SetScriptWrapper(nullptr);
}

void FinishObjectDestruction(Object* object) {
  if (object == nullptr) return;
  const MemoryTag tag = object->GetMemoryTag();
  object->~Object();
  FreeTagged(object, tag);
}

void DestroyObjectNow(Object* object) {
  if (object == nullptr) return;
  if (object->HasFileIdentity()) GetObjectFileRegistryInterface().ForgetObject(object->GetObjectId(), true);
  MutexLock lock(GetObjectTableLock());
  UnregisterAndFinish(object);
}

void DestroyObjectLocked(Object* object) {
  if (object == nullptr) return;
  MutexLock lock(GetObjectTableLock());
  UnregisterAndFinish(object);
}

void DestroyObjectUnlocked(Object* object) {
  if (object == nullptr) return;
  UnregisterAndFinish(object);
}

void DestroyObjectById(GlobalObjectId id) {
  GetObjectFileRegistryInterface().ForgetObject(id, false);
  MutexLock lock(GetObjectTableLock());
  if (Object* object = FindRegisteredObject(id)) UnregisterAndFinish(object);
}

Object* ResolveObjectReference(const GlobalObjectId* reference) {
  const GlobalObjectId id = *reference;
  if (id == 0) return nullptr;
  {
    MutexLock lock(GetObjectTableLock());
    if (Object* object = FindRegisteredObject(id)) return object;
  }
  return LoadObjectFromFile(id);
}

Object* FindRegisteredObjectById(GlobalObjectId id) {
  if (id == 0) return nullptr;
  MutexLock lock(GetObjectTableLock());
  return FindRegisteredObject(id);
}

Object* LoadObjectFromFile(GlobalObjectId id) {
  if (id <= 0) return nullptr;
  return GetObjectFileRegistryInterface().LoadObjectById(id);
}

Object* ResolveObjectIdLocked(GlobalObjectId id, int32_t flag) {
  if (flag == 0) return ResolveObjectReference(&id);
  {
    MutexLock lock(GetObjectTableLock());
    if (Object* object = FindRegisteredObject(id)) return object;
  }
  // Asked outside the table lock: the file registry takes its own lock before the table's.
  return GetObjectFileRegistryInterface().FindObjectBeingLoaded(id);
}

Object* ResolveReadReference(GlobalObjectId id, bool deferred) {
  if (!deferred) return ResolveObjectReference(&id);
  if (id == 0) return nullptr;
  return GetObjectFileRegistryInterface().ResolveDeferred(id);
}

bool IsObjectAvailable(GlobalObjectId id) {
  {
    MutexLock lock(GetObjectTableLock());
    if (FindRegisteredObject(id) != nullptr) return true;
  }
  return GetObjectFileRegistryInterface().CanLoadObject(id);
}

void ClearIdsOfLoadedObjects(GlobalObjectId* ids, int32_t count) {
  MutexLock lock(GetObjectTableLock());
  if (gObjectTable == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    if (i + kLookAhead < count) gObjectTable->Prefetch(ids[i + kLookAhead]);
    if (gObjectTable->Contains(ids[i])) ids[i] = 0;
  }
}

bool ObjectIdToFileReference(GlobalObjectId id, ObjectFileReference* out) {
  *out = GetObjectFileRegistryInterface().IdToFileReference(id);
  return out->localId != 0;
}

bool FileReferenceToObjectId(const ObjectFileReference& fileReference, GlobalObjectId* out) {
  *out = GetObjectFileRegistryInterface().FileReferenceToId(fileReference);
  return *out != 0;
}

void CollectObjectsOfClass(const TypeInfo* typeInfo, DynamicArray<Object*>& objects, uint32_t flags) {
  if (typeInfo == nullptr) return;
  MutexLock lock(GetObjectTableLock());
  ForEachRegisteredObject([&](Object* object) {
    if (IsA(object, typeInfo)) objects.PushBack(object);
  });
  if ((flags & kCollectSortMask) != 0) {
    std::sort(objects.begin(), objects.end(),
              [](const Object* a, const Object* b) { return a->GetObjectId() < b->GetObjectId(); });
  }
}

void CollectObjectIdsOfClass(const TypeInfo* typeInfo, DynamicArray<GlobalObjectId>& ids, uint32_t sort) {
  if (typeInfo == nullptr) return;
  {
    MutexLock lock(GetObjectTableLock());
    ForEachRegisteredObject([&](Object* object) {
      if (IsA(object, typeInfo)) ids.PushBack(object->GetObjectId());
    });
  }
  if ((sort & kCollectSortMask) != 0) std::sort(ids.begin(), ids.end());
}

void CollectObjectIdsOfClasses(DynamicArray<GlobalObjectId>& ids, const TypeInfo* const* typeInfos) {
  if (typeInfos == nullptr) return;
  MutexLock lock(GetObjectTableLock());
  ForEachRegisteredObject([&](Object* object) {
    for (const TypeInfo* const* type = typeInfos; *type != nullptr; ++type) {
      if (IsA(object, *type)) {
        ids.PushBack(object->GetObjectId());
        return;
      }
    }
  });
}

void InitializeObjectSystem() {
  CreateTypeRegistry();
  RegisterRootObjectType();
  InstallObjectBoundCallbackResolver();
}

void RegisterRootObjectType() {
  if (gObjectTable == nullptr) {
    gObjectTable = NewTagged<ObjectTable>(kMemoryTagObjectModel, kObjectTableMinBucketCount,
                                          kMemoryTagObjectTableBuckets);
    if (gObjectTable != nullptr) {
      gObjectTable->SetEmptyKey({kObjectTableEmptyKey, nullptr});
      gObjectTable->SetDeletedKey({kObjectTableDeletedKey, nullptr});
    }
  }
  TypeRegistration registration{};
  registration.info.className = "Object";
  registration.info.nameQualifier = "";
  registration.info.classId = 0;
  registration.info.objectSize = static_cast<int32_t>(sizeof(Object));
  registration.info.firstTreeIndex = kUnnumberedClassTreeIndex;
  registration.info.isAbstract = 1;
  registration.typeInfoStorage = Object::GetRootTypeInfo();
  RegisterType(registration);
}

void ShutdownObjectSystem() {
  RemoveObjectBoundCallbackResolver();
  {
    MutexLock lock(GetObjectTableLock());
    DeleteTagged(gObjectTable, kMemoryTagObjectModel);
    gObjectTable = nullptr;
  }
  DestroyTypeRegistry();
  DestroyEventCallbackPool();
}
