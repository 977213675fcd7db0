// GameEngine.Entity: the hand bodies of the entity block. Tags are looked up by name in the tag and
// layer registry; a path is resolved over the active entities (tagged first, each list in activation
// order) the way the transforms resolve their own paths.
#include "objects/entities/entity.h"
#include "objects/interfaces/managed_string_ref.h"
#include "objects/tags/tag_and_layer_registry.h"
#include "objects/transforms/transform.h"
#include "objects/transforms/transform_path_lookup.h"
#include "foundation/reporting/report.h"
#include "scripting_bindings.gen.h"

namespace {

// The tag number of a name; -1 (reported) for a name the registry does not define.
int32_t TagNumberOfName(const Entity& entity, const CoreString& name) {
  const TagAndLayerRegistry* registry = GetTagAndLayerRegistry();
  const int32_t value = registry != nullptr ? registry->TagNameToValue(name.CStr()) : -1;
  if (value < 0) ENGINE_ERROR("Tag '%s' is not defined; the tag of Entity %d stays", name.CStr(), entity.GetObjectId());
  return value;
}

}  // namespace

void Body_Entity_SetTagByName(Entity& native, ManagedObject* tag) {
  if (tag == nullptr) {
    ENGINE_ERROR("A null tag cannot be set on Entity %d", native.GetObjectId());
    return;
  }
  const int32_t value = TagNumberOfName(native, ManagedStringToUtf8(tag));
  if (value >= 0) native.SetTag(static_cast<uint32_t>(value));
}

ManagedObject* Body_Entity_GetTagName(Entity& native) {
  const TagAndLayerRegistry* registry = GetTagAndLayerRegistry();
  if (registry != nullptr) {
    const FlexString& name = registry->TagValueToName(native.GetTag());
    if (!name.Empty()) return NewManagedString(name.CStr(), static_cast<uint32_t>(name.Size()));
  }
  SetPendingBindingException(kBindingRaiseEngine, "Tag %d of Entity '%s' has no name", native.GetTag(), native.GetName());
  return nullptr;
}

bool Body_Entity_HasTag(Entity& native, ManagedObject* tag) {
  if (tag == nullptr) {
    SetPendingBindingException(kBindingRaiseArgumentNull, "%s", "tag");
    return false;
  }
  const int32_t value = TagNumberOfName(native, ManagedStringToUtf8(tag));
  return value >= 0 && static_cast<uint32_t>(value) == native.GetTag();
}

ManagedObject* Body_Entity_Find(ManagedObject* path) {
  if (path == nullptr) return nullptr;
  const CoreString text = ManagedStringToUtf8(path);
  TransformComponent* found = FindTransformFromSceneRoots(text.CStr());
  return found != nullptr ? GetOrCreateScriptObject(found->GetOwner()) : nullptr;
}
