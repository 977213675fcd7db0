/*
 * Builds the nodes of a controller's sub-graph and reads and writes their fields for callers that
 * hold plain AnimationNode pointers. Each access first checks the node's exact class; on null or
 * another class, reads give null or kClipMessageNone and writes are skipped, except that
 * PlayStateClip can still reset the message mask of a node that isn't a clip node. Clip nodes take
 * their state in two parts: SetClipSettings writes the settings, while SetClipTiming or
 * PlayStateClip writes the times. PlayStateClip needs a clip set beforehand through SetClip.
 */
#include "animation/nodes/controller_subgraph_node_classes.h"

#include <typeinfo>

#include "animation/clips/clip_asset.h"
#include "animation/nodes/clip_node.h"
#include "animation/nodes/layer_mixer_node.h"
#include "animation/nodes/mixer_node.h"
#include "animation/nodes/pose_snapshot_node.h"
#include "animation/values/blend_tree_weights.h"

namespace {

// The controller marks every node of its sub-graph with its own kind word, so the class is asked
// of the object itself. The node classes are final, so comparing the exact type answers what a
// dynamic cast would, without its walk of the class hierarchy on every step. Inlined: it runs for
// every clip node a step times.
template <typename T>
[[gnu::always_inline]] inline T* ExactNode(AnimationNode* node) {
  // The null test must come first, since typeid on a dereferenced null pointer throws. The exact
  // match is what makes the static_cast valid; a class derived from T would be turned away.
  return node != nullptr && typeid(*node) == typeid(T) ? static_cast<T*>(node) : nullptr;
}
template <typename T>
[[gnu::always_inline]] inline const T* ExactNode(const AnimationNode* node) {
  return node != nullptr && typeid(*node) == typeid(T) ? static_cast<const T*>(node) : nullptr;
}
ClipNode* AsClipNode(AnimationNode* node) { return ExactNode<ClipNode>(node); }
const ClipNode* AsClipNode(const AnimationNode* node) { return ExactNode<ClipNode>(node); }
// Null for a node that isn't a layer mixer, so callers test the result before writing.
LayerSettings* LayerOf(AnimationNode* layerMixer, uint32_t layer) {
  auto* mixer = ExactNode<LayerMixerNode>(layerMixer);
  return mixer != nullptr ? mixer->GetLayerSettings(layer) : nullptr;
}

}  // namespace

AnimationNode* ControllerSubgraphNodeClasses::NewLayerMixer(BlobAllocator& allocator) {
  return AnimationNode::NewIn<LayerMixerNode>(allocator);
}
AnimationNode* ControllerSubgraphNodeClasses::NewMixer(BlobAllocator& allocator) {
  return AnimationNode::NewIn<MixerNode>(allocator);
}
AnimationNode* ControllerSubgraphNodeClasses::NewPoseSnapshot(BlobAllocator& allocator) {
  return AnimationNode::NewIn<PoseSnapshotNode>(allocator);
}
AnimationNode* ControllerSubgraphNodeClasses::NewClipNode(BlobAllocator& allocator) {
  return AnimationNode::NewIn<ClipNode>(allocator);
}

void ControllerSubgraphNodeClasses::SetClip(AnimationNode* clipNode, MotionAssetBase* clip) {
  ClipNode* node = AsClipNode(clipNode);
  if (node == nullptr) return;
  // An asset that isn't a ClipAsset is stored as null, which also drops the clip the node had;
  // PlayStateClip then returns false for it.
  node->SetClip(clip != nullptr && IsA(clip, &ClipAsset::typeInfo) ? static_cast<ClipAsset*>(clip) : nullptr);
}

MotionAssetBase* ControllerSubgraphNodeClasses::GetClip(const AnimationNode* clipNode) const {
  const ClipNode* node = AsClipNode(clipNode);
  return node != nullptr ? node->GetClip() : nullptr;
}

// Fills only part of stateInfo: its normalized time, duration and speeds come from
// WriteClipTiming.
void ControllerSubgraphNodeClasses::SetClipSettings(AnimationNode* clipNode, const StateClipSettings& settings) {
  ClipNode* node = AsClipNode(clipNode);
  if (node == nullptr) return;
  node->speed = settings.timeScale;
  node->mirror = settings.mirror;
  node->phaseOffset = settings.phaseOffset;
  for (int i = 0; i < 3; ++i) node->stateInfo.stateIds[i] = settings.stateIds[i];
  node->stateInfo.tag = settings.extraWord;
  node->stateInfo.flag = settings.thirdFlag;
}

