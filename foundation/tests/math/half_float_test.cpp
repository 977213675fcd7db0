// Half floats against a plain reference written here: the encoding by a 256-entry base table and a
// 256-entry shift table with the mantissa cut (not rounded) over every float bit pattern, and the
// decoding of all 65,536 halves by value (subnormals included) against the widening of the same
// reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "foundation/math/gradient.h"

namespace {

struct ReferenceTables {
  uint16_t base[256];
  uint8_t shift[256];
};

ReferenceTables MakeReferenceTables() {
  ReferenceTables t{};
  for (int i = 0; i < 256; ++i) {
    const int e = i - 127;
    if (e < -24) {  // too small: signed zero
      t.base[i] = 0;
      t.shift[i] = 24;
    } else if (e < -14) {  // a subnormal half
      t.base[i] = static_cast<uint16_t>(0x0400 >> (-e - 14));
      t.shift[i] = static_cast<uint8_t>(-e - 1);
    } else if (e <= 15) {  // a normal half
      t.base[i] = static_cast<uint16_t>((e + 15) << 10);
      t.shift[i] = 13;
    } else if (e < 128) {  // too large: infinity
      t.base[i] = 0x7C00;
      t.shift[i] = 24;
    } else {  // infinity and NaN keep the top of the mantissa
      t.base[i] = 0x7C00;
      t.shift[i] = 13;
    }
  }
  return t;
}

uint16_t ReferenceFloatToHalf(const ReferenceTables& t, uint32_t bits) {
  const uint32_t exponent = (bits >> 23) & 0xFFu;
  return static_cast<uint16_t>(((bits >> 16) & 0x8000u) | (t.base[exponent] + ((bits & 0x7FFFFFu) >> t.shift[exponent])));
}

// The half's value as a float, computed from its fields.
uint32_t ReferenceHalfToFloatBits(uint16_t half) {
  const uint32_t sign = (half & 0x8000u) << 16;
  const int exponent = (half >> 10) & 0x1F;
  const uint32_t mantissa = half & 0x3FFu;
  if (exponent == 31) return sign | 0x7F800000u | (mantissa << 13);
  const float magnitude = exponent == 0 ? std::ldexp(static_cast<float>(mantissa), -24)
                                        : std::ldexp(1.0f + static_cast<float>(mantissa) / 1024.0f, exponent - 15);
  uint32_t bits;
  std::memcpy(&bits, &magnitude, 4);
  return sign | bits;
}

TEST(HalfFloat, EveryFloatEncodesAsTheTwoTableReference) {
  const ReferenceTables tables = MakeReferenceTables();
  uint32_t bits = 0;
  do {
    float value;
    std::memcpy(&value, &bits, 4);
    const uint16_t expected = ReferenceFloatToHalf(tables, bits);
    if (FloatToHalf(value) != expected) {
      FAIL() << std::hex << "float bits 0x" << bits << ": got 0x" << FloatToHalf(value) << ", expected 0x" << expected;
    }
  } while (++bits != 0);
  EXPECT_EQ(FloatToHalf(1.0f), 0x3C00);
  EXPECT_EQ(FloatToHalf(65520.0f), 0x7BFF) << "cut, not rounded up to infinity";
}

TEST(HalfFloat, EveryHalfDecodesByValueAndEncodesBack) {
  const ReferenceTables tables = MakeReferenceTables();
  for (uint32_t h = 0; h < 65536; ++h) {
    const float value = HalfToFloat(static_cast<uint16_t>(h));
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    ASSERT_EQ(bits, ReferenceHalfToFloatBits(static_cast<uint16_t>(h))) << std::hex << h;
    ASSERT_EQ(ReferenceFloatToHalf(tables, bits), h) << std::hex << h;
  }
  EXPECT_TRUE(std::isinf(HalfToFloat(0x7C00)) && HalfToFloat(0x7C00) > 0.0f);
}

}  // namespace
