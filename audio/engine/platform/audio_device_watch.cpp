#include "audio/engine/platform/audio_device_watch.h"

#include <atomic>

#include "audio/engine/core/audio_result.h"
#include "platform/audio_out/audio_device_count.h"

namespace {

std::atomic<int32_t> gKeptSum{-1};

}  // namespace

int32_t AudioDevicesChangedWithSum(int32_t sum, int32_t* changed) {
  if (changed == nullptr) return kAudioInvalidArgument;
  const int32_t kept = gKeptSum.exchange(sum, std::memory_order_acq_rel);
  *changed = (kept != -1 && kept != sum) ? 1 : 0;
  return kAudioOk;
}

int32_t AudioDevicesChanged(int32_t* changed) {
  if (changed == nullptr) return kAudioInvalidArgument;
  return AudioDevicesChangedWithSum(CountAudioPcmDevices(), changed);
}

// Tests replace the kept sum here (none kept); `game` keeps it for the whole run.
void ForgetAudioDeviceSum() { gKeptSum.store(-1, std::memory_order_release); }
