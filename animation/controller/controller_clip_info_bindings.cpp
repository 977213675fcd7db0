// The clip lists of a controller layer for scripts, of a controller component or of a controller
// node reached by its handle: the clips of its current or next state with a weight, as a new array or into the caller's list (whose array is kept when it is long enough).
// A clip that no longer resolves is listed with id 0. A bad layer, or the next state outside a
// transition, gives an empty list.
#include <cstring>

#include "animation/controller/controller_animation_component.h"
#include "animation/controller/controller_component_script_operations.h"
#include "animation/nodes/animation_script_classes.h"
#include "animation/nodes/controller_node_parameter_access.h"
#include "animation_bindings.gen.h"
#include "foundation/containers/dynamic_array.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/managed_strings.h"

static_assert(sizeof(ActiveClipInfo) == 8, "the managed clip information record is an id and a weight");

namespace {

// Source: the component or one controller node (both answer the same layer operations).
template <class Source>
void CollectClipInfo(Source&& source, int32_t layer, bool next, DynamicArray<ActiveClipInfo>& out) {
  if (next && !IsInTransition(source, layer)) return;
  if (!GetActiveClipInfo(source, layer, !next, out)) {
    out.size = 0;
    return;
  }
  for (ActiveClipInfo& info : out) {
    GlobalObjectId id = info.clipId;
    if (id != 0 && ResolveObjectReference(&id) == nullptr) info.clipId = 0;
  }
}

template <class Source>
ManagedObject* NewClipInfoArray(Source&& source, int32_t layer, bool next) {
  ManagedClass* element = GetAnimationRuntimeScriptClassCache().clipInfo;
  if (element == nullptr) {
    ENGINE_ERROR("The managed clip information record is not in the engine assembly");
    return nullptr;
  }
  DynamicArray<ActiveClipInfo> infos;
  CollectClipInfo(source, layer, next, infos);
  ManagedObject* array = NewManagedArray(element, sizeof(ActiveClipInfo), infos.size);
  if (array != nullptr && infos.size > 0) {
    std::memcpy(ManagedArrayElementAddress(array, 0, sizeof(ActiveClipInfo)), infos.data,
                infos.size * sizeof(ActiveClipInfo));
  }
  infos.FreeStorage();
  return array;
}

template <class Source>
void FillClipInfo(Source&& source, int32_t layer, bool next, ManagedObject* list) {
  ManagedClass* element = GetAnimationRuntimeScriptClassCache().clipInfo;
  if (element == nullptr) {
    ENGINE_ERROR("The managed clip information record is not in the engine assembly");
    return;
  }
  DynamicArray<ActiveClipInfo> infos;
  CollectClipInfo(source, layer, next, infos);
  FillManagedListFromRecords(list, element, infos.data, infos.size, sizeof(ActiveClipInfo));
  infos.FreeStorage();
}

}  // namespace

ManagedObject* Body_ControllerAnimationComponent_GetCurrentClipInfo(ControllerAnimationComponent& native,
                                                                    int32_t layer) {
  return NewClipInfoArray(native, layer, false);
}

ManagedObject* Body_ControllerAnimationComponent_GetNextClipInfo(ControllerAnimationComponent& native, int32_t layer) {
  return NewClipInfoArray(native, layer, true);
}

void Body_ControllerAnimationComponent_FillClipInfo(ControllerAnimationComponent& native, int32_t layer, bool next,
                                                    ManagedObject* list) {
  FillClipInfo(native, layer, next, list);
}

ManagedObject* Body_ControllerNode_GetCurrentClipInfo(const GraphNodeHandle& handle, int32_t layer) {
  return NewClipInfoArray(ControllerNodeOf(handle), layer, false);
}

ManagedObject* Body_ControllerNode_GetNextClipInfo(const GraphNodeHandle& handle, int32_t layer) {
  return NewClipInfoArray(ControllerNodeOf(handle), layer, true);
}

void Body_ControllerNode_FillClipInfo(const GraphNodeHandle& handle, int32_t layer, bool next, ManagedObject* list) {
  FillClipInfo(ControllerNodeOf(handle), layer, next, list);
}
