/*
 * Finds entities and components by tag, class or place in the hierarchy, and builds the texts that
 * describe them in messages. Tag queries walk the linked list of tagged entities; ancestor and
 * subtree queries start at an entity's transform and move through the installed hierarchy access
 * functions. Class tests on component slots use the index range of a type's subtree, so derived
 * classes match too. Knowledge of cameras and scripts comes from a table of optional service
 * functions, shared by the whole file, and each one is tested for null before it is called.
 */
#include "objects/queries/entity_queries.h"

#include "foundation/reporting/report.h"
#include "objects/entities/entity_activation.h"
#include "objects/core/object_table.h"
#include "objects/tags/tag_and_layer_registry.h"

namespace {

constexpr EntityQueryServices kAbsentServices{};
// Never null: without installed services it points at a table of null functions, so users test the
// member they need and not the table.
const EntityQueryServices* gServices = &kAbsentServices;

constexpr const char* kHierarchySeparator = "/";
constexpr const char* kHierarchyLead = "in hierarchy at path '";
constexpr const char* kHierarchyClose = "'";
constexpr const char* kScriptSuffix = " (Script)";
constexpr const char* kNullObjectText = "null";
static_assert(sizeof("in hierarchy at path '") == 23 && sizeof(" (Script)") == 10);

// One unsigned comparison checks both ends, relying on a type and its descendants having
// consecutive indexes. With firstTreeIndex 10 and subtreeCount 4, index 12 gives 2 and matches, 14
// gives 4 and fails, and 9 wraps to a huge value and fails.
bool InRange(uint32_t classIndex, const TypeInfo* typeInfo) {
  return static_cast<uint32_t>(classIndex - static_cast<uint32_t>(typeInfo->firstTreeIndex)) <
         static_cast<uint32_t>(typeInfo->subtreeCount);
}

template <class Visit>
void ForEachTaggedEntity(Visit visit) {
  ActiveEntityLists* lists = GetActiveEntityLists();
  if (lists == nullptr) return;
  // The list is circular and lists->tagged is its head, not an entity, so reaching it again ends
  // the walk. A visitor returns false to stop, and must not unlink its entity, because links->next
  // is read after the visit.
  for (EntityListLinks* links = lists->tagged.next; links != nullptr && links != &lists->tagged; links = links->next) {
    if (!visit(Entity::FromListLinks(links))) return;
  }
}

Entity* OwnerOfTransform(Component* transform) { return transform != nullptr ? transform->GetOwner() : nullptr; }

template <class Find>
Component* FindInAncestors(Entity* entity, ClassId classId, Find find) {
  const TypeInfo* typeInfo = FindTypeById(classId);
  if (entity == nullptr || typeInfo == nullptr) return nullptr;
  const TransformHierarchyAccess& hierarchy = GetTransformHierarchyAccess();
  // The search begins with the entity itself and goes up to the root. Without a getParent function
  // only the entity is searched; an entity without a transform is not searched at all.
  for (Component* transform = GetEntityTransform(entity); transform != nullptr;
       transform = hierarchy.getParent != nullptr ? hierarchy.getParent(transform) : nullptr) {
    Entity* owner = OwnerOfTransform(transform);
    if (owner == nullptr) continue;
    if (Component* found = find(owner, typeInfo)) return found;
  }
  return nullptr;
}

void AppendInRange(Entity* entity, const TypeInfo* typeInfo, DynamicArray<Component*>& out) {
  for (const ComponentSlot& slot : entity->GetComponentSlots()) {
    // The range test comes first, so PushBack runs for matching slots only. If memory runs out,
    // this entity's scan ends and what was already collected stays in out.
    if (InRange(slot.classIndex, typeInfo) && out.PushBack(slot.component) == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Could not collect components");
      return;
    }
  }
}

// Visits the Entity, then the Entity of each child transform in children order, depth first.
template <class Visit>
void VisitSubtree(Entity* entity, Visit& visit) {
  // False from the visitor skips this entity's children, not its siblings.
  if (!visit(entity)) return;
  Component* transform = GetEntityTransform(entity);
  const TransformHierarchyAccess& hierarchy = GetTransformHierarchyAccess();
  if (transform == nullptr || hierarchy.getChildCount == nullptr) return;
  // The count is read once, so a visitor must not add or remove children. An installed
  // getChildCount requires getChild as well, which is called without a test. The recursion goes as
  // deep as the hierarchy.
  const size_t count = hierarchy.getChildCount(transform);
  for (size_t i = 0; i < count; ++i) {
    Entity* child = OwnerOfTransform(hierarchy.getChild(transform, i));
    if (child != nullptr) VisitSubtree(child, visit);
  }
}

bool IsScriptComponent(const Object* object) {
  const TypeInfo* script = FindTypeById(kClassIdScriptComponent);
  return script != nullptr && IsA(object, script);
}

}  // namespace

