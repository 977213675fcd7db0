// The engine's two-dimensional noise: improved gradient noise on the plane z = 0, mirrored about
// both axes (the inputs are folded to their absolute values), with the cell fraction clamped to 1
// and the raw result (about -1 to 1) returned unscaled. Deterministic: f64 steps rounded to f32 at
// fixed points, so the file is built without floating-point contraction.
#pragma once

#include <cstdint>

// The permutation: 0 to 255 in a fixed order, then the same 256 values again.
extern const int32_t kGradientNoisePermutation[512];

float GradientNoiseFade(float t);
float GradientNoise2D(float x, float y);
