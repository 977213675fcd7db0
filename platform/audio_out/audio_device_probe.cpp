#include "platform/audio_out/audio_device_probe.h"

#include <alsa/asoundlib.h>

#include "platform/audio_out/pcm_device.h"

namespace {

// A probe that fails is an answer, not an error worth the library's console lines.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

bool AudioDefaultPlaybackDeviceOpens() {
  // An installed playback device stands in for the default one.
  if (GetPlaybackPcmDeviceFactory() != nullptr) return true;
  snd_lib_error_set_handler(Quiet);
  snd_pcm_t* pcm = nullptr;
  const bool opened = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) >= 0;
  if (opened) snd_pcm_close(pcm);
  snd_lib_error_set_handler(nullptr);
  return opened;
}
