// Small read helpers the state-machine runtime shares: parameter values by id, the states of a
// machine, and the nodes of a machine's sub-graph (every node there is an animation node).
#pragma once

#include <cstdint>

#include "animation/controller/state_machine_evaluation.h"
#include "animation/nodes/animation_node.h"

// The value of the bound float parameter of that id; null when the set does not hold it as a float.
inline const float* FindFloatParameter(const ValueBindingSet* bindings, const AnimatedValueArray* values, uint32_t id) {
  const int32_t at = BlobRecordArray::IndexOfId(bindings, id);
  if (at < 0 || values == nullptr) return nullptr;
  const ValueBinding& binding = bindings->Bindings()[at];
  if (binding.kind != kValueKindFloat || binding.index >= values->floats.count) return nullptr;
  return values->Floats() + binding.index;
}
inline const uint8_t* FindBoolParameter(const ValueBindingSet* bindings, const AnimatedValueArray* values, uint32_t id) {
  const int32_t at = BlobRecordArray::IndexOfId(bindings, id);
  if (at < 0 || values == nullptr) return nullptr;
  const ValueBinding& binding = bindings->Bindings()[at];
  if ((binding.kind != kValueKindBool && binding.kind != kValueKindTrigger) || binding.index >= values->bools.count) {
    return nullptr;
  }
  return values->Bools() + binding.index;
}

inline const StateDefinition* GetMachineState(const StateMachineDefinition* machine, int32_t index) {
  if (index < 0 || static_cast<uint32_t>(index) >= machine->stateCount) return nullptr;
  return RecordArrayElement<StateDefinition>(machine->states, static_cast<uint32_t>(index));
}

// Input index of node as the animation node it holds; null for an empty or missing input.
inline AnimationNode* InputNodeOf(const GraphNode* node, uint32_t index) {
  if (node == nullptr || index >= node->GetInputCount()) return nullptr;
  GraphNode* source = node->GetInput(index).source;
  return IsGraphNodePointer(source) ? static_cast<AnimationNode*>(source) : nullptr;
}
// The state node of a side (0 source, 1 destination) in a motion-track mixer.
template <class Side>
inline AnimationNode* StateNodeOf(const GraphNode* mixer, Side side) {
  return InputNodeOf(mixer, static_cast<uint32_t>(side));
}
// The motion tracks a state can be played on: those of the state that have a mixer and a blend
// workspace.
inline uint32_t TrackCount(uint32_t stateTracks, const MotionTrackMixerList* mixers,
                           const MotionTrackBlendWorkspace* blend) {
  uint32_t count = stateTracks;
  if (mixers == nullptr) return 0;
  if (mixers->count < count) count = mixers->count;
  if (blend == nullptr) return 0;
  if (blend->motionTrackCount < count) count = blend->motionTrackCount;
  return count;
}
