// Definitions built at run time from plain arguments (the one-state machine of a single-clip
// controller), and the read-only queries over definitions that the evaluation and the controller
// queries share. The built records reference the given transitions, trees, states and selectors;
// they must lie in the same relocatable region.
#pragma once

#include <cstdint>

#include "animation/controller/controller_records.h"

struct StateDefinitionParameters {
  TransitionDefinition* const* transitions = nullptr;
  uint32_t transitionCount = 0;
  float speed = 1.0f;
  uint32_t speedParameterId = 0;
  uint8_t outputFlag = 1;
  uint8_t completeWithDefaults = 1;
  uint8_t mirror = 0;
  uint32_t mirrorParameterId = 0;
  float phaseOffset = 0.0f;
  uint32_t phaseOffsetParameterId = 0;
  // One tree per motion track; null: the state plays nothing on that track.
  BlendTreeDefinition* const* trees = nullptr;
  uint32_t motionTrackCount = 0;
  uint32_t matchIdA = 0;
  uint32_t matchIdB = 0;
  uint32_t matchIdC = 0;
  uint32_t nodeTag = 0;
  uint8_t nodeFlag = 0;
  BlobAllocator* allocator = nullptr;
};

// A new state: the tree array holds the non-null trees in motion-track order, and a track's index
// names its tree there (-1 without one). Null (reported, nothing kept) when memory runs out or a
// record lies out of reach.
StateDefinition* BuildStateDefinition(const StateDefinitionParameters& parameters);
// Frees what BuildStateDefinition allocated (not the trees and transitions); null does nothing.
void FreeStateDefinition(StateDefinition* state, BlobAllocator& allocator);

// A new machine referencing the given records (null pointers give null slots). Null (reported,
// nothing kept) when memory runs out or a record lies out of reach.
StateMachineDefinition* BuildStateMachineDefinition(StateDefinition* const* states, uint32_t stateCount,
                                                    uint32_t defaultState, TransitionDefinition* const* anyStateTransitions,
                                                    uint32_t anyStateCount, SelectorDefinition* const* selectors,
                                                    uint32_t selectorCount, uint32_t motionTrackCount,
                                                    BlobAllocator& allocator);
// Frees the machine and its three slot arrays (not the records they reference); null does nothing.
void FreeStateMachineDefinition(StateMachineDefinition* machine, BlobAllocator& allocator);

// A new layer playing motion track motionTrackIndex of machine stateMachineIndex, with the defaults
// of a new layer otherwise (no masks, name hash 0, weight 0, the inverse-kinematics callback on); null
// when memory runs out (reported by the allocator).
LayerDefinition* NewLayerDefinition(uint32_t stateMachineIndex, uint32_t motionTrackIndex, BlobAllocator& allocator);
// A new controller referencing the given layers, machines, bindings and default values (null
// pointers give null references). Null (reported, nothing kept) when memory runs out or a record lies
// out of reach.
ControllerDefinition* BuildControllerDefinition(uint32_t layerCount, LayerDefinition* const* layers,
                                                uint32_t stateMachineCount, StateMachineDefinition* const* stateMachines,
                                                ValueBindingSet* bindings, AnimatedValueArray* defaultValues,
                                                BlobAllocator& allocator);
// Frees the controller's two slot arrays and the record (the caller releases what they reference
// first); null does nothing.
void FreeControllerDefinitionArrays(ControllerDefinition* definition, BlobAllocator& allocator);

// A controller of one layer (machine 0, motion track 0, every humanoid part, the IK message on) over
// one machine of one state, named by the CRC-32 of clipName, that plays clip 0 at speed 1. Its value
// bindings are a copy of definition's (none without one) and its defaults a new array holding
// definition's defaults. Null (reported, nothing kept) when memory runs out.
ControllerDefinition* BuildSingleClipController(const char* clipName, const ControllerDefinition* definition,
                                                BlobAllocator& allocator);
// Frees all a BuildSingleClipController controller holds and the record; null does nothing.
void FreeSingleClipController(ControllerDefinition* controller, BlobAllocator& allocator);
// The first state, in index order, any of whose three ids equals id; -1 when none.
int32_t FindStateById(const StateMachineDefinition* machine, uint32_t id);
// The state's tree for a motion track; null when it plays nothing there or the track is unknown.
const BlendTreeDefinition* GetStateBlendTree(const StateDefinition* state, uint32_t motionTrack);
