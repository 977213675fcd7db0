/*
 * Narrows the system's nanosecond clock to 32-bit counts, the milliseconds wrapping after about
 * 49.7 days and the microseconds after about 71.6 minutes, and passes sleeps on to the system.
 */
#include "audio/engine/platform/audio_clock.h"

#include "audio/engine/core/audio_result.h"
#include "platform/os/os_time.h"

int32_t GetAudioClockMs(uint32_t* out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = static_cast<uint32_t>(OsMonotonicNanoseconds() / 1000000u);
  return kAudioOk;
}

int32_t GetAudioClockMicroseconds(uint32_t* out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = static_cast<uint32_t>(OsMonotonicNanoseconds() / 1000u);
  return kAudioOk;
}

int32_t AudioSleep(uint32_t milliseconds) {
  OsSleepMilliseconds(milliseconds);
  return kAudioOk;
}