void SetEntityQueryServices(const EntityQueryServices* services) {
  // The table is kept by address, so it must stay alive while it is installed.
  gServices = services != nullptr ? services : &kAbsentServices;
}

Entity* FindEntityWithTag(int32_t tag) {
  Entity* found = nullptr;
  ForEachTaggedEntity([&](Entity* entity) {
    if (entity->GetTag() != tag) return true;
    // The first match in list order wins; returning false ends the walk there.
    found = entity;
    return false;
  });
  return found;
}

void CollectEntitiesWithTag(int32_t tag, DynamicArray<Entity*>& out) {
  ForEachTaggedEntity([&](Entity* entity) {
    if (entity->GetTag() != tag) return true;
    // Matches are appended, so earlier contents of out remain. A failed append stops the walk with
    // a partial result.
    if (out.PushBack(entity) != nullptr) return true;
    ENGINE_REPORT(kReportMemoryError, "Could not collect the Entities tagged %d", tag);
    return false;
  });
}

int32_t GetTagValueForScript(const char* name) {
  if (name == nullptr) {
    // The script side is told first, then the error is reported; a null name and an undefined tag
    // both end in -1.
    if (gServices->raiseNullArgument != nullptr) gServices->raiseNullArgument("tag");
    ENGINE_ERROR("A tag name must not be null");
    return -1;
  }
  const TagAndLayerRegistry* registry = GetTagAndLayerRegistry();
  // Without a registry no tag is defined, so each name takes the error path below, with a text
  // such as "Tag: Enemy is not defined."
  const int32_t value = registry != nullptr ? registry->TagNameToValue(name) : -1;
  if (value == -1) {
    CoreString message("Tag: ");
    message.Append(name);
    message.Append(" is not defined.");
    if (gServices->raiseException != nullptr) gServices->raiseException(message.CStr());
    ENGINE_ERROR("%s", message.CStr());
  }
  return value;
}

Component* FindMainCamera() {
  const TypeInfo* camera = FindTypeById(kClassIdCamera);
  if (camera == nullptr || gServices->isMainCamera == nullptr) return nullptr;
  DynamicArray<Entity*> tagged;
  tagged.tag = kMemoryTagThreadTemp;
  // The tag only narrows the candidates; isMainCamera decides. Collecting first means the service
  // function runs after the list walk is over and cannot disturb it.
  CollectEntitiesWithTag(kMainCameraTag, tagged);
  Component* found = nullptr;
  for (Entity* entity : tagged) {
    Component* component = FindComponentOfType(entity, camera);
    if (component != nullptr && gServices->isMainCamera(component)) {
      found = component;
      // Leaves the loop and not the function, so that the temporary storage below is still freed.
      break;
    }
  }
  tagged.FreeStorage();
  return found;
}

Component* FindComponentInAncestorsExact(Entity* entity, ClassId classId) {
  // Accepts the exact class only, whereas FindComponentInAncestors uses the look-up by type; the
  // upward walk is the same.
  return FindInAncestors(entity, classId,
                         [](Entity* owner, const TypeInfo* type) { return owner->FindComponentOfExactType(type); });
}

Component* FindComponentInAncestors(Entity* entity, ClassId classId) {
  return FindInAncestors(entity, classId,
                         [](Entity* owner, const TypeInfo* type) { return FindComponentOfType(owner, type); });
}

Component* FindComponentOfClassOrScript(Entity* entity, ClassId classId, Object* scriptAsset) {
  if (entity == nullptr) return nullptr;
  // Script components share one engine class, so the class id cannot tell them apart; they are
  // matched by the managed class of scriptAsset instead.
  if (classId != kClassIdScriptComponent) {
    const TypeInfo* typeInfo = FindTypeById(classId);
    return typeInfo != nullptr ? FindComponentOfType(entity, typeInfo) : nullptr;
  }
  const TypeInfo* script = FindTypeById(kClassIdScriptComponent);
  if (script == nullptr || scriptAsset == nullptr || gServices->managedClassOfScriptAsset == nullptr ||
      gServices->managedClassOfComponent == nullptr || gServices->isManagedSubclass == nullptr) {
    return nullptr;
  }
  void* wanted = gServices->managedClassOfScriptAsset(scriptAsset);
  if (wanted == nullptr) return nullptr;
  for (const ComponentSlot& slot : entity->GetComponentSlots()) {
    if (!InRange(slot.classIndex, script)) continue;
    void* managedClass = gServices->managedClassOfComponent(slot.component);
    // Equality is tested first, so isManagedSubclass is asked only about two different classes. A
    // component without a managed class never matches.
    if (managedClass != nullptr && (managedClass == wanted || gServices->isManagedSubclass(managedClass, wanted))) {
      return slot.component;
    }
  }
  return nullptr;
}

