#include "animation/nodes/list_node.h"

#include "animation/graphs/graph_stage_scheduler.h"

GraphNodeHandle ListNode::Create() {
  ListNode* node = GraphNode::New<ListNode>();
  if (node == nullptr) return {};
  const GraphNodeHandle handle = node->GetHandle();
  // Without a handle no script could reach the node: it goes again.
  if (!handle.IsValid()) GraphStageScheduler::DestroyNode(node);
  return handle;
}
