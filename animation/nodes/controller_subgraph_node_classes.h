// The node classes a controller builds its sub-graph from: layer mixers, mixers, pose snapshots and
// clip nodes, and the blend-tree weights of a state. The animation module installs the one instance
// at start (SetControllerSubgraphNodes) and removes it at stop.
#pragma once

#include "animation/nodes/controller_subgraph_nodes.h"

class ControllerSubgraphNodeClasses final : public ControllerSubgraphNodes {
 public:
  AnimationNode* NewLayerMixer(BlobAllocator& allocator) override;
  AnimationNode* NewMixer(BlobAllocator& allocator) override;
  AnimationNode* NewPoseSnapshot(BlobAllocator& allocator) override;
  AnimationNode* NewClipNode(BlobAllocator& allocator) override;

  // Motions that are not clip assets leave the node without a clip.
  void SetClip(AnimationNode* clipNode, MotionAssetBase* clip) override;
  MotionAssetBase* GetClip(const AnimationNode* clipNode) const override;
  void SetClipSettings(AnimationNode* clipNode, const StateClipSettings& settings) override;
  void SetClipTiming(AnimationNode* clipNode, const StateClipTiming& timing) override;
  uint32_t GetMessageMask(const AnimationNode* node) const override;
  // The clip node is asked its class once for all that.
  bool PlayStateClip(AnimationNode* clipNode, float weight, uint32_t playingMask, float now, float previous,
                     StateClipTiming& timing, bool resetMessages) override;
  void RequestCapture(AnimationNode* snapshot) override;
  void SetLayerAdditive(AnimationNode* layerMixer, uint32_t layer, uint8_t additive) override;
  void SetLayerHumanoidMask(AnimationNode* layerMixer, uint32_t layer, const HumanoidPoseMask* mask) override;
  AnimationValueSet* GetLayerInputSet(AnimationNode* layerMixer, uint32_t layer) override;
  void EvaluateBlendTree(const BlendTreeDefinition* tree, const BlendInputRecord* input, BlendLeafList* result,
                         BlendTreeWorkspace* scratch, const ControllerClipList* clips) override;
};

// The module's instance (lives for the whole program).
ControllerSubgraphNodeClasses& GetControllerSubgraphNodeClasses();
