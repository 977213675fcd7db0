// Euler decomposition of a quaternion for the six rotation orders, and the conversion between a
// joint's local rotation and its three normalised values for the axes kinds of joint axes
// (JointAxes::RotationToValues and ValuesToRotation are defined beside the decomposition). Four-lane
// single precision with inline polynomial arctangents; lane 3 of angle and value vectors means
// nothing.
#pragma once

#include <cstdint>

#include "animation/rig/rig_description.h"
#include "animation/values/simd_float4.h"
#include "foundation/math/rotation.h"

// Angles about x, y and z (lanes 0 to 2) whose axis rotations, applied in the order's sequence,
// give q (up to sign). The middle angle lies within a quarter turn; in the gimbal case (middle at
// a quarter turn) the third angle is 0 and the first carries the rest.
SimdFloat4 DecomposeRotation(SimdFloat4 q, int32_t order);
// The quaternion of the three angles for an order (the product of the axis rotations).
SimdFloat4 ComposeRotation(SimdFloat4 angles, int32_t order);
