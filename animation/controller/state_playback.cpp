/*
 * Plays one state on one side of a state machine's mixers, turning its blend trees into weights,
 * times and message masks of clip nodes. UpdateState runs WeightStateClips first, because the
 * returned length sets the duration and time step, and the input weights it writes decide whether
 * the fallback input takes over. The last input of a state node is that fallback; the inputs
 * before it are clip nodes in leaf order, which BindStateClips fills and WeightStateClips
 * addresses by the same index. After a transition RewireAfterTransition reconnects the mixers so
 * that the destination's nodes become the source's.
 */
#include "animation/controller/state_playback.h"

#include <cmath>

#include "animation/clips/motion_asset_base.h"
#include "animation/controller/state_definition_builders.h"
#include "animation/controller/state_graph_access.h"
#include "animation/nodes/animation_node.h"
#include "objects/core/object_table.h"

namespace {

// Neither value contains the kMessageMaskNone bit (128), which UpdateState tests to see whether a
// side still has to be given a playing mask.
uint32_t PlayingMask(uint32_t playPhase) { return playPhase == 1 ? 25u : 28u; }

uint32_t& SideMask(StateMachineOutput* output, StateSide side) {
  return side == StateSide::kSource ? output->sourceMessageMask : output->destinationMessageMask;
}

float& SideTime(StateMachineMemory* memory, StateSide side) {
  return side == StateSide::kSource ? memory->currentTime : memory->nextTime;
}

// The first pair naming the clip decides, and later pairs for the same clip are not looked at. If
// its replacement does not resolve or is not a motion asset, the original clip stays in use.
MotionAssetBase* OverriddenClip(MotionAssetBase* clip, const ClipOverrideTable* overrides) {
  if (overrides == nullptr) return clip;
  const GlobalObjectId id = clip->GetObjectId();
  for (size_t p = 0; p < overrides->pairs.size; ++p) {
    const ClipOverridePair& pair = overrides->pairs[p];
    if (pair.sourceClip != id) continue;
    Object* replacement = ResolveObjectReference(&pair.overrideClip);
    if (replacement != nullptr && IsA(replacement, &MotionAssetBase::typeInfo)) {
      return static_cast<MotionAssetBase*>(replacement);
    }
    return clip;
  }
  return clip;
}

// Every node under a state node that holds weight gets mask, the others none.
void SetNodeMessages(AnimationNode* node, uint32_t mask) {
  // Callers may pass the null a mixer without a node on that side yields.
  if (node == nullptr) return;
  for (uint32_t j = 0; j < node->GetInputCount(); ++j) {
    if (AnimationNode* child = InputNodeOf(node, j)) {
      child->SetMessageMask(node->GetInputWeight(j) > 0.0f ? mask : kMessageMaskNone);
    }
  }
}
void ResetNodeMessages(AnimationNode* node) { SetNodeMessages(node, kMessageMaskNone); }

}  // namespace

