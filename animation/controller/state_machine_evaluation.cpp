/*
 * Runs one update of a state machine: it plays the current state, starts a transition if one is
 * due, and carries a running transition towards its destination. EvaluateControllerLayers drives
 * the steps, and the helpers share the caller's records through Evaluation. The source side is
 * updated first, then a state request is matched, and the transition lists are tested only when no
 * request is in force. A running transition then updates the destination side and turns its
 * progress into mixer weights. A finished transition is recorded in the memory, and the nodes are
 * rewired at the start of the next evaluation.
 */
#include "animation/controller/state_machine_evaluation.h"

#include <cmath>

#include "animation/controller/state_callback_dispatcher.h"
#include "animation/controller/state_graph_access.h"
#include "animation/controller/state_playback.h"

namespace {

constexpr int32_t kNoLimit = -1;

// One evaluation's view of the records.
struct Evaluation {
  const StateMachineDefinition* definition;
  const StateMachineEvalInput* input;
  StateMachineOutput* output;
  StateMachineMemory* memory;
  StateMachineWorkspace* workspace;
};

bool HasWeightedInput(const GraphNode* node) {
  if (node == nullptr) return false;
  for (uint32_t j = 0; j < node->GetInputCount(); ++j) {
    if (node->GetInputWeight(j) != 0.0f) return true;
  }
  return false;
}

bool DispatcherDead(const StateMachineEvalInput* input) {
  return input->dispatcher != nullptr && !input->dispatcher->IsLive();
}

const ValueBinding* FindParameter(const ValueBindingSet* bindings, uint32_t id) {
  const int32_t at = BlobRecordArray::IndexOfId(bindings, id);
  return at < 0 ? nullptr : bindings->Bindings() + at;
}

// Holds when no condition fails, so a count of 0 gives true. A selector transition without
// conditions is therefore taken as soon as it is reached.
bool ConditionsHold(uint32_t count, const RelativeOffset& conditions, const ValueBindingSet* bindings,
                    const AnimatedValueArray* values) {
  const ConditionDefinition* list = conditions.Get<ConditionDefinition>();
  for (uint32_t c = 0; c < count; ++c) {
    if (!EvaluateCondition(list[c], bindings, values)) return false;
  }
  return true;
}

// Marks the triggers that the taken transition required to be set (mode 1); plain bools are passed
// over, and the parameter values stay as they are. The array is indexed like the bool values,
// which bools and triggers share.
void ConsumeTriggers(uint32_t count, const RelativeOffset& conditions, const ValueBindingSet* bindings,
                     const AnimatedValueArray* values, uint8_t* consumed) {
  const ConditionDefinition* list = conditions.Get<ConditionDefinition>();
  if (consumed == nullptr) return;
  for (uint32_t c = 0; c < count; ++c) {
    if (list[c].mode != 1) continue;
    const ValueBinding* binding = FindParameter(bindings, list[c].parameterId);
    if (binding == nullptr || binding->kind != kValueKindTrigger) continue;
    if (values != nullptr && binding->index >= values->bools.count) continue;
    consumed[binding->index] = 1;
  }
}

// Whether the transition may start at these source times, and by how much the time passed its exit
// point.
bool TransitionIsReady(const Evaluation& e, const TransitionDefinition& transition, float current, float previous,
                       float* overshoot) {
  // Without an exit point the conditions alone decide, and a transition that has neither never
  // starts, although ConditionsHold would accept its empty list.
  bool ready = transition.conditionCount > 0;
  *overshoot = 0.0f;
  if (transition.hasExitPoint != 0) {
    ready = false;
    const float exit = transition.exitPoint;
    // An exit point up to 1 is a point within each loop, tested first in the loop of the previous
    // time. With exit 0.9, previous 1.8 and current 2.1, p is 1: 0.9 is above 0.8 and 1.1 has
    // reached it, so the overshoot is 0.2.
    if (exit <= 1.0f) {
      const float p = std::trunc(previous);
      const float c = std::trunc(current);
      if (exit > previous - p && current - p >= exit) {
        ready = true;
        *overshoot = (current - p) - exit;
      } else if (c != p && exit > previous - c && current - c >= exit) {
        // The point was already behind in the previous loop and is reached again in the current
        // one: exit 0.9, previous 1.95 and current 2.95 give c = 2 and an overshoot of 0.05.
        ready = true;
        *overshoot = (current - c) - exit;
      }
    } else if (exit > previous && current >= exit) {
      // Above 1 the exit point counts whole loops, so the unwrapped times are compared: 2.5 is
      // crossed between 2.4 and 2.6, with an overshoot of 0.1.
      ready = true;
      *overshoot = current - exit;
    }
  }
  // With an exit point, the conditions count only in the evaluation that crosses it. If they fail
  // then, the transition has to wait for another crossing.
  return ready && ConditionsHold(transition.conditionCount, transition.conditions, e.workspace->parameters,
                                 e.input->parameters);
}

// Follows selectors from a transition's destination until it reaches a state index. An index out
// of range, a selector with no transition that holds, and a cycle all give state 0. So does a dead
// dispatcher, which is why the caller asks the dispatcher again afterwards.
uint32_t ResolveTransitionDestination(const Evaluation& e, uint32_t destination) {
  const StateMachineDefinition* machine = e.definition;
  const StateCallbackDispatcher* dispatcher = e.input->dispatcher;
  // A selector chain of stored data visits each selector once at most; a longer one is a cycle.
  for (uint32_t hop = 0; hop <= machine->selectorCount; ++hop) {
    if (dispatcher != nullptr && !dispatcher->IsLive()) return 0;
    if (destination == 0xFFFFFFFFu) return 0;
    // This is why the loop allows one pass more than there are selectors: with two in a chain,
    // passes 0 and 1 follow them and pass 2 returns the state.
    if (destination < kSelectorIndexBase) return destination < machine->stateCount ? destination : 0;
    const uint32_t index = destination - kSelectorIndexBase;
    const SelectorDefinition* selector =
        index < machine->selectorCount ? RecordArrayElement<SelectorDefinition>(machine->selectors, index) : nullptr;
    if (selector == nullptr) return 0;
    // Adds to the 1 that TryTransitions stores before it calls here: a path through one entry
    // selector ends as 3, through an entry and an exit selector as 7.
    e.memory->pathFlags |= selector->isEntry != 0 ? 2u : 4u;
    if (dispatcher != nullptr) {
      if (dispatcher->provider != nullptr && dispatcher->provider->HasListeners()) {
        dispatcher->NotifyStateMachine(selector->matchIdA, static_cast<int32_t>(e.input->layerIndex),
                                       selector->isEntry != 0 ? kStateCallbackMachineEntry : kStateCallbackMachineExit);
      }
      if (!dispatcher->IsLive()) return 0;
    }
    const SelectorTransitionDefinition* taken = nullptr;
    const SelectorTransitionDefinition* transitions = selector->transitions.Get<SelectorTransitionDefinition>();
    for (uint32_t t = 0; t < selector->transitionCount && taken == nullptr; ++t) {
      if (ConditionsHold(transitions[t].conditionCount, transitions[t].conditions, e.workspace->parameters,
                         e.input->parameters)) {
        taken = transitions + t;
      }
    }
    if (taken == nullptr) return 0;
    ConsumeTriggers(taken->conditionCount, taken->conditions, e.workspace->parameters, e.input->parameters,
                    e.workspace->consumedTriggers);
    destination = taken->destination;
  }
  return 0;
}

// sourceIndex is the state that owns the list, or -1 for the any-state list. It is stored as
// activeTransitionSource, from which TestTransitions later tells where the running transition came
// from.
struct TransitionList {
  uint32_t count;
  const RelativeOffset* slots;
  int32_t sourceIndex;
};

TransitionList AnyStateList(const StateMachineDefinition* machine) {
  return {machine->anyStateTransitionCount, &machine->anyStateTransitions, -1};
}
TransitionList StateList(const StateMachineDefinition* machine, int32_t index) {
  const StateDefinition* state = GetMachineState(machine, index);
  if (state == nullptr) return {0, nullptr, index};
  return {state->transitionCount, &state->transitions, index};
}

// Starts the first ready transition among the first count entries, overwriting a running one in
// the memory. False means either that nothing started or that the dispatcher died; TestTransitions
// tells the two apart.
bool TryTransitions(const Evaluation& e, const TransitionList& list, uint32_t count, float current, float previous,
                    float* overshootOut) {
  StateMachineMemory* m = e.memory;
  for (uint32_t t = 0; t < count; ++t) {
    const TransitionDefinition* transition = RecordArrayElement<TransitionDefinition>(*list.slots, t);
    if (transition == nullptr) continue;
    float overshoot = 0.0f;
    if (!TransitionIsReady(e, *transition, current, previous, &overshoot)) continue;
    // Only applies while no transition runs. The stored destination is compared, before any
    // selector is resolved.
    if (transition->mayTargetCurrentState == 0 && m->inTransition == 0 &&
        transition->destination == static_cast<uint32_t>(m->currentState)) {
      continue;
    }
    ConsumeTriggers(transition->conditionCount, transition->conditions, e.workspace->parameters, e.input->parameters,
                    e.workspace->consumedTriggers);
    m->inTransition = 1;
    m->pathFlags = 1;
    m->nextState = static_cast<int32_t>(ResolveTransitionDestination(e, transition->destination));
    if (DispatcherDead(e.input)) return false;
    m->activeTransition = static_cast<int32_t>(t);
    m->activeTransitionSource = list.sourceIndex;
    m->transitionDuration = transition->duration;
    m->transitionProgress = 0.0f;
    m->transitionOffset = transition->offset;
    m->transitionStartTime = transition->hasExitPoint != 0 ? transition->exitPoint : current;
    m->destinationTimePending = 1;
    m->fixedDuration = transition->fixedDuration;
    if (LayerStateRequest* request = e.input->request) {
      request->targetStateId = 0;
      request->normalizedOffset = transition->offset;
      request->offsetSeconds = m->currentDuration == kUnboundedStateDuration ? 0.0f : overshoot * m->currentDuration;
    }
    e.output->destinationMessageMask = 25;
    *overshootOut = overshoot;
    return true;
  }
  return false;
}

// Step 12: the lists the running transition allows, in their order. Returns false when the
// dispatcher ended the evaluation.
bool TestTransitions(const Evaluation& e, const TransitionDefinition* active, float step, float previousCurrentTime,
                     bool* started, float* overshoot) {
  StateMachineMemory* m = e.memory;
  const bool wasInTransition = m->inTransition != 0;
  const int32_t choice = active != nullptr ? active->interruptLists : 0;
  uint32_t positions = 2;
  // With nothing running, the any-state list and the current state's are tested. A running
  // transition opens two lists for choices 1 and 2, three for 3 and 4, and none otherwise.
  if (active != nullptr) positions = (choice == 1 || choice == 2) ? 2u : (choice == 3 || choice == 4) ? 3u : 0u;
  // 0 means the running transition came from the any-state list, 1 from the current state's, and 2
  // from another state's, as when it interrupted an earlier transition from that one's next state.
  const int32_t sourceKind = m->activeTransitionSource == -1 ? 0 : (m->activeTransitionSource == m->currentState ? 1 : 2);
  int32_t limit = 0;
  // limit is the position at which the running transition's own list is tested, 0 for the
  // any-state list. Choice 4 tests the next state's list at 1 and the current state's at 2, so
  // kind 1 gets 2.
  if (active != nullptr && sourceKind != 0) {
    switch (choice) {
      case 1: limit = sourceKind == 1 ? 1 : kNoLimit; break;
      case 2: limit = sourceKind == 2 ? 1 : kNoLimit; break;
      case 3: limit = sourceKind == 1 ? 1 : 2; break;
      case 4: limit = sourceKind == 2 ? 1 : 2; break;
      default: limit = kNoLimit; break;
    }
  }
  for (uint32_t k = 0; k < positions && !*started && m->requested == 0; ++k) {
    // 0 the any-state list, 1 the current state's, 2 the next state's.
    int32_t which = 0;
    if (k > 0 && active == nullptr) {
      which = 1;
    } else if (k > 0) {
      switch (choice) {
        case 1: which = 1; break;
        case 2: which = 2; break;
        case 3: which = k == 1 ? 1 : 2; break;
        case 4: which = k == 1 ? 2 : 1; break;
        default: which = 0; break;
      }
    }
    const TransitionList list = which == 0   ? AnyStateList(e.definition)
                                : which == 1 ? StateList(e.definition, m->currentState)
                                             : StateList(e.definition, m->nextState);
    uint32_t count = list.count;
    // In list order, only transitions ranked ahead of the running one may interrupt it. If that is
    // entry 3 of the current state's list under choice 1, the whole any-state list and entries 0
    // to 2 of the current state's list are still tested.
    if (wasInTransition && active != nullptr && active->interruptInListOrder != 0) {
      const int32_t position = static_cast<int32_t>(k);
      if (limit != kNoLimit && limit < position) count = 0;
      // Kind 2 is not cut: starting that transition replaced nextState with its destination, so
      // its index was counted in the list of an earlier next state.
      if (limit == position && sourceKind != 2) {
        const uint32_t ahead = m->activeTransition < 0 ? 0u : static_cast<uint32_t>(m->activeTransition);
        if (ahead < count) count = ahead;
      }
    }
    float current = m->currentTime;
    float previous = previousCurrentTime;
    if (which == 2) {
      current = m->nextTime;
      // The memory holds one destination time, so the previous one is worked back from this step:
      // time 0.5, step 0.1 and duration 2 give 0.45.
      previous = static_cast<float>(static_cast<double>(m->nextTime) - static_cast<double>(step) / m->nextDuration);
    }
    *started = list.slots != nullptr && TryTransitions(e, list, count, current, previous, overshoot);
    // The dispatcher cannot be null here, because EvaluateControllerLayers returns without one
    // before it tests the lists.
    if (!e.input->dispatcher->IsLive()) return false;
    e.output->interrupted = (*started && wasInTransition) ? 1 : 0;
  }
  return true;
}

// Swaps the snapshot node into the source input, so that an interrupting transition blends from a
// held pose. If the source is already frozen, the inputs stay and only a new capture is requested.
void SwapSourceIntoSnapshot(const MotionTrackMixerList* mixers, StateMachineMemory* memory,
                            ControllerSubgraphNodes* nodes) {
  if (memory->sourceFrozen == 0) {
    for (uint32_t i = 0; i < mixers->count; ++i) {
      AnimationNode* mixer = mixers->mixers[i];
      if (mixer == nullptr || mixer->GetInputCount() < 3) continue;
      GraphNode* e0 = mixer->GetInput(0).source;
      GraphNode* e2 = mixer->GetInput(2).source;
      AnimationNode::DisconnectNodeInput(mixer, 0);
      AnimationNode::DisconnectNodeInput(mixer, 2);
      AnimationNode::ConnectNodes(e2, mixer, 0, 0);
      AnimationNode::ConnectNodes(e0, mixer, 0, 2);
    }
    memory->sourceFrozen = 1;
  }
  for (uint32_t i = 0; i < mixers->count; ++i) {
    AnimationNode* snapshot = StateNodeOf(mixers->mixers[i], StateSide::kSource);
    if (snapshot != nullptr && nodes != nullptr) nodes->RequestCapture(snapshot);
  }
}

// With t = 0.25 and both sides playing, the weights are 0.75 and 0.25, and likewise if neither
// plays. If only the destination plays, it gets weight 1 and the track's fade becomes 0.25; if
// only the source plays, it gets weight 1 and the fade becomes 0.75. A frozen source counts as
// playing.
void WeightMixers(const MotionTrackMixerList* mixers, StateMachineMemory* memory, float t) {
  float* fades = memory->motionTrackFades.Get<float>();
  const uint32_t tracks = memory->motionTrackCount < mixers->count ? memory->motionTrackCount : mixers->count;
  const float remaining = static_cast<float>(1.0 - static_cast<double>(t));
  for (uint32_t i = 0; i < tracks; ++i) {
    AnimationNode* mixer = mixers->mixers[i];
    if (mixer == nullptr) continue;
    const bool frozen = memory->sourceFrozen != 0;
    const bool sourceActive = !frozen && HasWeightedInput(StateNodeOf(mixer, StateSide::kSource));
    const bool destinationActive = HasWeightedInput(StateNodeOf(mixer, StateSide::kDestination));
    float w0 = remaining;
    float w1 = t;
    if (destinationActive) {
      if (!frozen && !sourceActive) {
        fades[i] = t;
        w0 = 0.0f;
        w1 = 1.0f;
      }
    } else if (frozen || sourceActive) {
      fades[i] = remaining;
      w0 = 1.0f;
      w1 = 0.0f;
    }
    mixer->SetInputWeight(0, w0);
    mixer->SetInputWeight(1, w1);
  }
}

// The destination side's message reset of a running transition, taken over by the side's timing
// loop when the evaluation reaches it; an evaluation that ends before that resets the side on its
// way out. Anything that may call a listener flushes it first: a listener may rebind the
// controller and free the nodes.
class DeferredDestinationReset {
 public:
  DeferredDestinationReset(const Evaluation& e, bool pending) : e_(e), pending_(pending) {}
  ~DeferredDestinationReset() { Flush(); }
  void Flush() {
    if (!pending_) return;
    // Cleared here and in Take, so the side is reset once at most, whichever comes first.
    pending_ = false;
    SetStateMessageMask(kMessageMaskNone, e_.memory, e_.output, StateSide::kDestination);
  }
  DeferredDestinationReset(const DeferredDestinationReset&) = delete;
  DeferredDestinationReset& operator=(const DeferredDestinationReset&) = delete;
  // The tracks the timing loop resets: none once taken.
  uint32_t Take() {
    if (!pending_) return 0;
    pending_ = false;
    return MessageMaskTrackCount(e_.memory, e_.output, StateSide::kDestination);
  }

