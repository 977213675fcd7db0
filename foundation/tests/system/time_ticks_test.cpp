#include "foundation/system/time_ticks.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/threads/thread.h"

namespace {

TEST(TimeTicksTest, NanosecondClockConvertsWithoutOverflow) {
  EXPECT_EQ(GetTimeTickFrequency(), kNanosecondsPerSecond);
  // 20 s of nanosecond ticks: ticks * 10^9 would wrap after 18.4 s.
  const uint64_t twentySeconds = 20 * kNanosecondsPerSecond;
  EXPECT_EQ(TicksToNanoseconds(twentySeconds), twentySeconds);
  EXPECT_EQ(TicksToNanoseconds(UINT64_MAX), UINT64_MAX);
}

TEST(TimeTicksTest, OtherFrequenciesConvertExactly) {
  constexpr uint64_t kTenMegahertz = 10000000;
  struct Case {
    uint64_t ticks;
    uint64_t frequency;
    uint64_t nanoseconds;
  };
  const Case cases[] = {
      // 31 minutes at 10 MHz: past the 30.7 minutes where the 64-bit product wraps.
      {31ull * 60 * kTenMegahertz, kTenMegahertz, 31ull * 60 * kNanosecondsPerSecond},
      // A year at 3 MHz, and a remainder that must not be lost: 3 ticks of 3 MHz are 1000 ns.
      {3000000ull * 3600 * 24 * 365, 3000000, 3600ull * 24 * 365 * kNanosecondsPerSecond},
      {3000000ull * 3600 * 24 * 365 + 3, 3000000, 3600ull * 24 * 365 * kNanosecondsPerSecond + 1000},
      // Sub-tick rounding goes down.
      {1, 3, 333333333},
      // A counter faster than 1 GHz at its largest count.
      {UINT64_MAX, 2 * kNanosecondsPerSecond, UINT64_MAX / 2},
      // Beyond the 64-bit range of nanoseconds: saturates instead of wrapping.
      {UINT64_MAX, kTenMegahertz, UINT64_MAX},
      {12345, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TicksToNanosecondsAtFrequency(c.ticks, c.frequency), c.nanoseconds)
        << c.ticks << " ticks at " << c.frequency << " Hz";
  }
}

TEST(TimeTicksTest, TicksFollowTheClock) {
  uint64_t before = GetTimeTicks();
  SleepSeconds(0.005);
  uint64_t after = GetTimeTicks();
  ASSERT_GE(after, before);
  EXPECT_GE(TicksToNanoseconds(after - before), 5000000u);
}

}  // namespace
