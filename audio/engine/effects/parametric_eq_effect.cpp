/*
 * Filters up to 16 channels with one shared set of biquad coefficients and separate memories per
 * channel. SetParameter stores targets, and Process recomputes the coefficients at the start of a
 * block when a target differs from the value in use, so they stay constant within a block. Create
 * computes the first set after the defaults are in, since a gain still at zero would be a divisor.
 */
#include "audio/engine/effects/parametric_eq_effect.h"

#include <cmath>
#include <cstring>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/filter_effect_support.h"

using namespace parametric_eq;

namespace {

constexpr double kPi = 3.14159265358979;

// Bandwidth and gain start above 0 so no coefficient divides by zero.
const EffectParameterDescription kParameters[kParametricEqParameterCount] = {
    {20.0f, 22000.0f, 8000.0f, "Center", "Hz", "Centre frequency of the band"},
    {0.2f, 5.0f, 1.0f, "Octave Range", "octaves", "Width of the band"},
    {0.05f, 3.0f, 1.0f, "Frequency Gain", "", "Linear gain of the band"},
};

// Numerator and denominator share the middle term and differ in how the gain scales alpha. At a
// gain of 1 they are equal and the filter is flat. For 8000 Hz at a rate of 48000 and bandwidth 1,
// omega is pi / 3, c is -1 and alpha about 0.433; a gain of 2 then gives b0 1.866, b2 0.134, a0
// 1.2165 and a2 0.7835.
void ComputeCoefficients(ParametricEqState* s) {
  // Copying the targets first is what ends the difference Process tests for; without it every
  // block would recompute.
  s->centre = s->centreTarget;
  s->bandwidth = s->bandwidthTarget;
  s->gain = s->gainTarget;
  const double omega = 2.0 * kPi * s->centre / s->rate;
  const double alpha = std::sin(omega) * s->bandwidth / 2.0;
  const double c = -2.0 * std::cos(omega);
  const double gain = s->gain;
  s->coefficients[0] = 1.0 + alpha * gain;
  s->coefficients[1] = c;
  s->coefficients[2] = 1.0 - alpha * gain;
  s->coefficients[3] = 1.0 + alpha / gain;
  s->coefficients[4] = c;
  s->coefficients[5] = 1.0 - alpha / gain;
}

// Silences the filter's past but leaves coefficients and settings as they are.
int32_t Reset(EffectHandle handle) {
  ParametricEqState* s = EffectPluginState<ParametricEqState>(handle);
  if (s == nullptr) return kAudioInvalidArgument;
  std::memset(s->x1, 0, sizeof(s->x1));
  std::memset(s->x2, 0, sizeof(s->x2));
  std::memset(s->y1, 0, sizeof(s->y1));
  std::memset(s->y2, 0, sizeof(s->y2));
  return kAudioOk;
}

int32_t Create(EffectHandle handle) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  ParametricEqState* s = EffectPluginState<ParametricEqState>(handle);
  if (s == nullptr) return kAudioInvalidArgument;
  std::memset(static_cast<void*>(s), 0, sizeof(*s));
  // Both the centre limit in SetParameter and omega depend on the rate, so it is set before the
  // defaults.
  s->rate = EffectUnitRate(unit);
  s->offset = kAntiDenormal;
  const int32_t result = unit->ApplyParameterDefaults();
  if (result != kAudioOk) return result;
  ComputeCoefficients(s);
  return kAudioOk;
}

int32_t SetParameter(EffectHandle handle, int32_t index, float value) {
  ParametricEqState* s = EffectPluginState<ParametricEqState>(handle);
  if (s == nullptr) return kAudioInvalidArgument;
  if (index < 0 || index >= kParametricEqParameterCount) return kAudioOk;
  if (!AcceptParameter(handle, index, &value)) return kAudioInvalidArgument;
  switch (index) {
    case 0: {
      // At 44100 Hz the limit is 21950, so a request for 22000 is stored, and read back, as 21950.
      // Above half the rate the sine and alpha would turn negative and the filter would become
      // unstable.
      const float limit = s->rate * kCentreFraction - kCentreMargin;
      s->centreTarget = value >= limit ? limit : value;
      break;
    }
    case 1: s->bandwidthTarget = value; break;
    default: s->gainTarget = value; break;
  }
  return kAudioOk;
}

