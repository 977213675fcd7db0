// The pieces of detail block mesh generation that tests and benchmarks reach: the one function of
// a cell's instance count that both the count and the fill use, and the per-instance vertex
// writers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"

// trunc((threshold - 1/2) x amplitude + cover x density) in double precision, 0 when not positive,
// and never more than one mesh can hold.
int64_t DetailCellInstanceCount(float ditherThreshold, uint32_t cover, float density);
// output[offset + i] = matrix x (points[i], 1), no projective divide.
void TransformPointsAffine(const Matrix44& matrix, const Float3* points, Float3* output, size_t offset, size_t count);
void RotateVectorsByQuaternion(const Quat& rotation, const Float3* vectors, Float3* output, size_t offset,
                               size_t count);
// Corner i & 3 into the first two floats of record offset + i (the other two 0).
void WriteCornerOffsets(const Float2* corners, Float4* records, size_t offset, size_t count);
// Per byte channel: ((instance + 1) x kind) >> 8.
void ModulateColours(const Rgba8Color* kindColours, Rgba8Color* output, Rgba8Color instance, size_t offset,
                     size_t count);
