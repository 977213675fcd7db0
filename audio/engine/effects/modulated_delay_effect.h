// The callbacks the chorus and the flange share over their modulated line. A state holds its
// parameters' targets and current values (`target`, `current`), the `line`, the previous channel
// mask and the rate; `apply` makes the targets current and sets the swing, `taps` gives a block's
// levels and taps.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/filter_effect_support.h"
#include "audio/engine/effects/modulated_delay_line.h"

// Sizes the line for every output channel, sets the defaults and starts the swing at its target.
template <class State>
int32_t CreateModulatedEffect(EffectHandle handle, float maximumDelayMs, void (*apply)(State*)) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  State* s = EffectPluginState<State>(handle);
  if (s == nullptr) return kAudioInvalidArgument;
  std::memset(static_cast<void*>(s), 0, sizeof(*s));
  s->rate = EffectUnitRate(unit);
  const AudioEngine* engine = unit->GetEngine();
  const int32_t block = engine != nullptr ? engine->mixBlockLength : 1024;
  const int32_t channels = engine != nullptr ? std::min(engine->outputChannels, 16) : 2;
  int32_t result = AllocateModulatedLine(&s->line, s->rate, block, maximumDelayMs, channels);
  if (result != kAudioOk) return result;
  // The first block clears every channel's history.
  s->previousMask = 4095;
  result = unit->ApplyParameterDefaults();
  if (result != kAudioOk) {
    FreeModulatedLine(&s->line);
    return result;
  }
  // Current values unlike every target, so the swing is computed now.
  for (float& v : s->current) v = -1.0f;
  apply(s);
  s->line.depth = s->line.depthTarget;
  ResetModulatedLine(&s->line);
  return kAudioOk;
}

template <class State>
int32_t ReleaseModulatedEffect(EffectHandle handle) {
  State* s = EffectPluginState<State>(handle);
  if (s == nullptr) return kAudioInvalidArgument;
  FreeModulatedLine(&s->line);
  return kAudioOk;
}

template <class State>
int32_t ResetModulatedEffect(EffectHandle handle) {
  State* s = EffectPluginState<State>(handle);
  if (s == nullptr) return kAudioInvalidArgument;
  ResetModulatedLine(&s->line);
  return kAudioOk;
}

// Stores the target of a held parameter; other indices are accepted and ignored.
template <class State>
int32_t SetModulatedParameter(EffectHandle handle, int32_t index, float value) {
  State* s = EffectPluginState<State>(handle);
  if (s == nullptr) return kAudioInvalidArgument;
  constexpr int32_t held = static_cast<int32_t>(sizeof(State::target) / sizeof(State::target[0]));
  if (index < 0 || index >= held) return kAudioOk;
  if (!AcceptParameter(handle, index, &value)) return kAudioInvalidArgument;
  s->target[index] = value;
  return kAudioOk;
}

// A changed mask clears the changed channels' history; changed targets become current at the
// block's start.
template <class State>
int32_t ProcessModulatedEffect(EffectHandle handle, const float* input, float* output, uint32_t frames,
                               int32_t channels, void (*apply)(State*), ModulatedTaps (*taps)(const State&)) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  State* s = EffectPluginState<State>(handle);
  if (s == nullptr || input == nullptr || output == nullptr || channels <= 0) return kAudioOk;
  const uint16_t mask = unit->ProcessedChannels(input, output, frames, channels);
  if (mask != s->previousMask) {
    ClearModulatedChannels(&s->line, static_cast<uint16_t>(mask ^ s->previousMask));
    s->previousMask = mask;
  }
  if (mask == 0) return kAudioOk;
  if (std::memcmp(s->target, s->current, sizeof s->current) != 0) apply(s);
  ProcessModulatedLine(&s->line, taps(*s), input, output, frames, channels, mask);
  return kAudioOk;
}
