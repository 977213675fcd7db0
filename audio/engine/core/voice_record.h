// The engine's voice record as its channels read it: the mix settings the game gives a voice
// (volume, frequency, 2D pan or speaker levels, a custom matrix), its 3D position and spread, the
// level matrix its channels fill, its reverb place and the loop and sentence fields the sample
// playback unit follows.
#pragma once

#include <cstdint>

#include "audio/engine/core/sample_playback_unit.h"

constexpr int32_t kVoiceSpeakerLevels = 8;
// 2D level modes.
constexpr int32_t kVoiceLevelsByPan = 0;
constexpr int32_t kVoiceLevelsBySpeaker = 1;
constexpr int32_t kVoiceLevelsByMatrix = 2;

struct Voice : PlaybackVoice {
  // The engine's speaker mode when the voice started.
  int32_t speakerMode = 0;
  float volume = 1.0f;
  float frequency = 0.0f;
  float pan = 0.0f;
  float speakerLevels[kVoiceSpeakerLevels] = {};
  int32_t levelMode = kVoiceLevelsByPan;
  // Rows per speaker, row stride the engine's maximum input channel count (the game's; may be null).
  const float* customMatrix = nullptr;
  // Rows per output channel, row stride the engine's maximum input channel count; from the engine's
  // level row pool on first use.
  float* levelMatrix = nullptr;
  float position[3] = {};
  // Degrees, 0..360.
  float spread = 0.0f;
  // 0 pure 2D panning .. 1 pure 3D panning.
  float panLevel3D = 1.0f;
  // The 3D factors a switch to 2D resets.
  float distanceGain = 1.0f;
  float coneGain = 1.0f;
  float dopplerFactor = 1.0f;
  float occlusionGain = 1.0f;
  float occlusion = 0.0f;
  // Linear.
  float directLevel = 1.0f;
  int32_t reverbIndex = 0;
};
