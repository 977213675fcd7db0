// Half floats against a plain reference written here: the encoding by a 256-entry base table and a
// 256-entry shift table with the mantissa cut (not rounded) over every float bit pattern, and the
// decoding of all 65,536 halves by value (subnormals included) against the widening of the same
// reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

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

// The first float bit pattern of runs [begin, end) of 2^16 patterns whose encoding differs from the
// reference, or kNoMismatch. A run shares the sign, the exponent and the top of the mantissa, so its
// reference is one base and one shift over consecutive mantissas, and the run is compared whole.
constexpr uint64_t kNoMismatch = uint64_t{1} << 32;
uint64_t FirstMismatchInRuns(const ReferenceTables& tables, uint32_t begin, uint32_t end) {
  constexpr uint32_t kRun = 1u << 16;
  std::vector<uint16_t> expected(kRun);
  std::vector<uint16_t> got(kRun);
  for (uint32_t high = begin; high < end; ++high) {
    const uint32_t first = high << 16;
    const uint32_t exponent = (first >> 23) & 0xFFu;
    const uint32_t sign = (first >> 16) & 0x8000u;
    const uint32_t base = tables.base[exponent];
    const uint32_t shift = tables.shift[exponent];
    const uint32_t mantissaTop = first & 0x7FFFFFu;
    for (uint32_t low = 0; low < kRun; ++low) {
      expected[low] = static_cast<uint16_t>(sign | (base + ((mantissaTop | low) >> shift)));
    }
    for (uint32_t low = 0; low < kRun; ++low) {
      const uint32_t bits = first | low;
      float value;
      std::memcpy(&value, &bits, 4);
      got[low] = FloatToHalf(value);
    }
    if (got != expected) {
      uint32_t low = 0;
      while (got[low] == expected[low]) ++low;
      return first | low;
    }
  }
  return kNoMismatch;
}

// Every one of the 2^32 float bit patterns, the runs shared out over a few threads.
TEST(HalfFloat, EveryFloatEncodesAsTheTwoTableReference) {
  const ReferenceTables tables = MakeReferenceTables();
  constexpr uint32_t kRuns = 1u << 16;
  constexpr uint32_t kThreads = 4;
  uint64_t firstMismatch[kThreads];
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&tables, &firstMismatch, t] {
      firstMismatch[t] = FirstMismatchInRuns(tables, kRuns / kThreads * t, kRuns / kThreads * (t + 1));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (uint64_t mismatch : firstMismatch) {
    if (mismatch == kNoMismatch) continue;
    float value;
    const uint32_t bits = static_cast<uint32_t>(mismatch);
    std::memcpy(&value, &bits, 4);
    FAIL() << std::hex << "float bits 0x" << bits << ": got 0x" << FloatToHalf(value) << ", expected 0x"
           << ReferenceFloatToHalf(tables, bits);
  }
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
