/*
 * Follows the highest peak of the processed channels, smooths its ratio to the threshold into an
 * envelope, and divides the output by that envelope while it is above 1. SetParameter converts
 * decibels and milliseconds into the linear factors and per-frame coefficients that Process uses,
 * so the rate must be set before a parameter is. Peak and envelope carry over from block to block.
 * There is no look-ahead, so an onset passes partly unreduced until the envelope has risen.
 */
#include "audio/engine/effects/limiter_effect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/filter_effect_support.h"

using namespace limiter_effect;

namespace {

// Times start above 0 so no coefficient is exp of an infinity.
const EffectParameterDescription kParameters[kLimiterParameterCount] = {
    {-40.0f, 0.0f, -1.0f, "Threshold", "dB", "Level the peaks are held to"},
    {0.1f, 100.0f, 1.0f, "Attack", "ms", "Time the limiter takes to act"},
    {1.0f, 5000.0f, 100.0f, "Release", "ms", "Time the limiter takes to let go"},
    {-20.0f, 20.0f, 0.0f, "Gain", "dB", "Gain after the limiter"},
};

int32_t Create(EffectHandle handle) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  LimiterEffectState* s = EffectPluginState<LimiterEffectState>(handle);
  if (s == nullptr) return kAudioInvalidArgument;
  std::memset(static_cast<void*>(s), 0, sizeof(*s));
  // Set before the defaults are applied, because the coefficients divide by the rate.
  s->rate = EffectUnitRate(unit);
  s->peak = 0.0f;
  // An envelope of 1 is the point where limiting begins, so the first samples get the plain gain.
  s->envelope = 1.0f;
  return unit->ApplyParameterDefaults();
}

int32_t SetParameter(EffectHandle handle, int32_t index, float value) {
  LimiterEffectState* s = EffectPluginState<LimiterEffectState>(handle);
  if (s == nullptr) return kAudioInvalidArgument;
  if (index < 0 || index >= kLimiterParameterCount) return kAudioOk;
  if (!AcceptParameter(handle, index, &value)) return kAudioInvalidArgument;
  switch (index) {
    case 0:
      s->thresholdDb = value;
      // Decibels to a linear level: -20 dB becomes 0.1 and 0 dB becomes 1.
      s->threshold = std::pow(10.0f, value / 20.0f);
      break;
    case 1:
      s->attackMs = value;
      // At 48000 Hz, 1 ms gives exp(-1000 / 48000), about 0.979, the share of the old distance
      // kept each frame; after 48 frames 1/e of it is left.
      s->attack = std::exp(kTimeConstant / (s->rate * value));
      break;
    case 2:
      s->releaseMs = value;
      s->release = std::exp(kTimeConstant / (s->rate * value));
      break;
    default:
      s->gainDb = value;
      s->gain = std::pow(10.0f, value / 20.0f);
      break;
  }
  // At 48000 Hz this is about 0.0002 a frame, so a full-scale peak takes 4800 frames to reach 0.
  s->peakFall = kPeakFall / s->rate;
  return kAudioOk;
}

int32_t GetParameter(EffectHandle handle, int32_t index, float* value, char* text) {
  LimiterEffectState* s = EffectPluginState<LimiterEffectState>(handle);
  if (s == nullptr || index < 0 || index >= kLimiterParameterCount) return kAudioInvalidArgument;
  // The order must follow the parameter indices.
  const float values[] = {s->thresholdDb, s->attackMs, s->releaseMs, s->gainDb};
  if (value != nullptr) *value = values[index];
  FormatParameterText(text, values[index]);
  return kAudioOk;
}

int32_t Process(EffectHandle handle, const float* input, float* output, uint32_t frames, int32_t channels, int32_t) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  LimiterEffectState* s = EffectPluginState<LimiterEffectState>(handle);
  if (s == nullptr) return kAudioOk;
  const uint16_t mask = unit->ProcessedChannels(input, output, frames, channels);
  if (mask == 0) return kAudioOk;
  const size_t width = static_cast<size_t>(channels);
  const int32_t limited = std::min(channels, 16);
  float peak = s->peak;
  float envelope = s->envelope;
  for (size_t f = 0; f < frames; ++f) {
    const float* in = input + f * width;
    float* out = output + f * width;
    // Held at 0: a peak left to fall through silence would hold the envelope far below 1 and let
    // the next loud onset through unlimited.
    peak = std::max(peak - s->peakFall, 0.0f);
    for (int32_t c = 0; c < limited; ++c) {
      // One peak serves all processed channels, so they get the same gain and keep their balance.
      if ((mask & (1u << c)) != 0) peak = std::max(peak, std::fabs(in[c]));
    }
    const float t = peak / s->threshold;
    // The coefficient is chosen by whether the peak exceeds the threshold, not by the envelope's
    // direction. From envelope 1 with t = 2 and attack 0.979, the result is 2 - 0.979 = 1.021.
    envelope = t + (t > 1.0f ? s->attack : s->release) * (envelope - t);
    // Once the envelope has settled at 2, for a peak twice the threshold, the output is halved
    // back to the threshold before the gain is applied.
    const float g = envelope > 1.0f ? s->gain / envelope : s->gain;
    for (int32_t c = 0; c < channels; ++c) {
      if (c < 16 && (mask & (1u << c)) != 0) {
        out[c] = in[c] * g;
      } else if (c >= 16) {
        out[c] = in[c];
      }
    }
  }
  // Written back so the next block continues the same curves.
  s->peak = peak;
  s->envelope = envelope;
  return kAudioOk;
}

}  // namespace

const EffectDescriptor* GetLimiterEffectDescriptor() {
  static const EffectDescriptor descriptor = MakeBuiltInEffectDescriptor(
      "Limiter", kEffectTypeLimiter, static_cast<uint32_t>(kEffectStateOffset + sizeof(LimiterEffectState)),
      kLimiterParameterCount, kParameters,
      {.create = Create, .process = Process, .setParameter = SetParameter, .getParameter = GetParameter});
  return &descriptor;
}
