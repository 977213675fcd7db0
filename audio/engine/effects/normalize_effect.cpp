/*
 * Follows the loudest sample across the processed channels and scales them all by one shared gain,
 * which keeps their balance. SetParameter turns the fade time into a fall per frame, and Process
 * carries the peak from block to block in the state. Create and Reset start the peak at 1, so the
 * gain begins at 1 and grows as the peak falls.
 */
#include "audio/engine/effects/normalize_effect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/filter_effect_support.h"

namespace {

// The threshold starts above 0 so the gain 1 / peak always has a value.
const EffectParameterDescription kParameters[kNormalizeParameterCount] = {
    {0.0f, 20000.0f, 5000.0f, "Fade Time", "ms", "Time the level takes to fall back"},
    {0.001f, 1.0f, 0.1f, "Threshold", "", "Lowest level the peak falls to"},
    {1.0f, 100000.0f, 20.0f, "Max Amp", "", "Largest amplification"},
};

int32_t Create(EffectHandle handle) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  NormalizeEffectState* s = EffectPluginState<NormalizeEffectState>(handle);
  if (s == nullptr) return kAudioInvalidArgument;
  std::memset(static_cast<void*>(s), 0, sizeof(*s));
  // The rate has to be in place before a fade time is set, because SetParameter divides by it.
  s->rate = EffectUnitRate(unit);
  s->peak = 1.0f;
  return unit->ApplyParameterDefaults();
}

// The state is a handful of floats with no allocation behind it, so there is nothing to free.
int32_t Release(EffectHandle) { return kAudioOk; }

int32_t Reset(EffectHandle handle) {
  NormalizeEffectState* s = EffectPluginState<NormalizeEffectState>(handle);
  if (s == nullptr) return kAudioInvalidArgument;
  s->peak = 1.0f;
  return kAudioOk;
}

int32_t SetParameter(EffectHandle handle, int32_t index, float value) {
  NormalizeEffectState* s = EffectPluginState<NormalizeEffectState>(handle);
  if (s == nullptr) return kAudioInvalidArgument;
  if (index < 0 || index >= kNormalizeParameterCount) return kAudioOk;
  if (!AcceptParameter(handle, index, &value)) return kAudioInvalidArgument;
  switch (index) {
    case 0:
      s->fadeTime = value;
      // The fall is linear: 5000 ms at 48000 Hz gives 1/240000 per frame, so a peak of 1 reaches a
      // threshold of 0.1 after 4.5 seconds. A zero time would divide by zero; a fall of 1 instead
      // drops a peak of up to 1 to the threshold in a single frame.
      s->fall = value > 0.0f ? 1.0f / (value * s->rate * normalize_effect::kFadeFactor) : 1.0f;
      break;
    case 1: s->threshold = value; break;
    default: s->maximum = value; break;
  }
  return kAudioOk;
}

int32_t GetParameter(EffectHandle handle, int32_t index, float* value, char* text) {
  NormalizeEffectState* s = EffectPluginState<NormalizeEffectState>(handle);
  if (s == nullptr || index < 0 || index >= kNormalizeParameterCount) return kAudioInvalidArgument;
  // The order must match both kParameters and the switch in SetParameter.
  const float values[] = {s->fadeTime, s->threshold, s->maximum};
  if (value != nullptr) *value = values[index];
  FormatParameterText(text, values[index]);
  return kAudioOk;
}

int32_t Process(EffectHandle handle, const float* input, float* output, uint32_t frames, int32_t channels, int32_t) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  NormalizeEffectState* s = EffectPluginState<NormalizeEffectState>(handle);
  if (s == nullptr) return kAudioOk;
  const uint16_t mask = unit->ProcessedChannels(input, output, frames, channels);
  // Leaving here keeps the peak where it was; it does not fall during blocks with no processed
  // channel.
  if (mask == 0) return kAudioOk;
  const size_t width = static_cast<size_t>(channels);
  float peak = s->peak;
  for (size_t f = 0; f < frames; ++f) {
    const float* in = input + f * width;
    float* out = output + f * width;
    // The fall comes first and the frame's own samples after it, so a louder sample raises the
    // peak at once and its own gain already allows for it: times 1 / peak it comes out no larger
    // than 1.
    peak = std::max(peak - s->fall, s->threshold);
    for (int32_t c = 0; c < channels && c < 16; ++c) {
      if ((mask & (1u << c)) != 0) peak = std::max(peak, std::fabs(in[c]));
    }
    // A peak of 0.5 gives a gain of 2. With a threshold of 0.1 the gain cannot pass 10, so a
    // maximum of 20 takes effect only once the threshold is below 0.05.
    const float gain = std::min(1.0f / peak, s->maximum);
    for (int32_t c = 0; c < channels; ++c) {
      // The mask has 16 bits, so channels from 16 on are copied unscaled and do not count toward
      // the peak.
      if (c >= 16) {
        out[c] = in[c];
      } else if ((mask & (1u << c)) != 0) {
        out[c] = in[c] * gain;
      }
    }
  }
  s->peak = peak;
  return kAudioOk;
}

}  // namespace

const EffectDescriptor* GetNormalizeEffectDescriptor() {
  static const EffectDescriptor descriptor = MakeBuiltInEffectDescriptor(
      "Normalize", kEffectTypeNormalize, static_cast<uint32_t>(kEffectStateOffset + sizeof(NormalizeEffectState)),
      kNormalizeParameterCount, kParameters,
      {.create = Create, .release = Release, .reset = Reset, .process = Process, .setParameter = SetParameter,
       .getParameter = GetParameter, .reportMemory = ReportNothingToReport});
  return &descriptor;
}
