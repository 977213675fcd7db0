// The shared numeric helpers: quantisation, the sRGB curves, the equation solvers, the 4x4 product
// into one of its operands, box growth, Hash128 ordering and the array resize rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/containers/dynamic_array.h"
#include "foundation/hashes/hash128.h"
#include "foundation/math/color_space.h"
#include "foundation/math/equation_solvers.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/min_max_box.h"
#include "foundation/math/unit_float.h"

TEST(SharedMath, QuantizeClampsAndMapsNaNToZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Inputs outside 0..1 are clamped before scaling, and 0.5 becomes 127.5, which rounds up to 128.
  // NaN compares false with everything, so its result depends on how the clamp is written; both
  // signs are listed.
  const struct {
    float in;
    int out;
  } cases[] = {{-1, 0}, {0, 0}, {1, 255}, {2, 255}, {nan, 0}, {0.5f, 128}, {-nan, 0}};
  for (const auto& c : cases) EXPECT_EQ(QuantizeUnitFloat(c.in), c.out) << c.in;
}

TEST(SharedMath, SrgbCurvesAreExactAtTheEnds) {
  EXPECT_EQ(SrgbToLinear(1.0f), 1.0f);
  EXPECT_EQ(LinearToSrgb(1.0f), 1.0f);
  EXPECT_EQ(LinearToSrgb(-0.0f), 0.0f);
  EXPECT_EQ(LinearToSrgb(-3.0f), 0.0f);
  // The two directions treat negative input differently: this one continues the linear segment
  // below zero, giving about -0.0387, while LinearToSrgb above returns 0.
  EXPECT_FLOAT_EQ(SrgbToLinear(-0.5f), static_cast<float>(-0.5 / 12.92));
  EXPECT_NEAR(SrgbToLinear(0.5f), 0.214041f, 1e-6f);
  // 0.001 lies on the linear segment near black and the other values on the power curve, so both
  // pieces are inverted.
  for (float x : {0.001f, 0.2f, 0.5f, 0.9f}) EXPECT_NEAR(LinearToSrgb(SrgbToLinear(x)), x, 1e-6f) << x;
  // Above 1 the curves keep rising.
  EXPECT_GT(SrgbToLinear(2.0f), 1.0f);
  EXPECT_GT(LinearToSrgb(2.0f), 1.0f);
}

TEST(SharedMath, QuadraticRootsInOrder) {
  // With a = 0 the equation is linear: 2x - 4 = 0 has the single root 2. With two roots the larger
  // comes first, as in 2 and -2, and a double root counts twice, so x * x - 2x + 1 reports 1 and
  // 1.
  const struct {
    float a, b, c;
    int count;
    float first, second;
  } cases[] = {{0, 2, -4, 1, 2, 0}, {0, 0, 1, 0, 0, 0}, {1, 0, -4, 2, 2, -2}, {1, 0, 4, 0, 0, 0}, {1, -2, 1, 2, 1, 1}};
  for (const auto& c : cases) {
    float first = -99, second = -99;
    ASSERT_EQ(SolveQuadratic(c.a, c.b, c.c, &first, &second), c.count) << c.a << " " << c.b << " " << c.c;
    // The outputs are compared only as far as the returned count says they hold roots.
    if (c.count >= 1) {
      EXPECT_FLOAT_EQ(first, c.first);
    }
    if (c.count == 2) {
      EXPECT_FLOAT_EQ(second, c.second);
    }
  }
}

TEST(SharedMath, CubicRootsIncludingTheTripleRoot) {
  double r[3];
  // The leading coefficient is an implied 1: these arguments mean x^3 - 6x^2 + 11x - 6, which is
  // (x - 1)(x - 2)(x - 3). The roots are sorted before the compare, so their order is not part of
  // the test.
  ASSERT_EQ(SolveCubic(-6, 11, -6, &r[0], &r[1], &r[2]), 3);
  std::sort(r, r + 3);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], i + 1.0, 1e-9);

  // x^3 = 1 has one real root, so only r[0] is read.
  ASSERT_EQ(SolveCubic(0, 0, -1, &r[0], &r[1], &r[2]), 1);
  EXPECT_NEAR(r[0], 1.0, 1e-12);

  // (x - 2)^3: P = R = 0, where the trigonometric form would divide by zero.
  ASSERT_EQ(SolveCubic(-6, 12, -8, &r[0], &r[1], &r[2]), 3);
  for (double root : r) {
    EXPECT_TRUE(std::isfinite(root));
    EXPECT_NEAR(root, 2.0, 1e-9);
  }
  ASSERT_EQ(SolveCubic(0, 0, 0, &r[0], &r[1], &r[2]), 3);
  for (double root : r) EXPECT_EQ(root, 0.0);
}

