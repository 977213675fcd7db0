// Clocks and sleeping of the audio engine, on the system's monotonic clock. Both clocks are 32-bit
// and wrap; callers compare differences.
#pragma once

#include <cstdint>

// Milliseconds of the monotonic clock (low 32 bits). Null out: 37; else 0.
int32_t GetAudioClockMs(uint32_t* out);
// Microseconds of the monotonic clock (low 32 bits), for load timers and profiling. Null out: 37.
int32_t GetAudioClockMicroseconds(uint32_t* out);
// Suspends the calling thread for the given milliseconds; 0.
int32_t AudioSleep(uint32_t milliseconds);
