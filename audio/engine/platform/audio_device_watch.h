// The watch for sound devices added or removed: one process-wide sum of the system's playback and
// capture device counts, unknown until the first call.
#pragma once

#include <cstdint>

// Null out: 37. *changed is 1 when the sum differs from the one kept by the previous call, else 0
// (always 0 on the first call); the new sum is kept.
int32_t AudioDevicesChanged(int32_t* changed);
// The same with the sum given, for callers that count devices themselves.
int32_t AudioDevicesChangedWithSum(int32_t sum, int32_t* changed);
// Forgets the kept sum, so that the next call is a first call again.
void ForgetAudioDeviceSum();