TEST(SharedMath, MatrixProductIntoAnOperandEqualsSeparateStorage) {
  Matrix44 a, b, separate;
  for (int i = 0; i < 16; ++i) {
    // The entries are small integers in a and halves in b, so products and sums are exact in float
    // and rounding cannot make the two implementations differ.
    a.m[i] = static_cast<float>(i * 7 % 11) - 3.0f;
    b.m[i] = static_cast<float>(i * 5 % 13) * 0.5f;
  }
  MultiplyMatrices44(a, b, separate);
  Matrix44 reference;
  MultiplyMatrices44Scalar(a, b, reference);
  EXPECT_EQ(std::memcmp(separate.m, reference.m, sizeof reference.m), 0);
  Matrix44 left = a;
  // The output is also the left operand. An element stored before its last read would spoil later
  // sums, and the same holds for the right operand below.
  MultiplyMatrices44(left, b, left);
  EXPECT_EQ(std::memcmp(left.m, separate.m, sizeof separate.m), 0);
  Matrix44 right = b;
  MultiplyMatrices44(a, right, right);
  EXPECT_EQ(std::memcmp(right.m, separate.m, sizeof separate.m), 0);
}

TEST(SharedMath, BoxGrowthIgnoresNaNAndTakesCentreExtentBoxes) {
  MinMaxBox box{{0, 0, 0}, {1, 1, 1}};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A NaN point must leave both corners alone. If one got in, later comparisons with that corner
  // would fail and the box could stop growing.
  box.Encapsulate({nan, nan, nan});
  EXPECT_EQ(box.minimum.x, 0.0f);
  EXPECT_EQ(box.maximum.z, 1.0f);
  box.Encapsulate({-2, 0.5f, 3});
  EXPECT_EQ(box.minimum.x, -2.0f);
  EXPECT_EQ(box.maximum.x, 1.0f);
  EXPECT_EQ(box.maximum.z, 3.0f);
  // The argument is a centre and half sizes: x covers 5 - 1 to 5 + 1 and y covers -4 to 4, so
  // maximum.x rises from 1 to 6.
  box.EncapsulateCenterExtents({{5, 0, 0}, {1, 4, 0}});
  EXPECT_EQ(box.maximum.x, 6.0f);
  EXPECT_EQ(box.minimum.y, -4.0f);
  EXPECT_EQ(box.maximum.y, 4.0f);
  MinMaxBox filled[3];
  FillBoxes(filled, 3, box);
  for (const MinMaxBox& b : filled) EXPECT_EQ(std::memcmp(&b, &box, sizeof box), 0);
}

TEST(SharedMath, Hash128OrdersByLittleEndianHalves) {
  Hash128 low, high;
  low.bytes[7] = 1;   // most significant byte of the first half
  high.bytes[0] = 2;  // least significant byte of the first half
  // Read as a little-endian number, the first half of low is 2^56 and that of high is 2, so high
  // sorts first despite its name. A plain byte compare would give the opposite order.
  EXPECT_TRUE(Hash128::Less(high, low));
  EXPECT_FALSE(Hash128::Less(low, high));
  Hash128 a, b;
  a.bytes[8] = 1;
  b.bytes[15] = 1;
  // The first halves are equal, so the second ones decide: 1 against 2^56.
  EXPECT_TRUE(Hash128::Less(a, b));
  EXPECT_FALSE(Hash128::Less(a, a));
  EXPECT_EQ(a.Half(1), 1u);
}

TEST(SharedMath, ArrayGrowthCopiesBorrowedBuffersAndFillsNewElements) {
  int32_t borrowed[3] = {4, 5, 6};
  DynamicArray<int32_t> array;
  array.tag = kMemoryTagDefault;
  array.BorrowBuffer(borrowed, 3);
  // Growing past the three borrowed elements moves them into a buffer the array owns. The caller's
  // buffer is neither kept nor changed.
  ASSERT_TRUE(array.ReserveElements(8));
  EXPECT_NE(array.data, borrowed);
  EXPECT_TRUE(array.OwnsBuffer());
  EXPECT_EQ(array.Capacity(), 8u);
  EXPECT_EQ(array[2], 6);
  EXPECT_EQ(borrowed[0], 4);

  const int32_t fill = -2;
  // The size goes from 3 to 5 within the capacity of 8, and only the two new elements get the fill
  // value.
  ASSERT_TRUE(ResizeArrayElements(array, 5, kMemoryTagDefault, &fill));
  EXPECT_EQ(array[3], -2);
  EXPECT_EQ(array[4], -2);
  ASSERT_TRUE(ResizeArrayElements(array, 1, kMemoryTagDefault));
  EXPECT_EQ(array.Capacity(), 8u);  // shrinking keeps the buffer
  array.FreeStorage();

  DynamicArray<uint64_t> pairs;
  pairs.tag = kMemoryTagDefault;
  size_t capacities[4];
  for (int i = 0; i < 4; ++i) {
    // Pushes until the size is 1, 2, 4 and then 8. Capacity matches the size at each stop, which
    // shows doubling from one element.
    for (size_t n = pairs.size; n < (size_t{1} << i); ++n) pairs.PushBack(n);
    capacities[i] = pairs.Capacity();
  }
  EXPECT_EQ(capacities[0], 1u);
  EXPECT_EQ(capacities[1], 2u);
  EXPECT_EQ(capacities[2], 4u);
  EXPECT_EQ(capacities[3], 8u);
  pairs.FreeStorage();
}
