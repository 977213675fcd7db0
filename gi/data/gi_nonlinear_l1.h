// The non-linear evaluation of first-order (L1) channel lighting that the probe-grid sampling uses:
// a constant coefficient c0 and a linear part L give c0 x (a + (1 - a)(p + 1) q^p) in a normal's
// direction, with q = (dir(L) . n + 1) / 2, r = |L| / c0, p = 1 + kPowerFactor r, a = (1 - r) / (1 + r).
// It stays non-negative where the linear form would go below zero.
#pragma once
#include <xmmintrin.h>

// coefficients: c0, then L's x, y, z; normal: a unit vector (x, y, z; w not read). 0 when c0 is
// below kMinChannelDc.
float EvaluateChannelNonLinear(const float coefficients[4], const float normal[4]);
// (red, green, blue, 1) of the three channels in the normal's direction, each at least 0.
void EvaluateRgbNonLinear(const float red[4], const float green[4], const float blue[4], const float normal[4],
                          float out[4]);
// EvaluateRgbNonLinear of four samples at once, one per SSE lane: channels[c][k] is coefficient k
// (c0, then L's x, y, z) of channel c (red, green, blue) of the four samples, normal[a] their
// normals' axis a; sample i's result goes to out[i]. The power is computed here to float rounding,
// not by the C library, so results may differ from the one-sample form's in the last places.
void EvaluateRgbNonLinear4(const __m128 channels[3][4], const __m128 normal[3], float out[4][4]);
