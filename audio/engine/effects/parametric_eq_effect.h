// The parametric equaliser plug-in (type 10): one peaking biquad per channel for up to 16 channels,
// set by centre frequency, bandwidth and linear gain.
#pragma once

#include <cstdint>

#include "audio/engine/dsp/effect_descriptor.h"

constexpr int32_t kEffectTypeParametricEq = 10;
constexpr int32_t kParametricEqParameterCount = 3;
constexpr int32_t kParametricEqChannels = 16;

namespace parametric_eq {
// The centre stays below the rate times this fraction, less the margin, clear of the Nyquist limit.
constexpr float kCentreFraction = 0.5f;
constexpr float kCentreMargin = 100.0f;
// Added with alternating sign to every input so the memories never become denormal.
constexpr float kAntiDenormal = 1.0e-20f;
}  // namespace parametric_eq

struct ParametricEqState {
  float centreTarget;
  float bandwidthTarget;
  float gainTarget;
  float centre;
  float bandwidth;
  float gain;
  // b0, b1, b2, a0, a1, a2. Coefficients and memories are double: at low centres the poles sit near
  // the unit circle and float rounding would build up well above the signal's own precision.
  double coefficients[6];
  double x1[kParametricEqChannels];
  double x2[kParametricEqChannels];
  double y1[kParametricEqChannels];
  double y2[kParametricEqChannels];
  float offset;
  float rate;
};

const EffectDescriptor* GetParametricEqEffectDescriptor();
