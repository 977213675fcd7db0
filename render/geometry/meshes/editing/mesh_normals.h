// Per-vertex normals from triangles: each vertex gets the normalised sum of the face normals of its
// triangles, weighted by their areas; a vertex in no (or only degenerate) triangles gets zero.
#pragma once

#include <cstdint>

void CalculateNormals(const uint8_t* positions, uint32_t positionStride, const uint32_t* triangles,
                      uint32_t vertexCount, uint32_t triangleCount, uint8_t* normals, uint32_t normalStride);
