// Matrix44 builders, products, inverses, projections and batch transforms.
#include "foundation/math/matrix44.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstring>

#include "foundation/math/quaternion.h"

namespace {

// Projection constants: clip-space x, y and z span -1 to 1 and the camera looks down -z.
constexpr float kProjectionScale = 2.0f;        // K
// Depth covers a span of 2; the sign is negative because points farther away have a smaller z but
// must get a larger depth.
constexpr float kProjectionDepthScale = -2.0f;  // Kz
// Stored at row 3, column 2, this makes clip w equal to -z, the positive distance in front of the
// camera that x, y and z are later divided by.
constexpr float kProjectionW = -1.0f;           // P
constexpr float kDegreesToRadians = 3.14159265358979323846f / 180.0f;
// Below this squared determinant an affine matrix counts as singular.
constexpr double kAffineInverseEpsilon = 1e-25;
// The squared axis length that counts as a collapsed axis.
constexpr float kZeroLengthSquared = 0.0f;

void ClearElements(Matrix44& matrix) {
  for (float& element : matrix.m) element = 0.0f;
}

}  // namespace

Matrix44& Matrix44::SetIdentity() {
  ClearElements(*this);
  m[0] = m[5] = m[10] = m[15] = 1.0f;
  return *this;
}

Matrix44& Matrix44::SetScale(const Float3& v) {
  ClearElements(*this);
  m[0] = v.x;
  m[5] = v.y;
  m[10] = v.z;
  m[15] = 1.0f;
  return *this;
}

Matrix44& Matrix44::SetTranslate(const Float3& v) {
  SetIdentity();
  m[12] = v.x;
  m[13] = v.y;
  m[14] = v.z;
  return *this;
}

// The rotation is converted first and the translation then written over elements 12 to 14. The
// fourth row stays as QuaternionToMatrix leaves it.
Matrix44& Matrix44::SetTR(const Float3& position, const Quat& rotation) {
  QuaternionToMatrix(rotation, *this);
  m[12] = position.x;
  m[13] = position.y;
  m[14] = position.z;
  return *this;
}

Matrix44& Matrix44::SetTRS(const Float3& position, const Quat& rotation, const Float3& scale) {
  QuaternionToMatrix(rotation, *this);
  // Scaling the columns, not the rows, makes the scale act before the rotation: the result is
  // translation x rotation x scale. The translation, written afterwards, is not scaled.
  for (int row = 0; row < 3; ++row) {
    m[row] *= scale.x;
    m[4 + row] *= scale.y;
    m[8 + row] *= scale.z;
  }
  m[12] = position.x;
  m[13] = position.y;
  m[14] = position.z;
  return *this;
}

// Solving q = R x p + t for p gives inverse(R) x q - inverse(R) x t. The conjugate stands for the
// inverse only when the quaternion has unit length. MultiplyVector3 reads just the 3x3 part, so
// the rotation must already be in place, while elements 12 to 14 do not matter yet.
Matrix44& Matrix44::SetInverseTR(const Float3& position, const Quat& rotation) {
  QuaternionToMatrix(QuaternionConjugate(rotation), *this);
  const Float3 t = MultiplyVector3(position);
  m[12] = -t.x;
  m[13] = -t.y;
  m[14] = -t.z;
  return *this;
}

Matrix44& Matrix44::SetColumns(const Float3& a, const Float3& b, const Float3& c) {
  return SetColumnsAndTranslation({0.0f, 0.0f, 0.0f}, a, b, c);
}

Matrix44& Matrix44::SetColumnsAndTranslation(const Float3& t, const Float3& a, const Float3& b,
                                             const Float3& c) {
  // The translation is the first parameter but the last column.
  const Float3* columns[4] = {&a, &b, &c, &t};
  for (int column = 0; column < 4; ++column) {
    m[column * 4 + 0] = columns[column]->x;
    m[column * 4 + 1] = columns[column]->y;
    m[column * 4 + 2] = columns[column]->z;
    m[column * 4 + 3] = 0.0f;
  }
  m[15] = 1.0f;
  return *this;
}

