// The values the mixer's level rules leave to this engine: the matrix ramp, the pan law's fold-down
// weights, the speaker weights of the level matrices and the metering scale. One place, so that the
// code and its tests agree.
#pragma once

#include <cstdint>

// A level matrix has at most this many outputs and inputs.
constexpr int32_t kMixMaxChannels = 16;
// A gain change glides over this many frames.
constexpr int16_t kMixRampFrames = 64;
// The per-frame step is the difference times this: the whole difference over the ramp.
constexpr float kRampStep = 1.0f / 64.0f;
// Summed absolute steps below this start no ramp (the change is inaudible).
constexpr float kRampThreshold = 1.0e-6f;
// A scale below this in magnitude mixes nothing.
constexpr float kSilentScale = 1.0e-5f;
// Maps pan -1..1 onto 0..1.
constexpr float kPanHalf = 0.5f;
// Stereo fold-down of four inputs (front pair, then inputs 2 and 3 onto both sides).
constexpr float kFoldInput2 = 0.5f;
constexpr float kFoldInput3 = 0.5f;
// Stereo fold-down of six and eight inputs.
constexpr float kFoldCentre = 0.70710678f;
constexpr float kFoldSurroundSame = 0.70710678f;
constexpr float kFoldSurroundOpposite = 0.35355339f;
constexpr float kFoldSurroundOpposite2 = 0.35355339f;
constexpr float kFoldSurroundSame2 = 0.70710678f;
// The range of a connection's scale (a voice volume may go far above 1 and below 0).
constexpr float kMinSignedLevel = -1000.0f;
constexpr float kMaxVoiceVolume = 1000.0f;

// Speaker level matrices: W centre, low-frequency and rear weight; V surround energy weight (also
// the low-frequency weight of the quad layout); N the split of a centre or a mono pair; X the side
// weight of the stereo fold-down.
constexpr float kSpeakerWeightW = 0.70710678f;
constexpr float kSpeakerWeightV = 0.5f;
constexpr float kSpeakerWeightN = 0.70710678f;
constexpr float kSpeakerWeightX = 0.5f;

// Peak metering: a peak at or above the upper threshold is code 0, one below the floor code 31;
// between them the attenuation in decibels times the scale plus the offset, halved, gives 1..30.
constexpr float kMeterUpperThreshold = 1.0f;
constexpr float kMeterSilenceFloor = 1.0e-5f;  // -100 dB
constexpr float kMeterOffset = 0.0f;
constexpr float kMeterScale = 0.6f;  // 100 dB of range spread over the 30 codes