Component* GetTransformOfObject(Object* object) {
  if (object == nullptr) return nullptr;
  if (IsA(object, &Component::typeInfo)) {
    // A component leads to its owner's transform, even when it is itself a transform; one without
    // an owner gives null.
    Entity* owner = static_cast<Component*>(object)->GetOwner();
    return owner != nullptr ? GetEntityTransform(owner) : nullptr;
  }
  if (IsA(object, &Entity::typeInfo)) return GetEntityTransform(static_cast<Entity*>(object));
  return nullptr;
}

void CollectComponentsInRange(Entity* entity, ClassId classId, DynamicArray<Component*>& out) {
  const TypeInfo* typeInfo = FindTypeById(classId);
  if (entity != nullptr && typeInfo != nullptr) AppendInRange(entity, typeInfo, out);
}

void CollectComponentsInRangeRecursive(Entity* entity, ClassId classId, DynamicArray<Component*>& out) {
  const TypeInfo* typeInfo = FindTypeById(classId);
  if (entity == nullptr || typeInfo == nullptr) return;
  auto visit = [&](Entity* each) {
    AppendInRange(each, typeInfo, out);
    return true;
  };
  VisitSubtree(entity, visit);
}

void CollectComponentsOfTypeRecursive(Entity* entity, bool includeInactive, const TypeInfo* typeInfo,
                                      DynamicArray<Component*>& out) {
  if (entity == nullptr || typeInfo == nullptr) return;
  auto visit = [&](Entity* each) {
    // An inactive entity is skipped, but its children are still visited and tested for themselves,
    // since the visitor returns true either way.
    if (includeInactive || each->IsEffectivelyActive()) AppendInRange(each, typeInfo, out);
    return true;
  };
  VisitSubtree(entity, visit);
}

void SendMessageToAllActiveEntities(MessageDescriptor descriptor, MessagePayload payload) {
  DynamicArray<GlobalObjectId> ids;
  ids.tag = kMemoryTagThreadTemp;
  // Ids are collected before the first message because a handler may destroy or create entities.
  // An id that no longer resolves is skipped, and entities created during the sending get no
  // message.
  CollectObjectIdsOfClass(&Entity::typeInfo, ids, 0);
  for (GlobalObjectId id : ids) {
    Object* object = FindRegisteredObjectById(id);
    if (object == nullptr) continue;
    Entity* entity = static_cast<Entity*>(object);
    // Activity is checked just before each send, so an entity deactivated by an earlier handler is
    // left out.
    if (entity->IsEffectivelyActive()) SendMessageToEntity(entity, descriptor, payload);
  }
  ids.FreeStorage();
}

CoreString GetHierarchyPath(Object* object) {
  CoreString path;
  Entity* entity = GetEntityOfObject(object);
  if (entity == nullptr) return path;
  const TransformHierarchyAccess& hierarchy = GetTransformHierarchyAccess();
  for (Component* transform = GetEntityTransform(entity); transform != nullptr;
       transform = hierarchy.getParent != nullptr ? hierarchy.getParent(transform) : nullptr) {
    Entity* owner = transform->GetOwner();
    CoreString step(owner != nullptr ? owner->GetName() : "");
    // The path grows from the leaf upwards, each name going in front: "Hand", then "Arm/Hand",
    // then "Body/Arm/Hand". The test keeps a separator from trailing the leaf's name.
    if (!path.Empty()) step.Append(kHierarchySeparator);
    step.Append(path);
    path = step;
  }
  return path;
}

CoreString GetHierarchyPathText(Object* object) {
  CoreString path = GetHierarchyPath(object);
  // No path gives an empty text rather than a pair of empty quotes.
  if (path.Empty()) return path;
  CoreString text(kHierarchyLead);
  text.Append(path);
  text.Append(kHierarchyClose);
  return text;
}

CoreString GetComponentDisplayName(Component* component) {
  // A script component shows its script's name, as in "Rotator (Script)"; without the name service
  // it falls back to its class name.
  if (IsScriptComponent(component) && gServices->scriptNameOf != nullptr) {
    CoreString name(gServices->scriptNameOf(component));
    name.Append(kScriptSuffix);
    return name;
  }
  return CoreString(GetObjectClassName(component));
}

CoreString GetObjectDescription(Object* object) {
  if (object == nullptr) return CoreString(kNullObjectText);
  CoreString type;
  // The cast to Component relies on the script test before it. Other objects read like "'Lamp'
  // (class Light)", with the object's name in quotes and its type in brackets.
  if (IsScriptComponent(object) && gServices->scriptClassTextOf != nullptr) {
    type = gServices->scriptClassTextOf(static_cast<Component*>(object));
  } else {
    type = "class ";
    type.Append(GetObjectClassName(object));
  }
  CoreString text("'");
  text.Append(object->GetName());
  text.Append("' (");
  text.Append(type);
  text.Append(")");
  return text;
}
