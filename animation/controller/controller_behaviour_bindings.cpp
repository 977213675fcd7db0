// The state behaviours of a controller for scripts: a new array of the requested class holding the
// wrapper of every behaviour of that class or a class derived from it, in the controller's order.
#include "animation/controller/controller_animation_component.h"
#include "animation/controller/controller_component_script_operations.h"
#include "animation_bindings.gen.h"
#include "foundation/containers/dynamic_array.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"

ManagedObject* Body_ControllerAnimationComponent_GetBehavioursOfClass(ControllerAnimationComponent& native,
                                                                      ManagedObject* type) {
  ManagedClass* managedClass = GetClassOfTypeObject(type);
  if (managedClass == nullptr) return nullptr;
  DynamicArray<GlobalObjectId> ids;
  ids.tag = kMemoryTagGraphLists;
  if (!FindListenersOfClass(native, managedClass, ids)) ids.size = 0;
  ManagedObject* array = NewManagedArray(managedClass, sizeof(void*), ids.size);
  if (array != nullptr) FillManagedArrayFromObjectIds(array, ids.data, ids.size);
  ids.FreeStorage();
  return array;
}
