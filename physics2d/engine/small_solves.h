// The small linear solves of the constraints and the contact solver. A zero determinant gives the
// zero vector or the zero matrix.
#pragma once

#include "foundation/math/matrix33.h"
#include "physics2d/engine/engine_math.h"

Float3 SolveMatrix33(const Matrix33& a, const Float3& b);
// The upper-left 2x2 block.
Float2 SolveMatrix33Upper2(const Matrix33& a, const Float2& b);
Matrix33 InvertMatrix33Upper2(const Matrix33& a);
Matrix33 InvertMatrix33Symmetric(const Matrix33& a);
