// Entity activation: an Entity is effectively active when its own switch is on, it does not belong
// to a serialised file and its parent transform's Entity is effectively active. A change of that
// state runs down the transform hierarchy in one pass: components of Entities that become active are
// queued and then complete their set-up (mode 8) in the queue's order; components of Entities that
// become inactive are told to deactivate at once. Effectively active Entities are kept on two lists,
// tagged and untagged.
//
// The pass reaches the transform tree and the load-activation queue of the layers that own them
// through the two interfaces below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "objects/entities/entity.h"

// The two lists of effectively active Entities (tag not 0, then tag 0); each head links to itself
// when empty. Created and freed by Entity's class callbacks (tag 50).
struct ActiveEntityLists {
  EntityListLinks tagged;
  EntityListLinks untagged;
};
// Null outside the Entity class's initialisation and clean-up.
ActiveEntityLists* GetActiveEntityLists();

// What the pass needs of the transform hierarchy. The transform code installs its functions; until
// then (and when null is installed) no transform has a parent or children.
struct TransformHierarchyAccess {
  Component* (*getParent)(Component* transform);
  size_t (*getChildCount)(Component* transform);
  Component* (*getChild)(Component* transform, size_t index);
};
void SetTransformHierarchyAccess(const TransformHierarchyAccess* access);
const TransformHierarchyAccess& GetTransformHierarchyAccess();

// The queue a pass fills with the components of Entities that become active. Processing calls
// CompleteSetup(mode) on every queued object after looking it up again by its id (the registered
// object, else the one loaded from its file), so an object destroyed meanwhile is skipped.
class ActivationQueue {
 public:
  virtual ~ActivationQueue() = default;
  virtual void Add(Object* object) = 0;
  virtual void Process(int32_t mode) = 0;
  // Frees the queue's storage; the queue is empty afterwards.
  virtual void Release() = 0;
};

// The queue used until the object-file layer installs its load-activation queue, which orders the
// objects by class: objects complete their set-up in the order they were queued.
class OrderedActivationQueue : public ActivationQueue {
 public:
  explicit OrderedActivationQueue(MemoryTag memoryTag);
  ~OrderedActivationQueue() override;
  void Add(Object* object) override;
  void Process(int32_t mode) override;
  void Release() override;

 private:
  struct Entry {
    Object* object;
    GlobalObjectId id;
    TypeInfo* typeInfo;
  };
  DynamicArray<Entry> entries_;
};

// How one activation gets its queue (memory tag 1). The object-file layer installs its own; while
// none is installed (or null is), the pass uses an OrderedActivationQueue on the stack.
struct ActivationQueueFactory {
  ActivationQueue* (*create)(MemoryTag memoryTag);
  void (*destroy)(ActivationQueue* queue);
};
void SetActivationQueueFactory(const ActivationQueueFactory* factory);
