#include "objects/core/load_activation_queue.h"

#include <algorithm>

#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/script_runtime_interface.h"

namespace {

// The class and its subclasses; false when the class is not registered.
bool InClassRange(const TypeInfo* type, ClassId base) {
  const TypeInfo* baseType = FindTypeById(base);
  if (baseType == nullptr || baseType->firstTreeIndex < 0 || type->firstTreeIndex < 0) return false;
  return static_cast<uint32_t>(type->firstTreeIndex - baseType->firstTreeIndex) <
         static_cast<uint32_t>(baseType->subtreeCount);
}

bool IsExactly(const TypeInfo* type, ClassId classId) {
  const TypeInfo* exact = FindTypeById(classId);
  return exact != nullptr && exact == type;
}

// Restores the managed-call context of the thread when the scope ends.
class ManagedContextCleared {
 public:
  ManagedContextCleared() : saved_(GetManagedCallContext()) { SetManagedCallContext(nullptr); }
  ~ManagedContextCleared() { SetManagedCallContext(saved_); }
  ManagedContextCleared(const ManagedContextCleared&) = delete;
  ManagedContextCleared& operator=(const ManagedContextCleared&) = delete;

 private:
  void* saved_;
};

constexpr size_t kRegisterLookAhead = 8;

}  // namespace

int32_t LoadActivationBucketOf(const TypeInfo* type) {
  if (type == nullptr) return 7;
  const int32_t fromRuntime = GetScriptRuntimeInterface().GetActivationBucket(type);
  if (fromRuntime >= 0 && fromRuntime < kLoadActivationBucketCount) return fromRuntime;
  if (InClassRange(type, kClassIdTransformComponent)) return 2;
  if (IsExactly(type, kClassIdScriptComponentClass)) return 13;
  if (IsExactly(type, kClassIdEntity)) return 1;
  if (IsExactly(type, kClassIdTerrainAsset)) return 6;
  if (IsExactly(type, kClassIdControllerAnimationComponent)) return 12;
  if (IsExactly(type, kClassIdRigidBody) || IsExactly(type, kClassIdRigidBody2D)) return 9;
  if (InClassRange(type, kClassIdCollisionComponent2D)) return 10;
  if (IsExactly(type, kClassIdUiRoot)) return 8;
  if (InClassRange(type, kClassIdComponent)) return 11;
  if (InClassRange(type, kClassIdManagerObject)) return 0;
  if (IsExactly(type, kClassIdMaterial)) return 5;
  if (IsExactly(type, kClassIdShader)) return 4;
  if (InClassRange(type, kClassIdTexture)) return 3;
  return 7;
}

void FinishSetupOutsideContext(Object* object, int32_t mode) {
  ManagedContextCleared cleared;
  object->CompleteSetup(mode);
}

LoadActivationQueue::LoadActivationQueue(MemoryTag memoryTag) {
  for (DynamicArray<LoadActivationItem>& bucket : buckets_) bucket.tag = memoryTag;
}

bool LoadActivationQueue::Add(Object* object) {
  if (object == nullptr) return true;
  TypeInfo* type = GetTypeInfoOfObject(object);
  if (type == nullptr) type = object->GetTypeInfo();
  return Push(object, object->GetObjectId(), 0, 0, type);
}

bool LoadActivationQueue::AddCreated(Object* object, GlobalObjectId id, TypeInfo* type, bool emptySetup) {
  if (object == nullptr) return true;
  return Push(object, id, 1, emptySetup ? 1 : 0, type);
}

bool LoadActivationQueue::Push(Object* object, GlobalObjectId id, uint8_t created, uint8_t emptySetup,
                               TypeInfo* type) {
  registeredAt_ = kNotRegistered;  // this one is not in the table yet
  // A load queues many objects of few classes, mostly of one class in a row: the last class's
  // bucket is kept instead of asking the class tests again.
  if (type != lastType_ || lastBucket_ < 0) {
    lastType_ = type;
    lastBucket_ = LoadActivationBucketOf(type);
  }
  DynamicArray<LoadActivationItem>& bucket = buckets_[lastBucket_];
  // Grown as PushBack grows it.
  if (bucket.Capacity() < bucket.size + 1 &&
      !bucket.ReserveElements(bucket.Capacity() == 0 ? 1 : bucket.Capacity() * 2)) {
    ENGINE_REPORT(kReportMemoryError, "Could not queue object %d for activation", id);
    return false;
  }
  LoadActivationItem& item = bucket.data[bucket.size];
  item.object = object;
  item.id = id;
  item.created = created;
  item.emptySetup = emptySetup;
  item.type = type;
  bucket.size += 1;
  return true;
}

void LoadActivationQueue::RegisterAll() {
  // Read before the first registration: a destruction of any of these objects from now on moves it.
  const uint64_t before = GetObjectUnregisterCount();
  MutexLock lock(GetObjectTableLock());
  ExpectRegistrations(Size());
  ObjectTable* table = GetObjectTable();
  for (DynamicArray<LoadActivationItem>& bucket : buckets_) {
    for (size_t i = 0; i < bucket.size; ++i) {
      LoadActivationItem& item = bucket[i];
      // The table's bucket of an object a few ahead is fetched while this one goes in. So is an
      // object added without its id and class, whose id and class index registration reads and
      // writes.
      if (i + kRegisterLookAhead < bucket.size) {
        const LoadActivationItem& ahead = bucket[i + kRegisterLookAhead];
        if (table != nullptr) table->Prefetch(ahead.id);
        if (ahead.created == 0) __builtin_prefetch(ahead.object, 1);
      }
      const bool registered = item.created != 0 ? RegisterCreatedObjectUnlocked(item.object, item.id)
                                                : RegisterObjectWithIdUnlocked(item.object);
      // A refused object (reported) is a duplicate of the one that holds its id: it is neither
      // finished in its place nor kept.
      if (!registered) {
        item.object->SetObjectId(0);
        FinishObjectDestruction(item.object);
        item.object = nullptr;
        item.id = 0;
      }
    }
  }
  registeredAt_ = before;
}

