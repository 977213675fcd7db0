// The open constants of the sound emitter, each with the reason for its value.
#pragma once

#include <cstdint>

// Far enough for a large outdoor level; the logarithmic curve is near silence long before it.
constexpr float kDefaultMaxDistance = 500.0f;
// Three times the rate either way: beyond that resampled sound is no longer useful, and negative
// rates play backwards.
constexpr float kMinPitch = -3.0f;
constexpr float kMaxPitch = 3.0f;
// Five times the physical Doppler shift is already a caricature.
constexpr float kMaxDopplerLevel = 5.0f;
// A linear rolloff over an empty range divides by zero: the maximum stays this far above the minimum.
constexpr double kMinDistanceGap = 0.01;
// A reverb zone mix above 1 boosts the send; 1.1 gives +1000 mB (kReverbBoostScale).
constexpr float kMaxReverbZoneMix = 1.1f;
// Spread is stored as a fraction of the full circle.
constexpr float kSpreadRange = 360.0f;
constexpr float kMaxSpreadDegrees = 360.0f;
// The legacy rolloff rebuild adds keys at doubling distances from the first one on, when the
// maximum distance is beyond the threshold (nearer curves get their two end keys only).
constexpr float kLegacyCurveStartThreshold = 2.0f;
constexpr float kLegacyCurveFirstDistance = 2.0f;
// Defaults of the three old fields when a version-1 record lacks one: no floor, no ceiling above
// full volume, the physical 1/d law.
constexpr float kLegacyDefaultMinVolume = 0.0f;
constexpr float kLegacyDefaultMaxVolume = 1.0f;
constexpr float kLegacyDefaultRolloffFactor = 1.0f;

// The logarithmic rolloff never divides by less than this (the gain is clamped to 1 anyway).
constexpr float kRolloffDistanceFloor = 1e-4f;
// With a spatializer the plug-in positions the sound: the engine's own spread stays at none.
constexpr float kSpatializerSpread = 0.0f;
// Reverb send in millibels: above 1 the excess boosts linearly (0.1 -> +1000 mB); up to 1 the
// amplitude factor in decibels (20 log10) times 100 mB per dB.
constexpr double kReverbBoostScale = 10000.0;
constexpr double kReverbLogScale = 2000.0;
constexpr int32_t kReverbSendFloor = -10000;

// The names of the emitter's two engine groups.
constexpr char kEmitterVoiceGroupName[] = "EmitterVoices";
constexpr char kEmitterEffectGroupName[] = "EmitterEffects";
