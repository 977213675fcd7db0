/*
 * Implements the monotonic clock and the sleeps over the POSIX time calls, splitting counts into
 * whole seconds and nanoseconds.
 */
#include "platform/os/os_time.h"

#include <time.h>

#include <cerrno>

uint64_t OsMonotonicNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

void OsSleepMilliseconds(uint32_t milliseconds) {
  timespec remaining;
  remaining.tv_sec = milliseconds / 1000;
  // 1500 ms becomes 1 s and 500000000 ns; nanosleep refuses a tv_nsec of a full second or more.
  remaining.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

void OsSleepUntilMonotonic(uint64_t nanoseconds) {
  timespec until;
  until.tv_sec = static_cast<time_t>(nanoseconds / 1000000000u);
  until.tv_nsec = static_cast<long>(nanoseconds % 1000000000u);
  // The absolute form resumes after an interruption without drifting.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}