Object* LoadActivationQueue::ResolveAfterDestruction(GlobalObjectId id) {
  Object* object = FindRegisteredObjectById(id);
  return object != nullptr ? object : LoadObjectFromFile(id);
}

void LoadActivationQueue::CheckConsistencyOfAll() {
  // Entities last: a component their list lost is back in it before an Entity counts its
  // transforms, so an Entity whose transform returns is not given a second, new one.
  for (int32_t step = 0; step < kLoadActivationBucketCount; ++step) {
    const int32_t bucket = step + 1 < kLoadActivationBucketCount
                               ? (step < kActivationBucketEntities ? step : step + 1)
                               : kActivationBucketEntities;
    // Indexed: a repair may destroy a surplus transform, so the bucket is read afresh each step.
    for (size_t i = 0; i < buckets_[bucket].size; ++i) {
      const GlobalObjectId id = buckets_[bucket][i].id;
      if (id == 0) continue;
      Object* object = registeredAt_ != kNotRegistered && GetObjectUnregisterCount() == registeredAt_
                           ? buckets_[bucket][i].object
                           : ResolveAfterDestruction(id);
      if (object != nullptr) object->CheckConsistency();
    }
  }
}

void LoadActivationQueue::FinishSetupBucket(int32_t bucket, int32_t mode) {
  ManagedContextCleared cleared;
  // Indexed: a finishing call may not touch this queue, but the bucket is read afresh each step.
  for (size_t i = 0; i < buckets_[bucket].size; ++i) {
    const GlobalObjectId id = buckets_[bucket][i].id;
    if (id == 0) continue;
    // Looked up again once any object was destroyed since registration: an earlier call may have
    // destroyed this one (a file object then loads anew). While none was, the queued object is
    // still the registered one.
    Object* object = nullptr;
    if (registeredAt_ != kNotRegistered && GetObjectUnregisterCount() == registeredAt_) {
      // The call would do nothing: the object stays out of the cache.
      if (buckets_[bucket][i].emptySetup != 0) continue;
      object = buckets_[bucket][i].object;
      // The finishing call of one a few ahead will read it.
      if (i + kRegisterLookAhead < buckets_[bucket].size && buckets_[bucket][i + kRegisterLookAhead].emptySetup == 0) {
        __builtin_prefetch(buckets_[bucket][i + kRegisterLookAhead].object);
      }
    } else {
      object = ResolveAfterDestruction(id);
    }
    if (object != nullptr) object->CompleteSetup(mode);
  }
}

void LoadActivationQueue::SortBucketById(int32_t bucket) {
  const auto byId = [](const LoadActivationItem& a, const LoadActivationItem& b) { return a.id < b.id; };
  // A whole-file load queues its objects in id order already: one pass tells.
  if (std::is_sorted(buckets_[bucket].begin(), buckets_[bucket].end(), byId)) return;
  std::sort(buckets_[bucket].begin(), buckets_[bucket].end(), byId);
}

void LoadActivationQueue::ActivateLoaded() {
  for (int32_t bucket = 0; bucket < kLoadActivationBucketCount; ++bucket) SortBucketById(bucket);
  // Every loaded object is repaired before any is set up: setting up one transform builds its whole
  // tree, and a component's setup reads its owner, so a damaged link anywhere must be gone first.
  CheckConsistencyOfAll();
  for (int32_t bucket = 0; bucket < kLoadActivationBucketCount; ++bucket) {
    if (bucket == kActivationBucketEntities) {
      const uint32_t previous = SetObjectDestroyRestriction(kDestroyRestrictionActivatingLoad);
      FinishSetupBucket(bucket, kSetupLoadedFromFile);
      SetObjectDestroyRestriction(previous);
    } else {
      FinishSetupBucket(bucket, kSetupLoadedFromFile);
    }
  }
}

void LoadActivationQueue::Activate(int32_t mode) {
  DynamicArray<LoadActivationItem>& scripts = buckets_[kActivationBucketScriptComponents];
  ScriptRuntimeInterface& runtime = GetScriptRuntimeInterface();
  std::sort(scripts.begin(), scripts.end(), [&runtime](const LoadActivationItem& a, const LoadActivationItem& b) {
    const int32_t orderA = runtime.GetScriptExecutionOrder(a.id, a.type);
    const int32_t orderB = runtime.GetScriptExecutionOrder(b.id, b.type);
    return orderA != orderB ? orderA < orderB : a.id > b.id;
  });
  for (int32_t bucket = 0; bucket < kLoadActivationBucketCount; ++bucket) FinishSetupBucket(bucket, mode);
}

void LoadActivationQueue::Release() {
  registeredAt_ = kNotRegistered;
  for (DynamicArray<LoadActivationItem>& bucket : buckets_) {
    bucket.FreeStorage();
    bucket.size = 0;
    bucket.capacity = 0;
  }
}

size_t LoadActivationQueue::Size() const {
  size_t size = 0;
  for (const DynamicArray<LoadActivationItem>& bucket : buckets_) size += bucket.size;
  return size;
}
