/*
 * Decides whether an object may be destroyed and carries it out by the route its class needs.
 * DestroyObject sends a component through deactivation and removal from its Entity, an Entity
 * through its whole hierarchy, and other permitted objects straight to DestroyObjectNow.
 * Hierarchies are marked first, cut from their parent, then handed in batches to the deletion
 * thread. Deactivation and notifications call out to code that may destroy the very object at
 * hand, so ids are taken beforehand and looked up again afterwards. Refusals are reported and
 * leave the object in place.
 */
#include "objects/destruction/object_destruction.h"

#include "foundation/reporting/report.h"
#include "foundation/text/core_string.h"
#include "objects/core/core_classes.h"
#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_deletion_thread.h"
#include "objects/entities/component.h"
#include "objects/entities/component_requirements.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/component_script_interface.h"
#include "objects/transforms/transform.h"

namespace {

// A class id that is not registered answers false, so the checks built on this simply do not apply
// then.
bool IsOfClass(const Object* object, ClassId classId) {
  const TypeInfo* type = FindTypeById(classId);
  return type != nullptr && IsA(object, type);
}

Entity* EntityOfTransform(const TransformComponent* transform) {
  return transform != nullptr ? transform->GetOwner() : nullptr;
}

// True when the component survived: its remembered id still resolves to it.
bool StillAlive(GlobalObjectId id, const Component* component) {
  return FindRegisteredObjectById(id) == component;
}

// The checks a component and an Entity share, on the Entity concerned: the destruction restriction
// (reported with contextId), an Entity already being destroyed (no context), and an activation pass
// over it (reported with the Entity's id). what names the object relative to the Entity.
bool IsRefusedByEntityState(const Entity* entity, GlobalObjectId contextId, const char* what) {
  if ((GetObjectDestroyRestriction() & kDestroyRestrictionEntities) != 0) {
    ReportFormatted(kReportError, __FILE__, __LINE__, contextId,
                    "Cannot destroy %s'%s' now: Entities and components may not be destroyed during this callback",
                    what, entity->GetName());
    return true;
  }
  if ((entity->GetActivationState() & kActivationBeingDestroyed) != 0) {
    ENGINE_ERROR("Cannot destroy %s'%s': the Entity is already being destroyed", what, entity->GetName());
    return true;
  }
  if ((entity->GetActivationState() & kActivationPassMask) != 0) {
    ReportFormatted(kReportError, __FILE__, __LINE__, entity->GetObjectId(),
                    "Cannot destroy %s'%s' while the Entity is being activated or deactivated", what, entity->GetName());
    return true;
  }
  return false;
}

// The refusals come first, while nothing has changed; from Deactivate on, the component may vanish
// in a callback. skipRemovalCheck drops only the CanRemoveComponent test; the other refusals still
// hold.
void DestroyComponentObject(Component* component, bool skipRemovalCheck) {
  if (IsOfClass(component, kClassIdScriptComponent) &&
      GetComponentScriptInterface().IsScriptComponentInTeardown(component)) {
    ENGINE_ERROR("A script component cannot be destroyed while its script is being torn down");
    return;
  }
  Entity* owner = component->GetOwner();
  // Without an owner there is no Entity state to check and no component list to leave.
  if (owner == nullptr) {
    component->OnOwnerWillBeDestroyed();
    DestroyObjectNow(component);
    return;
  }
  const GlobalObjectId id = component->GetObjectId();
  if (IsRefusedByEntityState(owner, id, "a component of ")) return;
  if (!skipRemovalCheck) {
    CoreString reason;
    if (!CanRemoveComponent(component, -1, &reason)) {
      // The reason goes through "%s" so that a percent sign in it is not read as a format.
      ReportFormatted(kReportError, __FILE__, __LINE__, id, "%s", reason.CStr());
      return;
    }
  }
  // Compares the exact class id, so just these two classes are refused. They leave only together
  // with their Entity.
  const ClassId classId = component->GetTypeInfo()->classId;
  if (classId == kClassIdTransformComponent || classId == kClassIdLayoutTransformComponent) {
    ReportFormatted(kReportError, __FILE__, __LINE__, id,
                    "Destroying the %s of '%s' is not allowed; destroy the Entity instead", GetObjectClassName(component),
                    owner->GetName());
    return;
  }
  if (owner->IsEffectivelyActive()) {
    component->Deactivate(1);
    if (!StillAlive(id, component)) return;
  }
  component->OnOwnerWillBeDestroyed();
  // The notification can destroy the component just as deactivation can, so it is looked up a
  // second time before its owner is read.
  if (!StillAlive(id, component)) return;
  // The callbacks may have moved the component; ask its current owner.
  if (Entity* current = component->GetOwner()) {
    const int32_t index = current->FindComponentIndex(component);
    if (index >= 0) {
      // Taken out of the list before the object is destroyed, so that the Entity does not keep a
      // pointer to freed memory.
      current->RemoveComponentAt(static_cast<size_t>(index));
    } else {
      ENGINE_ERROR("A component is not listed by its Entity '%s'; it is destroyed anyway", current->GetName());
    }
  }
  DestroyObjectNow(component);
}

// Null answers false, which covers an Entity whose transform has no parent.
bool IsInFirstPhaseOfPass(const Entity* entity) {
  return entity != nullptr &&
         (entity->GetActivationState() & (kActivationBecomingActive | kActivationBecomingInactive)) != 0;
}

// Looks at the Entity's own state and its parent's; passes further down the tree are left to
// DestroyEntityHierarchy.
void DestroyEntityObject(Entity* entity) {
  const GlobalObjectId id = entity->GetObjectId();
  if (IsRefusedByEntityState(entity, id, "")) return;
  TransformComponent* transform = GetTransformOfEntity(entity);
  if (transform != nullptr && IsInFirstPhaseOfPass(EntityOfTransform(transform->GetParent()))) {
    ReportFormatted(kReportError, __FILE__, __LINE__, id,
                    "Cannot destroy '%s' while its parent is being activated or deactivated", entity->GetName());
    return;
  }
  DestroyEntityHierarchy(entity);
}

// Walks parents before children, calling the hook before each Entity is marked. count grows by the
// components plus the Entity itself: a root with 3 components and one child with 2 gives 4 + 3 =
// 7.
void MarkHierarchyDestroying(Entity* entity, uint32_t& count) {
  if (EntityHook hook = GetEntityDestroyHook()) hook(entity);
  entity->MarkDestroyingAndNotify();
  count += static_cast<uint32_t>(entity->GetComponentCount()) + 1;
  TransformComponent* transform = GetTransformOfEntity(entity);
  if (transform == nullptr) return;
  for (size_t i = 0; i < transform->GetChildCount(); ++i) {
    if (Entity* child = EntityOfTransform(transform->GetChild(i))) MarkHierarchyDestroying(child, count);
  }
}

// Adds children first, then the components, then the Entity. A full batch is committed in the
// middle of the walk and its objects may be freed at once, so each object is added only when the
// walk has finished reading it. For the same reason the components are all checked in a loop of
// their own before the first is added.
void CollectHierarchyForDeletion(Entity* entity, DeletionBatch& batch) {
  if (TransformComponent* transform = GetTransformOfEntity(entity)) {
    for (size_t i = 0; i < transform->GetChildCount(); ++i) {
      if (Entity* child = EntityOfTransform(transform->GetChild(i))) CollectHierarchyForDeletion(child, batch);
    }
  }
  // A protected object is reported, and still goes with its hierarchy.
  CheckObjectDestroyable(entity);
  for (size_t i = 0; i < entity->GetComponentCount(); ++i) {
    if (Component* component = entity->GetComponentAt(i)) CheckObjectDestroyable(component);
  }
  for (size_t i = 0; i < entity->GetComponentCount(); ++i) {
    if (Component* component = entity->GetComponentAt(i)) ObjectDeletionThread::AddToBatch(batch, component);
  }
  ObjectDeletionThread::AddToBatch(batch, entity);
}

}  // namespace

