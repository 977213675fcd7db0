#include "foundation/system/time_ticks.h"

#include "platform/os/os_time.h"

// The monotonic clock counts nanoseconds, so the counter's frequency is 10^9 and the conversion is
// the identity; the general path serves other frequencies.
uint64_t GetTimeTicks() { return OsMonotonicNanoseconds(); }

uint64_t GetTimeTickFrequency() {
  static const uint64_t frequency = kNanosecondsPerSecond;
  return frequency;
}

uint64_t TicksToNanosecondsAtFrequency(uint64_t ticks, uint64_t frequency) {
  if (frequency == 0) return 0;
  if (frequency == kNanosecondsPerSecond) return ticks;
  // A 128-bit product cannot overflow (both factors are below 2^64); only the quotient may exceed
  // 64 bits, for counters faster than 1 GHz.
  unsigned __int128 nanoseconds = static_cast<unsigned __int128>(ticks) * kNanosecondsPerSecond / frequency;
  return nanoseconds > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(nanoseconds);
}

uint64_t TicksToNanoseconds(uint64_t ticks) { return TicksToNanosecondsAtFrequency(ticks, GetTimeTickFrequency()); }
