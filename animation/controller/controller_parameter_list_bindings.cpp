// A controller's parameters for scripts (of a controller component or of a controller node reached
// by its handle): a new array of parameter descriptions, one new object per
// parameter with its name, kind and defaults, each field found by its name and references stored
// through the collector's barrier.
#include <cstring>

#include "animation/controller/controller_animation_component.h"
#include "animation/controller/controller_component_script_operations.h"
#include "animation/nodes/animation_script_classes.h"
#include "animation/nodes/controller_node_parameter_access.h"
#include "animation_bindings.gen.h"
#include "foundation/containers/dynamic_array.h"
#include "foundation/reporting/report.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"

namespace {

// Handles of the managed fields, looked up once per listing and reused for each parameter.
// Complete must hold before a store, because the stores below take a field's address without
// testing the handle.
struct ParameterFields {
  ManagedField* name;
  ManagedField* kind;
  ManagedField* defaultFloat;
  ManagedField* defaultInteger;
  ManagedField* defaultBool;
  bool Complete() const {
    return name != nullptr && kind != nullptr && defaultFloat != nullptr && defaultInteger != nullptr &&
           defaultBool != nullptr;
  }
};

// The results fill the struct by position, and the members share one type, so swapping two names
// here would still compile and would send values to the wrong fields.
ParameterFields FieldsOf(ManagedClass* managedClass) {
  const auto field = [managedClass](const char* name) {
    return gScriptRuntimeApi.RuntimeClassGetFieldByName(managedClass, name);
  };
  return {field("name"), field("kind"), field("defaultFloat"), field("defaultInteger"), field("defaultBool")};
}

// The number of bytes written is the size of T, not that of the managed field, so callers name T
// explicitly: a bool goes in as one byte and a kind as four.
template <typename T>
void StoreValue(ManagedObject* object, ManagedField* field, T value) {
  std::memcpy(ManagedFieldAddress(object, field), &value, sizeof value);
}

// Source: the component or one controller node.
template <class Source>
ManagedObject* NewParameterArray(Source&& source) {
  ManagedClass* description = GetAnimationRuntimeScriptClassCache().controllerParameter;
  const ParameterFields fields = description != nullptr ? FieldsOf(description) : ParameterFields{};
  if (!fields.Complete()) {
    ENGINE_ERROR("The managed controller parameter class is not in the engine assembly as expected");
    return nullptr;
  }
  DynamicArray<ParameterInfo> parameters;
  // A failed listing is turned into an empty array, so null is left for a missing class or a
  // failed allocation.
  if (!GetParameters(source, parameters)) parameters.size = 0;
  ManagedObject* array = NewManagedArray(description, sizeof(void*), parameters.size);
  for (size_t i = 0; array != nullptr && i < parameters.size; ++i) {
    const ParameterInfo& parameter = parameters[i];
    ManagedObject* object = gScriptRuntimeApi.RuntimeObjectNew(gScriptRuntimeApi.RuntimeDomainGetCurrent(), description);
    // The array is still returned, with this element and the later ones left null.
    if (object == nullptr) break;
    StoreManagedFieldReference(object, fields.name, NewManagedStringFromCoreString(parameter.name));
    StoreValue<int32_t>(object, fields.kind, parameter.kind);
    StoreValue<float>(object, fields.defaultFloat, parameter.defaultFloat);
    StoreValue<int32_t>(object, fields.defaultInteger, parameter.defaultInt);
    StoreValue<uint8_t>(object, fields.defaultBool, parameter.defaultBool != 0 ? 1 : 0);
    ManagedArraySetReference(array, i, object);
  }
  // Reached also when the array or one of its objects could not be made, since nothing after the
  // field check returns early.
  ResizeArrayElements(parameters, 0, kMemoryTagDefault);
  parameters.FreeStorage();
  return array;
}

}  // namespace

ManagedObject* Body_ControllerAnimationComponent_GetParameters(ControllerAnimationComponent& native) {
  return NewParameterArray(native);
}

// For a null node or one that is not live, GetParameters empties the list and reports success, so
// the script gets an array of length zero.
ManagedObject* Body_ControllerNode_GetParameters(const GraphNodeHandle& handle) {
  return NewParameterArray(ControllerNodeOf(handle));
}
