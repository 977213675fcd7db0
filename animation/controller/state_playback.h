// How one state is played on a state machine's graph: its blend trees give the weights and settings
// of the clip nodes of a state node, its length and duration follow from them, its clips are bound
// to the clip nodes by leaf order, every node gets the message mask of the evaluation, and the
// mixers change places after a completed transition. A side is the source (input 0 of every mixer)
// or the destination (input 1).
#pragma once

#include <cstdint>

#include "animation/controller/state_machine_evaluation.h"

enum class StateSide : uint8_t { kSource = 0, kDestination = 1 };

// Half a cycle for a mirrored state, else 0.
inline float MirrorPhaseOffset(uint8_t mirror) { return mirror != 0 ? 0.5f : 0.0f; }

// Weights the clip nodes of the state's node on every motion track and returns the state's length.
float WeightStateClips(const StateDefinition* state, const MotionTrackMixerList* mixers,
                       MotionTrackBlendWorkspace* blend, const ValueBindingSet* bindings,
                       const StateMachineEvalInput* input, StateSide side);
// Advances the state on a side: length, duration, speed multiplier, the side's time, the clip
// nodes' timing and the fallbacks. The nodes under the side's state node on the first resetTracks
// motion tracks first hold no message, as after SetStateMessageMask(kMessageMaskNone) (the reset
// rides on the timing loop, which visits those nodes anyway).
void UpdateState(const ValueBindingSet* bindings, const StateDefinition* state, const StateMachineEvalInput* input,
                 StateMachineOutput* output, StateMachineMemory* memory, MotionTrackBlendWorkspace* blend,
                 StateSide side, bool resynchronise, uint32_t resetTracks = 0);
// The motion tracks SetStateMessageMask reaches on a side: it stops at the first mixer that is
// missing or lacks the side's input.
uint32_t MessageMaskTrackCount(const StateMachineMemory* memory, const StateMachineOutput* output, StateSide side);
void BindStateClips(const StateMachineDefinition* definition, const StateMachineEvalInput* input,
                    StateMachineOutput* output, StateMachineMemory* memory, StateSide side);
void SetStateMessageMask(uint32_t mask, const StateMachineMemory* memory, StateMachineOutput* output, StateSide side);
void RewireAfterTransition(const StateMachineEvalInput* input, StateMachineOutput* output, StateMachineMemory* memory,
                           void* unused);
