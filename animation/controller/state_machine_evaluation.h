// The state-machine runtime: one evaluation of a controller's state machine per graph update. It
// advances the current state, tests the machine's transitions (the any-state list, then the lists the
// running transition allows), starts, advances, interrupts and completes transitions, consumes
// triggers, and writes the input weights of the machine's mixers and state nodes so that the graph
// evaluation that follows produces the blend. It never allocates and never reports.
#pragma once

#include <cstdint>

#include "animation/controller/controller_memory.h"
#include "animation/controller/controller_override_asset.h"
#include "animation/controller/controller_requests.h"
#include "animation/controller/state_machine_runtime_records.h"
#include "animation/nodes/controller_subgraph_nodes.h"

class AnimationNode;
class StateCallbackDispatcher;

// The mixers of one state machine, one per motion track: input 0 the source state node, input 1 the
// destination state node, input 2 a pose snapshot.
struct MotionTrackMixerList {
  AnimationNode** mixers;
  uint32_t count;
};

// The duration of a state whose effective speed is 0: no real duration equals it.
constexpr float kUnboundedStateDuration = 3.40282347e38f;


struct StateMachineEvalInput {
  float deltaTime;
  const ClipOverrideTable* clipOverrides;  // null: no clip is replaced
  const ControllerClipList* clips;
  float speed;
  AnimatedValueArray* parameters;
  const float* motionTrackWeights;
  LayerStateRequest* request;  // of the layer that plays motion track 0
  uint32_t playPhase;
  const StateCallbackDispatcher* dispatcher;
  uint32_t layerIndex;
  void* nodeBlock;  // handed to RewireAfterTransition, which ignores it
};

void EvaluateControllerLayers(const StateMachineDefinition* definition, const StateMachineEvalInput* input,
                              StateMachineOutput* output, StateMachineMemory* memory, StateMachineWorkspace* workspace);
// True when the input has a dispatcher whose provider no longer lets evaluation go on.
bool IsEvaluationStopped(const StateMachineEvalInput* input);

// The condition tests of a transition, exposed for the controller queries.
bool EvaluateCondition(const ConditionDefinition& condition, const ValueBindingSet* bindings,
                       const AnimatedValueArray* values);
