// The monotonic clock and sleeping.
#pragma once

#include <cstdint>

// Nanoseconds of a clock that never jumps, from an arbitrary origin.
uint64_t OsMonotonicNanoseconds();
// Sleeps for the given time, resuming after signal interruptions until all of it has passed.
void OsSleepMilliseconds(uint32_t milliseconds);
