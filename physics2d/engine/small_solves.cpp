/*
 * Solves and inverts through determinants and cofactors instead of elimination, on matrices stored
 * column by column. The helpers read whole columns or single entries, and a determinant of exactly
 * zero ends a routine with zeros before the division by it.
 */
#include "physics2d/engine/small_solves.h"

namespace {
Float3 Column(const Matrix33& a, int c) { return {a.m[c * 3], a.m[c * 3 + 1], a.m[c * 3 + 2]}; }
float Dot3(const Float3& a, const Float3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Float3 Cross3(const Float3& a, const Float3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Row and column count from 1, so At(a, 1, 2) reads m[3].
float At(const Matrix33& a, int row, int column) { return a.m[(column - 1) * 3 + (row - 1)]; }
void Set(Matrix33& a, int row, int column, float value) { a.m[(column - 1) * 3 + (row - 1)] = value; }
Matrix33 Zero() {
  Matrix33 r;
  for (float& v : r.m) v = 0.0f;
  return r;
}
}  // namespace

Float3 SolveMatrix33(const Matrix33& a, const Float3& b) {
  const Float3 c1 = Column(a, 0), c2 = Column(a, 1), c3 = Column(a, 2);
  float d = Dot3(c1, Cross3(c2, c3));
  if (d == 0.0f) return {0.0f, 0.0f, 0.0f};
  d = 1.0f / d;
  // Cramer's rule: b replaces one column at a time, and the three determinants share the factor d.
  return {d * Dot3(b, Cross3(c2, c3)), d * Dot3(c1, Cross3(b, c3)), d * Dot3(c1, Cross3(c2, b))};
}

// Row 3 and column 3 of the result stay zero; a diagonal block of 2 and 4 gives 0.5 and 0.25.
Matrix33 InvertMatrix33Upper2(const Matrix33& a) {
  const float a11 = At(a, 1, 1), a12 = At(a, 1, 2), a21 = At(a, 2, 1), a22 = At(a, 2, 2);
  Matrix33 r = Zero();
  float d = a11 * a22 - a12 * a21;
  if (d == 0.0f) return r;
  d = 1.0f / d;
  Set(r, 1, 1, d * a22);
  Set(r, 1, 2, -d * a12);
  Set(r, 2, 1, -d * a21);
  Set(r, 2, 2, d * a11);
  return r;
}

Matrix33 InvertMatrix33Symmetric(const Matrix33& a) {
  Matrix33 r = Zero();
  float d = Dot3(Column(a, 0), Cross3(Column(a, 1), Column(a, 2)));
  if (d == 0.0f) return r;
  d = 1.0f / d;
  const float a11 = At(a, 1, 1), a12 = At(a, 1, 2), a13 = At(a, 1, 3);
  const float a22 = At(a, 2, 2), a23 = At(a, 2, 3), a33 = At(a, 3, 3);
  Set(r, 1, 1, d * (a22 * a33 - a23 * a23));
  Set(r, 1, 2, d * (a13 * a23 - a12 * a33));
  Set(r, 1, 3, d * (a12 * a23 - a13 * a22));
  Set(r, 2, 2, d * (a11 * a33 - a13 * a13));
  Set(r, 2, 3, d * (a13 * a12 - a11 * a23));
  Set(r, 3, 3, d * (a11 * a22 - a12 * a12));
  // The inverse of a symmetric matrix is symmetric, so the lower triangle is copied from the
  // upper.
  Set(r, 2, 1, At(r, 1, 2));
  Set(r, 3, 1, At(r, 1, 3));
  Set(r, 3, 2, At(r, 2, 3));
  return r;
}