// The vectors are laid down as columns and then flipped. The translation is zero at that point, so
// the transpose leaves the fourth row at 0, 0, 0, 1.
Matrix44& Matrix44::SetRows(const Float3& a, const Float3& b, const Float3& c) {
  SetColumns(a, b, c);
  return Transpose();
}

Matrix44& Matrix44::FromMatrix3x3(const Matrix33& other) {
  ClearElements(*this);
  for (int column = 0; column < 3; ++column) {
    for (int row = 0; row < 3; ++row) Get(row, column) = other.Get(row, column);
  }
  m[15] = 1.0f;
  return *this;
}

// Each axis is mapped linearly to -1 to 1. With left = 0 and right = 10 the scale is 0.2 and the
// offset -1, so x = 0 gives -1 and x = 10 gives 1. The two bounds of an axis must differ, or the
// divisions are by zero.
Matrix44& Matrix44::SetOrtho(float left, float right, float bottom, float top, float nearPlane, float farPlane) {
  ClearElements(*this);
  Get(0, 0) = kProjectionScale / (right - left);
  Get(1, 1) = kProjectionScale / (top - bottom);
  Get(2, 2) = kProjectionDepthScale / (farPlane - nearPlane);
  Get(3, 3) = 1.0f;
  Get(0, 3) = -(right + left) / (right - left);
  Get(1, 3) = -(top + bottom) / (top - bottom);
  Get(2, 3) = -(farPlane + nearPlane) / (farPlane - nearPlane);
  return *this;
}

// The vertical terms use y0 - y1 because y0 is the top. With near = 1 and far = 3 the depth terms
// are -2 and -3: z = -1 gives -1 / 1 = -1 and z = -3 gives 3 / 3 = 1 after the division by w.
Matrix44& Matrix44::SetFrustum(float x0, float x1, float y0, float y1, float nearPlane, float farPlane) {
  ClearElements(*this);
  Get(0, 0) = kProjectionScale * nearPlane / (x1 - x0);
  Get(0, 2) = (x1 + x0) / (x1 - x0);
  Get(1, 1) = kProjectionScale * nearPlane / (y0 - y1);
  Get(1, 2) = (y0 + y1) / (y0 - y1);
  Get(2, 2) = -(farPlane + nearPlane) / (farPlane - nearPlane);
  Get(2, 3) = -(kProjectionScale * farPlane * nearPlane) / (farPlane - nearPlane);
  Get(3, 2) = kProjectionW;
  return *this;
}

Matrix44& Matrix44::SetPerspective(float fieldOfView, float aspect, float nearPlane, float farPlane) {
  const float half = fieldOfView * kDegreesToRadians * 0.5f;
  const float cotangent = std::cos(half) / std::sin(half);
  SetPerspectiveFromCotangent(cotangent, nearPlane, farPlane);
  // This must follow the call above, which clears the matrix and puts the undivided cotangent
  // here. A 90 degree field of view with aspect 2 gives 1 for y and 0.5 for x.
  Get(0, 0) = cotangent / aspect;
  return *this;
}

// The depth terms equal those of SetFrustum; the minus sign is absorbed by writing nearPlane -
// farPlane in the denominators. The planes must differ.
Matrix44& Matrix44::SetPerspectiveFromCotangent(float cotangent, float nearPlane, float farPlane) {
  ClearElements(*this);
  Get(0, 0) = cotangent;
  Get(1, 1) = cotangent;
  Get(2, 2) = (nearPlane + farPlane) / (nearPlane - farPlane);
  Get(2, 3) = kProjectionScale * nearPlane * farPlane / (nearPlane - farPlane);
  Get(3, 2) = kProjectionW;
  return *this;
}

