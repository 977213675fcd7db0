// The bodies of the override controller's script functions that take clips as objects or give
// clip arrays: a source clip is matched by its name among the wrapped controller's clips.
#include "animation/clips/clip_asset.h"
#include "animation/controller/controller_override_asset.h"
#include "animation_bindings.gen.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// A new managed array of the clips' wrappers; ids that no longer resolve stay null.
ManagedObject* NewClipArray(const DynamicArray<GlobalObjectId>& clips) {
  ManagedClass* clipClass = GetRegisteredScriptClass(&ClipAsset::typeInfo);
  ManagedObject* array = NewManagedArray(clipClass, sizeof(void*), clips.size);
  if (array != nullptr) FillManagedArrayFromObjectIds(array, clips.data, clips.size);
  return array;
}

}  // namespace

void Body_ControllerOverrideAsset_SetReplacement(ControllerOverrideAsset& native, ClipAsset* source,
                                                 GlobalObjectId replacement, bool notify) {
  if (source == nullptr) return;
  native.SetOverrideClipByName(source->GetName(), replacement, notify);
}

ManagedObject* Body_ControllerOverrideAsset_GetReplacement(ControllerOverrideAsset& native, ClipAsset* source,
                                                           bool fallBack) {
  if (source == nullptr) return nullptr;
  return GetScriptObjectForObjectId(native.GetOverrideClipByName(source->GetName(), fallBack));
}

ManagedObject* Body_ControllerOverrideAsset_GetControllerClips(ControllerOverrideAsset& native) {
  return NewClipArray(native.GetSourceClips());
}

ManagedObject* Body_ControllerOverrideAsset_GetEffectiveClips(ControllerOverrideAsset& native) {
  return NewClipArray(native.GetClips());
}

ManagedObject* Body_ControllerAssetBase_GetClips(ControllerAssetBase& native) { return NewClipArray(native.GetClips()); }
