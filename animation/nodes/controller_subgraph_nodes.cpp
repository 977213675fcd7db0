/*
 * Keeps the installed node implementation in one atomic pointer and supplies the default way a
 * state drives a clip node on each evaluation, built from the virtual calls an implementation
 * overrides.
 */
#include "animation/nodes/controller_subgraph_nodes.h"

#include <atomic>

#include "animation/clips/motion_asset_base.h"
#include "animation/controller/state_machine_runtime_records.h"
#include "animation/nodes/animation_node.h"

namespace {
std::atomic<ControllerSubgraphNodes*> gSubgraphNodes{nullptr};
}  // namespace

ControllerSubgraphNodes* GetControllerSubgraphNodes() { return gSubgraphNodes.load(std::memory_order_acquire); }
// The release store pairs with the acquire load, so a thread that sees the pointer also sees the
// finished instance behind it.
void SetControllerSubgraphNodes(ControllerSubgraphNodes* nodes) { gSubgraphNodes.store(nodes, std::memory_order_release); }

bool ControllerSubgraphNodes::PlayStateClip(AnimationNode* clipNode, float weight, uint32_t playingMask, float now,
                                            float previous, StateClipTiming& timing, bool resetMessages) {
  if (resetMessages) clipNode->SetMessageMask(kMessageMaskNone);
  MotionAssetBase* clip = GetClip(clipNode);
  if (clip == nullptr) return false;
  if ((GetMessageMask(clipNode) & kMessageMaskNone) != 0 && weight > 0.0f) clipNode->SetMessageMask(playingMask);
  const float clipLength = clip->GetLength();
  // A clip of length 2 with now 0.25 and previous 0.2 gets the times 0.5 and 0.4, written into the
  // caller's own timing record.
  timing.currentClipTime = clipLength * now;
  timing.previousClipTime = clipLength * previous;
  SetClipTiming(clipNode, timing);
  return true;
}
