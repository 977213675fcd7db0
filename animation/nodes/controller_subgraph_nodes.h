// What the controller node and the state-machine runtime need of the nodes under a controller: the
// layer mixer, the mixers, the pose snapshots and the clip nodes, and the blend-tree evaluation of a
// state. The node classes install one implementation; until then none is installed and a controller
// node builds no sub-graph (its machines are then not evaluated).
#pragma once

#include <cstdint>

#include "animation/controller/blend_tree_records.h"
#include "animation/controller/controller_records.h"
#include "serialization/archives/blob_allocator.h"

class AnimationNode;
class MotionAssetBase;
struct AnimationValueSet;
struct StateMachineMemory;

// Per-clip settings a state gives a clip node from its blend tree.
struct StateClipSettings {
  float timeScale;
  uint8_t mirror;
  float phaseOffset;
  uint32_t stateIds[3];  // matchIdA, matchIdB, matchIdC
  uint32_t extraWord;
  uint32_t thirdFlag;  // 0 or 1
};

// The timing a state gives every clip node it plays, on each evaluation.
struct StateClipTiming {
  uint8_t firstFlag;
  float currentClipTime;
  float previousClipTime;
  const StateMachineMemory* memory;
  uint32_t playPhase;
  uint8_t secondFlag;
  float stateTime;
  float stateDuration;
  float stateSpeed;
  float speedMultiplier;
};

// The clips a controller's blend trees index: entry i is clip i (null when it does not resolve).
struct ControllerClipList {
  MotionAssetBase* const* clips;
  uint32_t count;
};

class ControllerSubgraphNodes {
 public:
  virtual ~ControllerSubgraphNodes() = default;

  // New nodes placed in allocator; null (reported) when it refuses.
  virtual AnimationNode* NewLayerMixer(BlobAllocator& allocator) = 0;
  virtual AnimationNode* NewMixer(BlobAllocator& allocator) = 0;
  virtual AnimationNode* NewPoseSnapshot(BlobAllocator& allocator) = 0;
  virtual AnimationNode* NewClipNode(BlobAllocator& allocator) = 0;

  virtual void SetClip(AnimationNode* clipNode, MotionAssetBase* clip) = 0;
  virtual MotionAssetBase* GetClip(const AnimationNode* clipNode) const = 0;
  virtual void SetClipSettings(AnimationNode* clipNode, const StateClipSettings& settings) = 0;
  virtual void SetClipTiming(AnimationNode* clipNode, const StateClipTiming& timing) = 0;
  virtual uint32_t GetMessageMask(const AnimationNode* node) const = 0;
  // What a state does to every clip node it plays on each evaluation, in one call: with
  // resetMessages the node first holds no message; then a node without a clip is left alone (false);
  // else one of weight above 0 that holds no message gets playingMask, and the node gets the timing
  // with the clip times at the clip's length times the state times.
  virtual bool PlayStateClip(AnimationNode* clipNode, float weight, uint32_t playingMask, float now, float previous,
                             StateClipTiming& timing, bool resetMessages);
  // The snapshot takes the pose of its input on the next pre-evaluation.
  virtual void RequestCapture(AnimationNode* snapshot) = 0;
  virtual void SetLayerAdditive(AnimationNode* layerMixer, uint32_t layer, uint8_t additive) = 0;
  virtual void SetLayerHumanoidMask(AnimationNode* layerMixer, uint32_t layer, const HumanoidPoseMask* mask) = 0;
  // The value set the layer mixer keeps for its input (null when it keeps none).
  virtual AnimationValueSet* GetLayerInputSet(AnimationNode* layerMixer, uint32_t layer) = 0;

  // Evaluates a state's tree into result (leaf entries ending at clip index -1, blended duration);
  // never allocates.
  virtual void EvaluateBlendTree(const BlendTreeDefinition* tree, const BlendInputRecord* input, BlendLeafList* result,
                                 BlendTreeWorkspace* scratch, const ControllerClipList* clips) = 0;
};

// The installed implementation; null while none is.
ControllerSubgraphNodes* GetControllerSubgraphNodes();
void SetControllerSubgraphNodes(ControllerSubgraphNodes* nodes);
