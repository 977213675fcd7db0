// The check of a controller definition read from outside, before anything may bind it: every index
// the evaluation follows lies inside the array it indexes, every array with elements has storage,
// child nodes come after their parents, per-child tables have one entry per child, and the parameter
// bindings name each slot of the default values exactly once.
#pragma once

#include <cstdint>

#include "animation/controller/controller_records.h"

// Null when definition satisfies every invariant for a clip list of clipCount clips, else a fixed
// text naming the first fault found.
const char* FindControllerDefinitionFault(const ControllerDefinition* definition, uint32_t clipCount);

// The parts of that check that a reader which checks records as it reads them calls on its own,
// each null or the same text as above:
// a transition's or selector transition's destination in machine (its state and selector counts);
const char* FindTransitionDestinationFault(uint32_t destination, const StateMachineDefinition& machine);
// a blend node's per-child tables;
const char* FindBlendNodeDataFault(const BlendNodeDefinition& node);
// the layers' machines and motion tracks (the slots of both arrays filled);
const char* FindControllerLayerFault(const ControllerDefinition& definition);
// the parameter bindings against the default values.
const char* FindControllerBindingFault(const ValueBindingSet* bindings, const AnimatedValueArray* values);