int32_t GetParameter(EffectHandle handle, int32_t index, float* value, char* text) {
  ParametricEqState* s = EffectPluginState<ParametricEqState>(handle);
  if (s == nullptr || index < 0 || index >= kParametricEqParameterCount) return kAudioInvalidArgument;
  const float v = index == 0 ? s->centreTarget : (index == 1 ? s->bandwidthTarget : s->gainTarget);
  if (value != nullptr) *value = v;
  FormatParameterText(text, v);
  return kAudioOk;
}

int32_t Process(EffectHandle handle, const float* input, float* output, uint32_t frames, int32_t channels, int32_t) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  ParametricEqState* s = EffectPluginState<ParametricEqState>(handle);
  if (s == nullptr) return kAudioOk;
  const uint16_t mask = unit->ProcessedChannels(input, output, frames, channels);
  // Changed targets stay pending through such a block and are picked up by the next one that has a
  // channel to process.
  if (mask == 0) return kAudioOk;
  if (s->centreTarget != s->centre || s->bandwidthTarget != s->bandwidth || s->gainTarget != s->gain) {
    ComputeCoefficients(s);
  }
  const double b0 = s->coefficients[0];
  const double b1 = s->coefficients[1];
  const double b2 = s->coefficients[2];
  const double a0 = s->coefficients[3];
  const double a1 = s->coefficients[4];
  const double a2 = s->coefficients[5];
  const size_t width = static_cast<size_t>(channels);
  float offset = s->offset;
  for (size_t f = 0; f < frames; ++f) {
    for (int32_t c = 0; c < channels; ++c) {
      const size_t at = f * width + static_cast<size_t>(c);
      if (c >= kParametricEqChannels) {
        output[at] = input[at];
        continue;
      }
      // The memories of a skipped channel stay frozen and are used again when it returns.
      if ((mask & (1u << c)) == 0) continue;
      // The sum is made in float, so the offset vanishes beside ordinary samples and matters only
      // near silence, where it keeps the memories around 1e-20 instead of decaying further.
      const double x = static_cast<double>(input[at] + offset);
      // The memories hold past inputs and outputs, not values scaled by coefficients, so they stay
      // valid when the coefficients change between blocks. Dividing by a0 here is what allows the
      // coefficients to be stored unnormalised.
      const double y = (b0 * x + b1 * s->x1[c] + b2 * s->x2[c] - a1 * s->y1[c] - a2 * s->y2[c]) / a0;
      // The older memory takes its value before the newer one is overwritten; the other order
      // would lose the sample of two frames ago.
      s->x2[c] = s->x1[c];
      s->x1[c] = x;
      s->y2[c] = s->y1[c];
      s->y1[c] = y;
      output[at] = static_cast<float>(y);
    }
    // Flips once per frame, outside the channel loop, so all channels see the same sign; the sign
    // is saved below to keep alternating across blocks.
    offset = -offset;
  }
  s->offset = offset;
  return kAudioOk;
}

}  // namespace

const EffectDescriptor* GetParametricEqEffectDescriptor() {
  // No release entry is given; the state owns no memory beyond itself.
  static const EffectDescriptor descriptor = MakeBuiltInEffectDescriptor(
      "ParamEQ", kEffectTypeParametricEq, static_cast<uint32_t>(kEffectStateOffset + sizeof(ParametricEqState)),
      kParametricEqParameterCount, kParameters,
      {.create = Create, .reset = Reset, .process = Process, .setParameter = SetParameter,
       .getParameter = GetParameter, .reportMemory = ReportNothingToReport});
  return &descriptor;
}