bool CheckObjectDestroyable(Object* object) {
  if ((object->GetPerObjectBits() & kPerObjectProtectedFromDestroy) == 0) return true;
  ReportFormatted(kReportError, __FILE__, __LINE__, object->GetObjectId(),
                  "Destroying '%s' is not allowed: it is protected from destruction", object->GetName());
  return false;
}

// Does not repeat the tests of DestroyObject and DestroyEntityObject: a direct caller gets no
// check of the destruction restriction, of an Entity already being destroyed or of the parent's
// pass.
void DestroyEntityHierarchy(Entity* entity) {
  TransformComponent* transform = GetTransformOfEntity(entity);
  // An Entity of the subtree that a pass still walks must keep its whole chain of ancestors and its
  // place in the hierarchy: the destruction is refused as a whole rather than done in part.
  if (transform != nullptr && transform->IsSubtreeInActivationPass()) {
    ReportFormatted(kReportError, __FILE__, __LINE__, entity->GetObjectId(),
                    "Cannot destroy '%s': an Entity below it is being activated or deactivated", entity->GetName());
    return;
  }
  const GlobalObjectId id = entity->GetObjectId();
  entity->Deactivate(2);
  // The deactivation pass calls out to components, which may destroy the Entity or change the tree.
  if (FindRegisteredObjectById(id) != entity) return;
  // Fetched and tested again, because the callbacks may have changed the transform or started a
  // pass below.
  transform = GetTransformOfEntity(entity);
  if (transform != nullptr && transform->IsSubtreeInActivationPass()) {
    ReportFormatted(kReportError, __FILE__, __LINE__, id,
                    "Cannot destroy '%s': an Entity below it is being activated or deactivated", entity->GetName());
    return;
  }
  uint32_t count = 0;
  MarkHierarchyDestroying(entity, count);
  // Only the link to the parent goes; the links below must stay, since CollectHierarchyForDeletion
  // follows them.
  if (transform != nullptr) transform->DetachFromParentForDestroy(kDetachNodesForDestroy);
  if (count == 0) return;
  DeletionBatch batch;
  // count only sizes the first batch. Above 256, AddToBatch commits and reserves more; if fewer
  // objects turn up, the spare slots are nulled at commit.
  ObjectDeletionThread::ReserveBatch(batch, count);
  CollectHierarchyForDeletion(entity, batch);
  ObjectDeletionThread::CommitBatch(batch);
}

// Null is ignored. Here protection stops the destruction, whereas inside a hierarchy it is only
// reported. skipRemovalCheck matters for components alone.
void DestroyObject(Object* object, bool skipRemovalCheck) {
  if (object == nullptr) return;
  if (!CheckObjectDestroyable(object)) return;
  if (IsA(object, &Component::typeInfo)) {
    DestroyComponentObject(static_cast<Component*>(object), skipRemovalCheck);
  } else if (IsA(object, &Entity::typeInfo)) {
    DestroyEntityObject(static_cast<Entity*>(object));
  } else if (IsOfClass(object, kClassIdNeverDestroyedHere)) {
    ReportFormatted(kReportError, __FILE__, __LINE__, object->GetObjectId(),
                    "'%s' is a %s and cannot be destroyed this way", object->GetName(), GetObjectClassName(object));
  } else {
    // Runs on the calling thread at once, without a batch.
    DestroyObjectNow(object);
  }
}
