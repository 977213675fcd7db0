// GameEngine.Entity: the hand bodies of the entity block. Tags are looked up by name in the tag and
// layer registry; a path is resolved over the active entities (tagged first, each list in activation
// order) the way the transforms resolve their own paths; named messages go to the scripts of the
// entity, its ancestors or its subtree.
#include <vector>

#include "objects/entities/entity.h"
#include "objects/entities/entity_activation.h"
#include "objects/interfaces/managed_string_ref.h"
#include "objects/tags/tag_and_layer_registry.h"
#include "objects/transforms/transform.h"
#include "objects/transforms/transform_path_lookup.h"
#include "foundation/reporting/report.h"
#include "scripting/managed_strings.h"
#include "scripting/messages/script_named_messages.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "scripting_bindings.gen.h"

namespace {

// The tag number of a name; -1 (reported) for a name the registry does not define.
int32_t TagNumberOfName(const Entity& entity, const CoreString& name) {
  // Without a registry a name counts as undefined too: the answer is -1 and the same report is
  // made.
  const TagAndLayerRegistry* registry = GetTagAndLayerRegistry();
  const int32_t value = registry != nullptr ? registry->TagNameToValue(name.CStr()) : -1;
  if (value < 0) ENGINE_ERROR("Tag '%s' is not defined; the tag of Entity %d stays", name.CStr(), entity.GetObjectId());
  return value;
}

// Option bit of the message bindings: a message that no script method receives is reported.
constexpr int32_t kMessageRequiresReceiver = 1;

using NamedMessageSend = bool (*)(Entity*, const CoreString&, ManagedObject*);

// The three message bodies differ only in the send function they pass in, which decides who is
// asked: the entity's own scripts, its ancestors' or its subtree's. A message nobody took is
// reported but raises nothing in the script.
void SendNamedMessage(NamedMessageSend send, Entity& native, const CoreString& methodName, ManagedObject* argument,
                      int32_t options) {
  const bool received = send(&native, methodName, argument);
  // Only the lowest bit of the options counts: 1 and 3 ask for the report, 0 and 2 keep silent.
  if (!received && (options & kMessageRequiresReceiver) != 0) {
    ENGINE_ERROR("Message '%s' of Entity '%s' has no receiver", methodName.CStr(), native.GetName());
  }
}

}  // namespace

// Neither a null tag nor an undefined name raises a managed exception here; both are reported and
// the entity keeps the tag it had.
void Body_Entity_SetTagByName(Entity& native, ManagedObject* tag) {
  if (tag == nullptr) {
    ENGINE_ERROR("A null tag cannot be set on Entity %d", native.GetObjectId());
    return;
  }
  const int32_t value = TagNumberOfName(native, ManagedStringToUtf8(tag));
  // The sign is tested before the cast, since -1 would become 4294967295 as an unsigned tag.
  if (value >= 0) native.SetTag(static_cast<uint32_t>(value));
}

// An empty name counts as no name, so a tag number the registry has no text for ends in the
// exception, as does a missing registry.
ManagedObject* Body_Entity_GetTagName(Entity& native) {
  const TagAndLayerRegistry* registry = GetTagAndLayerRegistry();
  if (registry != nullptr) {
    const FlexString& name = registry->TagValueToName(native.GetTag());
    if (!name.Empty()) return NewManagedString(name.CStr(), static_cast<uint32_t>(name.Size()));
  }
  // The exception is only recorded; the body still has to return, and null is its placeholder
  // result.
  SetPendingBindingException(kBindingRaiseEngine, "Tag %d of Entity '%s' has no name", native.GetTag(), native.GetName());
  return nullptr;
}

// Unlike the setter, a null tag raises an argument exception here. An undefined name is reported
// by TagNumberOfName and answers false.
bool Body_Entity_HasTag(Entity& native, ManagedObject* tag) {
  if (tag == nullptr) {
    SetPendingBindingException(kBindingRaiseArgumentNull, "%s", "tag");
    return false;
  }
  const int32_t value = TagNumberOfName(native, ManagedStringToUtf8(tag));
  // The range test comes first, so an undefined name is never compared as an unsigned number.
  return value >= 0 && static_cast<uint32_t>(value) == native.GetTag();
}

