// The head of a constraint definition between two bodies, shared by the constraint tests and the
// constraint benchmarks' set-up.
#pragma once

#include <cstdint>

#include "physics2d/engine/constraint.h"

// A definition of the kind between the two bodies; the caller fills the rest.
template <typename Definition>
Definition DefinitionBetween2D(int32_t kind, Body2DCore* first, Body2DCore* second) {
  Definition definition;
  definition.kind = kind;
  definition.firstBody = first;
  definition.secondBody = second;
  return definition;
}
