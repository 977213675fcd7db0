// The runtime's 4x4 matrix operations beyond the engine's product (MultiplyMatrices44): the
// in-place inverse, the finiteness test of a vector and the two containment tests of four points
// at once. Column-major matrices, as Matrix44.
#pragma once

#include "foundation/math/matrix44.h"

// Inverts in place by cofactors; the determinant's reciprocal is the processor's estimate refined
// by one Newton-Raphson step (relative error near 2^-22). A singular matrix is not detected: its
// inverse holds infinities or NaNs.
void InvertMatrix4(Matrix44& matrix);
// True when all four components are finite (no infinity, no NaN).
bool IsFiniteVector(const float v[4]);
// The four points (xs[i], ys[i], zs[i], 1) transformed by matrix; out[i] is 1 when the point's x, y
// and z lie strictly inside the sphere of that radius about the origin, else 0. Returns out.
float* PointsInsideSphere(float radius, float out[4], const float xs[4], const float ys[4], const float zs[4],
                          const Matrix44& matrix);
// The same points; out[i] is 1 when -h < coordinate < h on each axis, h half of size's component.
float* PointsInsideBox(const float size[3], float out[4], const float xs[4], const float ys[4], const float zs[4],
                       const Matrix44& matrix);
