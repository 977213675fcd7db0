/*
 * Turns a managed class into a test on native components, walks entities with that test and hands
 * the hits back as managed objects. MatcherFor picks the test once per query, Search chooses the
 * walk, and the matches gather as native pointers in visiting order. Wrappers are made only after
 * the walk has ended, either for the one match, into the caller's list or into a new array. The
 * functions at the end of the file translate between object ids, native objects and wrappers.
 */
#include "scripting/components/component_type_queries.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/interfaces/object_file_registry_interface.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "scripting/components/script_component.h"
#include "scripting/exceptions/managed_exceptions.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_list_fill.h"
#include "scripting/managed_strings.h"
#include "scripting/manager/script_manager.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

enum class MatchKind { kEngineType, kScriptClass, kInterface };

// The engineType member is set only for kEngineType and is null for the other two kinds, which
// compare against queried instead.
struct Matcher {
  MatchKind kind;
  ManagedClass* queried;
  const TypeInfo* engineType;

  // A component's managed class: its script class, else the class standing for its engine type.
  static ManagedClass* ManagedClassOf(Component* component) {
    if (ScriptComponent* script = IsScriptComponentObject(component)) return script->GetScriptClass();
    ScriptManager* manager = GetScriptManager();
    return manager != nullptr ? manager->GetManagedClassOfTreeIndex(component->GetClassTreeIndex()) : nullptr;
  }

  bool Matches(Component* component) const {
    switch (kind) {
      case MatchKind::kEngineType:
        return IsA(component, engineType);
      case MatchKind::kScriptClass: {
        // Exactly the script component class: its subclasses are engine classes of their own.
        if (component->GetTypeInfo() != &ScriptComponent::typeInfo) return false;
        // The cast relies on the exact type test above. A component with no script bound has a
        // null class here and matches nothing.
        ManagedClass* script = static_cast<ScriptComponent*>(component)->GetScriptClass();
        return script != nullptr && (script == queried || IsClassSubclassOfNoInterfaces(script, queried));
      }
      case MatchKind::kInterface: {
        ManagedClass* klass = ManagedClassOf(component);
        return klass != nullptr && IsClassSubclassOf(klass, queried);
      }
    }
    return false;
  }
};

// The engine test comes first: a class whose user data holds a TypeInfo is matched natively, and
// only a class without one is split into interface or script class.
Matcher MatcherFor(ManagedClass* queried) {
  auto* engineType = static_cast<const TypeInfo*>(GetManagedClassUserData(queried));
  if (engineType != nullptr) return {MatchKind::kEngineType, queried, engineType};
  return {IsInterfaceClass(queried) ? MatchKind::kInterface : MatchKind::kScriptClass, queried, nullptr};
}

// The entity's components in order; false when the search is to stop (single and found).
bool SearchEntity(Entity* entity, const Matcher& matcher, bool single, std::vector<Component*>& out) {
  for (size_t i = 0; i < entity->GetComponentCount(); ++i) {
    Component* component = entity->GetComponentAt(i);
    if (component == nullptr || !matcher.Matches(component)) continue;
    out.push_back(component);
    if (single) return false;
  }
  // True also when a single search found nothing here, which tells the callers to go on with the
  // next entity.
  return true;
}

// Visits an entity before its children. With A holding B and D, and B holding C, a downward search
// gives A, B, C, D. A false from any depth passes straight up, so a single search ends with one
// match.
bool SearchDown(Entity* entity, const Matcher& matcher, const ComponentQuery& query, std::vector<Component*>& out) {
  if (!SearchEntity(entity, matcher, query.single != 0, out)) return false;
  TransformComponent* transform = GetTransformOfEntity(entity);
  // An entity without a transform has no children to visit; true lets the caller go on with its
  // siblings.
  if (transform == nullptr) return true;
  for (TransformComponent* child : transform->GetChildren()) {
    Entity* below = child->GetOwner();
    if (below == nullptr) continue;
    if (query.includeInactive == 0 && !below->IsEffectivelyActive()) continue;  // with its subtree
    if (!SearchDown(below, matcher, query, out)) return false;
  }
  return true;
}

// Without recursive the direction is not read. With it, a value other than kComponentQueryDown
// walks up the parent chain.
void Search(const ComponentQuery& query, const Matcher& matcher, std::vector<Component*>& out) {
  const bool single = query.single != 0;
  // The starting entity is searched whatever its own activity.
  if (query.recursive == 0) {
    SearchEntity(query.entity, matcher, single, out);
    return;
  }
  if (query.direction == kComponentQueryDown) {
    if (!SearchEntity(query.entity, matcher, single, out)) return;
    TransformComponent* transform = GetTransformOfEntity(query.entity);
    if (transform == nullptr) return;
    for (TransformComponent* child : transform->GetChildren()) {
      Entity* below = child->GetOwner();
      if (below == nullptr || (query.includeInactive == 0 && !below->IsEffectivelyActive())) continue;
      if (!SearchDown(below, matcher, query, out)) return;
    }
    return;
  }
  if (!SearchEntity(query.entity, matcher, single, out)) return;
  TransformComponent* transform = GetTransformOfEntity(query.entity);
  for (TransformComponent* parent = transform != nullptr ? transform->GetParent() : nullptr; parent != nullptr;
       parent = parent->GetParent()) {
    Entity* above = parent->GetOwner();
    if (above == nullptr) continue;
    // An inactive entity is passed over, the walk goes on above it.
    if (query.includeInactive == 0 && !above->IsEffectivelyActive()) continue;
    // Activity is judged differently on the two walks: going down, an inactive child cuts off its
    // whole subtree, while going up an inactive parent loses only its own components.
    if (!SearchEntity(above, matcher, single, out)) return;
  }
}

