// The clip node a script makes: it plays the clip given (its duration taken from the clip).
#include "animation/clips/clip_asset.h"
#include "animation/graphs/graph_stage_scheduler.h"
#include "animation/nodes/clip_node.h"
#include "animation_bindings.gen.h"

void Body_ClipNode_Create(ClipAsset* clip, GraphNodeHandle* handle) {
  ClipNode* node = GraphNode::New<ClipNode>();
  *handle = node != nullptr ? node->GetHandle() : GraphNodeHandle{};
  if (node == nullptr) return;
  node->SetClip(clip);
  // Without a handle no script could reach the node: it goes again.
  if (!handle->IsValid()) GraphStageScheduler::DestroyNode(node);
}
