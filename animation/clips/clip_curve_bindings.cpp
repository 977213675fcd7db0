// A script's curve edit of a clip: the component class comes from the managed type (a class the
// engine does not know names no class, which the clip reports), the curve from the managed curve's
// native record (none removes the curve; a released one raises).
#include "animation/clips/clip_asset.h"
#include "curves/keyframe_curve.h"
#include "animation_bindings.gen.h"
#include "objects/core/type_registry.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/bindings/wrapper_record_word.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/wrappers/script_object_wrappers.h"

void Body_ClipAsset_SetCurve(ClipAsset& native, const CoreString& path, ManagedObject* type,
                             const CoreString& propertyName, ManagedObject* curve) {
  const TypeInfo* engineType = FindNativeTypeForScriptClass(GetClassOfTypeObject(type));
  const int32_t classId = engineType != nullptr ? static_cast<int32_t>(engineType->classId) : -1;
  const AnimationCurve* source = curve != nullptr ? ReadWrapperRecord<AnimationCurve>(curve) : nullptr;
  if (curve != nullptr && source == nullptr) {
    SetPendingBindingException(kBindingRaiseNullObject, "%s", "The curve has been released");
    return;
  }
  native.SetCurve(path, classId, 0, propertyName, source, true);
}
