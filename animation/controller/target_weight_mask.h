// How much of a target a match reaches, as scripts give it: a weight per position axis and one for
// the rotation.
#pragma once

#include "foundation/math/small_value_types.h"

struct TargetWeightMask {
  Float3 positionWeight;
  float rotationWeight;
};
static_assert(sizeof(TargetWeightMask) == 16, "the managed record is three position weights and a rotation weight");