// Wrappers keep the order of the matches. With no matches an array is still requested, with length
// 0.
ManagedObject* NewWrapperArray(ManagedClass* elementClass, const std::vector<Component*>& matches) {
  std::vector<ManagedObject*> wrappers;
  wrappers.reserve(matches.size());
  for (Component* component : matches) wrappers.push_back(GetOrCreateScriptObject(component));
  return NewManagedPointerArray(wrappers.data(), wrappers.size(), elementClass);
}

}  // namespace

// Matches are appended and out is not cleared first. A null entity or class leaves it as it was.
void CollectComponentsByManagedClass(const ComponentQuery& query, ManagedClass* queried, std::vector<Component*>& out) {
  if (query.entity == nullptr || queried == nullptr) return;
  Search(query, MatcherFor(queried), out);
}

ManagedObject* FindComponentsByManagedType(const ComponentQuery& query) {
  if (query.type == nullptr) RaiseArgumentNullException("type");
  ManagedClass* queried = GetClassOfTypeObject(query.type);
  std::vector<Component*> matches;
  CollectComponentsByManagedClass(query, queried, matches);
  // A single query answers here, before resultList is looked at, so a list passed along with it
  // stays unfilled.
  if (query.single != 0) return matches.empty() ? nullptr : GetOrCreateScriptObject(matches.front());
  ManagedClass* elementClass = query.typedArray != 0 ? queried : GetCommonManagedTypes().componentClass;
  if (query.resultList != nullptr) {
    FillManagedList(query.resultList, elementClass, matches);
    return nullptr;
  }
  return NewWrapperArray(elementClass, matches);
}

// An engine class goes straight to FindComponentOfType and needs no matcher or match vector.
// Script classes and interfaces take the general query below.
ManagedObject* GetComponentByManagedType(Entity* entity, ManagedObject* type) {
  if (type == nullptr) RaiseArgumentNullException("type");
  ManagedClass* queried = GetClassOfTypeObject(type);
  if (auto* engineType = static_cast<const TypeInfo*>(GetManagedClassUserData(queried))) {
    Component* found = entity != nullptr ? FindComponentOfType(entity, engineType) : nullptr;
    return found != nullptr ? GetOrCreateScriptObject(found) : nullptr;
  }
  // In field order: no result list, recursive 0, single 1, includeInactive 1, direction down,
  // typedArray 1. Since recursive is 0, neither the direction nor includeInactive is read, and
  // since single is 1, the function returns before typedArray matters.
  ComponentQuery query{entity, type, nullptr, 0, 1, 1, kComponentQueryDown, 1};
  return FindComponentsByManagedType(query);
}

// The items are stored before FinishManagedListFill is given the count. When no item array can be
// had, that last step is skipped as well.
bool FillManagedList(ManagedObject* list, ManagedClass* elementClass, const std::vector<Component*>& matches) {
  ManagedObject* items = PrepareManagedListItems(list, elementClass, sizeof(void*), matches.size());
  if (items == nullptr) return false;
  for (size_t i = 0; i < matches.size(); ++i) ManagedArraySetReference(items, i, GetOrCreateScriptObject(matches[i]));
  FinishManagedListFill(list, matches.size());
  return true;
}

ManagedObject* GetScriptObjectForIdOrLazy(GlobalObjectId id, uint32_t flags) {
  // Only this one bit is tested, so other flags do not change the path. Without it the id goes on
  // unchecked; the test for id 0 below covers the path that does not load.
  if ((flags & kScriptObjectLookupWithoutLoading) == 0) return GetScriptObjectForObjectId(id);
  if (id == 0) return nullptr;
  // Under the object-table lock.
  Object* object = FindRegisteredObjectById(id);
  // The registry's deferred resolution: a pending object, or one created for its file unread.
  if (object == nullptr) object = GetObjectFileRegistryInterface().ResolveDeferred(id);
  return object != nullptr ? GetOrCreateScriptObject(object) : nullptr;
}

GlobalObjectId GetGlobalObjectIdOfManagedObject(ManagedObject* wrapper) {
  if (wrapper == nullptr) return 0;
  Object* object = GetNativeObjectOfWrapper(wrapper);
  return object != nullptr ? GetGlobalObjectIdOf(object) : 0;
}

void DestroyObjectImmediatelyFromScript(Object* object) { DestroyObject(object, false); }