 private:
  const Evaluation& e_;
  bool pending_;
};

// Makes the destination state current in the memory only. The nodes keep their sides for the graph
// evaluation that follows, and completionPending has the next evaluation rewire them.
void CompleteTransition(const Evaluation& e) {
  StateMachineMemory* m = e.memory;
  m->previousDuration = m->currentDuration;
  m->previousState = m->currentState;
  e.output->sourceMessageMask = 26;
  SetStateMessageMask(26, m, e.output, StateSide::kSource);
  m->currentTime = m->nextTime;
  m->currentDuration = m->nextDuration;
  m->currentSpeed = m->nextSpeed;
  m->transitionProgress = 0.0f;
  m->activeTransition = -1;
  m->activeTransitionSource = -1;
  m->transitionOffset = 0.0f;
  m->inTransition = 0;
  m->requested = 0;
  m->currentState = m->nextState;
  m->completionPending = 1;
}

}  // namespace

// A missing parameter, a null value array, an index past the values or a mode that does not fit
// the kind gives false, even for the negated modes 2 and 7, so such a condition blocks its
// transition.
bool EvaluateCondition(const ConditionDefinition& condition, const ValueBindingSet* bindings,
                       const AnimatedValueArray* values) {
  const ValueBinding* binding = FindParameter(bindings, condition.parameterId);
  if (binding == nullptr || values == nullptr) return false;
  const double threshold = condition.threshold;
  const uint32_t kind = binding->kind;
  const uint32_t mode = condition.mode;
  if (mode == 1 || mode == 2) {
    if ((kind != kValueKindBool && kind != kValueKindTrigger) || binding->index >= values->bools.count) return false;
    const bool set = values->Bools()[binding->index] != 0;
    return mode == 1 ? set : !set;
  }
  double value = 0.0;
  if (kind == kValueKindFloat && (mode == 3 || mode == 4)) {
    if (binding->index >= values->floats.count) return false;
    value = values->Floats()[binding->index];
  } else if (kind == kValueKindInt && mode >= 3 && mode <= 7 && mode != 5) {
    if (binding->index >= values->ints.count) return false;
    // Ints are compared at float precision: 16777217 becomes 16777216, so mode 6 accepts it
    // against a threshold of 16777216.
    value = static_cast<float>(values->Ints()[binding->index]);
  } else {
    return false;
  }
  switch (mode) {
    case 3: return value > threshold;
    case 4: return value < threshold;
    case 6: return value == threshold;
    case 7: return value != threshold;
    default: return false;
  }
}

