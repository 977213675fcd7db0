// High-resolution tick counter for timing: a monotonic 64-bit count, its frequency, and the
// conversion of tick intervals to nanoseconds that stays exact for intervals of any length.
#pragma once

#include <cstdint>

constexpr uint64_t kNanosecondsPerSecond = 1000000000;

// The monotonic counter; only differences of two values are meaningful.
uint64_t GetTimeTicks();
// Ticks per second of GetTimeTicks, read once and cached for the rest of the run.
uint64_t GetTimeTickFrequency();

// A tick count (usually a difference) in nanoseconds at the counter's frequency. Computed without a
// 64-bit product of ticks and 10^9, so long intervals do not wrap; results beyond the 64-bit range
// (only possible with a counter faster than 1 GHz) saturate.
uint64_t TicksToNanoseconds(uint64_t ticks);
// The same at a given frequency (ticks per second); a frequency of 0 gives 0.
uint64_t TicksToNanosecondsAtFrequency(uint64_t ticks, uint64_t frequency);
