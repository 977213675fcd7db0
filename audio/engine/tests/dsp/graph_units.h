// Plug-in units for the graph tests: a source whose sample (frame f, channel c) is
// SourceSample(seed, f, c) and that counts its process calls, and a gain that scales its input.
#pragma once

#include <cstdint>

#include "audio/engine/dsp/effect_unit.h"

inline float SourceSample(int32_t seed, uint32_t frame, int32_t channel) {
  return 0.001f * static_cast<float>(frame % 500) + 0.1f * static_cast<float>(channel) + 0.01f * static_cast<float>(seed);
}

struct SourceState {
  int32_t seed;
  int32_t processCalls;
};

struct GainState {
  float gain;
  int32_t processCalls;
};

inline int32_t SourceProcess(EffectHandle handle, const float*, float* output, uint32_t frames, int32_t, int32_t channels) {
  SourceState* state = EffectPluginState<SourceState>(handle);
  ++state->processCalls;
  for (uint32_t frame = 0; frame < frames; ++frame)
    for (int32_t c = 0; c < channels; ++c) output[frame * static_cast<uint32_t>(channels) + static_cast<uint32_t>(c)] = SourceSample(state->seed, frame, c);
  return 0;
}

inline int32_t GainProcess(EffectHandle handle, const float* input, float* output, uint32_t frames, int32_t, int32_t channels) {
  GainState* state = EffectPluginState<GainState>(handle);
  ++state->processCalls;
  if (input == nullptr) return 0;
  for (uint32_t i = 0; i < frames * static_cast<uint32_t>(channels); ++i) output[i] = input[i] * state->gain;
  return 0;
}
