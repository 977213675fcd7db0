// A controller animation component's parameter and layer reads in the shape scripts take them: the
// value alone (0 or false whatever went wrong), and state and transition records zero-filled before
// the first controller node fills them, so a failed read leaves an all-zero record. The layer and
// parameter-count reads take either the component or one controller node (scripts reach a node by
// its handle).
#pragma once

#include <cstdint>

#include "animation/controller/controller_component_script_operations.h"
#include "animation/controller/controller_parameters.h"
#include "animation/controller/state_info.h"
#include "foundation/containers/dynamic_array.h"

inline float ReadFloatParameter(ControllerAnimationComponent& component, uint32_t id) {
  float value = 0.0f;
  static_cast<void>(GetFloat(component, id, &value, false));
  return value;
}

inline int32_t ReadIntegerParameter(ControllerAnimationComponent& component, uint32_t id) {
  int32_t value = 0;
  static_cast<void>(GetInt(component, id, &value));
  return value;
}

inline bool ReadBoolParameter(ControllerAnimationComponent& component, uint32_t id) {
  uint8_t value = 0;
  static_cast<void>(GetBool(component, id, &value));
  return value != 0;
}

// which: 0 the layer's current state, 1 its next state (only while it is in a transition).
template <class Source>
void ReadLayerStateInfo(Source&& source, int32_t layer, int32_t which, StateInfo* out) {
  *out = StateInfo{};
  StateInfo filled{};
  if (GetLayerStateInfo(source, layer, which, &filled)) *out = filled;
}

template <class Source>
void ReadLayerTransitionInfo(Source&& source, int32_t layer, TransitionInfo* out) {
  *out = TransitionInfo{};
  TransitionInfo filled{};
  if (GetTransitionInfo(source, layer, &filled)) *out = filled;
}

template <class Source>
int32_t CountParameters(Source&& source) {
  DynamicArray<ParameterInfo> parameters;
  const int32_t count = GetParameters(source, parameters) ? static_cast<int32_t>(parameters.size) : 0;
  ResizeArrayElements(parameters, 0, kMemoryTagDefault);
  parameters.FreeStorage();
  return count;
}
