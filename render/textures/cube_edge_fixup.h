// Seam removal of cube maps: the texels where faces meet are averaged and the difference is faded
// into each face over a band. Faces are in the order +X, -X, +Y, -Y, +Z, -Z, each s x s texels of
// `channels` floats, rows top to bottom as the graphics interfaces address cube faces.
#pragma once

#include <cstdint>

// The cubic fall-off t * t * (A - B * t), which the sliding splash logo eases with too.
constexpr float kCubicFalloffA = 3.0f;
constexpr float kCubicFalloffB = 2.0f;

// Modes: 0 nothing; 1 and 3 linear fall-off, 2 and 4 cubic (3 and 4 measure each step's own
// difference); 5 to 7 act on 1 x 1 faces only.
void FixCubeEdges(float* const faces[6], int32_t size, int32_t channels, int32_t mode, int32_t bandWidth);
