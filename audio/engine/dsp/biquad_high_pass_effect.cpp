// The resonant biquad high-pass (the cookbook high-pass in direct form II). Cutoff and Q glide
// frame by frame towards their parameters, each frame filtered with its own coefficients.
#include <cmath>
#include <cstring>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/dsp_effect_constants.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/filter_effect_support.h"
#include "audio/engine/dsp/filter_effects.h"

namespace {

using namespace dsp_constants;

// One object serves every instance of this effect. Process takes the offset from it and hands it
// back, so its sign carries on from block to block.
AlternatingOffset offsetOfKind;

// Index 0 is the cutoff and index 1 the Q, which GetParameter relies on.
const EffectParameterDescription kParameters[2] = {
    {1.0f, 24000.0f, 5000.0f, "Cutoff", "Hz", "Frequency below which the signal is removed"},
    {0.5f, 10.0f, 1.0f, "Resonance", "", "Quality factor of the cutoff"},
};

// Computes the coefficients from the gliding cutoff and Q, so it must run after either changes.
// With a cutoff of a quarter of the rate and Q = 1, alpha is 0.5 and coefA0 1.5, giving coefB0 =
// 1/3, coefB1 = -2/3, coefA1 = 0 and coefA2 = 1/3.
void Derive(BiquadHighPassState* state, float rate) {
  const float w0 = 2.0f * kPi * state->cutoffCurrent / rate;
  const float alpha = std::sin(w0) / (2.0f * state->qCurrent);
  const float cosine = std::cos(w0);
  // Must come first, because the others are divided by it.
  state->coefA0 = 1.0f + alpha;
  state->coefB0 = (1.0f + cosine) / 2.0f / state->coefA0;
  state->coefB2 = state->coefB0;
  // Minus twice coefB0, so the three B terms cancel and a constant input settles to zero.
  state->coefB1 = -(1.0f + cosine) / state->coefA0;
  state->coefA1 = -2.0f * cosine / state->coefA0;
  state->coefA2 = (1.0f - alpha) / state->coefA0;
}

// Clears the filter memory alone; the parameters and the state of the glide stay.
int32_t Reset(EffectHandle handle) {
  BiquadHighPassState* state = EffectPluginState<BiquadHighPassState>(handle);
  if (state == nullptr) return kAudioInvalidArgument;
  std::memset(state->history1, 0, sizeof state->history1);
  std::memset(state->history2, 0, sizeof state->history2);
  return kAudioOk;
}

int32_t Create(EffectHandle handle) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  BiquadHighPassState* state = EffectPluginState<BiquadHighPassState>(handle);
  if (state == nullptr) return kAudioInvalidArgument;
  const float rate = EffectUnitRate(unit);
  state->cutoffLimit = rate * 0.5f - kCutoffMargin;
  int32_t result = unit->ApplyParameterDefaults();
  if (result != kAudioOk) return result;
  Reset(handle);
  // Starting at the parameters means a new effect does not glide in. This has to follow the
  // defaults and precede Derive, which reads both values.
  state->cutoffCurrent = state->cutoff;
  state->qCurrent = state->qParameter;
  Derive(state, rate);
  return kAudioOk;
}

int32_t SetParameter(EffectHandle handle, int32_t index, float value) {
  return SetCutoffOrQ<BiquadHighPassState>(handle, index, value);
}

int32_t GetParameter(EffectHandle handle, int32_t index, float* value, char* text) {
  BiquadHighPassState* state = EffectPluginState<BiquadHighPassState>(handle);
  // An unknown index also returns kAudioOk, leaving value and text untouched.
  if (state == nullptr || (index != 0 && index != 1)) return kAudioOk;
  // Reports the target set by the caller, not the value the glide has reached.
  const float shown = index == 0 ? state->cutoff : state->qParameter;
  if (value != nullptr) *value = shown;
  FormatParameterText(text, shown);
  return kAudioOk;
}

// Filters frames first to end - 1. A channel whose mask bit is clear, or beyond kFilterChannels,
// gets no output here and its history stands still.
void FilterFrames(BiquadHighPassState* state, const float* input, float* output, size_t first, size_t end,
                  int32_t channels, uint16_t mask, float* offset) {
  const int32_t used = channels < kFilterChannels ? channels : kFilterChannels;
  const size_t width = static_cast<size_t>(channels);
  for (size_t frame = first; frame < end; ++frame) {
    for (int32_t c = 0; c < used; ++c) {
      if (((mask >> c) & 1u) == 0) continue;
      // The feedback part comes first and gives w; the output is then formed from w and the two
      // earlier ones. Each input sample is read before its output is written, so both may be the
      // same buffer.
      const float w =
          input[frame * width + c] + *offset - state->coefA1 * state->history1[c] - state->coefA2 * state->history2[c];
      output[frame * width + c] =
          state->coefB0 * w + state->coefB1 * state->history1[c] + state->coefB2 * state->history2[c];
      // The older value must be saved before history1 is overwritten.
      state->history2[c] = state->history1[c];
      state->history1[c] = w;
    }
    *offset = -*offset;
  }
}

int32_t Process(EffectHandle handle, const float* input, float* output, uint32_t frames, int32_t channels, int32_t) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  BiquadHighPassState* state = EffectPluginState<BiquadHighPassState>(handle);
  if (state == nullptr || input == nullptr) return kAudioOk;
  const uint16_t mask = unit->ProcessedChannels(input, output, frames, channels);
  if (mask == 0) return kAudioOk;
  const float rate = EffectUnitRate(unit);
  float offset = offsetOfKind.Begin();
  size_t frame = 0;
  // The frame count is tested first, so the glide does not advance once the block is used up. An
  // unfinished glide stays in the state and continues in the next call.
  while (frame < frames && GlideOneFrame(&state->qCurrent, state->qParameter, &state->cutoffCurrent, state->cutoff)) {
    Derive(state, rate);
    FilterFrames(state, input, output, frame, frame + 1, channels, mask, &offset);
    ++frame;
  }
  // Once the glide is over, a cutoff below kHighPassPassBelow copies the input, and one at or
  // above cutoffLimit gives silence.
  if (frame < frames && (state->cutoffCurrent < kHighPassPassBelow || state->cutoffCurrent >= state->cutoffLimit)) {
    const bool pass = state->cutoffCurrent < kHighPassPassBelow;
    PassOrSilenceFrames(input, output, frame, frames, channels, mask, pass);
    const int32_t used = channels < kFilterChannels ? channels : kFilterChannels;
    // Silence drops the history, so filtering later starts without an old tail.
    if (!pass)
      for (int32_t c = 0; c < used; ++c) state->history1[c] = state->history2[c] = 0.0f;
  } else {
    // When the glide took the whole block this range is empty and nothing happens.
    FilterFrames(state, input, output, frame, frames, channels, mask, &offset);
  }
  // The early returns come before Begin, so each Begin is matched by this End.
  offsetOfKind.End(offset);
  return kAudioOk;
}

}  // namespace

const EffectDescriptor* GetBiquadHighPassEffectDescriptor() {
  // Built on the first call and kept for the life of the program, so the returned pointer stays
  // valid.
  static const EffectDescriptor descriptor = MakeBuiltInEffectDescriptor(
      "High-pass", kEffectTypeBiquadHighPass,
      static_cast<uint32_t>(kEffectStateOffset + sizeof(BiquadHighPassState)), 2, kParameters,
      {.create = Create, .reset = Reset, .process = Process, .setParameter = SetParameter,
       .getParameter = GetParameter, .reportMemory = ReportNothingToReport});
  return &descriptor;
}
