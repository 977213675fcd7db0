// The monotonic clock and sleeping.
#pragma once

#include <cstdint>

// Nanoseconds of a clock that never jumps, from an arbitrary origin.
uint64_t OsMonotonicNanoseconds();
// Sleeps for the given time, resuming after signal interruptions until all of it has passed.
void OsSleepMilliseconds(uint32_t milliseconds);
// Sleeps until the monotonic clock reads at least the given nanoseconds (at once when it already
// does), resuming after signal interruptions.
void OsSleepUntilMonotonic(uint64_t nanoseconds);
