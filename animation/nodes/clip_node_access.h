// The clip node a script's handle names: null for a handle whose node is gone or is some other node.
#pragma once

#include "animation/graphs/graph_node.h"
#include "animation/graphs/graph_node_handle_checks.h"
#include "animation/nodes/clip_node.h"

inline ClipNode* ClipNodeOf(const GraphNodeHandle& handle) {
  return dynamic_cast<ClipNode*>(ResolveScriptGraphNodeHandle(handle));
}