namespace {

// Copies the times unscaled, so they must already be clip times and not fractions of the clip's
// length.
void WriteClipTiming(ClipNode* node, const StateClipTiming& timing) {
  node->reportsChange = timing.firstFlag;
  node->time = timing.currentClipTime;
  node->previousTime = timing.previousClipTime;
  node->stateMemory = timing.memory;
  node->playPhase = static_cast<int32_t>(timing.playPhase);
  node->leaveDefaultsUnmarked = timing.secondFlag;
  node->stateInfo.normalizedTime = timing.stateTime;
  node->stateInfo.duration = timing.stateDuration;
  node->stateInfo.speed = timing.stateSpeed;
  node->stateInfo.speedMultiplier = timing.speedMultiplier;
}

}  // namespace

void ControllerSubgraphNodeClasses::SetClipTiming(AnimationNode* clipNode, const StateClipTiming& timing) {
  if (ClipNode* node = AsClipNode(clipNode)) WriteClipTiming(node, timing);
}

// Takes now and previous as fractions of the clip's length and writes the resulting times back
// into timing, so the caller sees them too. A clip of length 2 with now 0.75 and previous 0.5 gets
// 1.5 and 1.0. False means there was no clip to play; timing and the node's times are then left as
// they were.
bool ControllerSubgraphNodeClasses::PlayStateClip(AnimationNode* clipNode, float weight, uint32_t playingMask,
                                                  float now, float previous, StateClipTiming& timing,
                                                  bool resetMessages) {
  ClipNode* node = AsClipNode(clipNode);
  if (node == nullptr) {
    if (resetMessages && clipNode != nullptr) clipNode->SetMessageMask(kClipMessageNone);
    return false;
  }
  // Done before the clip test, so that a node without a clip loses its old mask as well.
  if (resetMessages) node->messageMask = kClipMessageNone;
  ClipAsset* clip = node->GetClip();
  if (clip == nullptr) return false;
  // The first call with a positive weight after a reset decides the mask. Weight 0 leaves it at
  // none, a following 0.3 sets playingMask, and later calls keep that unless it contains the none
  // bit itself.
  if ((node->messageMask & kClipMessageNone) != 0 && weight > 0.0f) node->messageMask = playingMask;
  const float clipLength = clip->GetLength();
  timing.currentClipTime = clipLength * now;
  timing.previousClipTime = clipLength * previous;
  WriteClipTiming(node, timing);
  return true;
}

uint32_t ControllerSubgraphNodeClasses::GetMessageMask(const AnimationNode* node) const {
  const ClipNode* clip = AsClipNode(node);
  return clip != nullptr ? clip->messageMask : kClipMessageNone;
}

// Only raises the flag; no pose is captured during this call.
void ControllerSubgraphNodeClasses::RequestCapture(AnimationNode* snapshot) {
  if (auto* node = ExactNode<PoseSnapshotNode>(snapshot)) node->capturePending = 1;
}

void ControllerSubgraphNodeClasses::SetLayerAdditive(AnimationNode* layerMixer, uint32_t layer, uint8_t additive) {
  if (LayerSettings* settings = LayerOf(layerMixer, layer)) settings->additive = additive;
}

// Stores the pointer alone, so the mask must outlive its use by the layer.
void ControllerSubgraphNodeClasses::SetLayerHumanoidMask(AnimationNode* layerMixer, uint32_t layer,
                                                         const HumanoidPoseMask* mask) {
  if (LayerSettings* settings = LayerOf(layerMixer, layer)) settings->humanoidMask = mask;
}

AnimationValueSet* ControllerSubgraphNodeClasses::GetLayerInputSet(AnimationNode* layerMixer, uint32_t layer) {
  auto* mixer = ExactNode<LayerMixerNode>(layerMixer);
  // With two input sets, layers 0 and 1 are answered and layer 2 gives null.
  if (mixer == nullptr || layer >= mixer->inputSets.size) return nullptr;
  return mixer->inputSets[layer];
}

void ControllerSubgraphNodeClasses::EvaluateBlendTree(const BlendTreeDefinition* tree, const BlendInputRecord* input,
                                                      BlendLeafList* result, BlendTreeWorkspace* scratch,
                                                      const ControllerClipList* clips) {
  // Without a clip list the tree is evaluated with a count of 0. The call below needs its leading
  // :: because this method's own name would otherwise hide the free function.
  BlendTreeClips lengths{nullptr, 0, nullptr};
  if (clips != nullptr) {
    lengths.motions = clips->clips;
    lengths.count = clips->count;
  }
  ::EvaluateBlendTree(tree, BlendTreeParameters{input->bindings, input->values}, result, scratch, lengths);
}

// The instance is made on the first call and shared by all callers, who must not delete it.
ControllerSubgraphNodeClasses& GetControllerSubgraphNodeClasses() {
  static ControllerSubgraphNodeClasses instance;
  return instance;
}