float WeightStateClips(const StateDefinition* state, const MotionTrackMixerList* mixers,
                       MotionTrackBlendWorkspace* blend, const ValueBindingSet* bindings,
                       const StateMachineEvalInput* input, StateSide side) {
  ControllerSubgraphNodes* nodes = GetControllerSubgraphNodes();
  uint8_t mirror = state->mirror;
  // A parameter replaces the state's own value only when the lookup finds it; otherwise the value
  // from the definition stands. The phase offset below follows the same rule.
  if (state->mirrorParameterId != 0) {
    if (const uint8_t* value = FindBoolParameter(bindings, input->parameters, state->mirrorParameterId)) mirror = *value;
  }
  float phase = state->phaseOffset;
  if (state->phaseOffsetParameterId != 0) {
    if (const float* value = FindFloatParameter(bindings, input->parameters, state->phaseOffsetParameterId)) {
      phase = *value;
    }
  }
  // Only the state's own share is held to 0..1. The sum built for a clip can pass 1: a mirrored
  // state with phase 0.8 and a leaf offset of 0 gives 0.5 + 0 + 0.8 = 1.3.
  phase = phase < 0.0f ? 0.0f : (phase > 1.0f ? 1.0f : phase);

  float length = 0.0f;
  const uint32_t tracks = TrackCount(state->motionTrackCount, mixers, blend);
  for (uint32_t i = 0; i < tracks; ++i) {
    AnimationNode* node = StateNodeOf(mixers->mixers[i], side);
    if (node != nullptr) {
      // Clears every input, the fallback included, before the tree is looked up, so weights from
      // an earlier evaluation do not survive on a track without a tree or on leaves missing from
      // the new result.
      for (uint32_t j = 0; j < node->GetInputCount(); ++j) node->SetInputWeight(j, 0.0f);
    }
    const BlendTreeDefinition* tree = GetStateBlendTree(state, i);
    if (tree == nullptr || nodes == nullptr) continue;
    BlendInputRecord* blendInput = blend->inputs[i];
    blendInput->bindings = bindings;
    blendInput->values = input->parameters;
    BlendLeafList* result = blend->results[i];
    nodes->EvaluateBlendTree(tree, blendInput, result, blend->scratch[i], input->clips);
    for (uint32_t e = 0; e < result->capacity; ++e) {
      const BlendLeafEntry& entry = result->entries[e];
      // An index of -1 ends the list early; a full list has no such entry and ends at its
      // capacity.
      if (entry.clipIndex == -1) break;
      if (node == nullptr || entry.leafOrder >= node->GetInputCount()) continue;
      node->SetInputWeight(entry.leafOrder, entry.weight);
      AnimationNode* clipNode = InputNodeOf(node, entry.leafOrder);
      if (clipNode == nullptr) continue;
      StateClipSettings settings;
      settings.timeScale = entry.timeScale * state->speed;
      // Two mirrors cancel out: a mirrored leaf in a mirrored state plays unmirrored.
      settings.mirror = static_cast<uint8_t>((entry.mirror != 0) != (mirror != 0));
      settings.phaseOffset = MirrorPhaseOffset(mirror) + entry.phaseOffset + phase;
      settings.stateIds[0] = state->matchIdA;
      settings.stateIds[1] = state->matchIdB;
      settings.stateIds[2] = state->matchIdC;
      settings.extraWord = state->nodeTag;
      settings.thirdFlag = state->nodeFlag != 0 ? 1u : 0u;
      nodes->SetClipSettings(clipNode, settings);
    }
    const float* weights = input->motionTrackWeights;
    float occlusion = 1.0f;
    // Later tracks cover earlier ones, each by its weight, but only where the state has a tree.
    // With weights 1, 0.5 and 0.25 and trees on all three, track 0 keeps 0.75 * 0.5 = 0.375, track
    // 1 counts 0.5 * 0.75 = 0.375 and track 2 counts 0.25, so the shares sum to 1. The loop runs
    // from the last track down to i + 1 and does nothing for the last track itself.
    for (uint32_t k = tracks; k-- > i + 1;) {
      if (GetStateBlendTree(state, k) != nullptr) occlusion = occlusion - occlusion * weights[k];
    }
    length += result->blendedDuration * weights[i] * occlusion;
  }
  return length;
}

