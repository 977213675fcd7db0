/*
 * Checks the seeding of the random generator, the vector helpers and the spherical harmonics sums
 * against values worked out by hand. The vector cases concentrate on inputs where the plain
 * formula breaks down: zero length, parallel or opposite vectors, and magnitudes whose squares
 * leave the float range. Where an answer is not unique, only its length and its right angle are
 * checked.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/math/spherical_harmonics.h"
#include "foundation/math/vector_operations.h"
#include "foundation/math/xorshift_random.h"

namespace {
void ExpectNear(const Float3& v, const Float3& expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(v.x, expected.x, tolerance);
  EXPECT_NEAR(v.y, expected.y, tolerance);
  EXPECT_NEAR(v.z, expected.z, tolerance);
}
}  // namespace

TEST(XorshiftRandom4Test, SeedFillsTheLanes) {
  XorshiftRandom4 state;
  state.Seed(0);
  EXPECT_EQ(state.x[0], 0u);
  EXPECT_EQ(state.y[0], 1u);
  // The expected words of a lane follow one rule: each is the one before times 1812433253 plus 1,
  // modulo 2^32. From 0 this gives 1, then 1812433254, then 1900727103.
  EXPECT_EQ(state.z[0], 1812433254u);
  EXPECT_EQ(state.w[0], 1900727103u);
  EXPECT_EQ(state.x[1], 367u);
  EXPECT_EQ(state.y[1], 3738040268u);
  // The same 32 bits read as signed: 3738040268 - 2^32 = -556927028.
  EXPECT_EQ(static_cast<int32_t>(state.y[1]), -556927028);
  EXPECT_NE(GetGlobalRandomState(), nullptr);
}

TEST(VectorOperationsTest, SafeNormalisation) {
  float inverse = -1.0f;
  ExpectNear(NormalizeVectorSafe({3, 4, 0}, inverse), {0.6f, 0.8f, 0.0f});
  EXPECT_NEAR(inverse, 0.2f, 1e-6f);
  // A zero vector has no direction, so up is returned, and an inverse length of 0 lets the caller
  // recognise the case.
  ExpectNear(NormalizeVectorSafe({0, 0, 0}, inverse), {0, 1, 0});
  EXPECT_EQ(inverse, 0.0f);
  // Squares of these would overflow and underflow in single precision.
  ExpectNear(NormalizeVectorSafe({3e30f, -4e30f, 0}, inverse), {0.6f, -0.8f, 0.0f});
  ExpectNear(NormalizeVectorSafe({0, 0, -2e-3f}, inverse), {0, 0, -1});
}

TEST(VectorOperationsTest, OrthonormalisationAndOrthogonals) {
  Float3 a = {2, 0, 0}, b = {5, 0, 0};  // b parallel to a
  // Removing the part of b along a leaves nothing here, so some other perpendicular has to be
  // supplied. Which one is left open.
  OrthoNormalizeVectors(a, b);
  ExpectNear(a, {1, 0, 0});
  EXPECT_NEAR(Dot(a, b), 0.0f, 1e-6f);
  EXPECT_NEAR(b.Magnitude(), 1.0f, 1e-6f);

  Float3 c = {1, 1, 1};
  a = {0, 0, 3};
  b = {1, 0, 1};
  // The vectors are handled in order: a keeps its direction z, b loses its z part and becomes x,
  // and c loses both and becomes y.
  OrthoNormalizeVectors3(a, b, c);
  ExpectNear(b, {1, 0, 0});
  ExpectNear(c, {0, 1, 0});
  for (Float3 v : {Float3{0, 0, 1}, Float3{1, 2, 3}, Float3{0.3f, -0.2f, 0.1f}}) {
    Float3 o = FindOrthogonalVector(v);
    EXPECT_NEAR(Dot(o, v), 0.0f, 1e-6f);
    EXPECT_NEAR(o.Magnitude(), 1.0f, 1e-6f);
  }
}

TEST(VectorOperationsTest, MovingTurningAndInterpolating) {
  ExpectNear(MoveVectorTowards({0, 0, 0}, {10, 0, 0}, 3), {3, 0, 0});
  ExpectNear(MoveVectorTowards({0, 0, 0}, {10, 0, 0}, 20), {10, 0, 0});

  const float quarter = 1.5707963f;
  // Direction and length have separate limits. The turn stops at 45 of the 90 degrees, and the
  // length goes from 1 towards 2 by at most 0.5, giving 1.5.
  ExpectNear(RotateVectorTowards({1, 0, 0}, {0, 2, 0}, quarter / 2, 0.5f),
             Float3{0.70710678f, 0.70710678f, 0} * 1.5f);
  ExpectNear(RotateVectorTowards({1, 0, 0}, {0, 2, 0}, 10.0f, 10.0f), {0, 2, 0});

  // Opposite vectors do not define a plane to turn in, so the halfway direction may be any unit
  // vector perpendicular to x.
  Float3 half = InterpolateDirections({1, 0, 0}, {-1, 0, 0}, 0.5f);  // opposite unit vectors
  EXPECT_NEAR(half.Magnitude(), 1.0f, 1e-5f);
  EXPECT_NEAR(half.x, 0.0f, 1e-5f);
  ExpectNear(InterpolateDirections({2, 0, 0}, {0, 4, 0}, 0.5f), Float3{0.70710678f, 0.70710678f, 0} * 3.0f);
  // The zero vector has no direction, so the other one supplies it, while the length is still
  // blended: a quarter of the way from 0 to 4 is 1.
  ExpectNear(InterpolateDirections({0, 0, 0}, {0, 4, 0}, 0.25f), {0, 1, 0});
}

TEST(SphericalHarmonicsTest, AmbientDirectionalAndWeightedSums) {
  SphericalHarmonicsL2 sh;
  sh.Clear();
  sh.AddAmbient({1, 0, 0});
  int changed = 0;
  // The 27 coefficients are stored as nine per colour channel, red first. Red ambient light
  // therefore changes index 0 alone.
  for (float c : sh.coefficients) changed += c != 0.0f;
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(sh.coefficients[0], 1.0f);

  float basis[9];
  SphericalHarmonicsL2::EvaluateBasis({0, 0, 1}, basis);
  EXPECT_NEAR(basis[2], 0.488602512f, 1e-6f);  // z
  EXPECT_EQ(basis[1], 0.0f);
  EXPECT_EQ(basis[3], 0.0f);
  sh.Clear();
  sh.AddDirectionalLight({0, 1, 0}, {0, 0, 1});
  EXPECT_EQ(sh.coefficients[0], 0.0f);  // red channel untouched
  // Green starts at index 9, and 9 + 2 is its z term, positive because the light lies along +z.
  EXPECT_GT(sh.coefficients[9], 0.0f);
  EXPECT_GT(sh.coefficients[9 + 2], 0.0f);

  SphericalHarmonicsL2 other, sum;
  other.Clear();
  sum.Clear();
  other.coefficients[26] = 2.0f;
  other.coefficients[4] = -1.0f;
  sum.Add(other);
  sum.AddWeighted(other, 0.5f);
  // Added once in full and once at half weight: 2 + 1 = 3, and below -1 - 0.5 = -1.5.
  EXPECT_EQ(sum.coefficients[26], 3.0f);
  EXPECT_EQ(sum.coefficients[4], -1.5f);
}
