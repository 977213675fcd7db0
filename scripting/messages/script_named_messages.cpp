#include "scripting/messages/script_named_messages.h"

#include <vector>

#include "foundation/reporting/report.h"
#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "scripting/classes/managed_method_cache.h"
#include "scripting/components/script_component.h"
#include "scripting/coroutines/script_coroutines.h"

namespace {

bool IsGone(const Entity* entity, GlobalObjectId id) { return FindRegisteredObjectById(id) != entity; }

// The delivery on one entity that is known to be effectively active. gone is set (and the walk over
// its components ends) when a method destroyed the entity.
bool DeliverToEntity(Entity* entity, const char* methodName, ManagedObject* argument, bool& gone) {
  gone = false;
  if ((GetObjectDestroyRestriction() & kDestroyRestrictionActivatingLoad) != 0) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, entity->GetObjectId(),
                    "The script message %s is sent while the objects of a load are being activated", methodName);
  }
  const GlobalObjectId id = GetGlobalObjectIdOf(entity);
  bool ran = false;
  // By index: a method may add or remove components.
  for (size_t i = 0; i < entity->GetComponentCount(); ++i) {
    Component* component = entity->GetComponentAt(i);
    if (component == nullptr || component->GetTypeInfo() != &ScriptComponent::typeInfo) continue;
    auto* script = static_cast<ScriptComponent*>(component);
    ManagedObject* instance = script->GetInstance();
    if (instance == nullptr) continue;
    const ManagedMethodRef method = FindManagedMethodCached(script->GetScriptClass(), methodName);
    if (method.IsEmpty()) continue;
    StartCallbackCoroutine(script, method, argument);
    ran = true;
    if (IsGone(entity, id)) {
      gone = true;
      return true;
    }
  }
  return ran;
}

}  // namespace

bool SendScriptMessage(Entity* entity, const char* methodName, ManagedObject* argument) {
  if (entity == nullptr || methodName == nullptr || !entity->IsEffectivelyActive()) return false;
  bool gone = false;
  return DeliverToEntity(entity, methodName, argument, gone);
}

bool BroadcastScriptMessage(Entity* entity, const char* methodName, ManagedObject* argument) {
  if (entity == nullptr || methodName == nullptr) return false;
  const GlobalObjectId id = GetGlobalObjectIdOf(entity);
  // The children are copied before the entity's own methods run: children a method adds (to this
  // entity or further down) are not visited, destroyed ones no longer resolve and are skipped.
  std::vector<GlobalObjectId> children;
  if (TransformComponent* transform = GetTransformOfEntity(entity)) {
    children.reserve(transform->GetChildCount());
    for (TransformComponent* child : transform->GetChildren()) children.push_back(GetGlobalObjectIdOf(child->GetOwner()));
  }
  bool ran = SendScriptMessage(entity, methodName, argument);
  // A method may have destroyed the entity (and its subtree): nothing of it is read again.
  if (IsGone(entity, id)) return true;
  for (const GlobalObjectId& childId : children) {
    auto* child = static_cast<Entity*>(ResolveObjectReference(&childId));
    if (child == nullptr) continue;
    ran = BroadcastScriptMessage(child, methodName, argument) || ran;
  }
  return ran;
}

bool SendScriptMessageUpwards(Entity* entity, const char* methodName, ManagedObject* argument) {
  if (entity == nullptr || methodName == nullptr) return false;
  GlobalObjectId id = GetGlobalObjectIdOf(entity);
  bool ran = SendScriptMessage(entity, methodName, argument);
  if (IsGone(entity, id)) return true;
  TransformComponent* transform = GetTransformOfEntity(entity);
  for (TransformComponent* parent = transform != nullptr ? transform->GetParent() : nullptr; parent != nullptr;) {
    Entity* above = parent->GetOwner();
    if (above == nullptr) break;
    if (above->IsEffectivelyActive()) {
      bool gone = false;
      ran = DeliverToEntity(above, methodName, argument, gone) || ran;
      if (gone) return true;
    }
    // Re-read after the methods ran: they may have moved the entity.
    TransformComponent* aboveTransform = GetTransformOfEntity(above);
    parent = aboveTransform != nullptr ? aboveTransform->GetParent() : nullptr;
  }
  return ran;
}

bool SendScriptMessage(Entity* entity, const CoreString& methodName, ManagedObject* argument) {
  return SendScriptMessage(entity, methodName.CStr(), argument);
}
bool BroadcastScriptMessage(Entity* entity, const CoreString& methodName, ManagedObject* argument) {
  return BroadcastScriptMessage(entity, methodName.CStr(), argument);
}
bool SendScriptMessageUpwards(Entity* entity, const CoreString& methodName, ManagedObject* argument) {
  return SendScriptMessageUpwards(entity, methodName.CStr(), argument);
}
