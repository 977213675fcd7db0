// The name lists of the humanoid layout for scripts: fresh managed arrays of the lists built at
// start-up (empty while they are not built).
#include "animation/rig/human_names.h"
#include "animation_bindings.gen.h"
#include "foundation/containers/dynamic_array.h"
#include "scripting/bindings/binding_frame.h"

namespace {

ManagedObject* NewArrayOfNames(bool (*copy)(DynamicArray<CoreString>&)) {
  DynamicArray<CoreString> names;
  ManagedObject* array = copy(names) ? NewManagedStringArray(names.data, names.size) : NewManagedStringArray(nullptr, 0);
  ResizeArrayElements(names, 0, kMemoryTagDefault);
  names.FreeStorage();
  return array;
}

}  // namespace

ManagedObject* Body_HumanoidLayout_GetChannelNames() { return NewArrayOfNames(&GetChannelNames); }
ManagedObject* Body_HumanoidLayout_GetBoneNames() { return NewArrayOfNames(&GetHumanBoneNames); }
