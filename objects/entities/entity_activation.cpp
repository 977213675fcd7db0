/*
 * Works out whether an Entity is effectively active and carries a change of that state through its
 * subtree. Activate, Deactivate and SetActiveRecursively store the switch first and then run one
 * pass. The pass recomputes each cached result from the parent's, descends to the children, and
 * then queues or deactivates the Entity's own components. Queued components complete their set-up
 * only after the whole subtree has been walked, so they meet settled caches. The hierarchy
 * functions, the queue factory and the active lists are process-wide, and the pass copes with each
 * of them being absent.
 */
#include "objects/entities/entity_activation.h"

#include <new>

#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"

namespace {

ActiveEntityLists* gActiveEntityLists = nullptr;

Component* NoParent(Component*) { return nullptr; }
size_t NoChildren(Component*) { return 0; }
Component* NoChild(Component*, size_t) { return nullptr; }
constexpr TransformHierarchyAccess kNoHierarchy{&NoParent, &NoChildren, &NoChild};
// Never null, since installing null selects kNoHierarchy again; callers use it without a test.
const TransformHierarchyAccess* gHierarchy = &kNoHierarchy;

const ActivationQueueFactory* gQueueFactory = nullptr;

// The list is circular: head.previous is the last node, or the head itself when empty, so
// appending needs no special case. The links must be on no list beforehand, or their old
// neighbours would still point at them.
void LinkAtEnd(EntityListLinks& head, EntityListLinks& links) {
  links.previous = head.previous;
  links.next = &head;
  head.previous->next = &links;
  head.previous = &links;
}

void InitializeHead(EntityListLinks& head) {
  head.previous = &head;
  head.next = &head;
}

// Unlinks every Entity of a list, so none keeps a link into freed heads.
void UnlinkAll(EntityListLinks& head) {
  EntityListLinks* links = head.next;
  while (links != &head) {
    EntityListLinks* next = links->next;
    links->previous = nullptr;
    links->next = nullptr;
    links = next;
  }
  InitializeHead(head);
}

// The Entity of the transform's parent transform, or null.
Entity* ParentEntityOf(Component* transform) {
  if (transform == nullptr) return nullptr;
  Component* parent = gHierarchy->getParent(transform);
  return parent != nullptr ? parent->GetOwner() : nullptr;
}

}  // namespace

ActiveEntityLists* GetActiveEntityLists() { return gActiveEntityLists; }

void SetTransformHierarchyAccess(const TransformHierarchyAccess* access) {
  gHierarchy = access != nullptr ? access : &kNoHierarchy;
}
const TransformHierarchyAccess& GetTransformHierarchyAccess() { return *gHierarchy; }

void SetActivationQueueFactory(const ActivationQueueFactory* factory) { gQueueFactory = factory; }

OrderedActivationQueue::OrderedActivationQueue(MemoryTag memoryTag) { entries_.tag = memoryTag; }

OrderedActivationQueue::~OrderedActivationQueue() { Release(); }

void OrderedActivationQueue::Add(Object* object) {
  if (entries_.PushBack({object, object->GetObjectId(), GetTypeInfoOfObject(object)}) == nullptr) {
    ENGINE_ERROR("No memory to queue an object of class '%s' for activation", GetObjectClassName(object));
  }
}

void OrderedActivationQueue::Process(int32_t mode) {
  // An earlier call may destroy objects of later entries (or queue more): look each one up again.
  for (size_t i = 0; i < entries_.size; ++i) {
    // Copied out of the entry because a set-up that queues more objects can move the array's
    // storage. The size is read on each turn, so such additions are processed in the same run.
    const GlobalObjectId id = entries_[i].id;
    if (id == 0) continue;
    if (Object* object = ResolveObjectReference(&id)) object->CompleteSetup(mode);
  }
}

void OrderedActivationQueue::Release() {
  entries_.FreeStorage();
  entries_.size = 0;
  entries_.capacity = 0;
}

