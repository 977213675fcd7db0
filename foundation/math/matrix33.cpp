// Matrix33 builders and products.
#include "foundation/math/matrix33.h"

#include <cmath>

#include "foundation/math/matrix44.h"

Matrix33& Matrix33::SetIdentity() {
  for (float& element : m) element = 0.0f;
  m[0] = m[4] = m[8] = 1.0f;
  return *this;
}

Matrix33& Matrix33::FromMatrix4x4(const Matrix44& other) {
  m[0] = other.m[0];
  m[1] = other.m[1];
  m[2] = other.m[2];
  m[3] = other.m[4];
  m[4] = other.m[5];
  m[5] = other.m[6];
  m[6] = other.m[8];
  m[7] = other.m[9];
  m[8] = other.m[10];
  return *this;
}

// The axis must have unit length, since nothing here normalises it; another length gives a matrix
// that is no rotation. For axis (0, 0, 1) and a quarter turn, c = 0, s = 1 and t = 1, so column 0
// becomes (0, 1, 0): x turns towards y.
Matrix33& Matrix33::SetAxisAngle(const Float3& axis, float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  const float t = 1.0f - c;
  const float x = axis.x, y = axis.y, z = axis.z;
  Get(0, 0) = c + t * x * x;
  Get(0, 1) = t * x * y - s * z;
  Get(0, 2) = t * x * z + s * y;
  Get(1, 0) = t * x * y + s * z;
  Get(1, 1) = c + t * y * y;
  Get(1, 2) = t * y * z - s * x;
  Get(2, 0) = t * x * z - s * y;
  Get(2, 1) = t * y * z + s * x;
  Get(2, 2) = c + t * z * z;
  return *this;
}

Matrix33& Matrix33::MultiplyAssign(const Matrix33& other) {
  // Each element needs a whole row of this, so writing straight into m would spoil values that
  // later columns still read.
  float result[9];
  for (int column = 0; column < 3; ++column) {
    for (int row = 0; row < 3; ++row) {
      result[column * 3 + row] = Get(row, 0) * other.Get(0, column) + Get(row, 1) * other.Get(1, column) +
                                 Get(row, 2) * other.Get(2, column);
    }
  }
  for (int i = 0; i < 9; ++i) m[i] = result[i];
  return *this;
}

Matrix33& Matrix33::ScaleColumns(const Float3& v) {
  for (int row = 0; row < 3; ++row) {
    m[row] *= v.x;
    m[3 + row] *= v.y;
    m[6 + row] *= v.z;
  }
  return *this;
}

// Widening adds only an identity row and column, so the upper-left block of the 4x4 inverse is the
// 3x3 inverse. When the elimination fails, inverse is all zeros and so is this matrix afterwards.
bool Matrix33::InvertTranspose() {
  Matrix44 wide;
  wide.FromMatrix3x3(*this);
  Matrix44 inverse;
  const bool inverted = InvertMatrixFull(wide, inverse);
  for (int row = 0; row < 3; ++row) {
    // The swapped indices do the transposing.
    for (int column = 0; column < 3; ++column) Get(row, column) = inverse.Get(column, row);
  }
  return inverted;
}

// With only angles.x set to a quarter turn, element (2, 1) is 1 and (1, 2) is -1, so y turns
// towards z.
void EulerToRotationMatrix3x3(const Float3& angles, Matrix33& out) {
  const float cx = std::cos(angles.x), sx = std::sin(angles.x);
  const float cy = std::cos(angles.y), sy = std::sin(angles.y);
  const float cz = std::cos(angles.z), sz = std::sin(angles.z);
  // Ry x Rx x Rz written out.
  out.Get(0, 0) = cy * cz + sy * sx * sz;
  out.Get(0, 1) = sy * sx * cz - cy * sz;
  out.Get(0, 2) = sy * cx;
  out.Get(1, 0) = cx * sz;
  out.Get(1, 1) = cx * cz;
  out.Get(1, 2) = -sx;
  out.Get(2, 0) = cy * sx * sz - sy * cz;
  out.Get(2, 1) = sy * sz + cy * sx * cz;
  out.Get(2, 2) = cy * cx;
}