void AdjustProjectionNearFar(Matrix44& matrix, float fieldOfView, float nearPlane, float farPlane) {
  // A fourth row of exactly 0, 0, 0, 1 marks an orthographic matrix. There only the two depth
  // terms change, and fieldOfView is not used.
  if (matrix.m[3] == 0.0f && matrix.m[7] == 0.0f && matrix.m[11] == 0.0f && matrix.m[15] == 1.0f) {
    matrix.Get(2, 2) = kProjectionDepthScale / (farPlane - nearPlane);
    matrix.Get(2, 3) = -(farPlane + nearPlane) / (farPlane - nearPlane);
    return;
  }
  // Keep the aspect (m00 against m11) and the off-centre shift (elements 8 and 9, which are the
  // window centre over its half extent); the field of view sets the height at the new near plane.
  const float halfHeight = nearPlane * std::tan(fieldOfView * kDegreesToRadians * 0.5f);
  // Elements 0 and 5 hold the near plane over the half width and half height, so their ratio
  // recovers the aspect. With 90 degrees, a new near plane of 2, m[5] = 1 and m[0] = 0.5, the half
  // height is 2 and the half width 4.
  const float halfWidth = halfHeight * matrix.m[5] / matrix.m[0];
  const float centreX = matrix.m[8] * halfWidth;
  const float centreY = matrix.m[9] * halfHeight;
  // All old elements must be read before this call, which clears the matrix. Continuing the
  // example, m[8] = 0.25 puts the centre at 1 and the window at -3 to 5, from which SetFrustum
  // computes 2 / 8 = 0.25 again.
  matrix.SetFrustum(centreX - halfWidth, centreX + halfWidth, centreY + halfHeight, centreY - halfHeight,
                    nearPlane, farPlane);
}

// The references stay plain scalar code (no auto-vectorisation), so that tests compare the SSE
// paths against independent arithmetic and benchmarks measure what the SSE paths gain.
#if defined(__clang__)
#define ENGINE_SCALAR_REFERENCE
#else
// The attribute works per function, so the rest of the file keeps its normal optimisation
// settings.
#define ENGINE_SCALAR_REFERENCE __attribute__((optimize("no-tree-vectorize")))
#endif

ENGINE_SCALAR_REFERENCE void MultiplyMatrices44Scalar(const Matrix44& a, const Matrix44& b, Matrix44& out) {
  float result[16];
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      // Same grouping as the SSE product.
      const float low = a.Get(row, 0) * b.Get(0, column) + a.Get(row, 1) * b.Get(1, column);
      const float high = a.Get(row, 2) * b.Get(2, column) + a.Get(row, 3) * b.Get(3, column);
      // Float addition is not associative, so summing the four products in another order could
      // differ from the SSE result in the last bits.
      result[column * 4 + row] = low + high;
    }
  }
  std::memcpy(out.m, result, sizeof(result));
}

// The fourth rows of a and b are never read but taken as 0, 0, 0, 1, so a projection matrix must
// go through MultiplyMatrices44 instead.
void MultiplyAffineMatrices(const Matrix44& a, const Matrix44& b, Matrix44& out) {
  float result[16];
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 3; ++row) {
      float sum = a.Get(row, 0) * b.Get(0, column) + a.Get(row, 1) * b.Get(1, column) +
                  a.Get(row, 2) * b.Get(2, column);
      // The implied fourth element of b's column is 1 for the translation and 0 for the axes, so
      // a's translation enters only here.
      if (column == 3) sum += a.Get(row, 3);
      result[column * 4 + row] = sum;
    }
    result[column * 4 + 3] = column == 3 ? 1.0f : 0.0f;
  }
  // Copying after the loops lets out be a or b.
  std::memcpy(out.m, result, sizeof(result));
}

Matrix44& Matrix44::MultiplyAssign(const Matrix44& other) {
  MultiplyMatrices44(*this, other, *this);
  return *this;
}

Matrix44& Matrix44::Scale(const Float3& v) {
  // All four rows are scaled, so the result is also right for a projection, whose fourth row is
  // not 0, 0, 0, 1.
  for (int row = 0; row < 4; ++row) {
    m[row] *= v.x;
    m[4 + row] *= v.y;
    m[8 + row] *= v.z;
  }
  return *this;
}

