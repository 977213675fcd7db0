/*
 * Checks the random helpers in two ways: results must stay within their bounds, and they must
 * equal formulas rebuilt from single DrawFraction calls. The second way copies the state before a
 * helper runs, draws from the copy by hand, then compares both the value and the state. The number
 * and order of draws are thus part of what is tested.
 */
#include "foundation/math/random_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

TEST(RandomHelpersTest, RangesAndShapesStayInTheirBounds) {
  SharedRandomState s;
  s.Seed(7);
  const uint32_t before = s.w;
  EXPECT_EQ(RandomRangeInt(s, 3, 3), 3);
  EXPECT_EQ(s.w, before);  // equal ends draw nothing
  for (int i = 0; i < 200; ++i) {
    // The first end is included and the second is not, in either direction: -2 to 4 here, and 5
    // down to -1 for the reversed call.
    const int32_t up = RandomRangeInt(s, -2, 5);
    EXPECT_TRUE(up >= -2 && up < 5);
    const int32_t down = RandomRangeInt(s, 5, -2);
    EXPECT_TRUE(down <= 5 && down > -2);
    const Float3 on = RandomOnUnitSphere(s);
    EXPECT_NEAR(on.Magnitude(), 1.0f, 1e-5f);
    EXPECT_LE(RandomInUnitSphere(s).Magnitude(), 1.0f + 1e-5f);
    const Float3 v = RandomSignedVector(s, Float3{1.0f, 2.0f, 0.0f});
    EXPECT_TRUE(v.x >= -1.0f && v.x <= 1.0f && v.y >= -2.0f && v.y <= 2.0f && v.z == 0.0f);
  }
  // Extreme ends do not overflow.
  const int32_t wide = RandomRangeInt(s, INT32_MIN, INT32_MAX);
  // The span is 2^32 - 1, too large for a signed 32-bit difference.
  EXPECT_TRUE(wide >= INT32_MIN && wide < INT32_MAX);
  // Signed vector: z is drawn first.
  SharedRandomState a, b;
  a.Seed(9);
  b.Seed(9);
  const Float3 v = RandomSignedVector(a, Float3{1.0f, 1.0f, 1.0f});
  const float rz = b.DrawFraction();
  EXPECT_FLOAT_EQ(v.z, (1.0f - rz) - rz);
}

// The script shapes draw in the order of their formulas: each is rebuilt here from fractions drawn
// one by one off a copy of the state.
TEST(RandomHelpersTest, ScriptShapesFollowTheirDrawOrder) {
  SharedRandomState s;
  s.Seed(99);
  for (int i = 0; i < 100; ++i) {
    SharedRandomState r = s;
    const double u1 = r.DrawFraction(), u2 = r.DrawFraction(), u3 = r.DrawFraction();
    const float c = static_cast<float>(1.0 - u1);
    const float a1 = static_cast<float>((1.0 - u2) * static_cast<double>(kRandomFullTurn));
    const float a2 = static_cast<float>((1.0 - u3) * static_cast<double>(kRandomFullTurn));
    Quat expected{std::sin(a1) * std::sqrt(1.0f - c), std::cos(a1) * std::sqrt(1.0f - c), std::sin(a2) * std::sqrt(c),
                  std::cos(a2) * std::sqrt(c)};
    // q and -q are the same rotation; the one with w not negative is expected.
    if (expected.w < 0.0f) expected = Quat{-expected.x, -expected.y, -expected.z, -expected.w};
    const Quat q = RandomUniformRotation(s);
    EXPECT_EQ(q.x, expected.x);
    EXPECT_EQ(q.w, expected.w);
    EXPECT_EQ(s.x, r.x) << "three draws";

    r = s;
    const double v1 = r.DrawFraction(), v2 = r.DrawFraction();
    const float angle = static_cast<float>((1.0 - v1) * static_cast<double>(kRandomFullTurn));
    // The square root spreads points evenly by area: 0.25 gives radius 0.5, which encloses a
    // quarter of the disc.
    const float radius = std::sqrt(static_cast<float>(1.0 - v2));
    const Float2 d = RandomInUnitDisc(s);
    EXPECT_EQ(d.x, std::cos(angle) * radius);
    EXPECT_EQ(d.y, std::sin(angle) * radius);
    EXPECT_EQ(s.x, r.x) << "two draws";

    r = s;
    float v[4];
    for (float& value : v) value = static_cast<float>(1.0 - 2.0 * r.DrawFraction());
    const Quat fromVector = RandomRotationFromVector(s);
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
    const float sign = v[3] / length < 0.0f ? -1.0f : 1.0f;
    EXPECT_EQ(fromVector.x, sign * (v[0] / length));
    EXPECT_EQ(fromVector.w, sign * (v[3] / length));
    EXPECT_EQ(s.x, r.x) << "four draws";

    r = s;
    const double f = r.DrawFraction();
    // The fraction weights the first bound: 0 gives 5, 0.25 gives 3 and 1 would give -3.
    EXPECT_EQ(RandomRangeFloat(s, -3.0f, 5.0f), static_cast<float>((1.0 - f) * 5.0 + f * -3.0));
  }
  SharedRandomState zero{0u, 0u, 0u, 0u};
  EXPECT_EQ(RandomRotationFromVector(zero).x, 0.5f) << "four draws of 1 give (0.5, 0.5, 0.5, 0.5)";
}

}  // namespace
