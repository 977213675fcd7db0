// The sounds a game plays as it starts, which the content tool writes into the global-managers file
// beside the audio manager (local id 4), and where on the mix clock each starts: the tone at once,
// sub-sound 0 of the sample bank one second in, the chime two seconds in, the MPEG fanfare three
// seconds in, the tracker tune (streamed) four seconds in (48 kHz output frames).
#pragma once

#include <cstdint>

struct StartupSound {
  int64_t localId;
  const char* name;
  const char* path;
  int32_t subSound;
  uint64_t mixClockStart;
};

constexpr int64_t kAudioManagerLocalId = 4;
// The chime is not started here: the sample scene's sound emitter loops it from the scene's start.
constexpr int64_t kEmitterPlayedStartupSoundId = 42;
constexpr StartupSound kStartupSounds[] = {
    {40, "tone", "sounds/tone.wav", 0, 0},
    {41, "sample bank", "sounds/sample.bank", 0, 48000},
    {42, "chime", "sounds/chime.ogg", 0, 96000},
    {43, "fanfare", "sounds/fanfare.mp3", 0, 144000},
    {48, "tune", "sounds/tune.mod", 0, 192000},
};
// The start-up sound the sample mixer's child group takes (the fanfare).
constexpr int64_t kMixerPlayedStartupSoundId = 43;

// The sample mixer of a data folder made with it: the mixer asset, its master and child group
// assets and its start snapshot, after the start-up sounds in the global-managers file. The fanfare
// plays through the child group, whose start volume is kSampleMixerChildDecibels.
constexpr int64_t kSampleMixerLocalId = 44;
constexpr int64_t kSampleMixerMasterGroupLocalId = 45;
constexpr int64_t kSampleMixerChildGroupLocalId = 46;
constexpr int64_t kSampleMixerSnapshotLocalId = 47;
constexpr float kSampleMixerChildDecibels = -12.0f;