void Entity::InitializeClass() {
  if (gActiveEntityLists != nullptr) return;
  void* memory = AllocateTagged(sizeof(ActiveEntityLists), 16, kMemoryTagObjectModel, 0, __FILE__, __LINE__);
  // Without memory the lists stay null and LinkIntoActiveList does nothing: Entities still become
  // active but are on no list.
  if (memory == nullptr) return;
  gActiveEntityLists = new (memory) ActiveEntityLists;
  InitializeHead(gActiveEntityLists->tagged);
  InitializeHead(gActiveEntityLists->untagged);
}

void Entity::CleanupClass() {
  if (gActiveEntityLists == nullptr) return;
  UnlinkAll(gActiveEntityLists->tagged);
  UnlinkAll(gActiveEntityLists->untagged);
  FreeTagged(gActiveEntityLists, kMemoryTagObjectModel);
  gActiveEntityLists = nullptr;
}

// Climbs only as far as the first ancestor whose result is known and fills the caches on the way
// back. With its own switch on under an inactive parent, an Entity first stores 1 and then 0. When
// its own part is false, the parent is not asked and its cache may stay unknown.
bool Entity::IsEffectivelyActive() {
  if (activeCache_ != kActiveCacheUnknown) return activeCache_ != 0;
  const bool own = activeSelf_ != 0 && !HasFileIdentity();
  activeCache_ = own ? 1 : 0;
  if (Entity* parent = ParentEntityOf(GetEntityTransform(this))) {
    activeCache_ = own && parent->IsEffectivelyActive() ? 1 : 0;
  }
  return activeCache_ != 0;
}

// Reads nothing but the switches and writes no cache. File identity is not considered, so the
// answer can be true where IsEffectivelyActive says false.
bool Entity::IsActiveInHierarchyUncached() const {
  bool active = activeSelf_ != 0;
  for (const Entity* entity = ParentEntityOf(GetEntityTransform(this)); entity != nullptr && active;
       entity = ParentEntityOf(GetEntityTransform(entity))) {
    active = entity->activeSelf_ != 0;
  }
  return active;
}

void Entity::UnlinkFromActiveList() {
  EntityListLinks& links = activeListNode_.links;
  // A null next means the node is on no list, so a second call does nothing; clearing both links
  // below keeps that rule.
  if (links.next == nullptr) return;
  links.previous->next = links.next;
  links.next->previous = links.previous;
  links.previous = nullptr;
  links.next = nullptr;
}

void Entity::LinkIntoActiveList() {
  if (gActiveEntityLists == nullptr) return;
  LinkAtEnd(tag_ != 0 ? gActiveEntityLists->tagged : gActiveEntityLists->untagged, activeListNode_.links);
}

void Entity::UpdateActiveListMembership() {
  // Unlinking first prevents a double link and lets a changed tag move the Entity to the other
  // list. An Entity that stays active ends up last in its list.
  UnlinkFromActiveList();
  if (IsEffectivelyActive()) LinkIntoActiveList();
}

void Entity::ActivateRecursive(int32_t deactivateMode, ActivationQueue& queue) {
  // The pass bits are set only while this Entity is being handled, so a component callback that
  // starts another pass over the same Entity ends here instead of recursing.
  if ((activationState_ & kActivationPassMask) != 0) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(),
                    "Entity '%s' is already being activated or deactivated; the request is ignored", GetName());
    return;
  }
  bool active;
  bool changed;
  if (activeCache_ == kActiveCacheUnknown) {
    active = IsEffectivelyActive();
    // There is no earlier result to compare with, so the state counts as changed and the
    // components are handled either way.
    changed = true;
  } else {
    const bool old = activeCache_ != 0;
    // Forces a fresh computation; a parent visited in this pass already holds its new result. With
    // a cached 1 and the switch now off, active is false and changed is true.
    activeCache_ = kActiveCacheUnknown;
    active = IsEffectivelyActive();
    changed = active != old;
  }
  activationState_ = active ? kActivationBecomingActive : kActivationBecomingInactive;

  // Children first: their caches are recomputed below this Entity's fresh one, and their components
  // complete (or end) before this Entity's own.
  if (Component* transform = GetEntityTransform(this)) {
    for (size_t i = 0; i < gHierarchy->getChildCount(transform); ++i) {
      Component* child = gHierarchy->getChild(transform, i);
      Entity* childEntity = child != nullptr ? child->GetOwner() : nullptr;
      if (childEntity != nullptr) childEntity->ActivateRecursive(deactivateMode, queue);
    }
  }

  if (changed) {
    activationState_ = active ? kActivationBecameActive : kActivationBecameInactive;
    for (size_t i = 0; i < components_.size; ++i) {
      Component* component = components_[i].component;
      if (component == nullptr) continue;
      if (active) {
        component->SetOwner(this);
        queue.Add(component);
      } else {
        component->Deactivate(deactivateMode);
      }
    }
    // The list is updated after the component loop, so Deactivate calls run before the Entity
    // leaves its list, while queued set-ups run later and find it already linked.
    if (active) {
      UpdateActiveListMembership();
    } else {
      UnlinkFromActiveList();
    }
  }
  activationState_ = 0;
}