Matrix44& Matrix44::Translate(const Float3& v) {
  // Only column 3 is written and only columns 0 to 2 are read, so no temporary is needed. The
  // offset is in the matrix's local space: after a scale of 2, translating by (1, 0, 0) moves the
  // result by 2.
  for (int row = 0; row < 4; ++row) m[12 + row] += m[row] * v.x + m[4 + row] * v.y + m[8 + row] * v.z;
  return *this;
}

Matrix44& Matrix44::Transpose() {
  for (int row = 0; row < 4; ++row) {
    // Starting right of the diagonal swaps each pair once; starting at 0 would swap every pair
    // back.
    for (int column = row + 1; column < 4; ++column) {
      const float t = Get(row, column);
      Get(row, column) = Get(column, row);
      Get(column, row) = t;
    }
  }
  return *this;
}

Matrix44& Matrix44::Assign(const Matrix44& other) {
  std::memcpy(m, other.m, sizeof(m));
  return *this;
}

float Matrix44::Determinant() const {
  // Widening before the multiplications keeps the products and their differences in double; only
  // the final sum is rounded to float.
  auto a = [this](int row, int column) { return static_cast<double>(Get(row, column)); };
  // Laplace expansion along the first two rows: 2x2 minors of rows 0-1 times those of rows 2-3.
  const double s0 = a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1);
  const double s1 = a(0, 0) * a(1, 2) - a(1, 0) * a(0, 2);
  const double s2 = a(0, 0) * a(1, 3) - a(1, 0) * a(0, 3);
  const double s3 = a(0, 1) * a(1, 2) - a(1, 1) * a(0, 2);
  const double s4 = a(0, 1) * a(1, 3) - a(1, 1) * a(0, 3);
  const double s5 = a(0, 2) * a(1, 3) - a(1, 2) * a(0, 3);
  const double c5 = a(2, 2) * a(3, 3) - a(3, 2) * a(2, 3);
  const double c4 = a(2, 1) * a(3, 3) - a(3, 1) * a(2, 3);
  const double c3 = a(2, 1) * a(3, 2) - a(3, 1) * a(2, 2);
  const double c2 = a(2, 0) * a(3, 3) - a(3, 0) * a(2, 3);
  const double c1 = a(2, 0) * a(3, 2) - a(3, 0) * a(2, 2);
  const double c0 = a(2, 0) * a(3, 1) - a(3, 0) * a(2, 1);
  // Each minor is paired with the one on the two remaining columns: s0 uses columns 0 and 1, c5
  // columns 2 and 3. The signs are those of the column permutations.
  return static_cast<float>(s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0);
}

bool Matrix44::IsIdentity(float epsilon) const {
  for (int i = 0; i < 16; ++i) {
    // The diagonal sits at indices 0, 5, 10 and 15, the multiples of 5.
    const float expected = (i % 5 == 0) ? 1.0f : 0.0f;
    // The negated comparison makes a NaN element fail; testing for a difference above epsilon
    // would let it pass.
    if (!(std::fabs(m[i] - expected) <= epsilon)) return false;
  }
  return true;
}

// The tolerance is absolute and applies to each element alone. NaN never matches, and neither do
// two equal infinities, because their difference is NaN.
bool Matrix44::EqualsWithin(const Matrix44& a, const Matrix44& b, float epsilon) {
  for (int i = 0; i < 16; ++i) {
    if (!(std::fabs(a.m[i] - b.m[i]) <= epsilon)) return false;
  }
  return true;
}

