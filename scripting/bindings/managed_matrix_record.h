// The managed Matrix44 record is laid out as the native matrix but aligned only as its floats, so a
// binding writes a matrix through the record's address byte-wise, never as a 16-byte-aligned store.
#pragma once

#include <cstring>

#include "foundation/math/matrix44.h"

inline void CopyMatrixToManagedRecord(const Matrix44& matrix, Matrix44* out) {
  std::memcpy(static_cast<void*>(out), &matrix, sizeof matrix);
}
