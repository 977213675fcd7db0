// Euler decomposition of a quaternion for the six rotation orders, and the conversion between a
// joint's local rotation and its three normalised values for the axes kinds of joint axes
// (JointAxes::RotationToValues and ValuesToRotation are defined beside the decomposition). Four-lane
// single precision with inline polynomial arctangents.
#pragma once

#include <cstdint>

#include "animation/rig/rig_description.h"
#include "animation/values/simd_float4.h"
#include "foundation/math/rotation.h"

// Angles about x, y and z (lanes 0 to 2) whose axis rotations, applied in the order's sequence,
// give q (up to sign); lane 3 repeats Z for order 0 and X for the others. The middle angle lies
// within a quarter turn; in the gimbal case (middle at a quarter turn) the last-applied angle is 0
// and the first-applied one carries the rest. q is not normalised: the outer angles depend only on
// ratios, the middle one and the gimbal test scale with the squared length; a zero q gives NaN
// outer angles and a zero middle one.
SimdFloat4 DecomposeRotation(SimdFloat4 q, int32_t order);
// The quaternion of the three angles for an order (the product of the axis rotations).
SimdFloat4 ComposeRotation(SimdFloat4 angles, int32_t order);