// Inverts the 3x3 part by cofactors in double precision and derives the translation from it. The
// fourth row of m is not read, so m must really be affine.
bool InvertAffineMatrix(const Matrix44& m, Matrix44& out) {
  auto a = [&m](int row, int column) { return static_cast<double>(m.Get(row, column)); };
  // Positive and negative terms summed apart, which keeps cancellation out of each partial sum.
  double positive = 0.0;
  double negative = 0.0;
  const double terms[6] = {a(0, 0) * a(1, 1) * a(2, 2),  a(1, 0) * a(2, 1) * a(0, 2),
                           a(2, 0) * a(0, 1) * a(1, 2),  -a(2, 0) * a(1, 1) * a(0, 2),
                           -a(1, 0) * a(0, 1) * a(2, 2), -a(0, 0) * a(2, 1) * a(1, 2)};
  for (double term : terms) {
    if (term >= 0.0) {
      positive += term;
    } else {
      negative += term;
    }
  }
  const double determinant = positive + negative;
  // Squaring ignores the sign, so mirroring matrices still invert. The test depends on scale: a
  // uniform scale of 1e-4 has determinant 1e-12, squared 1e-24, and passes, while 1e-5 gives 1e-30
  // and is refused.
  if (determinant * determinant < kAffineInverseEpsilon) {
    ClearElements(out);
    return false;
  }
  const double f = 1.0 / determinant;
  double inverse[3][3];
  // Each entry is the cofactor of the mirrored position, hence the swapped indices in the
  // off-diagonal terms, divided by the determinant.
  inverse[0][0] = (a(1, 1) * a(2, 2) - a(2, 1) * a(1, 2)) * f;
  inverse[0][1] = -(a(0, 1) * a(2, 2) - a(2, 1) * a(0, 2)) * f;
  inverse[0][2] = (a(0, 1) * a(1, 2) - a(1, 1) * a(0, 2)) * f;
  inverse[1][0] = -(a(1, 0) * a(2, 2) - a(2, 0) * a(1, 2)) * f;
  inverse[1][1] = (a(0, 0) * a(2, 2) - a(2, 0) * a(0, 2)) * f;
  inverse[1][2] = -(a(0, 0) * a(1, 2) - a(1, 0) * a(0, 2)) * f;
  inverse[2][0] = (a(1, 0) * a(2, 1) - a(2, 0) * a(1, 1)) * f;
  inverse[2][1] = -(a(0, 0) * a(2, 1) - a(2, 0) * a(0, 1)) * f;
  inverse[2][2] = (a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1)) * f;
  // With inverse and t both held in locals, m is not read again, so out may be m.
  const double t[3] = {a(0, 3), a(1, 3), a(2, 3)};
  Matrix44 result;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) result.Get(row, column) = static_cast<float>(inverse[row][column]);
    // The inverse translation is minus the inverted 3x3 part times t. For a scale of 2 and a
    // translation of 6 along x it is -(0.5 x 6) = -3, and the point 1, sent to 8, comes back as 8
    // x 0.5 - 3 = 1.
    result.Get(row, 3) =
        static_cast<float>(-(inverse[row][0] * t[0] + inverse[row][1] * t[1] + inverse[row][2] * t[2]));
    result.Get(3, row) = 0.0f;
  }
  result.m[15] = 1.0f;
  out.Assign(result);
  return true;
}

