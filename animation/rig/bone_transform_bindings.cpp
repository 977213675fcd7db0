// Scripts flatten and restore the bone transforms of an animated entity: the exposed names arrive
// as a managed string array and go to the removal as UTF-8 texts.
#include "animation/rig/bone_transforms.h"
#include "animation_bindings.gen.h"
#include "foundation/containers/dynamic_array.h"
#include "foundation/reporting/report.h"
#include "foundation/text/core_string.h"
#include "scripting/managed_strings.h"
#include "serialization/transfers/array_transfers.h"

namespace {

// The texts of the array's non-null strings, kept by names; false when they do not fit in memory.
bool ReadExposedNames(ManagedObject* array, DynamicArray<CoreString>& names, DynamicArray<const char*>& texts) {
  const uintptr_t length = array != nullptr ? GetManagedArrayLength(array) : 0;
  if (!names.ReserveElements(length) || !texts.ReserveElements(length)) return false;
  for (uintptr_t i = 0; i < length; ++i) {
    auto* name = static_cast<ManagedObject*>(ManagedArrayGetPointer(array, i));
    if (name == nullptr) continue;
    ManagedStringToCoreString(*names.PushBack(CoreString()), name);
  }
  for (const CoreString& name : names) texts.PushBack(name.CStr());
  return true;
}

}  // namespace

void Body_AnimationRuntime_FlattenTransformHierarchy(Entity* entity, ManagedObject* exposedNames) {
  if (entity == nullptr) return;
  TemporaryArray<CoreString> names;
  TemporaryArray<const char*> texts;
  if (!ReadExposedNames(exposedNames, names.array, texts.array)) {
    ENGINE_REPORT(kReportError, "The exposed transform names do not fit in memory");
    return;
  }
  RemoveBoneTransforms(entity, texts.array.data, texts.array.size);
}

void Body_AnimationRuntime_RestoreTransformHierarchy(Entity* entity) {
  if (entity != nullptr) RestoreBoneTransforms(entity);
}
