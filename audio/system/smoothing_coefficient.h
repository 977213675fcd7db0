// The per-sample coefficient that brings a one-pole envelope to within (1 - a) of its target after b
// samples: 1 - (1 - a)^(1 / b), on fast polynomial forms of the base-2 logarithm and exponent.
#pragma once

// 1 when b <= 0 (and when 1 - a is not positive: the envelope jumps).
float ComputeSmoothingCoefficient(float a, float b);
// log2(1 - a) for a < 1, accurate relative to the result also for a near 0.
float FastLog2OneMinus(float a);
// 2^y - 1, accurate relative to the result also for y near 0.
float FastExp2MinusOne(float y);