// Process must follow the complete walk: the visited Entities have left their pass states by then,
// so a set-up may start a pass of its own on them. If the factory yields no queue, the one on the
// stack takes over.
void Entity::RunActivationPass(int32_t deactivateMode) {
  if (gQueueFactory != nullptr) {
    ActivationQueue* queue = gQueueFactory->create(kMemoryTagThreadTemp);
    if (queue != nullptr) {
      ActivateRecursive(deactivateMode, *queue);
      queue->Process(kSetupEntityActive);
      queue->Release();
      gQueueFactory->destroy(queue);
      return;
    }
  }
  OrderedActivationQueue queue(kMemoryTagThreadTemp);
  ActivateRecursive(deactivateMode, queue);
  queue.Process(kSetupEntityActive);
  queue.Release();
}

void Entity::Activate() {
  // This call also fills an unknown cache before the switch changes, which gives the pass an old
  // result to compare with.
  if (IsEffectivelyActive()) return;
  if ((activationState_ & kActivationBeingDestroyed) != 0) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(),
                    "Entity '%s' is being destroyed and cannot be activated", GetName());
    return;
  }
  // The first group of a load (its Entities) is still completing: activating now runs components
  // whose Entities are not all set up yet. It goes on, but the caller is told.
  if ((GetObjectDestroyRestriction() & kDestroyRestrictionActivatingLoad) != 0) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, GetObjectId(),
                    "Entity '%s' is activated while the Entities of a load are being set up", GetName());
  }
  activeSelf_ = 1;
  // Under an inactive parent the recomputed result is still 0, so nothing is queued; the stored
  // switch takes effect once the parent becomes active.
  RunActivationPass(0);
}

void Entity::Deactivate(int32_t mode) {
  // The Entity may be inactive only because of a parent. Clearing the switch is then enough, and
  // it keeps the Entity inactive when that parent is activated later.
  if (!IsEffectivelyActive()) {
    activeSelf_ = 0;
    return;
  }
  activeSelf_ = 0;
  RunActivationPass(mode);
}

void Entity::SetActive(bool value) {
  if (value) {
    Activate();
  } else {
    Deactivate(0);
  }
}

// Writes switches only; caches, lists and components keep their old state until a pass runs, which
// SetActiveRecursively starts straight afterwards.
void Entity::SetActiveSelfInHierarchy(bool value) {
  if (Component* transform = GetEntityTransform(this)) {
    for (size_t i = 0; i < gHierarchy->getChildCount(transform); ++i) {
      Component* child = gHierarchy->getChild(transform, i);
      if (Entity* childEntity = child != nullptr ? child->GetOwner() : nullptr) childEntity->SetActiveSelfInHierarchy(value);
    }
  }
  activeSelf_ = value ? 1 : 0;
}

void Entity::SetActiveRecursively(bool value) {
  SetActiveSelfInHierarchy(value);
  RunActivationPass(0);
}

void Entity::RefreshActivation() {
  // An unknown cache holds no result that could be outdated. A known one is recomputed although no
  // switch changed, which picks up a different parent, for example.
  if (activeCache_ == kActiveCacheUnknown) return;
  RunActivationPass(0);
}
