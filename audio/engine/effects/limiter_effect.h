// The peak limiter plug-in (type 16): a peak follower that falls at a fixed rate and an envelope
// with attack and release coefficients; samples are scaled down while the envelope is above 1.
#pragma once

#include <cstdint>

#include "audio/engine/dsp/effect_descriptor.h"

constexpr int32_t kEffectTypeLimiter = 16;
constexpr int32_t kLimiterParameterCount = 4;

namespace limiter_effect {
// exp(K / (rate × milliseconds)) reaches 1/e after that many milliseconds.
constexpr float kTimeConstant = -1000.0f;
// The peak falls by this much full scale per second.
constexpr float kPeakFall = 10.0f;
}  // namespace limiter_effect

struct LimiterEffectState {
  float thresholdDb;
  float attackMs;
  float releaseMs;
  float gainDb;
  float threshold;
  float attack;
  float release;
  float gain;
  float peakFall;
  float peak;
  float envelope;
  float rate;
};

const EffectDescriptor* GetLimiterEffectDescriptor();
