/*
 * Bends each processed sample along a soft-clipping curve whose steepness comes from the one
 * parameter. SetParameter turns the level into the drive once, and Process reads just the drive,
 * so the audio path never divides by 1 - level. For each block Process picks the vector routine or
 * a plain loop. No sample depends on an earlier one, so the state keeps no signal history.
 */
#include "audio/engine/effects/distortion_effect.h"

#include <cmath>
#include <cstring>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/filter_effect_support.h"
#include "audio/engine/dsp/mix_kernels.h"

namespace {

const EffectParameterDescription kParameters[kDistortionParameterCount] = {
    {0.0f, 1.0f, 0.5f, "Level", "", "Strength of the distortion"},
};

int32_t Create(EffectHandle handle) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  DistortionEffectState* s = EffectPluginState<DistortionEffectState>(handle);
  if (s == nullptr) return kAudioInvalidArgument;
  std::memset(static_cast<void*>(s), 0, sizeof(*s));
  s->hasSse = AudioHasSse();
  return unit->ApplyParameterDefaults();
}

// Serves as both release and reset, since the state owns no memory and has no history to clear.
int32_t Nothing(EffectHandle) { return kAudioOk; }

int32_t SetParameter(EffectHandle handle, int32_t index, float value) {
  DistortionEffectState* s = EffectPluginState<DistortionEffectState>(handle);
  if (s == nullptr) return kAudioInvalidArgument;
  if (index != 0) return kAudioOk;
  if (!AcceptParameter(handle, index, &value)) return kAudioInvalidArgument;
  s->level = value;
  s->drive = DistortionDrive(value);
  return kAudioOk;
}

int32_t GetParameter(EffectHandle handle, int32_t index, float* value, char* text) {
  DistortionEffectState* s = EffectPluginState<DistortionEffectState>(handle);
  if (s == nullptr || index != 0) return kAudioInvalidArgument;
  if (value != nullptr) *value = s->level;
  FormatParameterText(text, s->level);
  return kAudioOk;
}

int32_t Process(EffectHandle handle, const float* input, float* output, uint32_t frames, int32_t channels, int32_t) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  DistortionEffectState* s = EffectPluginState<DistortionEffectState>(handle);
  if (s == nullptr) return kAudioOk;
  const uint16_t mask = unit->ProcessedChannels(input, output, frames, channels);
  if (mask == 0) return kAudioOk;
  // The mask has 16 bits, so 16 channels or more compare with all of them; two channels give 3.
  // The split also keeps the shift below the width of the integer.
  const uint32_t all = channels >= 16 ? 0xFFFFu : (1u << channels) - 1u;
  const float k = s->drive;
  const size_t width = static_cast<size_t>(channels);
  // The vector routine shapes every channel; the unmasked ones are copied back afterwards, which
  // needs the input intact, so a partial mask in place takes the plain loop.
  if (s->hasSse && channels <= 16 && (mask == all || input != output)) {
    AudioSoftClipSse(input, output, frames, channels, 0, k);
    if (mask != all) {
      for (int32_t c = 0; c < channels; ++c) {
        if ((mask & (1u << c)) != 0) continue;
        for (size_t f = 0; f < frames; ++f) output[f * width + static_cast<size_t>(c)] = input[f * width + static_cast<size_t>(c)];
      }
    }
    return kAudioOk;
  }
  // This gain keeps full scale at full scale whatever the drive: with k = 2, an input of 1 gives 3
  // / 3 = 1, while 0.5 gives 1.5 / 2 = 0.75.
  const float gain = 1.0f + k;
  for (size_t f = 0; f < frames; ++f) {
    for (int32_t c = 0; c < channels; ++c) {
      const size_t at = f * width + static_cast<size_t>(c);
      // The channel number is tested before the shift, since the mask has no bit for channel 16
      // and above; those are copied.
      if (c < 16 && (mask & (1u << c)) != 0) {
        const float x = input[at];
        output[at] = x * gain / (1.0f + k * std::fabs(x));
      } else {
        output[at] = input[at];
      }
    }
  }
  return kAudioOk;
}

}  // namespace

float DistortionDrive(float level) {
  // Level 0 gives drive 0 and a straight line, 0.5 gives 2, and 0.9 gives 18; the test keeps level
  // 1 from dividing by zero.
  return level < 1.0f ? 2.0f * level / (1.0f - level) : distortion_effect::kFullLevelDrive;
}

const EffectDescriptor* GetDistortionEffectDescriptor() {
  static const EffectDescriptor descriptor = MakeBuiltInEffectDescriptor(
      "Distortion", kEffectTypeDistortion,
      static_cast<uint32_t>(kEffectStateOffset + sizeof(DistortionEffectState)), kDistortionParameterCount,
      kParameters,
      {.create = Create, .release = Nothing, .reset = Nothing, .process = Process, .setParameter = SetParameter,
       .getParameter = GetParameter, .reportMemory = ReportNothingToReport});
  return &descriptor;
}