void UpdateState(const ValueBindingSet* bindings, const StateDefinition* state, const StateMachineEvalInput* input,
                 StateMachineOutput* output, StateMachineMemory* memory, MotionTrackBlendWorkspace* blend,
                 StateSide side, bool resynchronise, uint32_t resetTracks) {
  ControllerSubgraphNodes* nodes = GetControllerSubgraphNodes();
  const MotionTrackMixerList* mixers = output->mixers;
  float length = WeightStateClips(state, mixers, blend, bindings, input, side);
  // A state without any playing length counts as one second long, since the step below divides by
  // it.
  if (length == 0.0f) length = 1.0f;
  float multiplier = 1.0f;
  if (state->speedParameterId != 0) {
    if (const float* value = FindFloatParameter(bindings, input->parameters, state->speedParameterId)) {
      multiplier = *value;
    }
  }
  (side == StateSide::kSource ? memory->currentSpeed : memory->nextSpeed) = multiplier;
  // The sign of the state's own speed is dropped here and reaches the clips through timeScale and
  // stateSpeed, while a negative multiplier does turn the state's time backwards. Length 2, speed
  // -1, multiplier 0.5 and input speed 1 give a rate of 0.5 and a duration of 4; a deltaTime of
  // 0.1 then steps the normalized time by 0.1 * 0.5 / 2 = 0.025.
  const float rate = std::fabs(state->speed) * multiplier * input->speed;
  const float duration = rate != 0.0f ? length / std::fabs(rate) : kUnboundedStateDuration;
  (side == StateSide::kSource ? memory->currentDuration : memory->nextDuration) = duration;
  const float step = input->deltaTime * rate / length;

  LayerStateRequest* request = input->request;
  float now;
  float previous;
  // A pending start time is taken from the request once: offsetSeconds 1 with duration 4 and
  // normalizedOffset 0.25 starts at 0.5. Clearing the flag and the seconds keeps the next
  // evaluation from applying them again. The previous time is set one step back, so the clips see
  // an ordinary step and not a jump.
  if (memory->destinationTimePending != 0 && request != nullptr && request->targetStateId == 0) {
    now = request->offsetSeconds / duration + request->normalizedOffset;
    previous = now - step;
    memory->destinationTimePending = 0;
    request->offsetSeconds = 0.0f;
  } else if (resynchronise && request != nullptr) {
    // Resynchronising continues from nextTime on either side, plus any seconds still left in the
    // request.
    now = request->offsetSeconds / duration + memory->nextTime;
    previous = now - step;
    request->offsetSeconds = 0.0f;
  } else {
    previous = SideTime(memory, side);
    now = previous + step;
  }

  const uint32_t tracks = TrackCount(state->motionTrackCount, mixers, blend);
  uint32_t& sideMask = SideMask(output, side);
  // The same for every clip of the state but its clip times.
  StateClipTiming timing;
  timing.firstFlag = state->outputFlag;
  timing.currentClipTime = 0.0f;
  timing.previousClipTime = 0.0f;
  timing.memory = memory;
  timing.playPhase = input->playPhase;
  timing.secondFlag = state->completeWithDefaults;
  timing.stateTime = now;
  timing.stateDuration = duration;
  timing.stateSpeed = state->speed;
  timing.speedMultiplier = multiplier;
  const uint32_t playingMask = PlayingMask(input->playPhase);
  for (uint32_t i = 0; i < tracks; ++i) {
    AnimationNode* node = StateNodeOf(mixers->mixers[i], side);
    if (node == nullptr || node->GetInputCount() == 0) continue;
    // The input count was checked above, so this cannot wrap below zero.
    const uint32_t fallback = static_cast<uint32_t>(node->GetInputCount()) - 1;
    const bool reset = i < resetTracks;
    bool anyWeight = false;
    if (GetStateBlendTree(state, i) != nullptr && nodes != nullptr) {
      for (uint32_t j = 0; j < fallback; ++j) {
        const float weight = node->GetInputWeight(j);
        anyWeight = anyWeight || weight > 0.0f;
        if (AnimationNode* clipNode = InputNodeOf(node, j)) {
          nodes->PlayStateClip(clipNode, weight, playingMask, now, previous, timing, reset);
        }
      }
      // The clip loop stops before the fallback input, so a reset has to silence that node
      // separately.
      if (reset) {
        if (AnimationNode* snapshot = InputNodeOf(node, fallback)) snapshot->SetMessageMask(kMessageMaskNone);
      }
    } else if (reset) {
      ResetNodeMessages(node);
    }
    // The fallback gets full weight only if no clip holds weight and the state does not complete
    // with defaults. Its node is asked for a capture at the same time, so that it has something to
    // contribute.
    if (!anyWeight && state->completeWithDefaults == 0) {
      node->SetInputWeight(fallback, 1.0f);
      if (AnimationNode* snapshot = InputNodeOf(node, fallback); snapshot != nullptr && nodes != nullptr) {
        nodes->RequestCapture(snapshot);
      }
      output->fallbackUsed = 1;
    } else {
      node->SetInputWeight(fallback, 0.0f);
      output->fallbackUsed = 0;
    }
    // Only a side still marked as silent gets the playing mask; a mask already set is kept.
    if ((sideMask & kMessageMaskNone) != 0) sideMask = PlayingMask(input->playPhase);
  }
  // Tracks the state does not play still lose their messages.
  for (uint32_t i = tracks; i < resetTracks; ++i) ResetNodeMessages(StateNodeOf(mixers->mixers[i], side));
  // Stored last: while the clip nodes are played, the memory handed to them in timing still holds
  // the side's old time.
  SideTime(memory, side) = now;
}

void BindStateClips(const StateMachineDefinition* definition, const StateMachineEvalInput* input,
                    StateMachineOutput* output, StateMachineMemory* memory, StateSide side) {
  // Set before the early returns, so it is raised even when nothing could be bound.
  output->clipsRebound = 1;
  ControllerSubgraphNodes* nodes = GetControllerSubgraphNodes();
  const int32_t index = side == StateSide::kSource ? memory->currentState : memory->nextState;
  const StateDefinition* state = GetMachineState(definition, index);
  const MotionTrackMixerList* mixers = output->mixers;
  if (state == nullptr || nodes == nullptr || mixers == nullptr) return;
  const uint32_t tracks = memory->motionTrackCount < mixers->count ? memory->motionTrackCount : mixers->count;
  for (uint32_t i = 0; i < tracks; ++i) {
    const BlendTreeDefinition* tree = GetStateBlendTree(state, i);
    AnimationNode* node = StateNodeOf(mixers->mixers[i], side);
    if (tree == nullptr || node == nullptr || node->GetInputCount() == 0) continue;
    const uint32_t clipInputs = static_cast<uint32_t>(node->GetInputCount()) - 1;
    // Counts leaves in the order of the tree's node array, which makes it the clip node's input
    // index.
    uint32_t j = 0;
    for (uint32_t n = 0; n < tree->nodeCount; ++n) {
      const BlendNodeDefinition* leaf = RecordArrayElement<BlendNodeDefinition>(tree->nodes, n);
      if (leaf == nullptr || leaf->clipIndex == -1) continue;
      MotionAssetBase* clip = nullptr;
      const ControllerClipList* clips = input->clips;
      // The sign is tested before the cast, as a negative index would turn into a huge unsigned
      // one.
      if (clips != nullptr && leaf->clipIndex >= 0 && static_cast<uint32_t>(leaf->clipIndex) < clips->count) {
        clip = clips->clips[leaf->clipIndex];
      }
      if (clip != nullptr) clip = OverriddenClip(clip, input->clipOverrides);
      if (clip != nullptr && j < clipInputs) {
        if (AnimationNode* clipNode = InputNodeOf(node, j)) nodes->SetClip(clipNode, clip);
      }
      // Advances even for a leaf without a clip, so the leaves after it keep their own inputs.
      ++j;
    }
    // Clip nodes beyond the tree's leaves lose their clips: with 5 inputs and 2 leaves, inputs 2
    // and 3 are emptied and input 4, the fallback, is left alone.
    for (; j < clipInputs; ++j) {
      if (AnimationNode* clipNode = InputNodeOf(node, j)) nodes->SetClip(clipNode, nullptr);
    }
  }
}

