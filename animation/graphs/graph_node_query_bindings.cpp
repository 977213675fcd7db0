// The bodies of the script functions that read a graph node's ports through its handle, set an
// input's weight by the input's handle, and make plain nodes. The handle of the node asked about
// was checked before these run.
#include "animation/graphs/graph_node.h"
#include "animation/graphs/graph_stage_scheduler.h"
#include "animation_bindings.gen.h"

namespace {

// The construction tag of a node a script made without a script object.
constexpr int32_t kPlainScriptNodeTag = 3;

GraphNodeHandle PortHandle(const GraphInput* ports, size_t count, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= count || ports[index].source == nullptr) return {};
  return ports[index].source->GetHandle();
}

}  // namespace

void Body_GraphNode_Create(GraphNodeHandle* handle) {
  GraphNode* node = GraphNode::New<GraphNode>(GraphNode::ConstructPlain{kPlainScriptNodeTag});
  if (node == nullptr) {
    *handle = {};
    return;
  }
  *handle = node->GetHandle();
  // Without a handle no script could reach the node: it goes again.
  if (!handle->IsValid()) GraphStageScheduler::DestroyNode(node);
}

void Body_GraphNode_GetInput(const GraphNodeHandle& handle, int32_t index, GraphNodeHandle* input) {
  const GraphNode* node = handle.Resolve();
  *input = node->GetInputCount() == 0 ? GraphNodeHandle{}
                                      : PortHandle(&node->GetInput(0), node->GetInputCount(), index);
}

void Body_GraphNode_GetOutput(const GraphNodeHandle& handle, int32_t index, GraphNodeHandle* output) {
  const GraphNode* node = handle.Resolve();
  *output = node->GetOutputCount() == 0 ? GraphNodeHandle{}
                                        : PortHandle(&node->GetOutput(0), node->GetOutputCount(), index);
}

float Body_GraphNode_GetInputWeight(const GraphNodeHandle& handle, int32_t index) {
  const GraphNode* node = handle.Resolve();
  if (index < 0 || static_cast<size_t>(index) >= node->GetInputCount()) return 0.0f;
  return node->GetInputWeight(static_cast<uint32_t>(index));
}

void Body_GraphNode_SetInputWeightByNode(const GraphNodeHandle& handle, const GraphNodeHandle& input, float weight) {
  GraphNode* node = handle.Resolve();
  // The second handle is only looked through: a node that is no input matches no position. Its
  // record comes from the script and is read only when the scheduler made it.
  const GraphNode* source = GraphStageScheduler::IsHandleRecord(input.record) ? input.record->owner : nullptr;
  if (source == nullptr) return;
  const int32_t position = node->FindInput(source);
  if (position >= 0) node->SetInputWeight(static_cast<uint32_t>(position), weight);
}
