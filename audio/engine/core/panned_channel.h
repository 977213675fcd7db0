// A channel whose output levels the engine computes itself: UpdateSpeakerLevels turns the voice's
// 3D position, spread, 2D pan settings and the engine's listener and speakers into per-speaker
// levels for every input channel and hands them to the channel's level operations.
#pragma once

#include <cstdint>

#include "audio/engine/core/voice_channel.h"

class PannedChannel : public VoiceChannel {
 public:
  int32_t Start() override;
  // 0 (nothing done for a 2D voice); 36 without sound or unit; 41 for listener axes not of unit
  // length (nothing called then); the sound's channel-count error. Calls SetFrequency, then the
  // levels (SetLevelMatrix, SetSpeakerLevels or per array speaker SetSpeakerInputLevels), then
  // SetVolume.
  int32_t UpdateSpeakerLevels() override;

  // Degrees between the listener's forward axis and the source (0 ahead, 180 behind).
  float listenerAngle = 0.0f;

 protected:
  uint32_t ObjectSize() const override { return sizeof(PannedChannel); }

 private:
  void UpdateArray(float panLevel);
};
