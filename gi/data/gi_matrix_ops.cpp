/*
 * Inverts a 4x4 matrix in place and tests groups of four points for containment in a sphere or a
 * box centred on the origin. Both containment tests first pass their points through
 * TransformPoints, which packs them into the columns of one matrix so that a single product moves
 * all four, and then compare the results in the space the matrix leads to. The tests write 1 or 0
 * as floats and return the caller's array. Nothing is kept between calls.
 */
#include "gi/data/gi_matrix_ops.h"

#include <xmmintrin.h>

#include <cmath>

void InvertMatrix4(Matrix44& matrix) {
  // This points into the matrix being inverted, so the cofactors are gathered in a separate array:
  // each of them reads elements that an early write would already have replaced.
  const float* m = matrix.m;
  float inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  // The first row of the cofactor result times the first column of the input gives the
  // determinant, so no further minors are computed.
  const float determinant = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  float reciprocal = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(determinant)));
  // One Newton-Raphson step roughly squares the relative error: for determinant 4 and an estimate
  // of 0.2499, 0.2499 x (2 - 0.9996) gives 0.24999996. A determinant of 0 makes the estimate
  // infinite and this product NaN, which then reaches all sixteen elements.
  reciprocal = reciprocal * (2.0f - determinant * reciprocal);
  for (int i = 0; i < 16; ++i) matrix.m[i] = inv[i] * reciprocal;
}

bool IsFiniteVector(const float v[4]) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) && std::isfinite(v[3]);
}

namespace {

// The four points as the columns of a matrix, transformed by one product.
Matrix44 TransformPoints(const float xs[4], const float ys[4], const float zs[4], const Matrix44& matrix) {
  Matrix44 points;
  for (int i = 0; i < 4; ++i) {
    points.m[4 * i] = xs[i];
    points.m[4 * i + 1] = ys[i];
    points.m[4 * i + 2] = zs[i];
    // With w at 1 the matrix's translation applies to the point.
    points.m[4 * i + 3] = 1.0f;
  }
  Matrix44 transformed;
  // The matrix stands on the left, so column i of the product is point i transformed. The callers
  // read x, y and z without dividing by w, so a projective matrix would need that step added.
  MultiplyMatrices44(matrix, points, transformed);
  return transformed;
}

}  // namespace

float* PointsInsideSphere(float radius, float out[4], const float xs[4], const float ys[4], const float zs[4],
                          const Matrix44& matrix) {
  const Matrix44 p = TransformPoints(xs, ys, zs, matrix);
  for (int i = 0; i < 4; ++i) {
    const float* q = p.m + 4 * i;
    // Squared lengths avoid a square root. The comparison is strict: with radius 2 the point (2,
    // 0, 0) gives 4 < 4 and counts as outside, as does a point with a NaN coordinate.
    out[i] = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] < radius * radius ? 1.0f : 0.0f;
  }
  return out;
}

float* PointsInsideBox(const float size[3], float out[4], const float xs[4], const float ys[4], const float zs[4],
                       const Matrix44& matrix) {
  const Matrix44 p = TransformPoints(xs, ys, zs, matrix);
  for (int i = 0; i < 4; ++i) {
    bool inside = true;
    for (int axis = 0; axis < 3; ++axis) {
      const float h = 0.5f * size[axis];
      const float c = p.m[4 * i + axis];
      // A size of 4 gives h = 2, so 1.9 is inside and 2 is not. A zero or negative size contains
      // nothing, and a NaN coordinate fails the comparison.
      inside = inside && -h < c && c < h;
    }
    out[i] = inside ? 1.0f : 0.0f;
  }
  return out;
}
