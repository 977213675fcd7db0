// The controller node a script makes: it runs the controller given (none for null), its run-time
// records built when the controller is handed over.
#include "animation/controller/controller_asset_base.h"
#include "animation/graphs/graph_stage_scheduler.h"
#include "animation/nodes/controller_node.h"
#include "animation_bindings.gen.h"

void Body_ControllerNode_Create(ControllerAssetBase* controller, GraphNodeHandle* handle) {
  ControllerNode* node = GraphNode::New<ControllerNode>();
  *handle = node != nullptr ? node->GetHandle() : GraphNodeHandle{};
  if (node == nullptr) return;
  // Without a handle no script could reach the node: it goes again.
  if (!handle->IsValid()) {
    GraphStageScheduler::DestroyNode(node);
    return;
  }
  node->SetController(controller);
}
