// A clip's sampled curves turned into animated values: every value the clip drives is written into
// an AnimatedValueArray (Euler-angle curves converted to quaternions, integer curves looked up in the
// clip's table), the others are filled from a default array, and the ValueMask marks what was
// written. A second operation writes, for every value the clip wrote, its value at the clip's start,
// at its stop and a reference value. Nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "animation/clips/clip_blob.h"
#include "animation/values/animated_value_array.h"
#include "animation/values/simd_float4.h"

// Where each value of a binding set finds its curves in a clip's sample array; every array is
// indexed by the value's slot in the array of its kind, −1 where the clip has no curve for it.
struct ClipValueMap {
  int16_t* positions;       // the x curve; y and z follow
  int16_t* rotations;       // the x curve of a quaternion; y, z and w follow
  int16_t* eulerRotations;  // the x curve of Euler angles in degrees; y and z follow
  int16_t* rotationOrders;  // the rotation order of the Euler curves, 0 to 5
  int16_t* scales;
  int16_t* floats;
  int16_t* ints;
  const uint8_t* intTable;  // the clip's integer values, intStride bytes apart
  uint32_t intTableCount;   // entries in intTable
};

// The quaternion of Euler angles (x, y, z, in degrees) composed in the given order (0 to 5; another
// order is taken as 0), with four-lane polynomial sines and cosines.
SimdFloat4 FastEulerToQuaternion(SimdFloat4 degrees, int32_t order);

void WriteSampledClipValues(const AnimatedValueArray* defaults, const float* samples, const ClipValueMap* map,
                            uint32_t intStride, AnimatedValueArray* values, ValueMask* written, uint8_t defaultFlag);
void WriteClipBoundaryValues(const ClipBlob* clip, const ClipValueMap* map, const ValueMask* written,
                             AnimatedValueArray* startValues, AnimatedValueArray* stopValues,
                             AnimatedValueArray* referenceValues);
