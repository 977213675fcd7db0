#include "foundation/math/random_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(RandomHelpersTest, RangesAndShapesStayInTheirBounds) {
  SharedRandomState s;
  s.Seed(7);
  const uint32_t before = s.w;
  EXPECT_EQ(RandomRangeInt(s, 3, 3), 3);
  EXPECT_EQ(s.w, before);  // equal ends draw nothing
  for (int i = 0; i < 200; ++i) {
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
  EXPECT_TRUE(wide >= INT32_MIN && wide < INT32_MAX);
  // Signed vector: z is drawn first.
  SharedRandomState a, b;
  a.Seed(9);
  b.Seed(9);
  const Float3 v = RandomSignedVector(a, Float3{1.0f, 1.0f, 1.0f});
  const float rz = b.DrawFraction();
  EXPECT_FLOAT_EQ(v.z, (1.0f - rz) - rz);
}

}  // namespace
