// The values the software channel's level and filter rules leave to this engine, in one place.
#pragma once

#include <cstdint>

// The highest cutoff of the direct path's low-pass: at it the filter is bypassed.
constexpr float kSoftwareChannelMaxCutoff = 22050.0f;
// The lowest cutoff the distance high-pass starts from.
constexpr float kSoftwareChannelHighPassFloor = 10.0f;
// A voice's distance-filter cutoff until it is given one.
constexpr float kSoftwareChannelDistanceCutoff = 1500.0f;
// The listener-angle filter's defaults: inner and outer angle (degrees) and the cutoff behind.
constexpr float kSoftwareChannelInnerAngle = 180.0f;
constexpr float kSoftwareChannelOuterAngle = 360.0f;
constexpr float kSoftwareChannelBehindCutoff = 5000.0f;
// The effect types of the built-in low-pass and high-pass units.
constexpr int32_t kSoftwareChannelLowPassType = 18;
constexpr int32_t kSoftwareChannelHighPassType = 22;
// The version word of the channel units' built-in descriptions.
constexpr uint32_t kSoftwareChannelUnitVersion = 0x10100;
// Engine init flags that give each channel its filters.
constexpr uint32_t kAudioInitLowPass = 0x08;
constexpr uint32_t kAudioInitListenerAngleFilter = 0x10;
constexpr uint32_t kAudioInitDistanceFilter = 0x200;
// Channel state: no reverb sends.
constexpr uint32_t kChannelNoReverbSends = 0x800;
// Voice flags the levels read.
constexpr uint32_t kSoftwareVoiceInputLevels = 0x80;
constexpr uint32_t kSoftwareVoiceCustomHighPass = 0x1000;
// The fixed matrices of the level operations.
constexpr int32_t kSoftwareChannelMatrixSize = 16;
