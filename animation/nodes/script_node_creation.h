// New graph nodes that scripts make: a node of the class under the graph nodes' memory label and its
// handle, or an empty handle when memory runs out (the node goes again when it gets no handle, since
// no script could reach it).
#pragma once

#include "animation/graphs/graph_node.h"
#include "animation/graphs/graph_stage_scheduler.h"

template <class Node>
GraphNodeHandle CreateScriptNode() {
  Node* node = GraphNode::New<Node>();
  if (node == nullptr) return {};
  const GraphNodeHandle handle = node->GetHandle();
  if (!handle.IsValid()) GraphStageScheduler::DestroyNode(node);
  return handle;
}
