// The two-channel feedback echo plug-in (type 15): a wet/dry mix, a feedback share and one delay per
// channel. Set parameter writes targets and queues the deferred update; the mixer thread's update
// makes them current and reallocates a channel's line when its delay changed.
#pragma once

#include <cstdint>

#include "audio/engine/dsp/effect_descriptor.h"

constexpr int32_t kEffectTypeEcho = 15;
constexpr int32_t kEchoEffectParameterCount = 5;

namespace echo_effect {
// The mixes are given in percent and stored as fractions.
constexpr float kPercentFactor = 0.01f;
}  // namespace echo_effect

struct EchoEffectState {
  float mixTarget;
  float feedbackTarget;
  float delayTarget[2];
  bool onTarget;
  float mix;
  float feedback;
  float delay[2];
  float* line[2];
  int32_t lineLength[2];
  int32_t position[2];
  uint16_t previousMask;
  float rate;
};

const EffectDescriptor* GetEchoEffectDescriptor();
