/*
 * Answers two questions of scripts: which managed type stands for an engine class id, and which
 * active entity carries a named tag. The first goes from id to type info to registered class to
 * type object, and a gap before the last step gives null. The second turns the name into a number
 * through the registry, then walks the circular list of tagged entities.
 */
#include "scripting/bindings/entity_lookup_bindings.h"

#include "foundation/reporting/report.h"
#include "objects/core/type_registry.h"
#include "objects/entities/entity_activation.h"
#include "objects/entities/entity.h"
#include "objects/tags/tag_and_layer_registry.h"
#include "objects/interfaces/managed_string_ref.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/wrappers/script_object_wrappers.h"

ManagedObject* ManagedTypeOfClassId(int32_t classId) {
  const TypeInfo* type = FindTypeById(static_cast<ClassId>(classId));
  ManagedClass* klass = type != nullptr ? GetRegisteredScriptClass(type) : nullptr;
  return klass != nullptr ? GetTypeObjectOfClass(klass) : nullptr;
}

Entity* FindFirstEntityWithTag(ManagedObject* tag) {
  ActiveEntityLists* lists = GetActiveEntityLists();
  if (tag == nullptr || lists == nullptr) return nullptr;
  const TagAndLayerRegistry* registry = GetTagAndLayerRegistry();
  const CoreString name = ManagedStringToUtf8(tag);
  const int32_t value = registry != nullptr ? registry->TagNameToValue(name.CStr()) : -1;
  if (value < 0) {
    ENGINE_ERROR("Tag '%s' is not defined; no entity carries it", name.CStr());
    return nullptr;
  }
  // Untagged entities live on the other list: tag 0 finds none.
  for (EntityListLinks* links = lists->tagged.next; value > 0 && links != &lists->tagged; links = links->next) {
    Entity* entity = Entity::FromListLinks(links);
    // The walk stops at the first match, so of two entities with the tag the one that comes first
    // in the list is answered.
    if (entity->GetTag() == static_cast<uint32_t>(value)) return entity;
  }
  return nullptr;
}
