// The normaliser plug-in (type 9): a peak follower that falls over the fade time, never below the
// threshold, and a gain of 1 / peak up to the maximum amplification.
#pragma once

#include <cstdint>

#include "audio/engine/dsp/effect_descriptor.h"

constexpr int32_t kEffectTypeNormalize = 9;
constexpr int32_t kNormalizeParameterCount = 3;

namespace normalize_effect {
// Fade times are in milliseconds; the fall is per frame.
constexpr float kFadeFactor = 0.001f;
}  // namespace normalize_effect

struct NormalizeEffectState {
  float fadeTime;
  float threshold;
  float maximum;
  float fall;
  float peak;
  float rate;
};

const EffectDescriptor* GetNormalizeEffectDescriptor();
