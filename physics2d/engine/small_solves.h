// The small linear solves of the constraints and the contact solver. A zero determinant gives the
// zero vector or the zero matrix.
#pragma once

#include "foundation/math/matrix33.h"
#include "physics2d/engine/engine_math.h"

Float3 SolveMatrix33(const Matrix33& a, const Float3& b);
// The upper-left 2x2 block. Inline: the constraints call it in every velocity pass.
inline Float2 SolveMatrix33Upper2(const Matrix33& a, const Float2& b) {
  const float a11 = a.m[0], a12 = a.m[3], a21 = a.m[1], a22 = a.m[4];
  float d = a11 * a22 - a12 * a21;
  if (d == 0.0f) return {0.0f, 0.0f};
  d = 1.0f / d;
  return {d * (a22 * b.x - a12 * b.y), d * (a11 * b.y - a21 * b.x)};
}
Matrix33 InvertMatrix33Upper2(const Matrix33& a);
Matrix33 InvertMatrix33Symmetric(const Matrix33& a);
