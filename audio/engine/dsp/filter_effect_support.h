// What the built-in filter and echo plug-ins share: the engine rate a unit runs at, the process-wide
// alternating anti-denormal offset of each effect kind, parameter checks and parameter texts.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/dsp/effect_unit.h"


// The engine's output rate for the unit (48000 before it is attached).
float EffectUnitRate(const EffectUnit* unit);

// One offset per effect kind, shared by its units; its sign flips after every frame. Read at the
// start of a block and stored at its end, so concurrent engines never race on a plain float.
class AlternatingOffset {
 public:
  float Begin() const { return value_.load(std::memory_order_relaxed); }
  void End(float value) { value_.store(value, std::memory_order_relaxed); }

 private:
  std::atomic<float> value_{1.0e-20f};
};

// A parameter value a plug-in accepts: NaN is refused (false) and infinities are held to the
// description's range, so no coefficient ever becomes non-finite.
bool AcceptParameter(EffectHandle handle, int32_t index, float* value);
// The smoothed filters' parameter set: 0 the cutoff (held to the state's limit), 1 Q; other indices
// are accepted and ignored.
template <class State>
int32_t SetCutoffOrQ(EffectHandle handle, int32_t index, float value) {
  State* state = EffectPluginState<State>(handle);
  if (state == nullptr) return kAudioInvalidArgument;
  if (index != 0 && index != 1) return kAudioOk;
  if (!AcceptParameter(handle, index, &value)) return kAudioInvalidArgument;
  if (index == 0) {
    state->cutoff = value < state->cutoffLimit ? value : state->cutoffLimit;
  } else {
    state->qParameter = value;
  }
  return kAudioOk;
}
// A filter plug-in's creation: its parameter defaults, its history cleared by `reset`, then
// `derive(state, rate)` for the coefficients of those defaults at the unit's rate.
template <class State, class Derive>
int32_t CreateFilterUnit(EffectHandle handle, EffectCallback reset, Derive derive) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  State* state = EffectPluginState<State>(handle);
  if (state == nullptr) return kAudioInvalidArgument;
  int32_t result = unit->ApplyParameterDefaults();
  if (result != kAudioOk) return result;
  reset(handle);
  derive(state, EffectUnitRate(unit));
  return kAudioOk;
}
// Frames [first, end) of the processed channels (mask, at most the filters' channel count) of an
// interleaved block: the input as it is where `pass`, else silence.
void PassOrSilenceFrames(const float* input, float* output, size_t first, size_t end, int32_t channels,
                         uint16_t mask, bool pass);
// The value as a decimal number in at most kEffectParameterTextLength bytes (null text: nothing).
void FormatParameterText(char* text, float value);

// One frame of the smoothed filters' parameter glide: Q one unit, the cutoff by current * s + m,
// each landing on its target when within its step. False when both are already there.
bool GlideOneFrame(float* q, float qTarget, float* cutoff, float cutoffTarget);

// The callbacks a built-in plug-in gives its descriptor (null: it has none).
struct BuiltInEffectCallbacks {
  EffectCallback create = nullptr;
  EffectCallback release = nullptr;
  EffectCallback reset = nullptr;
  EffectProcessCallback process = nullptr;
  EffectSetParameterCallback setParameter = nullptr;
  EffectGetParameterCallback getParameter = nullptr;
  EffectReportMemoryCallback reportMemory = nullptr;
  EffectCallback applyDeferred = nullptr;
};
// A built-in plug-in's descriptor: name, version, type, instance size and parameter table, unit kind
// plug-in, any channel count, and its callbacks.
EffectDescriptor MakeBuiltInEffectDescriptor(const char* name, int32_t type, uint32_t instanceSize,
                                             int32_t parameterCount, const EffectParameterDescription* parameters,
                                             const BuiltInEffectCallbacks& callbacks = {});
// The report of a plug-in that owns nothing beyond its unit.
int32_t ReportNothingToReport(EffectHandle handle, MemoryReport* report);
