// The flange plug-in (type 7): the chorus's line with a single tap that every channel shares, its
// delay swinging between nothing and the depth at the modulation rate.
#pragma once

#include <cstdint>

#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/effects/modulated_delay_line.h"

constexpr int32_t kEffectTypeFlange = 7;
constexpr int32_t kFlangeParameterCount = 4;

namespace flange_effect {
// The swing in frames is depth^2 * sample rate * kSweepMs / 1000, at least kMinimumDepth.
constexpr float kSweepMs = 10.0f;
constexpr float kMinimumDepth = 1.0f;
constexpr float kSlewStep = 0.5f;
constexpr float kMaximumDelayMs = kSweepMs;
}  // namespace flange_effect

struct FlangeEffectState {
  float target[kFlangeParameterCount];
  float current[kFlangeParameterCount];
  ModulatedDelayLine line;
  uint16_t previousMask;
  float rate;
};

const EffectDescriptor* GetFlangeEffectDescriptor();
