// Powers of two as scripts see them: the next power with its wrap above 2^31, the nearest power with
// ties to the larger, and 0 counted as a power.
#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/math/power_of_two.h"

namespace {

TEST(PowerOfTwo, NextClosestAndTestOverATable) {
  struct Case {
    uint32_t value, next, closest;
    bool power;
  };
  const Case cases[] = {
      {0u, 0u, 0u, true},          {1u, 1u, 1u, true},          {2u, 2u, 2u, true},
      {3u, 4u, 4u, false},         {5u, 8u, 4u, false},         {6u, 8u, 8u, false},
      {7u, 8u, 8u, false},         {17u, 32u, 16u, false},      {24u, 32u, 32u, false},
      {0x80000000u, 0x80000000u, 0x80000000u, true},            {0x80000001u, 0u, 0x80000000u, false},
      {0xBFFFFFFFu, 0u, 0x80000000u, false},                    {0xC0000000u, 0u, 0u, false},
      {0xFFFFFFFFu, 0u, 0u, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextPowerOfTwoWrapping(c.value), c.next) << c.value;
    EXPECT_EQ(ClosestPowerOfTwoWrapping(c.value), c.closest) << c.value;
    EXPECT_EQ(IsPowerOfTwoOrZero(c.value), c.power) << c.value;
  }
}

}  // namespace
