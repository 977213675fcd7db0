// The tests' own matrix product, a plain loop, to compare what the device wrote with.
#pragma once

#include "foundation/math/matrix44.h"

// Column-major product a x b.
inline Matrix44 Multiply(const Matrix44& a, const Matrix44& b) {
  Matrix44 out;
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a.m[k * 4 + row] * b.m[column * 4 + k];
      out.m[column * 4 + row] = sum;
    }
  }
  return out;
}