bool InvertMatrixFull(const Matrix44& m, Matrix44& out) {
  // [M | I], one row per matrix row.
  float rows[4][8];
  // Working on a copy leaves m untouched until the end, which is what allows out to be m.
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      rows[row][column] = m.Get(row, column);
      rows[row][4 + column] = row == column ? 1.0f : 0.0f;
    }
  }
  for (int column = 0; column < 4; ++column) {
    // Taking the largest remaining entry as pivot keeps the multipliers small and limits the
    // growth of rounding errors.
    int pivot = column;
    for (int row = column + 1; row < 4; ++row) {
      if (std::fabs(rows[row][column]) > std::fabs(rows[pivot][column])) pivot = row;
    }
    // The largest candidate being 0 means the whole rest of the column is 0. The test is exact, so
    // a nearly singular matrix goes through here although InvertAffineMatrix may refuse it.
    if (rows[pivot][column] == 0.0f) {
      ClearElements(out);
      return false;
    }
    if (pivot != column) {
      // The right half is swapped too, so it records the row exchange and nothing has to be undone
      // at the end.
      for (int k = 0; k < 8; ++k) {
        const float t = rows[pivot][k];
        rows[pivot][k] = rows[column][k];
        rows[column][k] = t;
      }
    }
    // The factor is taken before the loop because the loop overwrites the pivot itself with 1.
    const float scale = 1.0f / rows[column][column];
    for (int k = 0; k < 8; ++k) rows[column][k] *= scale;
    // Rows above and below the pivot are both cleared, so no back substitution is needed
    // afterwards.
    for (int row = 0; row < 4; ++row) {
      if (row == column) continue;
      // This needs its own copy: the loop below changes the very element it comes from when k
      // reaches column.
      const float factor = rows[row][column];
      if (factor == 0.0f) continue;
      for (int k = 0; k < 8; ++k) rows[row][k] -= factor * rows[column][k];
    }
  }
  // The left half is now the identity, and the same row steps have turned the right half into the
  // inverse.
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) out.Get(row, column) = rows[row][4 + column];
  }
  return true;
}

// Only axis lengths are compared, so shear and mirroring go unnoticed.
int ClassifyMatrixScale(const Matrix44& m, float tolerance) {
  float lengthMin = m.GetColumn3(0).SqrMagnitude();
  float lengthMax = lengthMin;
  for (int column = 1; column < 3; ++column) {
    const float length = m.GetColumn3(column).SqrMagnitude();
    if (length < lengthMin) lengthMin = length;
    if (length > lengthMax) lengthMax = length;
  }
  // This test is on squared lengths: with a tolerance of 0.01 a scale of 1.004 (squared about
  // 1.008) counts as none, but 1.006 (about 1.012) does not.
  if (lengthMin >= 1.0f - tolerance && lengthMax <= 1.0f + tolerance) return kMatrixScaleNone;
  // Here the real lengths are compared, as longest over shortest. The zero check avoids dividing
  // by a collapsed axis, which is reported as non-uniform. The comparison is strict, so with
  // tolerance 0 even an exact scale of 2 is non-uniform.
  if (lengthMin != kZeroLengthSquared && std::sqrt(lengthMax) / std::sqrt(lengthMin) < 1.0f + tolerance) {
    return kMatrixScaleUniform;
  }
  return kMatrixScaleNonUniform;
}

void TransformPointsFromArray(const Matrix44& m, const Float3* points, size_t count, Float3* out) {
  // Each result is complete before it is stored, so out may be the same array as points.
  for (size_t i = 0; i < count; ++i) out[i] = m.MultiplyPoint3(points[i]);
}

namespace {

// Strided elements may sit at any byte offset, so they are moved with memcpy.
inline Float3 LoadFloat3(const void* base, size_t stride, size_t index) {
  Float3 v;
  std::memcpy(&v, static_cast<const char*>(base) + stride * index, sizeof(v));
  return v;
}

inline void StoreXyz(void* base, size_t stride, size_t index, __m128 value) {
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, value);
  // Only 12 bytes are written. Storing all four lanes would overwrite whatever follows x, y, z,
  // which at a stride of 12 is the next element's x.
  std::memcpy(static_cast<char*>(base) + stride * index, lanes, 3 * sizeof(float));
}

inline void StoreFloat3(void* base, size_t stride, size_t index, const Float3& v) {
  std::memcpy(static_cast<char*>(base) + stride * index, &v, sizeof(v));
}