// A null path and a path that matches nothing both answer null without a report. The search yields
// a transform, while scripts expect the entity, so the wrapper is that of the transform's owner.
ManagedObject* Body_Entity_Find(ManagedObject* path) {
  if (path == nullptr) return nullptr;
  const CoreString text = ManagedStringToUtf8(path);
  TransformComponent* found = FindTransformFromSceneRoots(text.CStr());
  return found != nullptr ? GetOrCreateScriptObject(found->GetOwner()) : nullptr;
}

void Body_Entity_SendScriptMessage(Entity& native, const CoreString& methodName, ManagedObject* argument,
                                   int32_t options) {
  SendNamedMessage(&SendScriptMessage, native, methodName, argument, options);
}

void Body_Entity_SendScriptMessageToAncestors(Entity& native, const CoreString& methodName, ManagedObject* argument,
                                              int32_t options) {
  SendNamedMessage(&SendScriptMessageUpwards, native, methodName, argument, options);
}

void Body_Entity_SendScriptMessageToDescendants(Entity& native, const CoreString& methodName, ManagedObject* argument,
                                                int32_t options) {
  SendNamedMessage(&BroadcastScriptMessage, native, methodName, argument, options);
}

// The scene is read from the root transform, so a child answers with the scene of the root it
// hangs under. The handle is 0 when the entity has no transform or the root has no scene.
void Body_Entity_GetSceneHandle(Entity& native, SceneHandle* handle) {
  TransformComponent* transform = static_cast<TransformComponent*>(FindComponentOfType(&native, &TransformComponent::typeInfo));
  const SceneRecord* scene = transform != nullptr ? transform->GetRoot()->GetScene() : nullptr;
  if (handle != nullptr) handle->handle = scene != nullptr ? scene->GetHandle() : 0;
}

// Null is returned only when the managed array cannot be made. A null tag, missing entity lists or
// an undefined name give an array of length zero, which a script can loop over without a check.
ManagedObject* Body_Entity_FindAllWithTag(ManagedObject* tag) {
  // The matches are gathered natively first, because the managed array needs its length when it is
  // created.
  std::vector<Object*> found;
  ActiveEntityLists* lists = GetActiveEntityLists();
  if (tag != nullptr && lists != nullptr) {
    const TagAndLayerRegistry* registry = GetTagAndLayerRegistry();
    const CoreString name = ManagedStringToUtf8(tag);
    const int32_t value = registry != nullptr ? registry->TagNameToValue(name.CStr()) : -1;
    // No early return is needed after the report: with -1 the loop condition value > 0 fails at
    // once and the result stays empty.
    if (value < 0) ENGINE_ERROR("Tag '%s' is not defined; no entity carries it", name.CStr());
    // Untagged entities live on the other list: tag 0 finds none.
    for (EntityListLinks* links = lists->tagged.next; value > 0 && links != &lists->tagged; links = links->next) {
      // The list is circular and its head is no entity, so the loop ends on reaching the head
      // again, and only the other links are turned back into entities.
      Entity* entity = Entity::FromListLinks(links);
      if (entity->GetTag() == static_cast<uint32_t>(value)) found.push_back(entity);
    }
  }
  ManagedObject* array = NewManagedArray(GetRegisteredScriptClass(&Entity::typeInfo), sizeof(void*), found.size());
  if (array != nullptr) FillManagedArrayFromObjects(array, found.data(), found.size(), 0);
  return array;
}

// Overwrites four consecutive floats, 16 bytes, with 1.0 and hands the same pointer back. The
// caller's storage must be that large; null passes through.
void* Body_Entity_GetOneVector(void* values) {
  if (values == nullptr) return nullptr;
  float* floats = static_cast<float*>(values);
  for (int i = 0; i < 4; ++i) floats[i] = 1.0f;
  return values;
}

