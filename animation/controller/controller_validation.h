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
