/*
 * Supplies the chorus-specific parts of a modulated delay effect: the parameter table, the step
 * that puts new settings into force, and the tap layout. The shared modulated-delay templates do
 * the creating, processing, resetting and releasing, and receive ApplyTargets and Taps as
 * callbacks. Settings are held twice, as target and current, and ApplyTargets copies the first
 * onto the second.
 */
#include "audio/engine/effects/chorus_effect.h"

#include <algorithm>
#include <cstring>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/filter_effect_support.h"
#include "audio/engine/effects/modulated_delay_effect.h"

using namespace chorus_effect;

namespace {

// The wet levels take indices 1 to 3 in a row, which Taps relies on when it passes them as one
// array.
enum : int32_t { kDry = 0, kWet1 = 1, kDelay = 4, kRate = 5, kDepth = 6 };

// The delay starts above 0 ms so the swing is never empty.
const EffectParameterDescription kParameters[kChorusParameterCount] = {
    {0.0f, 1.0f, 0.5f, "Dry Level", "", "Level of the signal itself"},
    {0.0f, 1.0f, 0.5f, "Wet Level 1", "", "Level of the first tap"},
    {0.0f, 1.0f, 0.5f, "Wet Level 2", "", "Level of the second tap"},
    {0.0f, 1.0f, 0.5f, "Wet Level 3", "", "Level of the third tap"},
    {0.1f, kMaximumDelayMs, 40.0f, "Delay", "ms", "Longest distance of a tap behind the signal"},
    {0.0f, 20.0f, 0.8f, "Rate", "Hz", "Speed of the taps' swing"},
    {0.0f, 1.0f, 0.03f, "Depth", "", "Share of the delay the taps swing over"},
    {0.0f, 1.0f, 0.0f, "Unused", "", "Accepted and ignored"},
};

void ApplyTargets(ChorusEffectState* s) {
  // Compared before the copy, since afterwards the two arrays are equal and a change could not be
  // seen.
  const bool swing = s->target[kDelay] != s->current[kDelay] || s->target[kDepth] != s->current[kDepth];
  std::memcpy(s->current, s->target, sizeof s->current);
  if (!swing) return;
  const float depth = s->current[kDepth];
  // Depth is squared and the delay turned from milliseconds into samples: depth 0.03 and delay 40
  // ms at 48000 give 0.0009 x 40 x 48 = 1.728, before the lower limit is applied.
  s->line.depthTarget = std::max(depth * depth * s->current[kDelay] * s->rate / 1000.0f, kMinimumDepth);
}

int32_t GetParameter(EffectHandle handle, int32_t index, float* value, char* text) {
  ChorusEffectState* s = EffectPluginState<ChorusEffectState>(handle);
  if (s == nullptr || index < 0 || index >= kChorusParameterCount) return kAudioInvalidArgument;
  // Parameters past the held ones are answered with 0 and an empty text, without reading the
  // state.
  if (index >= kChorusHeldParameters) {
    if (value != nullptr) *value = 0.0f;
    if (text != nullptr) text[0] = '\0';
    return kAudioOk;
  }
  // Reports the requested setting, which may not be in force yet.
  if (value != nullptr) *value = s->target[index];
  FormatParameterText(text, s->target[index]);
  return kAudioOk;
}

ModulatedTaps Taps(const ChorusEffectState& s) {
  ModulatedTaps taps;
  taps.dry = s.current[kDry];
  // Points into the state, so the result must not outlive it.
  taps.wet = s.current + kWet1;
  taps.offsets = kTapOffsets;
  taps.tapCount = kChorusTapCount;
  taps.phaseStep = s.current[kRate] / s.rate;
  taps.slewStep = kSlewStep;
  return taps;
}

int32_t Create(EffectHandle handle) { return CreateModulatedEffect<ChorusEffectState>(handle, kMaximumDelayMs, ApplyTargets); }

int32_t Process(EffectHandle handle, const float* input, float* output, uint32_t frames, int32_t channels, int32_t) {
  return ProcessModulatedEffect<ChorusEffectState>(handle, input, output, frames, channels, ApplyTargets, Taps);
}

}  // namespace

const EffectDescriptor* GetChorusEffectDescriptor() {
  static const EffectDescriptor descriptor = MakeBuiltInEffectDescriptor(
      "Chorus", kEffectTypeChorus, static_cast<uint32_t>(kEffectStateOffset + sizeof(ChorusEffectState)),
      kChorusParameterCount, kParameters,
      {.create = Create, .release = ReleaseModulatedEffect<ChorusEffectState>,
       .reset = ResetModulatedEffect<ChorusEffectState>, .process = Process,
       .setParameter = SetModulatedParameter<ChorusEffectState>, .getParameter = GetParameter});
  return &descriptor;
}