uint32_t MessageMaskTrackCount(const StateMachineMemory* memory, const StateMachineOutput* output, StateSide side) {
  const MotionTrackMixerList* mixers = output->mixers;
  if (mixers == nullptr) return 0;
  const uint32_t inputIndex = side == StateSide::kSource ? 0u : 1u;
  const uint32_t tracks = memory->motionTrackCount < mixers->count ? memory->motionTrackCount : mixers->count;
  for (uint32_t i = 0; i < tracks; ++i) {
    if (mixers->mixers[i] == nullptr || mixers->mixers[i]->GetInputCount() <= inputIndex) return i;
  }
  return tracks;
}

void SetStateMessageMask(uint32_t mask, const StateMachineMemory* memory, StateMachineOutput* output, StateSide side) {
  const uint32_t tracks = MessageMaskTrackCount(memory, output, side);
  // Without a mixer list the track count is 0, so the list is not dereferenced here.
  for (uint32_t i = 0; i < tracks; ++i) SetNodeMessages(StateNodeOf(output->mixers->mixers[i], side), mask);
}

void RewireAfterTransition(const StateMachineEvalInput*, StateMachineOutput* output, StateMachineMemory* memory,
                           void*) {
  ControllerSubgraphNodes* nodes = GetControllerSubgraphNodes();
  const MotionTrackMixerList* mixers = output->mixers;
  for (uint32_t i = 0; mixers != nullptr && i < mixers->count; ++i) {
    AnimationNode* mixer = mixers->mixers[i];
    if (mixer == nullptr || mixer->GetInputCount() < 3) continue;
    // All three sources are read before anything is disconnected, since the reconnection needs
    // them.
    GraphNode* e0 = mixer->GetInput(0).source;
    GraphNode* e1 = mixer->GetInput(1).source;
    GraphNode* e2 = mixer->GetInput(2).source;
    // A frozen source makes the inputs rotate: 1 moves to 0, 2 to 1 and 0 to 2. Otherwise 0 and 1
    // change places and input 2 stays connected.
    if (memory->sourceFrozen != 0) {
      AnimationNode::DisconnectNodeInput(mixer, 0);
      AnimationNode::DisconnectNodeInput(mixer, 1);
      AnimationNode::DisconnectNodeInput(mixer, 2);
      AnimationNode::ConnectNodes(e1, mixer, 0, 0);
      AnimationNode::ConnectNodes(e2, mixer, 0, 1);
      AnimationNode::ConnectNodes(e0, mixer, 0, 2);
    } else {
      AnimationNode::DisconnectNodeInput(mixer, 0);
      AnimationNode::DisconnectNodeInput(mixer, 1);
      AnimationNode::ConnectNodes(e1, mixer, 0, 0);
      AnimationNode::ConnectNodes(e0, mixer, 0, 1);
      if (IsGraphNodePointer(e0) && e0->GetInputCount() != 0) {
        auto* old = static_cast<AnimationNode*>(e0);
        // The old source becomes the next destination, so its clip inputs are emptied; the bound j
        // + 1 spares the fallback.
        for (uint32_t j = 0; j + 1 < old->GetInputCount(); ++j) {
          old->SetInputWeight(j, 0.0f);
          AnimationNode* clipNode = InputNodeOf(old, j);
          if (clipNode != nullptr && nodes != nullptr) nodes->SetClip(clipNode, nullptr);
        }
      }
    }
    // The input now at 0 is the only one left with weight; that weight is not touched here.
    mixer->SetInputWeight(1, 0.0f);
    mixer->SetInputWeight(2, 0.0f);
  }
  // Cleared after the loop because every mixer reads sourceFrozen; clearing it inside would make
  // the second mixer swap where the first rotated.
  memory->completionPending = 0;
  memory->sourceFrozen = 0;
}
