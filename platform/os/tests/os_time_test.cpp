#include "platform/os/os_time.h"

#include <gtest/gtest.h>

// The clock is read after the sleep: it must not be earlier than the time asked for, however late
// the thread is woken on a loaded machine.
TEST(OsTimeTest, ASleepUntilATimeEndsNoEarlierThanItAndATimePassedReturnsAtOnce) {
  for (uint64_t wait : {0ull, 200000ull, 2000000ull}) {
    const uint64_t until = OsMonotonicNanoseconds() + wait;
    OsSleepUntilMonotonic(until);
    EXPECT_GE(OsMonotonicNanoseconds(), until) << wait;
  }
  const uint64_t before = OsMonotonicNanoseconds();
  OsSleepUntilMonotonic(before - 1000000000ull);
  OsSleepUntilMonotonic(0);
  // No sleep at all: even a loaded machine gives the thread back well inside ten seconds.
  EXPECT_LT(OsMonotonicNanoseconds() - before, 10000000000ull);
}
