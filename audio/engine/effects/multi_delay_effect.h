// The multi-delay plug-in (type 19): an independent delay for each of up to 16 channels, all on one
// interleaved line as long as the maximum delay, with a common write position and one read
// position per channel.
#pragma once

#include <cstdint>

#include "audio/engine/dsp/effect_descriptor.h"

constexpr int32_t kEffectTypeMultiDelay = 19;
constexpr int32_t kMultiDelayChannels = 16;
constexpr int32_t kMultiDelayParameterCount = kMultiDelayChannels + 1;

struct MultiDelayEffectState {
  float delayTarget[kMultiDelayChannels];
  // The target each channel last took (its delay is this, limited to the maximum).
  float delayApplied[kMultiDelayChannels];
  int32_t delaySamples[kMultiDelayChannels];
  int32_t readPosition[kMultiDelayChannels];
  float maximumTarget;
  float maximum;
  int32_t lineLength;
  int32_t channels;
  int32_t writePosition;
  float* line;
  uint16_t previousMask;
  float rate;
};

const EffectDescriptor* GetMultiDelayEffectDescriptor();
