/*
 * Pins exact results of the float-to-half conversion, the word hash and the in-place byte swaps,
 * mostly at inputs where another implementation could differ. The tests share no state, and the
 * swap functions return the number of elements they handled.
 */
#include "gi/runtime/memory/gi_byte_order.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Ties round away from zero, not to even: 1 + 2^-11 lies midway between 0x3C00 and 0x3C01 and
// gives 0x3C01. Large values saturate to 0x7FFF, while 65520 merely carries into 0x7C00.
TEST(GiFloatToHalf, RoundsHalfUpAndSaturatesItsOwnWay) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float value;
    uint16_t half;
  } cases[] = {
      {1.0f, 0x3C00},     {-2.0f, 0xC000},        {0.5f, 0x3800},     {65504.0f, 0x7BFF},
      {65520.0f, 0x7C00},  // just past the range: the infinity pattern, not saturated
      {1.0e10f, 0x7FFF},  {inf, 0x7FFF},          {-inf, 0xFFFF},     {std::nanf(""), 0x7FFF},
      {0.0f, 0x0000},     {-0.0f, 0x8000},
      {std::ldexp(1.0f, -24), 0x0001},  // smallest half denormal
      {std::ldexp(1.0f, -15), 0x0200},
      {std::ldexp(1.0f, -25), 0x0001},  // a tie rounds up
      {-std::ldexp(1.0f, -24), 0x8001},
      {1.0f + std::ldexp(1.0f, -11), 0x3C01},  // a normal tie rounds up
  };
  for (const Case& c : cases) EXPECT_EQ(GiFloatToHalfValue(c.value), c.half) << c.value;
  // Exponent fields of 101 and below give a signed zero.
  EXPECT_EQ(GiFloatToHalf((101u << 23) | 0x7FFFFF), 0x0000);
  EXPECT_EQ(GiFloatToHalf(0x80000000u | (101u << 23) | 0x7FFFFF), 0x8000);
  // Field 102 is 2^-25, half the smallest denormal, and so the first magnitude that rounds up to a
  // nonzero result.
  EXPECT_NE(GiFloatToHalf(102u << 23), 0x0000);
}

// With no words the result is the starting constant plus the initial value, and the pointer is not
// read, so null is allowed.
TEST(GiHashWords, IsLookup3Hashword) {
  const uint32_t words[] = {1, 2, 3, 4};
  EXPECT_EQ(GiHashWords(words, 4, 0), 0x66491246u);
  EXPECT_EQ(GiHashWords(words, 0, 0), 0xDEADBEEFu);
  EXPECT_EQ(GiHashWords(nullptr, 0, 5), 0xDEADBEEFu + 5);
  // Every word and the initial value count.
  EXPECT_NE(GiHashWords(words, 3, 0), GiHashWords(words, 4, 0));
  EXPECT_NE(GiHashWords(words, 4, 1), GiHashWords(words, 4, 0));
}

TEST(GiByteSwap, ReversesEachValueInPlace) {
  uint8_t pairBytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint64_t pairs[2];
  std::memcpy(pairs, pairBytes, sizeof pairs);
  EXPECT_EQ(ByteSwapPairArray(pairs, 2), 2u);
  const uint8_t pairExpected[16] = {8, 7, 6, 5, 4, 3, 2, 1, 16, 15, 14, 13, 12, 11, 10, 9};
  EXPECT_EQ(std::memcmp(pairs, pairExpected, 16), 0);

  uint32_t words[2] = {0x01020304u, 0xA0B0C0D0u};
  EXPECT_EQ(ByteSwapWordArray(words, 2), 2u);
  EXPECT_EQ(words[0], 0x04030201u);
  EXPECT_EQ(words[1], 0xD0C0B0A0u);
  // A second swap restores the first word.
  EXPECT_EQ(ByteSwapWordArrayB(words, 1), 1u);
  EXPECT_EQ(words[0], 0x01020304u);
  EXPECT_EQ(words[1], 0xD0C0B0A0u);  // beyond the count: untouched

  uint16_t halves[3] = {0x0102, 0xFF00, 0x1234};
  EXPECT_EQ(ByteSwap16Array(halves, 3), 3u);
  EXPECT_EQ(halves[0], 0x0201);
  EXPECT_EQ(halves[1], 0x00FF);
  EXPECT_EQ(halves[2], 0x3412);
}

}  // namespace
