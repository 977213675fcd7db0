// A controller node's parameters as scripts reach them through the node's handle: the node's own
// operations, with every failure reported (naming the parameter, or its id). A handle whose node
// is gone or is some other node changes nothing and reads 0 or false.
#pragma once

#include <cstdint>

#include "animation/controller/controller_component_script_operations.h"
#include "animation/controller/controller_parameters.h"
#include "animation/graphs/graph_node.h"
#include "animation/graphs/graph_node_handle_checks.h"
#include "animation/nodes/controller_node.h"
#include "objects/interfaces/managed_string_ref.h"

inline ControllerNode* ControllerNodeOf(const GraphNodeHandle& handle) {
  return dynamic_cast<ControllerNode*>(ResolveScriptGraphNodeHandle(handle));
}

// Reports a failed code naming the parameter by its managed name (converted only then) or its id.
inline void ReportNodeParameterCode(const ControllerNode* node, uint32_t code, ManagedObject* name, uint32_t id) {
  if (code == kParameterDone) return;
  if (name != nullptr) {
    const CoreString text = ManagedStringRef{name}.ToStdStringValue();
    ReportParameterError(node, code, text.CStr());
  } else {
    ReportParameterErrorById(node, code, id);
  }
}

inline void SetNodeFloat(const GraphNodeHandle& handle, ManagedObject* name, uint32_t id, float value) {
  if (ControllerNode* node = ControllerNodeOf(handle)) ReportNodeParameterCode(node, SetFloat(node, id, value), name, id);
}
inline void SetNodeInteger(const GraphNodeHandle& handle, ManagedObject* name, uint32_t id, int32_t value) {
  if (ControllerNode* node = ControllerNodeOf(handle)) ReportNodeParameterCode(node, SetInt(node, id, value), name, id);
}
// Booleans and triggers share the boolean write.
inline void SetNodeBool(const GraphNodeHandle& handle, ManagedObject* name, uint32_t id, bool value) {
  if (ControllerNode* node = ControllerNodeOf(handle)) {
    ReportNodeParameterCode(node, SetBool(node, id, value ? 1 : 0), name, id);
  }
}
inline float GetNodeFloat(const GraphNodeHandle& handle, ManagedObject* name, uint32_t id) {
  float value = 0.0f;
  if (ControllerNode* node = ControllerNodeOf(handle)) ReportNodeParameterCode(node, GetFloat(node, id, &value), name, id);
  return value;
}
inline int32_t GetNodeInteger(const GraphNodeHandle& handle, ManagedObject* name, uint32_t id) {
  int32_t value = 0;
  if (ControllerNode* node = ControllerNodeOf(handle)) ReportNodeParameterCode(node, GetInt(node, id, &value), name, id);
  return value;
}
inline bool GetNodeBool(const GraphNodeHandle& handle, ManagedObject* name, uint32_t id) {
  uint8_t value = 0;
  if (ControllerNode* node = ControllerNodeOf(handle)) ReportNodeParameterCode(node, GetBool(node, id, &value), name, id);
  return value != 0;
}
// True only for a curve-driven parameter; other failures are reported.
inline bool IsNodeParameterCurveDriven(const GraphNodeHandle& handle, ManagedObject* name, uint32_t id) {
  ControllerNode* node = ControllerNodeOf(handle);
  if (node == nullptr) return false;
  const uint32_t code = CheckParameterWritable(node, id);
  if (code == kParameterCurveDriven) return true;
  ReportNodeParameterCode(node, code, name, id);
  return false;
}
