/*
 * Checks 3x3 and 4x4 matrix code against written-out values, scalar forms of the same routines and
 * identities such as inverse x m = I. Storage is column-major, with element (row, column) of a 4x4
 * at m[row + 4 x column], and points are column vectors, so in a product a x b the right factor
 * acts first. Random inputs come from RandomMatrices under a fixed seed, and expected products go
 * through the scalar multiply in Product. A tolerance of 0, EXPECT_EQ or memcmp demands an exact
 * result; the other tolerances leave room for rounding, which grows with the size of the values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/math/matrix33.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/quaternion.h"
#include "foundation/math/rotation.h"

namespace {

constexpr float kPi = 3.14159265358979f;

Matrix44 Identity44() {
  Matrix44 m;
  m.SetIdentity();
  return m;
}

// Goes through the scalar multiply, so an expected value built here does not depend on the SSE
// product under test.
Matrix44 Product(const Matrix44& a, const Matrix44& b) {
  Matrix44 out;
  MultiplyMatrices44Scalar(a, b, out);
  return out;
}

void ExpectNear3(const Float3& actual, const Float3& expected, float tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Draws share one engine, so an added or removed call shifts the values that follow it in the same
// test. The fixed seed makes a run repeatable with the same toolchain.
class RandomMatrices {
 public:
  explicit RandomMatrices(uint32_t seed) : random_(seed) {}
  float Value(float low = -10.0f, float high = 10.0f) {
    return std::uniform_real_distribution<float>(low, high)(random_);
  }
  Matrix44 Full() {
    Matrix44 m;
    for (float& element : m.m) element = Value();
    return m;
  }
  // Four draws scaled to unit length: a valid rotation, though not one spread evenly over all
  // rotations.
  Quat Rotation() {
    return QuaternionNormalize({Value(-1, 1), Value(-1, 1), Value(-1, 1), Value(-1, 1)});
  }
  Float3 Vector(float low = -10.0f, float high = 10.0f) { return {Value(low, high), Value(low, high), Value(low, high)}; }
  // Scales between 0.5 and 3 keep the determinant of the 3x3 part between 0.125 and 27, so the
  // inverse exists and stays moderate in size.
  Matrix44 Affine() {
    Matrix44 m;
    m.SetTRS(Vector(), Rotation(), Vector(0.5f, 3.0f));
    return m;
  }

 private:
  std::mt19937 random_;
};

TEST(MatrixTest, TransformBuildersComposeAsTranslateRotateScale) {
  RandomMatrices random(1);
  for (int i = 0; i < 50; ++i) {
    const Float3 position = random.Vector();
    const Quat rotation = random.Rotation();
    const Float3 scale = random.Vector(0.5f, 3.0f);
    const Float3 p = random.Vector();
    Matrix44 trs;
    trs.SetTRS(position, rotation, scale);
    // The expected point is built in the order the matrix must apply: scale along the unrotated
    // axes, then rotate, then add the position.
    const Float3 scaled = {p.x * scale.x, p.y * scale.y, p.z * scale.z};
    ExpectNear3(trs.MultiplyPoint3(p), QuaternionRotateVector(rotation, scaled) + position, 1e-4f);

    Matrix44 tr, inverse;
    tr.SetTR(position, rotation);
    // Built from the same position and rotation as tr, without scale, so the product must cancel
    // to the identity.
    inverse.SetInverseTR(position, rotation);
    EXPECT_TRUE(Product(inverse, tr).IsIdentity(1e-5f));

    // Scale and Translate post-multiply.
    Matrix44 scaledCopy = tr, scaleMatrix, translated = tr, translateMatrix;
    scaledCopy.Scale(scale);
    scaleMatrix.SetScale(scale);
    EXPECT_TRUE(Matrix44::EqualsWithin(scaledCopy, Product(tr, scaleMatrix), 1e-5f));
    EXPECT_TRUE(Matrix44::EqualsWithin(scaledCopy, trs, 1e-5f));
    // Post-multiplying moves along the rotated axes: the new translation is position + rotation x
    // p, not position + p.
    translated.Translate(p);
    translateMatrix.SetTranslate(p);
    EXPECT_TRUE(Matrix44::EqualsWithin(translated, Product(tr, translateMatrix), 1e-4f));
  }
}

TEST(MatrixTest, ColumnRowAndBlockBuilders) {
  const Float3 a = {1, 2, 3}, b = {4, 5, 6}, c = {7, 8, 9}, t = {10, 11, 12};
  Matrix44 columns, rows, withTranslation;
  columns.SetColumns(a, b, c);
  rows.SetRows(a, b, c);
  withTranslation.SetColumnsAndTranslation(t, a, b, c);
  // Each group of four is one column, so a, b and c lie contiguous and the translation is the last
  // group. SetRows with the same vectors gives the transpose of this, hence the Transpose before
  // the second memcmp.
  const float expectedColumns[16] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(columns.m, expectedColumns, sizeof(expectedColumns)), 0);
  Matrix44 transposed = rows;
  transposed.Transpose();
  EXPECT_EQ(std::memcmp(transposed.m, expectedColumns, sizeof(expectedColumns)), 0);
  EXPECT_EQ(withTranslation.GetTranslation().x, 10.0f);
  EXPECT_EQ(withTranslation.m[14], 12.0f);
  EXPECT_EQ(withTranslation.m[15], 1.0f);

  Matrix33 block;
  // Keeps the upper 3x3 part and drops the translation (10, 11, 12). Widening the block therefore
  // gives back expectedColumns, with a zero translation and 1 in the corner, and not
  // withTranslation.
  block.FromMatrix4x4(withTranslation);
  const float expectedBlock[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(std::memcmp(block.m, expectedBlock, sizeof(expectedBlock)), 0);
  Matrix44 widened;
  widened.FromMatrix3x3(block);
  EXPECT_EQ(std::memcmp(widened.m, expectedColumns, sizeof(expectedColumns)), 0);

  Matrix44 scale, translate;
  scale.SetScale({2, 3, 4});
  translate.SetTranslate({5, 6, 7});
  ExpectNear3(scale.MultiplyPoint3({1, 1, 1}), {2, 3, 4}, 0);
  ExpectNear3(translate.MultiplyPoint3({1, 1, 1}), {6, 7, 8}, 0);
  // A direction ignores the translation, so (1, 1, 1) comes back unchanged where the point above
  // moved to (6, 7, 8).
  ExpectNear3(translate.MultiplyVector3({1, 1, 1}), {1, 1, 1}, 0);
}

TEST(MatrixTest, SseProductAgreesWithScalarReference) {
  RandomMatrices random(2);
  for (int i = 0; i < 1000; ++i) {
    // Elements reach 10 in size, so a sum of four products can reach 400, where neighbouring
    // floats lie about 3e-5 apart. The 1e-3 tolerance covers a few such steps.
    const Matrix44 a = random.Full(), b = random.Full();
    Matrix44 sse, scalar;
    MultiplyMatrices44(a, b, sse);
    MultiplyMatrices44Scalar(a, b, scalar);
    // Same operations in the same order: equal up to the last bit but for contraction.
    ASSERT_TRUE(Matrix44::EqualsWithin(sse, scalar, 1e-3f)) << i;
    Matrix44 assigned = a;
    assigned.MultiplyAssign(b);
    ASSERT_TRUE(Matrix44::EqualsWithin(assigned, scalar, 1e-3f));
  }
  // Checked against a hand-computed product as well.
  Matrix44 a, b, ab;
  // a holds 1 to 16 and b holds 16 down to 1 in storage order. Row 0 of a is then 1, 5, 9, 13 and
  // column 0 of b is 16, 15, 14, 13, giving 386. Small integers are exact in float, so EXPECT_EQ
  // is fair.
  for (int k = 0; k < 16; ++k) {
    a.m[k] = static_cast<float>(k + 1);
    b.m[k] = static_cast<float>(16 - k);
  }
  MultiplyMatrices44(a, b, ab);
  EXPECT_EQ(ab.Get(0, 0), 1 * 16 + 5 * 15 + 9 * 14 + 13 * 13);
  EXPECT_EQ(ab.Get(2, 1), 3 * 12 + 7 * 11 + 11 * 10 + 15 * 9);
}

TEST(MatrixTest, MultiplyAssignWithItselfGivesTheSquare) {
  RandomMatrices random(3);
  const Matrix44 a = random.Full();
  Matrix44 square = a;
  // Both factors and the result are one object here, so an element must not be overwritten while a
  // later sum still needs it. The expected square is taken from the untouched a.
  square.MultiplyAssign(square);
  EXPECT_TRUE(Matrix44::EqualsWithin(square, Product(a, a), 1e-3f));

  Matrix33 r, rr, expected;
  r.SetAxisAngle({0, 0, 1}, 0.4f);
  rr = r;
  rr.MultiplyAssign(rr);
  // Two turns of 0.4 about one axis add up to a turn of 0.8.
  expected.SetAxisAngle({0, 0, 1}, 0.8f);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(rr.m[k], expected.m[k], 1e-6f);
}

TEST(MatrixTest, AffineProductUsesOnlyTheThreeByFourParts) {
  RandomMatrices random(4);
  for (int i = 0; i < 20; ++i) {
    const Matrix44 a = random.Affine(), b = random.Affine();
    Matrix44 garbageRow = b;
    // m[3] is the fourth row of the first column. A full product would add 5 times a's translation
    // to the first column of the result, so the comparison with the clean b shows that the value
    // was not read.
    garbageRow.m[3] = 5.0f;  // ignored by the affine product
    Matrix44 out;
    MultiplyAffineMatrices(a, garbageRow, out);
    EXPECT_TRUE(Matrix44::EqualsWithin(out, Product(a, b), 1e-4f));
    EXPECT_EQ(out.m[3], 0.0f);
    EXPECT_EQ(out.m[15], 1.0f);
  }
}

TEST(MatrixTest, Determinant) {
  Matrix44 m;
  m.SetTRS({1, 2, 3}, QuaternionNormalize({0.2f, 0.3f, 0.1f, 0.9f}), {2, 3, 4});
  // A rotation has determinant 1 and the translation plays no part, which leaves 2 x 3 x 4 = 24.
  EXPECT_NEAR(m.Determinant(), 24.0f, 1e-4f);
  const Matrix44 swapRows = [] {
    Matrix44 p;
    p.SetRows({0, 1, 0}, {1, 0, 0}, {0, 0, 1});
    return p;
  }();
  // One exchange of two rows of the identity flips the sign.
  EXPECT_EQ(swapRows.Determinant(), -1.0f);
  Matrix44 singular;
  singular.SetColumns({1, 2, 3}, {2, 4, 6}, {0, 0, 1});
  EXPECT_EQ(singular.Determinant(), 0.0f);
  // A full (non-affine) matrix: a perspective projection.
  Matrix44 projection;
  // Near 1 and far 3 give m23 = -2 x 3 x 1 / (3 - 1) = -3. m33 is 0, so m22 drops out of the
  // determinant.
  projection.SetPerspectiveFromCotangent(2.0f, 1.0f, 3.0f);
  // det = cot^2 x (m22 x m33 - m23 x m32) = 4 x (0 - (-3) x (-1))
  EXPECT_NEAR(projection.Determinant(), -12.0f, 1e-5f);
}

TEST(MatrixTest, InvertAffineMatrix) {
  RandomMatrices random(5);
  for (int i = 0; i < 50; ++i) {
    const Matrix44 m = random.Affine();
    Matrix44 inverse;
    ASSERT_TRUE(InvertAffineMatrix(m, inverse));
    EXPECT_TRUE(Product(inverse, m).IsIdentity(1e-4f));
    EXPECT_EQ(inverse.m[3], 0.0f);
    EXPECT_EQ(inverse.m[15], 1.0f);
    Matrix44 inPlace = m;
    // Source and destination are the same matrix. The zero tolerance below asks for exactly the
    // result of the separate-output call.
    ASSERT_TRUE(InvertAffineMatrix(inPlace, inPlace));
    EXPECT_TRUE(Matrix44::EqualsWithin(inPlace, inverse, 0.0f));
  }
  // Singular 3x3 parts: a zero column, and two parallel columns.
  Matrix44 zeroColumn;
  zeroColumn.SetColumnsAndTranslation({1, 2, 3}, {1, 0, 0}, {0, 0, 0}, {0, 0, 1});
  Matrix44 parallel;
  parallel.SetColumnsAndTranslation({1, 2, 3}, {1, 2, 3}, {2, 4, 6}, {0, 0, 1});
  for (const Matrix44& singular : {zeroColumn, parallel}) {
    // Starts as the identity so that the zeros checked below prove that a failed inversion writes
    // the output and does not leave it alone.
    Matrix44 out = Identity44();
    EXPECT_FALSE(InvertAffineMatrix(singular, out));
    for (float element : out.m) EXPECT_EQ(element, 0.0f);
  }
}

TEST(MatrixTest, InvertMatrixFull) {
  RandomMatrices random(6);
  for (int i = 0; i < 50; ++i) {
    const Matrix44 m = random.Full();
    Matrix44 inverse;
    ASSERT_TRUE(InvertMatrixFull(m, inverse));
    // Relative to the size of the inverse, which random matrices can make large.
    float largest = 0.0f;
    // An inverse with large elements carries proportionally larger errors into the product. With a
    // largest element of 50 the tolerance becomes 5e-3; it never falls below 1e-4.
    for (float element : inverse.m) largest = std::max(largest, std::fabs(element));
    EXPECT_TRUE(Product(m, inverse).IsIdentity(1e-4f * std::max(1.0f, largest))) << i;
  }
  // A permutation with zeros on the whole diagonal needs row pivoting.
  Matrix44 permutation = {};
  permutation.Get(0, 1) = 1.0f;
  permutation.Get(1, 2) = 1.0f;
  permutation.Get(2, 3) = 1.0f;
  permutation.Get(3, 0) = 1.0f;
  Matrix44 inverse;
  ASSERT_TRUE(InvertMatrixFull(permutation, inverse));
  // The inverse of a permutation is its transpose. Only zeros and ones are involved, so the match
  // must be exact.
  Matrix44 transposed = permutation;
  transposed.Transpose();
  EXPECT_TRUE(Matrix44::EqualsWithin(inverse, transposed, 0.0f));
  // A projection (fourth row not 0, 0, 0, 1), in place.
  Matrix44 projection, projectionInverse;
  projection.SetPerspective(60.0f, 1.5f, 0.3f, 100.0f);
  projectionInverse = projection;
  ASSERT_TRUE(InvertMatrixFull(projectionInverse, projectionInverse));
  EXPECT_TRUE(Product(projection, projectionInverse).IsIdentity(1e-5f));

  Matrix44 zeroColumn = random.Full();
  // Clears column 2, which makes the determinant 0 whatever the other twelve elements are.
  for (int row = 0; row < 4; ++row) zeroColumn.Get(row, 2) = 0.0f;
  Matrix44 out = Identity44();
  EXPECT_FALSE(InvertMatrixFull(zeroColumn, out));
  for (float element : out.m) EXPECT_EQ(element, 0.0f);
}

TEST(MatrixTest, InvertTransposeGivesTheNormalMatrix) {
  Matrix33 m;
  QuaternionToMatrix3x3(QuaternionNormalize({0.3f, -0.2f, 0.5f, 0.7f}), m);
  // m is now R x S, whose inverse transpose is R x S^-1: the same axes with scales 0.5, 2 and
  // 0.25. Multiplying normal^T by m cancels both the rotation and the scale.
  m.ScaleColumns({2.0f, 0.5f, 4.0f});
  Matrix33 normal = m;
  ASSERT_TRUE(normal.InvertTranspose());
  // normal^T x m = I
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      float sum = 0.0f;
      for (int k = 0; k < 3; ++k) sum += normal.Get(k, row) * m.Get(k, column);
      EXPECT_NEAR(sum, row == column ? 1.0f : 0.0f, 1e-5f);
    }
  }
  Matrix33 singular = m;
  singular.ScaleColumns({1.0f, 0.0f, 1.0f});
  EXPECT_FALSE(singular.InvertTranspose());
}

TEST(MatrixTest, ClassifyMatrixScale) {
  Matrix44 rotation;
  rotation.SetTR({5, 6, 7}, QuaternionNormalize({0.1f, 0.7f, -0.3f, 0.6f}));
  struct Case {
    const char* name;
    Float3 scale;
    int expected;
  };
  // The sign of an axis does not count, so a mirrored matrix is classed as unscaled. Three
  // collapsed axes are equal to one another, yet they are expected as non-uniform and not as
  // uniform.
  const Case cases[] = {
      {"rotation", {1, 1, 1}, kMatrixScaleNone},
      {"within tolerance", {1.00001f, 0.99999f, 1}, kMatrixScaleNone},
      {"uniform 2", {2, 2, 2}, kMatrixScaleUniform},
      {"uniform 0.1", {0.1f, 0.1f, 0.1f}, kMatrixScaleUniform},
      {"scale (1, 2, 1)", {1, 2, 1}, kMatrixScaleNonUniform},
      {"mirrored", {-1, 1, 1}, kMatrixScaleNone},
      {"collapsed axis", {1, 0, 1}, kMatrixScaleNonUniform},
      {"all collapsed", {0, 0, 0}, kMatrixScaleNonUniform},
  };
  for (const Case& c : cases) {
    Matrix44 m = rotation;
    m.Scale(c.scale);
    EXPECT_EQ(ClassifyMatrixScale(m, 1e-4f), c.expected) << c.name;
  }
}

TEST(MatrixTest, ProjectionsMapTheirVolumeToClipSpace) {
  auto project = [](const Matrix44& m, const Float3& p) {
    // MultiplyPoint3 leaves out the perspective divide, so w is taken from the fourth row and
    // divided out here. The view looks down -z, and depth runs from -1 at the near plane to 1 at
    // the far plane.
    const float w = m.m[3] * p.x + m.m[7] * p.y + m.m[11] * p.z + m.m[15];
    return m.MultiplyPoint3(p) * (1.0f / w);
  };
  const float nearPlane = 0.5f, farPlane = 50.0f;
  Matrix44 perspective;
  perspective.SetPerspective(90.0f, 2.0f, nearPlane, farPlane);
  // 90 degrees: the top edge of the near plane is at y = near, the right edge at x = 2 near.
  ExpectNear3(project(perspective, {2 * nearPlane, nearPlane, -nearPlane}), {1, 1, -1}, 1e-5f);
  ExpectNear3(project(perspective, {0, 0, -farPlane}), {0, 0, 1}, 1e-4f);

  Matrix44 frustum;
  // The arguments run left, right, top, bottom, near, far; top comes before bottom.
  frustum.SetFrustum(-2 * nearPlane, 2 * nearPlane, nearPlane, -nearPlane, nearPlane, farPlane);
  EXPECT_TRUE(Matrix44::EqualsWithin(frustum, perspective, 1e-5f));
  Matrix44 offCentre;
  offCentre.SetFrustum(0.0f, 1.0f, 2.0f, 1.0f, 1.0f, 10.0f);
  ExpectNear3(project(offCentre, {0, 1, -1}), {-1, -1, -1}, 1e-5f);
  // The far corner is the near corner (1, 2, -1) scaled by far / near = 10.
  ExpectNear3(project(offCentre, {10, 20, -10}), {1, 1, 1}, 1e-4f);

  Matrix44 ortho;
  // Here bottom comes before top, unlike SetFrustum: y = -1 maps to -1 and y = 3 maps to 1.
  ortho.SetOrtho(-4, 2, -1, 3, 1, 9);
  ExpectNear3(ortho.MultiplyPoint3({-4, -1, -1}), {-1, -1, -1}, 1e-6f);
  ExpectNear3(ortho.MultiplyPoint3({2, 3, -9}), {1, 1, 1}, 1e-6f);

  Matrix44 fromCotangent;
  // The cotangent of half of 90 degrees is 1, and this form has no aspect argument, so it matches
  // an aspect of 1.
  fromCotangent.SetPerspectiveFromCotangent(1.0f, nearPlane, farPlane);
  Matrix44 square;
  square.SetPerspective(90.0f, 1.0f, nearPlane, farPlane);
  EXPECT_TRUE(Matrix44::EqualsWithin(fromCotangent, square, 1e-6f));
}

TEST(MatrixTest, AdjustProjectionNearFar) {
  Matrix44 perspective, expected;
  perspective.SetPerspective(60.0f, 1.5f, 0.3f, 100.0f);
  AdjustProjectionNearFar(perspective, 60.0f, 1.0f, 500.0f);
  expected.SetPerspective(60.0f, 1.5f, 1.0f, 500.0f);
  EXPECT_TRUE(Matrix44::EqualsWithin(perspective, expected, 1e-5f));

  // An off-centre projection keeps its shift and aspect.
  Matrix44 offCentre;
  offCentre.SetFrustum(-0.1f, 0.3f, 0.2f, -0.1f, 0.2f, 10.0f);
  // m[8] and m[9] hold the off-centre shift, here 0.2 / 0.4 = 0.5 and 0.1 / 0.3 = 0.333. m[5] /
  // m[0] is width over height, 0.4 / 0.3 = 1.333. They are saved first because the next call
  // changes the matrix in place.
  const float shiftX = offCentre.m[8], shiftY = offCentre.m[9], aspect = offCentre.m[5] / offCentre.m[0];
  AdjustProjectionNearFar(offCentre, 45.0f, 2.0f, 40.0f);
  EXPECT_NEAR(offCentre.m[8], shiftX, 1e-5f);
  EXPECT_NEAR(offCentre.m[9], shiftY, 1e-5f);
  EXPECT_NEAR(offCentre.m[5] / offCentre.m[0], aspect, 1e-5f);
  EXPECT_NEAR(offCentre.m[5], 1.0f / std::tan(22.5f * kPi / 180.0f), 1e-5f);
  EXPECT_NEAR(offCentre.m[10], -(40.0f + 2.0f) / 38.0f, 1e-6f);

  Matrix44 ortho, expectedOrtho;
  ortho.SetOrtho(-4, 2, -1, 3, 1, 9);
  // The field of view has no effect on an orthographic matrix: the extents stay and only the depth
  // range changes.
  AdjustProjectionNearFar(ortho, 60.0f, 0.5f, 20.0f);
  expectedOrtho.SetOrtho(-4, 2, -1, 3, 0.5f, 20.0f);
  EXPECT_TRUE(Matrix44::EqualsWithin(ortho, expectedOrtho, 1e-6f));
}

TEST(MatrixTest, StridedTransformsAgreeWithScalarReference) {
  RandomMatrices random(7);
  const Matrix44 m = random.Full();
  // Stride 12 packs the elements with no gap, so writing a fourth float would spill into the next
  // element or past the buffer. Stride 13 shifts the alignment from one element to the next. The
  // counts include 0 and values on both sides of a multiple of four.
  for (size_t stride : {size_t{12}, size_t{16}, size_t{20}, size_t{13}}) {
    for (size_t count : {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{5}, size_t{9}, size_t{1000}}) {
      // One spare byte in front, so that odd strides also give misaligned elements.
      std::vector<unsigned char> in(count * stride + 1), sse(count * stride + 1, 0xAB), scalar(count * stride + 1, 0xAB);
      for (size_t i = 0; i < count; ++i) {
        const Float3 p = random.Vector();
        std::memcpy(in.data() + 1 + i * stride, &p, sizeof(p));
      }
      // Each element the two forms wrote agrees, and with the reference transform of its input.
      const auto expectElements = [&](auto reference) {
        for (size_t i = 0; i < count; ++i) {
          Float3 a, b, p;
          // Elements may lie at addresses not aligned for a float, so they are copied out and not
          // read through a Float3 pointer.
          std::memcpy(&a, sse.data() + 1 + i * stride, sizeof(a));
          std::memcpy(&b, scalar.data() + 1 + i * stride, sizeof(b));
          std::memcpy(&p, in.data() + 1 + i * stride, sizeof(p));
          ExpectNear3(a, b, 1e-4f);
          ExpectNear3(a, reference(p), 1e-3f);
        }
      };
      TransformPointsStrided(m, in.data() + 1, stride, sse.data() + 1, stride, count);
      TransformPointsStridedScalar(m, in.data() + 1, stride, scalar.data() + 1, stride, count);
      expectElements([&](const Float3& p) { return m.MultiplyPoint3(p); });
      // Bytes between the elements are left alone.
      for (size_t i = 0; i < count && stride > 12; ++i) {
        // Byte 12 is the first one after the three floats. At stride 12 it would belong to the
        // next element, which is why the loop is skipped there.
        EXPECT_EQ(sse[1 + i * stride + 12], 0xAB);
      }
      // Overwrites the same output buffers, so the point results had to be checked before this
      // call.
      TransformDirectionsStrided(m, in.data() + 1, stride, sse.data() + 1, stride, count);
      TransformDirectionsStridedScalar(m, in.data() + 1, stride, scalar.data() + 1, stride, count);
      expectElements([&](const Float3& p) { return m.MultiplyVector3(p); });
    }
  }
  // Different input and output strides, and in place.
  std::vector<Float3> points(7), expected(7);
  for (Float3& p : points) p = random.Vector();
  TransformPointsFromArray(m, points.data(), points.size(), expected.data());
  std::vector<Float4> wide(7);
  TransformPointsStrided(m, points.data(), sizeof(Float3), wide.data(), sizeof(Float4), points.size());
  // The in-place call comes last because it destroys the input that the two calls above read.
  TransformPointsStrided(m, points.data(), sizeof(Float3), points.data(), sizeof(Float3), points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    ExpectNear3(points[i], expected[i], 1e-4f);
    ExpectNear3({wide[i].x, wide[i].y, wide[i].z}, expected[i], 1e-4f);
  }
}

TEST(MatrixTest, AxisAngleAndEulerMatrices) {
  Matrix33 r;
  r.SetAxisAngle({0, 0, 1}, kPi / 2);
  ExpectNear3(r.MultiplyVector3({1, 0, 0}), {0, 1, 0}, 1e-6f);
  const Float3 axis = Normalize({1, 2, 3});
  r.SetAxisAngle(axis, 1.1f);
  ExpectNear3(r.MultiplyVector3(axis), axis, 1e-6f);
  Matrix33 fromQuaternion;
  // A quaternion holds the sine and cosine of half the angle: 0.55 for a turn of 1.1.
  const float s = std::sin(0.55f);
  QuaternionToMatrix3x3({axis.x * s, axis.y * s, axis.z * s, std::cos(0.55f)}, fromQuaternion);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(r.m[k], fromQuaternion.m[k], 1e-6f);

  const float x = 0.7f;
  Matrix33 euler, aboutX;
  EulerToRotationMatrix3x3({x, 0, 0}, euler);
  aboutX.SetAxisAngle({1, 0, 0}, x);
  // m[7] is row 1, column 2 of a 3x3. A turn about x puts -sin(x) there and +sin(x) in m[5], so
  // this check tells the matrix from its transpose.
  EXPECT_FLOAT_EQ(euler.m[7], -std::sin(x));
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(euler.m[k], aboutX.m[k], 1e-6f);
}

}  // namespace
