// The arithmetic blends of value arrays built from one binding set, element by element per kind:
// weighted mixing (AccumulateWeightedValues per input, then CompleteWeightedValues), layering
// (BlendValueLayer, overriding or additive) and additive data (MakeValuesRelative,
// AddWeightedValueDifference). Sums are never divided by the weight: inputs bring a total weight
// of 1 and the defaults (or the identity rotation) fill the shortfall. Rotations are blended by
// sign-aligned weighted sums and renormalised, never by spherical interpolation; float sums are
// formed in double precision. Bools take no part. Nothing here allocates or reports.
#pragma once

#include <cstdint>

#include "animation/values/animated_value_array.h"

void AccumulateWeightedValues(AnimatedValueArray* values, ValueWeights* weightSums, ValueMask* touched,
                              const AnimatedValueArray* source, const ValueMask* sourceMask, float weight);
// defaults may be null: then rotations are only normalised.
void CompleteWeightedValues(AnimatedValueArray* values, const ValueMask* touched, const ValueWeights* weightSums,
                            const AnimatedValueArray* defaults);
// additive is a byte flag; pending flags say which output values still take the default as base.
void BlendValueLayer(const AnimatedValueArray* defaults, const AnimatedValueArray* source, const ValueMask* layerMask,
                     float weight, uint8_t additive, AnimatedValueArray* output, ValueMask* pending);
void MakeValuesRelative(const AnimatedValueArray* reference, AnimatedValueArray* values, const ValueMask* mask);
void AddWeightedValueDifference(const AnimatedValueArray* a, const AnimatedValueArray* b, AnimatedValueArray* target,
                                float weight, const ValueMask* mask);

// (w x, w y, w z, w) of q, normalised: q's rotation scaled toward the identity.
SimdFloat4 WeightScaleQuaternion(SimdFloat4 q, float weight);
