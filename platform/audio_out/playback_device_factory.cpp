// The process-wide choice of the playback device behind the audio outputs.
#include "platform/audio_out/pcm_device.h"

namespace {

PcmDeviceFactory gPlaybackFactory = nullptr;

}  // namespace

// Tests replace the factory here with a recording device; `game` plays through the ALSA device.
void SetPlaybackPcmDeviceFactory(PcmDeviceFactory factory) { gPlaybackFactory = factory; }
PcmDeviceFactory GetPlaybackPcmDeviceFactory() { return gPlaybackFactory; }
PcmDevice* CreatePlaybackPcmDevice() { return gPlaybackFactory != nullptr ? gPlaybackFactory() : CreateAlsaPcmDevice(); }
