// The chorus plug-in (type 12): three taps on one 16-bit delay line, each swinging between the
// frame just written and the modulation depth behind it at its own phase of one slow cosine;
// channel c hears tap c modulo 3 under its own wet level, beside the dry signal.
#pragma once

#include <cstdint>

#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/effects/modulated_delay_line.h"

constexpr int32_t kEffectTypeChorus = 12;
constexpr int32_t kChorusParameterCount = 8;
constexpr int32_t kChorusTapCount = 3;
// The values the processing reads: dry, three wets, delay, rate, depth. The eighth parameter is
// accepted and kept nowhere.
constexpr int32_t kChorusHeldParameters = 7;

namespace chorus_effect {
// The swing in frames is depth^2 * delay (ms) * sample rate / 1000, at least kMinimumDepth.
constexpr float kMinimumDepth = 1.0f;
// The most the swing moves in one frame, so a new depth or delay glides instead of clicking.
constexpr float kSlewStep = 0.5f;
// The line holds the longest delay the parameter allows.
constexpr float kMaximumDelayMs = 100.0f;
// Each tap's phase shift, in periods.
constexpr float kTapOffsets[kChorusTapCount] = {0.0f, 0.25f, 0.5f};
}  // namespace chorus_effect

struct ChorusEffectState {
  float target[kChorusHeldParameters];
  float current[kChorusHeldParameters];
  ModulatedDelayLine line;
  uint16_t previousMask;
  float rate;
};

const EffectDescriptor* GetChorusEffectDescriptor();
