// Four-lane evaluation of a gradient's sampled table (Gradient::BuildSampledTable): blended or
// stepped between the table's key times, and the random blend between two tables. The tint modules
// evaluate their ranges through these once per group of four particles.
#pragma once

#include <emmintrin.h>

#include "foundation/math/gradient.h"

// Four colours for the four lane times, blended between neighbouring table entries.
__m128i EvaluatePreparedBlended4(const SampledGradient& table, __m128 times);
// Four colours, each the first table colour whose time is not below the lane's time.
__m128i EvaluatePreparedStepped4(const SampledGradient& table, __m128 times);

// Per lane the second table's colour (weight 0) blended towards the first table's (weight 1) by the
// lane's random fraction, both tables at the lane's time; each table blended or stepped by the
// template switches (the first switch is tables[0]'s).
template <bool kFirstStepped, bool kSecondStepped>
__m128i BlendPreparedPair4(const SampledGradient tables[2], __m128 times, __m128 randoms);
using PreparedPairBlend = __m128i (*)(const SampledGradient tables[2], __m128 times, __m128 randoms);
// The variant for the two gradients' mode words.
PreparedPairBlend SelectPreparedPairBlend(int32_t firstMode, int32_t secondMode);
