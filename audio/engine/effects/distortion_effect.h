// The waveshaping distortion plug-in (type 8): y = x (1 + k) / (1 + k |x|) with k from the level.
// With SSE the processor's vector routine computes the same curve.
#pragma once

#include <cstdint>

#include "audio/engine/dsp/effect_descriptor.h"

constexpr int32_t kEffectTypeDistortion = 8;
constexpr int32_t kDistortionParameterCount = 1;

namespace distortion_effect {
// k at level 1, where 2 level / (1 - level) has no value: the curve is then all but a square.
constexpr float kFullLevelDrive = 1.0e5f;
}  // namespace distortion_effect

struct DistortionEffectState {
  float level;
  float drive;
  bool hasSse;
};

// k of a level: 2 level / (1 - level) below 1, the full-level drive otherwise.
float DistortionDrive(float level);

const EffectDescriptor* GetDistortionEffectDescriptor();
