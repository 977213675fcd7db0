/*
 * Supplies the flange's own parts, namely its parameters, its swing formula and its single tap, to
 * the shared modulated-delay callbacks. SetModulatedParameter stores targets; at the start of a
 * block with changed targets ProcessModulatedEffect calls ApplyTargets, then asks Taps for the
 * levels and hands both to the line. The depth reaches the line as a target that it approaches
 * frame by frame, while mixes and rate change at once.
 */
#include "audio/engine/effects/flange_effect.h"

#include <algorithm>
#include <cstring>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/filter_effect_support.h"
#include "audio/engine/effects/modulated_delay_effect.h"

using namespace flange_effect;

namespace {

// These index both the target and current arrays and must follow the order of the parameter table.
enum : int32_t { kDry = 0, kWet = 1, kDepth = 2, kRate = 3 };

// The depth starts above 0 so the swing is never empty.
const EffectParameterDescription kParameters[kFlangeParameterCount] = {
    {0.0f, 1.0f, 0.45f, "Dry Mix", "%", "Level of the signal itself"},
    {0.0f, 1.0f, 0.55f, "Wet Mix", "%", "Level of the swept copy"},
    {0.01f, 1.0f, 1.0f, "Depth", "", "Share of the sweep the delay swings over"},
    {0.0f, 20.0f, 0.1f, "Rate", "Hz", "Speed of the sweep"},
};

constexpr float kNoOffset[1] = {0.0f};

void ApplyTargets(FlangeEffectState* s) {
  // Compared before the copy below makes the two equal. CreateModulatedEffect relies on this test:
  // it fills the current values with -1 so the first call computes the swing.
  const bool swing = s->target[kDepth] != s->current[kDepth];
  std::memcpy(s->current, s->target, sizeof s->current);
  if (!swing) return;
  const float depth = s->current[kDepth];
  // At 48000 Hz depth 1 swings over 480 frames and depth 0.5 over 120; depth 0.01 would give 0.048
  // and is raised to 1.
  s->line.depthTarget = std::max(depth * depth * s->rate * kSweepMs / 1000.0f, kMinimumDepth);
}

int32_t GetParameter(EffectHandle handle, int32_t index, float* value, char* text) {
  FlangeEffectState* s = EffectPluginState<FlangeEffectState>(handle);
  if (s == nullptr || index < 0 || index >= kFlangeParameterCount) return kAudioInvalidArgument;
  const float v = s->target[index];
  if (value != nullptr) *value = v;
  // The mixes read as percentages.
  FormatParameterText(text, index == kDry || index == kWet ? v * 100.0f : v);
  return kAudioOk;
}

ModulatedTaps Taps(const FlangeEffectState& s) {
  ModulatedTaps taps;
  taps.dry = s.current[kDry];
  // Points into the state rather than at a copy, so the result must not outlive the state.
  taps.wet = s.current + kWet;
  taps.offsets = kNoOffset;
  taps.tapCount = 1;
  // Periods per frame: the rate tops out at 20 Hz, so at audio rates the step stays far below 1.
  taps.phaseStep = s.current[kRate] / s.rate;
  taps.slewStep = kSlewStep;
  return taps;
}

int32_t Create(EffectHandle handle) { return CreateModulatedEffect<FlangeEffectState>(handle, kMaximumDelayMs, ApplyTargets); }

int32_t Process(EffectHandle handle, const float* input, float* output, uint32_t frames, int32_t channels, int32_t) {
  return ProcessModulatedEffect<FlangeEffectState>(handle, input, output, frames, channels, ApplyTargets, Taps);
}

int32_t ReportMemory(EffectHandle handle, MemoryReport* report) {
  FlangeEffectState* s = EffectPluginState<FlangeEffectState>(handle);
  if (s != nullptr && s->line.samples != nullptr) {
    MemoryReport::Add(report, false, kMemoryCategoryEffectUnits, ModulatedLineBytes(s->line));
  }
  return kAudioOk;
}

}  // namespace

const EffectDescriptor* GetFlangeEffectDescriptor() {
  static const EffectDescriptor descriptor = MakeBuiltInEffectDescriptor(
      "Flange", kEffectTypeFlange, static_cast<uint32_t>(kEffectStateOffset + sizeof(FlangeEffectState)),
      kFlangeParameterCount, kParameters,
      {.create = Create, .release = ReleaseModulatedEffect<FlangeEffectState>,
       .reset = ResetModulatedEffect<FlangeEffectState>, .process = Process,
       .setParameter = SetModulatedParameter<FlangeEffectState>, .getParameter = GetParameter,
       .reportMemory = ReportMemory});
  return &descriptor;
}
