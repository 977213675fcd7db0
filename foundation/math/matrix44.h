// Matrix44: the engine's 4x4 single-precision matrix, column-major: element (row r, column c) is at
// index c * 4 + r, columns 0, 1, 2 are the basis axes and elements 12, 13, 14 the translation. A
// point p is transformed as M x (p, 1). Builders, products, inverses, projections and batch
// transforms; the 4x4 product and the strided batch transforms use SSE, each next to a scalar
// reference of the same arithmetic. A plain value type; nothing here allocates.
#pragma once

#include <xmmintrin.h>

#include <cstddef>

#include "foundation/math/matrix33.h"
#include "foundation/math/vector_math.h"

// Results of ClassifyMatrixScale.
constexpr int kMatrixScaleNone = 0;
constexpr int kMatrixScaleUniform = 1;
constexpr int kMatrixScaleNonUniform = 2;

struct alignas(16) Matrix44 {
  float m[16];

  float& Get(int row, int column) { return m[column * 4 + row]; }
  float Get(int row, int column) const { return m[column * 4 + row]; }
  Float3 GetColumn3(int column) const { return {m[column * 4], m[column * 4 + 1], m[column * 4 + 2]}; }
  Float3 GetTranslation() const { return {m[12], m[13], m[14]}; }

  // Builders: each overwrites all 16 elements.
  Matrix44& SetIdentity();
  Matrix44& SetScale(const Float3& v);
  Matrix44& SetTranslate(const Float3& v);
  // Rotation of a unit quaternion with a translation.
  Matrix44& SetTR(const Float3& position, const Quat& rotation);
  Matrix44& SetTRS(const Float3& position, const Quat& rotation, const Float3& scale);
  // The world-to-local matrix of a position and rotation: the inverse of SetTR.
  Matrix44& SetInverseTR(const Float3& position, const Quat& rotation);
  Matrix44& SetColumns(const Float3& a, const Float3& b, const Float3& c);
  Matrix44& SetColumnsAndTranslation(const Float3& t, const Float3& a, const Float3& b, const Float3& c);
  Matrix44& SetRows(const Float3& a, const Float3& b, const Float3& c);
  // Widens a 3x3: zero translation, fourth row 0, 0, 0, 1.
  Matrix44& FromMatrix3x3(const Matrix33& other);

  // Projections (right-handed, clip-space depth -1 to 1, the camera looking down -z).
  Matrix44& SetOrtho(float left, float right, float bottom, float top, float nearPlane, float farPlane);
  // y0 is the top and y1 the bottom of the near-plane window.
  Matrix44& SetFrustum(float x0, float x1, float y0, float y1, float nearPlane, float farPlane);
  // fieldOfView is the vertical angle in degrees.
  Matrix44& SetPerspective(float fieldOfView, float aspect, float nearPlane, float farPlane);
  Matrix44& SetPerspectiveFromCotangent(float cotangent, float nearPlane, float farPlane);

  // this = this x other, through a temporary so that other may be this (SSE).
  Matrix44& MultiplyAssign(const Matrix44& other);
  // Columns 0, 1, 2 multiplied by v.x, v.y, v.z.
  Matrix44& Scale(const Float3& v);
  // Post-multiplies by a translation: column 3 += M x (v, 0).
  Matrix44& Translate(const Float3& v);
  Matrix44& Transpose();
  Matrix44& Assign(const Matrix44& other);
  // Cofactor expansion in double precision.
  float Determinant() const;

  bool IsIdentity(float epsilon) const;
  static bool EqualsWithin(const Matrix44& a, const Matrix44& b, float epsilon);

  Float3 MultiplyPoint3(const Float3& p) const {
    return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
  }
  Float3 MultiplyVector3(const Float3& v) const {
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
            m[2] * v.x + m[6] * v.y + m[10] * v.z};
  }
};

