// Matrix33: the engine's 3x3 single-precision matrix (rotations, normal matrices), column-major:
// element (row r, column c) is at index c * 3 + r. A plain value type; nothing here allocates.
#pragma once

#include "foundation/math/vector_math.h"

struct Matrix44;

struct Matrix33 {
  float m[9];

  float& Get(int row, int column) { return m[column * 3 + row]; }
  float Get(int row, int column) const { return m[column * 3 + row]; }

  Matrix33& SetIdentity();
  // The upper-left block: elements 0, 1, 2, 4, 5, 6, 8, 9, 10.
  Matrix33& FromMatrix4x4(const Matrix44& other);
  // Rotation about a unit axis by an angle in radians (Rodrigues' formula).
  Matrix33& SetAxisAngle(const Float3& axis, float angle);

  // this = this x other (other may be this).
  Matrix33& MultiplyAssign(const Matrix33& other);
  // Columns 0, 1, 2 multiplied by v.x, v.y, v.z.
  Matrix33& ScaleColumns(const Float3& v);
  // Replaces the matrix by its inverse transpose (the normal matrix); the result is written even
  // when the matrix is singular, and the return value says whether the inverse succeeded.
  bool InvertTranspose();

  Float3 MultiplyVector3(const Float3& v) const {
    return {m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
            m[2] * v.x + m[5] * v.y + m[8] * v.z};
  }
};

// R = Ry(y) x Rx(x) x Rz(z) for angles in radians: z is applied first, then x, then y.
void EulerToRotationMatrix3x3(const Float3& angles, Matrix33& out);
