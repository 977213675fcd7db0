// Smooth vertex normals of a triangle mesh from its positions: each triangle's unnormalised face
// normal (so larger triangles weigh more) summed at its three corners, then normalised.
#pragma once

#include <cstdint>

// positions: three floats at the start of each element; triangles: three 32-bit indices each, every
// index below vertexCount (a triangle with an index out of range is reported and skipped). A vertex
// used by no triangle, or whose sum is zero, gets (0, 0, 0). Single precision throughout.
void ComputeVertexNormals(const float* positions, uint32_t positionStride, const uint32_t* triangles,
                          uint32_t vertexCount, uint32_t triangleCount, float* normals, uint32_t normalStride);
