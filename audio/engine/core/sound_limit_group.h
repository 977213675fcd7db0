// The lifetime of a sound limit group: construction with its defaults, the engine's lists of them
// and the release that hands its sounds and voices back to the master group. Its rules while
// voices play belong to the voice allocation.
#pragma once

#include <cstdint>

#include "audio/engine/core/audio_list.h"

struct AudioEngine;

class SoundLimitGroup {
 public:
  // Null output: 37; 43. Linked into the engine's idle list under the process-wide lock.
  static int32_t Create(AudioEngine* engine, const char* name, SoundLimitGroup** out);
  // The master group: 36.
  int32_t Release();
  // Frees the name, unlinks (under the lock when it still exists) and frees the group.
  void Free();
  // Null: 37; the sum of its member sounds' playing counts.
  int32_t GetPlayingCount(int32_t* out) const;

  AudioListNode link;  // owner: the group
  uint32_t linkWord = 0;
  AudioListNode sounds;
  int32_t soundCount = 0;
  AudioListNode voices;
  int32_t voiceCount = 0;
  int32_t listKey = -1;
  char* name = nullptr;
  int32_t maximumAudible = -1;
  int32_t behaviour = 0;
  int32_t audibleCount = 0;
  float fadeTime = 0.0f;
  float volume = 1.0f;
  AudioEngine* engine = nullptr;

 private:
  SoundLimitGroup();
  ~SoundLimitGroup() = default;
};
