// The pieces of detail block mesh generation that tests and benchmarks reach: the one function of
// a cell's instance count that both the count and the fill use, and the per-instance vertex
// writers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/math/matrix44.h"
#include "foundation/math/quaternion.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"

// trunc((threshold - 1/2) x amplitude + cover x density) in double precision, 0 when not positive,
// and never more than one mesh can hold.
int64_t DetailCellInstanceCount(float ditherThreshold, uint32_t cover, float density);
// The per-instance writers, inline: they run once per generated vertex.
// output[offset + i] = matrix x (points[i], 1), no projective divide.
inline void TransformPointsAffine(const Matrix44& matrix, const Float3* points, Float3* output, size_t offset,
                                  size_t count) {
  for (size_t i = 0; i < count; ++i) output[offset + i] = matrix.MultiplyPoint3(points[i]);
}
inline void RotateVectorsByQuaternion(const Quat& rotation, const Float3* vectors, Float3* output, size_t offset,
                                      size_t count) {
  for (size_t i = 0; i < count; ++i) output[offset + i] = QuaternionRotateVector(rotation, vectors[i]);
}
// Corner i & 3 into the first two floats of record offset + i (the other two 0).
inline void WriteCornerOffsets(const Float2* corners, Float4* records, size_t offset, size_t count) {
  for (size_t i = 0; i < count; ++i) records[offset + i] = Float4{corners[i & 3].x, corners[i & 3].y, 0.0f, 0.0f};
}
// Per byte channel: ((instance + 1) x kind) >> 8.
inline void ModulateColours(const Rgba8Color* kindColours, Rgba8Color* output, Rgba8Color instance, size_t offset,
                            size_t count) {
  const uint32_t r = instance.r + 1u, g = instance.g + 1u, b = instance.b + 1u, a = instance.a + 1u;
  for (size_t i = 0; i < count; ++i) {
    const Rgba8Color& k = kindColours[i];
    output[offset + i] = Rgba8Color{static_cast<uint8_t>((r * k.r) >> 8), static_cast<uint8_t>((g * k.g) >> 8),
                                    static_cast<uint8_t>((b * k.b) >> 8), static_cast<uint8_t>((a * k.a) >> 8)};
  }
}
