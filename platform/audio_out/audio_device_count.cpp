/*
 * Walks the sound library's device hints and adds up directions: a hint with one direction counts
 * once, a hint without any counts twice, and a failed lookup gives 0.
 */
#include "platform/audio_out/audio_device_count.h"

#include <alsa/asoundlib.h>

#include <cstdlib>
#include <cstring>

int32_t CountAudioPcmDevices() {
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr) return 0;
  int32_t count = 0;
  for (void** hint = hints; *hint != nullptr; ++hint) {
    // No direction listed means both.
    char* direction = snd_device_name_get_hint(*hint, "IOID");
    if (direction == nullptr) {
      count += 2;
    } else {
      ++count;
      std::free(direction);
    }
  }
  snd_device_name_free_hint(hints);
  return count;
}