// out = a x b; out may alias a or b. The SSE product (inline: it is on the hot path of every camera
// and renderer transform, and a call costs as much as the arithmetic) and its scalar reference.
// Column j of a x b: the columns of a weighted by the four elements of column j of b.
inline __m128 MultiplyMatrixColumn44(__m128 a0, __m128 a1, __m128 a2, __m128 a3, const float* bColumn) {
  const __m128 low = _mm_add_ps(_mm_mul_ps(a0, _mm_load1_ps(bColumn)), _mm_mul_ps(a1, _mm_load1_ps(bColumn + 1)));
  const __m128 high = _mm_add_ps(_mm_mul_ps(a2, _mm_load1_ps(bColumn + 2)), _mm_mul_ps(a3, _mm_load1_ps(bColumn + 3)));
  return _mm_add_ps(low, high);
}
inline void MultiplyMatrices44(const Matrix44& a, const Matrix44& b, Matrix44& out) {
  const __m128 a0 = _mm_loadu_ps(a.m + 0);
  const __m128 a1 = _mm_loadu_ps(a.m + 4);
  const __m128 a2 = _mm_loadu_ps(a.m + 8);
  const __m128 a3 = _mm_loadu_ps(a.m + 12);
  // Every column is computed before anything is stored, so out may be a or b.
  const __m128 r0 = MultiplyMatrixColumn44(a0, a1, a2, a3, b.m + 0);
  const __m128 r1 = MultiplyMatrixColumn44(a0, a1, a2, a3, b.m + 4);
  const __m128 r2 = MultiplyMatrixColumn44(a0, a1, a2, a3, b.m + 8);
  const __m128 r3 = MultiplyMatrixColumn44(a0, a1, a2, a3, b.m + 12);
  _mm_storeu_ps(out.m + 0, r0);
  _mm_storeu_ps(out.m + 4, r1);
  _mm_storeu_ps(out.m + 8, r2);
  _mm_storeu_ps(out.m + 12, r3);
}
// Tests replace the vector product with this scalar reference to check it (the benchmarks time it as the peer);
// `game` runs the vector form.
void MultiplyMatrices44Scalar(const Matrix44& a, const Matrix44& b, Matrix44& out);
// out = a x b using only the 3x4 parts; the fourth row of out is 0, 0, 0, 1.
void MultiplyAffineMatrices(const Matrix44& a, const Matrix44& b, Matrix44& out);

// Inverse of an affine matrix. A (nearly) singular 3x3 part gives false and all 16 elements of out 0.
bool InvertAffineMatrix(const Matrix44& m, Matrix44& out);
// General inverse by Gauss-Jordan elimination with partial pivoting; false when a pivot is exactly
// 0, and then out is all zeros. out may alias m.
bool InvertMatrixFull(const Matrix44& m, Matrix44& out);

// kMatrixScaleNone, kMatrixScaleUniform or kMatrixScaleNonUniform, from the lengths of the axes.
int ClassifyMatrixScale(const Matrix44& m, float tolerance);

// Rewrites the depth terms of an existing projection for new near and far planes (fieldOfView in
// degrees, as SetPerspective).
void AdjustProjectionNearFar(Matrix44& matrix, float fieldOfView, float nearPlane, float farPlane);

// Points by the 3x3 part plus translation.
// entry point for callers outside the engine that transform a point array: nothing in game calls it.
void TransformPointsFromArray(const Matrix44& m, const Float3* points, size_t count, Float3* out);
// Points (x, y, z) by the full matrix, keeping x, y, z; strides in bytes. SSE, four per iteration.
void TransformPointsStrided(const Matrix44& m, const void* in, size_t inStride, void* out, size_t outStride,
                            size_t count);
// Directions (x, y, z) by the upper 3x3; strides in bytes. SSE, four per iteration.
void TransformDirectionsStrided(const Matrix44& m, const void* in, size_t inStride, void* out,
                                size_t outStride, size_t count);
// Scalar references of the two strided transforms.
// Tests replace the vector transform with this scalar reference to check it (the benchmarks time it as the peer);
// `game` runs the vector form.
void TransformPointsStridedScalar(const Matrix44& m, const void* in, size_t inStride, void* out,
                                  size_t outStride, size_t count);
// Tests replace the vector transform with this scalar reference to check it (the benchmarks time it as the peer);
// `game` runs the vector form.
void TransformDirectionsStridedScalar(const Matrix44& m, const void* in, size_t inStride, void* out,
                                      size_t outStride, size_t count);
