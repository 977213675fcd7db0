// The motion offset node a script's handle names, and its offset in the script's records: null for
// a handle whose node is gone or is some other node.
#pragma once

#include "animation/graphs/graph_node.h"
#include "animation/graphs/graph_node_handle_checks.h"
#include "animation/nodes/motion_offset_node.h"
#include "foundation/math/vector_math.h"

inline MotionOffsetNode* OffsetNodeOf(const GraphNodeHandle& handle) {
  return dynamic_cast<MotionOffsetNode*>(ResolveScriptGraphNodeHandle(handle));
}

inline void ReadOffsetPosition(const GraphNodeHandle& handle, Float3* out) {
  const Vector4f position = OffsetNodeOf(handle)->GetPosition();
  *out = Float3{position.x, position.y, position.z};
}

inline void ReadOffsetRotation(const GraphNodeHandle& handle, Quat* out) {
  const Vector4f rotation = OffsetNodeOf(handle)->GetRotation();
  *out = Quat{rotation.x, rotation.y, rotation.z, rotation.w};
}
