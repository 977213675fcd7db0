// The order in which a group of objects that became live together is finished: loaded objects after
// their integration, or an Entity with its components when it is activated. Objects are sorted by
// class into 14 buckets (managers, Entities, transforms, textures, shaders, materials, terrain
// assets, other classes, UI roots, rigid bodies, 2D colliders, other components, animation
// controllers, script components) and finished bucket by bucket. A queue belongs to the thread that
// builds it.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/memory_manager.h"
#include "objects/core/object.h"

constexpr int32_t kLoadActivationBucketCount = 14;
constexpr int32_t kActivationBucketManagers = 0;
constexpr int32_t kActivationBucketEntities = 1;
constexpr int32_t kActivationBucketScriptComponents = 13;

// Class ids the bucket rules name beyond the object model's own.
constexpr ClassId kClassIdMaterial = 21;
constexpr ClassId kClassIdTexture = 27;
constexpr ClassId kClassIdShader = 48;
constexpr ClassId kClassIdRigidBody2D = 50;
constexpr ClassId kClassIdCollisionComponent2D = 53;
constexpr ClassId kClassIdRigidBody = 54;
constexpr ClassId kClassIdControllerAnimationComponent = 95;
constexpr ClassId kClassIdScriptComponentClass = 114;
constexpr ClassId kClassIdTerrainAsset = 156;
constexpr ClassId kClassIdUiRoot = 223;

struct LoadActivationItem {
  Object* object;
  GlobalObjectId id;
  uint8_t created;  // queued by AddCreated: id and class index set, registered without reading it
  // Queued by AddCreated for an object whose CompleteSetup is Object's (it does nothing): finishing
  // it needs no call while the queued object is still the registered one.
  uint8_t emptySetup;
  TypeInfo* type;
};

// The bucket of a class: the script runtime's table first, then the fixed class rules.
int32_t LoadActivationBucketOf(const TypeInfo* type);

// CompleteSetup(mode) with the thread's managed-call context cleared for the call.
void FinishSetupOutsideContext(Object* object, int32_t mode);

class LoadActivationQueue {
 public:
  explicit LoadActivationQueue(MemoryTag memoryTag);
  ~LoadActivationQueue() { Release(); }
  LoadActivationQueue(const LoadActivationQueue&) = delete;
  LoadActivationQueue& operator=(const LoadActivationQueue&) = delete;

  // Appends the object to its class's bucket; false when the bucket could not grow (reported).
  bool Add(Object* object);
  // The same for an object that CreateObjectOfType made with this id and that is not registered yet,
  // of the class Add would find for it (GetTypeInfoOfObject, or its own type when that has none):
  // neither queuing nor RegisterAll reads the object. emptySetup: it was made by the create function
  // of a class that keeps Object's CompleteSetup (TypeInfo::keepsEmptySetup), and finishing it after a
  // load reads it neither.
  bool AddCreated(Object* object, GlobalObjectId id, TypeInfo* type, bool emptySetup = false);
  // Registers every queued object in the object table under one hold of its lock. An object whose id
  // is taken already is reported and destroyed, and not finished.
  void RegisterAll();
  // Objects integrated after loading: each bucket sorted by id, every object's consistency check
  // run (bucket by bucket), then each finished with mode 3; Entities
  // are finished while destruction is restricted to activating loads.
  void ActivateLoaded();
  // An Entity's activation: each bucket in the order added, script components by execution order
  // (the larger id first on equal order).
  void Activate(int32_t mode);
  // Frees the buckets' storage; every bucket is empty afterwards.
  void Release();

  size_t Size() const;
  const DynamicArray<LoadActivationItem>& Bucket(int32_t index) const { return buckets_[index]; }

 private:
  // The item's fields are stored one by one into the bucket: an item built whole on the stack and
  // copied in is read back wider than it was written, which the processor cannot forward.
  bool Push(Object* object, GlobalObjectId id, uint8_t created, uint8_t emptySetup, TypeInfo* type);
  void FinishSetupBucket(int32_t bucket, int32_t mode);
  void CheckConsistencyOfAll();
  // A queued object once any object was destroyed since registration: the registered one, else the
  // one loaded from its file (null when neither exists).
  static Object* ResolveAfterDestruction(GlobalObjectId id);
  void SortBucketById(int32_t bucket);

  DynamicArray<LoadActivationItem> buckets_[kLoadActivationBucketCount];
  // The object table's unregister count when RegisterAll began; kNotRegistered once an object was
  // added since, or before any RegisterAll.
  static constexpr uint64_t kNotRegistered = UINT64_MAX;
  uint64_t registeredAt_ = kNotRegistered;
  const TypeInfo* lastType_ = nullptr;
  int32_t lastBucket_ = -1;  // none yet
};