bool IsEvaluationStopped(const StateMachineEvalInput* input) { return DispatcherDead(input); }

// The memory and workspace have to be the same records from one evaluation to the next: they carry
// the running transition, the pending rewiring and whether the destination's messages are already
// cleared.
void EvaluateControllerLayers(const StateMachineDefinition* definition, const StateMachineEvalInput* input,
                              StateMachineOutput* output, StateMachineMemory* memory, StateMachineWorkspace* workspace) {
  const Evaluation e{definition, input, output, memory, workspace};
  StateMachineMemory* m = memory;
  output->interrupted = 0;
  output->clipsRebound = 0;
  float* fades = m->motionTrackFades.Get<float>();
  const StateDefinition* current = GetMachineState(definition, m->currentState);
  if (definition->stateCount == 0 || current == nullptr || output->mixers == nullptr) {
    for (uint32_t i = 0; fades != nullptr && i < m->motionTrackCount; ++i) fades[i] = 0.0f;
    return;
  }
  const MotionTrackMixerList* mixers = output->mixers;
  ControllerSubgraphNodes* nodes = GetControllerSubgraphNodes();
  const bool wasInTransition = m->inTransition != 0;

  output->sourceMessageMask = kMessageMaskNone;
  output->destinationMessageMask = kMessageMaskNone;
  // The source side's nodes lose their messages here, unless the source is played below without a
  // rewiring first: then the reset rides on its timing loop.
  const bool resetWithTiming = m->completionPending == 0 && m->sourceFrozen == 0;
  if (!resetWithTiming) SetStateMessageMask(kMessageMaskNone, m, output, StateSide::kSource);
  // A running transition plays its destination below, so that side's reset rides on its timing too.
  const bool destinationWithTiming =
      workspace->destinationMessagesClear == 0 && m->completionPending == 0 && m->inTransition != 0;
  if (workspace->destinationMessagesClear == 0 && !destinationWithTiming) {
    SetStateMessageMask(kMessageMaskNone, m, output, StateSide::kDestination);
  }
  DeferredDestinationReset destinationReset(e, destinationWithTiming);
  // The rewiring of a completed transition below moves other nodes to the destination side.
  workspace->destinationMessagesClear = m->completionPending == 0 ? 1 : 0;
  const float step = static_cast<float>(static_cast<double>(input->speed) * static_cast<double>(input->deltaTime));

  if (m->completionPending != 0) {
    // Must come before the source side is used below, because the state that just became current
    // still sits on the destination side.
    RewireAfterTransition(input, output, m, input->nodeBlock);
    current = GetMachineState(definition, m->currentState);
    if (current == nullptr) return;
  }

  AnimationNode* firstSource = mixers->count != 0 ? StateNodeOf(mixers->mixers[0], StateSide::kSource) : nullptr;
  // An unfrozen source without weighted input has no clips playing yet, so they are bound before
  // UpdateState. Only the first mixer is asked, on behalf of all tracks.
  if (m->sourceFrozen == 0 && !HasWeightedInput(firstSource)) {
    BindStateClips(definition, input, output, m, StateSide::kSource);
  } else if (m->rebindClips != 0) {
    BindStateClips(definition, input, output, m, StateSide::kSource);
  }
  // Full weight on the source is the default that the returns below leave in place. WeightMixers
  // replaces it when a transition gets that far.
  for (uint32_t i = 0; i < mixers->count; ++i) {
    if (AnimationNode* mixer = mixers->mixers[i]) {
      mixer->SetInputWeight(0, 1.0f);
      mixer->SetInputWeight(1, 0.0f);
    }
  }

  // Taken before UpdateState advances the time, so that exit points can be tested as crossings.
  // With a frozen source both times are equal, so none of its exit points is crossed.
  const float previousCurrentTime = m->currentTime;
  if (m->sourceFrozen == 0) {
    UpdateState(workspace->parameters, current, input, output, m, workspace->blend, StateSide::kSource, false,
                resetWithTiming ? MessageMaskTrackCount(m, output, StateSide::kSource) : 0);
  }
  const uint32_t tracks = m->motionTrackCount < mixers->count ? m->motionTrackCount : mixers->count;
  for (uint32_t i = 0; i < tracks; ++i) {
    fades[i] = (m->sourceFrozen != 0 || HasWeightedInput(StateNodeOf(mixers->mixers[i], StateSide::kSource))) ? 1.0f
                                                                                                               : 0.0f;
  }

  bool requestStarted = false;
  LayerStateRequest* request = input->request;
  // The first state with the requested id among its three ids wins. The request may replace a
  // running transition, and requested then keeps the lists from interrupting it until
  // CompleteTransition clears the flag.
  if (m->destinationTimePending != 0 && request != nullptr) {
    const uint32_t id = request->targetStateId;
    for (uint32_t s = 0; s < definition->stateCount && !requestStarted; ++s) {
      const StateDefinition* state = GetMachineState(definition, static_cast<int32_t>(s));
      if (state == nullptr || (state->matchIdC != id && state->matchIdB != id && state->matchIdA != id)) continue;
      m->nextState = static_cast<int32_t>(s);
      m->activeTransition = -1;
      m->activeTransitionSource = -1;
      m->destinationTimePending = 0;
      m->inTransition = 1;
      m->requested = 1;
      m->transitionDuration = request->transitionDuration;
      m->transitionOffset = request->normalizedOffset;
      m->transitionProgress = request->initialProgress;
      m->transitionStartTime = m->currentTime;
      m->fixedDuration = request->fixedDuration;
      m->nextTime = request->normalizedOffset + request->initialProgress;
      output->interrupted = wasInTransition ? 1 : 0;
      output->destinationMessageMask = 25;
      requestStarted = true;
    }
  }
  // Without a dispatcher the current state has played, but no list is tested and no transition
  // advances. The destructor of destinationReset does any pending reset on the way out.
  if (input->dispatcher == nullptr) return;

  const TransitionDefinition* active = GetActiveTransition(definition, m);
  bool listStarted = false;
  float overshoot = 0.0f;
  if (m->requested == 0 && !requestStarted) {
    // Testing lists may reach selectors, which call listeners.
    if (active == nullptr || active->interruptLists != 0) destinationReset.Flush();
    if (!TestTransitions(e, active, step, previousCurrentTime, &listStarted, &overshoot)) return;
  }

  if (output->interrupted != 0) SwapSourceIntoSnapshot(mixers, m, nodes);

  if (m->inTransition == 0) return;
  const StateDefinition* next = GetMachineState(definition, m->nextState);
  if (next == nullptr) return;
  const bool started = listStarted || requestStarted;
  workspace->destinationMessagesClear = 0;
  if (started || m->rebindClips != 0) BindStateClips(definition, input, output, m, StateSide::kDestination);

  const bool fixed = m->fixedDuration != 0 || (active != nullptr && active->fixedDuration != 0);
  float frameStep = 0.0f;
  // A fixed duration is measured in seconds, any other as a fraction of the current state. With
  // step 0.1, a state of 2 seconds and a transition duration of 0.25, progress grows by 0.1 / 0.25
  // = 0.4 if fixed and by 0.05 / 0.25 = 0.2 if not. A transition just started from a list counts
  // its overshoot instead.
  if (!listStarted) frameStep = step / (fixed ? 1.0f : (m->currentDuration == 0.0f ? 1.0f : m->currentDuration));
  const float overshootScale = (fixed && m->currentDuration != kUnboundedStateDuration) ? m->currentDuration : 1.0f;
  const float usedOvershoot = listStarted ? overshoot : 0.0f;
  // A zero duration adds the full progress at once, which also avoids the division.
  const float delta = m->transitionDuration == 0.0f
                          ? 1.0f
                          : (static_cast<float>(overshootScale * usedOvershoot) + frameStep) / m->transitionDuration;
  m->transitionProgress += delta;
  const float t = m->transitionProgress < 0.0f ? 0.0f : (m->transitionProgress > 1.0f ? 1.0f : m->transitionProgress);

  UpdateState(workspace->parameters, next, input, output, m, workspace->blend, StateSide::kDestination,
              m->requested != 0 && requestStarted, destinationReset.Take());
  output->flags |= next->outputFlag;
  // Comes after UpdateState, whose timing loop may reset this side's messages and would undo the
  // mask.
  if (started) SetStateMessageMask(25, m, output, StateSide::kDestination);
  WeightMixers(mixers, m, t);
  if (m->transitionProgress >= 1.0f) CompleteTransition(e);
}
