// Cube-face addressing of a direction: the face its major axis points at (0 +x, 1 -x, 2 +y, 3 -y,
// 4 +z, 5 -z) and the texel coordinates on that face.
#pragma once
#include <cstdint>

// u and v in texel units of a face of size texels (not clamped: the caller limits them to
// size - 1). Ties between axes select the later axis.
void CubeFaceCoordinates(const float direction[4], int32_t size, int32_t* face, float* u, float* v);