// withTranslation: points (w = 1) or directions (w = 0).
template <bool withTranslation>
void TransformStridedSse(const Matrix44& m, const void* in, size_t inStride, void* out, size_t outStride,
                         size_t count) {
  const __m128 c0 = _mm_loadu_ps(m.m + 0);
  const __m128 c1 = _mm_loadu_ps(m.m + 4);
  const __m128 c2 = _mm_loadu_ps(m.m + 8);
  const __m128 c3 = _mm_loadu_ps(m.m + 12);
  auto transform = [&](const Float3& p) {
    const __m128 xy = _mm_add_ps(_mm_mul_ps(c0, _mm_set1_ps(p.x)), _mm_mul_ps(c1, _mm_set1_ps(p.y)));
    const __m128 z = _mm_mul_ps(c2, _mm_set1_ps(p.z));
    // The grouping is (x + y) + (z + t), which the scalar reference repeats. The fourth lane is
    // computed but dropped on storing, so there is no division by w.
    return withTranslation ? _mm_add_ps(xy, _mm_add_ps(z, c3)) : _mm_add_ps(xy, z);
  };
  size_t i = 0;
  // Written as i + 4 <= count because count - 4 would wrap around for counts below 4. With count =
  // 10, two rounds handle elements 0 to 7 and the loop after this one handles 8 and 9.
  for (; i + 4 <= count; i += 4) {
    // All four are read before any is written, so in-place transforms are safe.
    const Float3 p0 = LoadFloat3(in, inStride, i + 0);
    const Float3 p1 = LoadFloat3(in, inStride, i + 1);
    const Float3 p2 = LoadFloat3(in, inStride, i + 2);
    const Float3 p3 = LoadFloat3(in, inStride, i + 3);
    const __m128 r0 = transform(p0);
    const __m128 r1 = transform(p1);
    const __m128 r2 = transform(p2);
    const __m128 r3 = transform(p3);
    StoreXyz(out, outStride, i + 0, r0);
    StoreXyz(out, outStride, i + 1, r1);
    StoreXyz(out, outStride, i + 2, r2);
    StoreXyz(out, outStride, i + 3, r3);
  }
  for (; i < count; ++i) StoreXyz(out, outStride, i, transform(LoadFloat3(in, inStride, i)));
}

template <bool withTranslation>
ENGINE_SCALAR_REFERENCE void TransformStridedScalar(const Matrix44& m, const void* in, size_t inStride, void* out, size_t outStride,
                            size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const Float3 p = LoadFloat3(in, inStride, i);
    Float3 r;
    // Same grouping as the SSE path: (x + y) + (z + t).
    r.x = (m.m[0] * p.x + m.m[4] * p.y) + (m.m[8] * p.z + (withTranslation ? m.m[12] : 0.0f));
    r.y = (m.m[1] * p.x + m.m[5] * p.y) + (m.m[9] * p.z + (withTranslation ? m.m[13] : 0.0f));
    r.z = (m.m[2] * p.x + m.m[6] * p.y) + (m.m[10] * p.z + (withTranslation ? m.m[14] : 0.0f));
    // Elements are read and written one at a time, so in and out may be the same array with the
    // same stride.
    StoreFloat3(out, outStride, i, r);
  }
}

}  // namespace

void TransformPointsStrided(const Matrix44& m, const void* in, size_t inStride, void* out, size_t outStride,
                            size_t count) {
  TransformStridedSse<true>(m, in, inStride, out, outStride, count);
}

// Results keep the scale of the matrix and are not normalised. Surface normals under a non-uniform
// scale need the inverse transpose, as from Matrix33::InvertTranspose, instead of the plain
// matrix.
void TransformDirectionsStrided(const Matrix44& m, const void* in, size_t inStride, void* out,
                                size_t outStride, size_t count) {
  TransformStridedSse<false>(m, in, inStride, out, outStride, count);
}

void TransformPointsStridedScalar(const Matrix44& m, const void* in, size_t inStride, void* out,
                                  size_t outStride, size_t count) {
  TransformStridedScalar<true>(m, in, inStride, out, outStride, count);
}

// The scalar form adds 0.0f where the SSE form adds nothing; that can only turn -0 into +0, and
// the two compare equal.
void TransformDirectionsStridedScalar(const Matrix44& m, const void* in, size_t inStride, void* out,
                                      size_t outStride, size_t count) {
  TransformStridedScalar<false>(m, in, inStride, out, outStride, count);
}
