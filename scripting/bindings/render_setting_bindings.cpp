// GameEngine.GraphicsConfig and the sorting layers of GameEngine.TagAndLayerRegistry.
#include "scripting/bindings/render_setting_bindings.h"

#include <cstring>

#include "objects/tags/tag_and_layer_registry.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_strings.h"
#include "scripting_bindings.gen.h"

namespace {

constexpr int32_t kFirstBuiltinShaderKind = 1;
constexpr int32_t kScriptBuiltinShaderKinds = 6;

}  // namespace

BuiltinShaderSlot* CheckedBuiltinShaderSlot(int32_t kind) {
  // One unsigned comparison covers both ends of the range: kind 0 becomes -1, which wraps to
  // 4294967295 and is refused; kind 6 becomes 5 and passes; kind 7 becomes 6 and is refused.
  if (static_cast<uint32_t>(kind - kFirstBuiltinShaderKind) >= static_cast<uint32_t>(kScriptBuiltinShaderKinds)) {
    SetPendingBindingException(kBindingRaiseIndexRange, "The built-in shader kind %d is not between 1 and %d", kind,
                               kScriptBuiltinShaderKinds);
    return nullptr;
  }
  GraphicsConfig* config = GetGraphicsConfig();
  // Null has two meanings for callers: after a refused kind an exception is pending, while a
  // missing configuration is silent.
  return config != nullptr ? config->GetBuiltinShaderSetting(kind) : nullptr;
}

int32_t BuiltinShaderMode(int32_t kind) {
  const BuiltinShaderSlot* slot = CheckedBuiltinShaderSlot(kind);
  // The 0 after a refused kind is only a filler, since the pending exception is what the script
  // gets to see.
  return slot != nullptr ? slot->mode : 0;
}

void SetBuiltinShaderMode(int32_t kind, int32_t mode) {
  if (BuiltinShaderSlot* slot = CheckedBuiltinShaderSlot(kind)) slot->mode = mode;
}

GlobalObjectId BuiltinShaderOf(int32_t kind) {
  const BuiltinShaderSlot* slot = CheckedBuiltinShaderSlot(kind);
  return slot != nullptr ? slot->shader : 0;
}

void SetBuiltinShaderOf(int32_t kind, GlobalObjectId shader) {
  if (BuiltinShaderSlot* slot = CheckedBuiltinShaderSlot(kind)) slot->shader = shader;
}

int32_t SortLayerValue(int32_t id) {
  const TagAndLayerRegistry* registry = GetTagAndLayerRegistry();
  return registry != nullptr ? registry->SortLayerValueFromId(id) : 0;
}

bool IsValidSortLayer(int32_t id) {
  const TagAndLayerRegistry* registry = GetTagAndLayerRegistry();
  return registry != nullptr && registry->IsValidSortLayerId(id);
}

int32_t SortLayerIdOfName(const CoreString& name) {
  const TagAndLayerRegistry* registry = GetTagAndLayerRegistry();
  // An empty name is answered with 0 without a look-up. As 0 is also the default layer's id, the
  // result alone does not tell whether the name exists; SortLayerPositionOfName does, by answering
  // -1.
  return registry != nullptr && name.Size() > 0 ? registry->SortLayerIdFromName(name.CStr()) : 0;
}

int32_t SortLayerPositionOfName(const CoreString& name) {
  const TagAndLayerRegistry* registry = GetTagAndLayerRegistry();
  if (registry == nullptr || name.Size() == 0) return -1;
  // The name is turned into an id, then the layers are walked in order until one carries that id,
  // so the answer is a place in the sorting order and not an id.
  const int32_t id = registry->SortLayerIdFromName(name.CStr());
  for (int32_t position = 0; position < registry->GetSortLayerCount(); ++position) {
    if (registry->GetSortLayerIdAt(position) != id) continue;
    // Id 0 is also the answer for a name no layer has: only the default layer's own name finds it.
    if (id != 0 || std::strcmp(registry->SortLayerNameFromId(0).CStr(), name.CStr()) == 0) return position;
  }
  // Reached also by an unknown name: its id 0 matches the default layer, the name comparison fails
  // there, and the walk runs out.
  return -1;
}

CoreString SortLayerNameOfId(int32_t id) {
  const TagAndLayerRegistry* registry = GetTagAndLayerRegistry();
  return registry != nullptr ? CoreString(registry->SortLayerNameFromId(id).CStr()) : CoreString();
}

ManagedObject* Body_TagAndLayerRegistry_GetSortLayerIds() {
  const TagAndLayerRegistry* registry = GetTagAndLayerRegistry();
  // Without a registry the script gets an empty array; null is returned only when the array could
  // not be made.
  const int32_t count = registry != nullptr ? registry->GetSortLayerCount() : 0;
  ManagedObject* array =
      NewManagedArray(FindManagedClass(kCoreLibraryName, "System", "Int32"), sizeof(int32_t), static_cast<uintptr_t>(count));
  if (array == nullptr) return nullptr;
  for (int32_t i = 0; i < count; ++i) {
    // The registry needs no test here, because the loop runs only for a count above 0, which only
    // a registry can give.
    const int32_t id = registry->GetSortLayerIdAt(i);
    std::memcpy(ManagedArrayElementAddress(array, static_cast<uintptr_t>(i), sizeof id), &id, sizeof id);
  }
  return array;
}
