// The one-pole high-pass and the two-stage one-pole low-pass: one cutoff each, exact RC formulas up
// to a fraction of the rate and a linear ramp from there to the top cutoff.
#include <cstddef>
#include <cstring>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/dsp_effect_constants.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/filter_effect_support.h"
#include "audio/engine/dsp/filter_effects.h"

namespace {

using namespace dsp_constants;

// One sign-flipping offset per effect kind rather than per instance: a block that filters takes
// the value from Begin and hands the one it ends on to End, whichever unit runs next.
AlternatingOffset highPassOffset;
AlternatingOffset lowPassOffset;

const EffectParameterDescription kHighPassParameters[1] = {
    {10.0f, 22050.0f, 100.0f, "Cutoff", "Hz", "Frequency below which the signal is removed"},
};
const EffectParameterDescription kLowPassParameters[1] = {
    {10.0f, 22050.0f, 5000.0f, "Cutoff", "Hz", "Frequency above which the signal is removed"},
};

// The feedback factor for cutoff f at rate r. In the RC branch it is rc / (rc + 1/r): 100 Hz at
// 48000 gives rc = 0.00159 and a factor of about 0.987. Above the ramp start it falls linearly
// towards 0 as f nears the top.
float HighPassAlpha(float f, float r) {
  // At the top cutoff nothing should be left of the signal. The 1 returned here is a marker, not a
  // factor to filter with: HighPassProcess compares against exactly 1 and writes silence.
  if (f >= kOnePoleTopCutoff) return 1.0f;
  if (f <= kOnePoleRampStart * r) {
    // A cutoff of 0 or below is replaced by a tiny positive one, so the division stays finite.
    const float rc = 1.0f / (2.0f * kPi * (f > 0.0f ? f : 1.0e-3f));
    return rc / (rc + 1.0f / r);
  }
  // Reached only with kOnePoleRampStart * r < f < kOnePoleTopCutoff, so the difference in the
  // divisor is positive.
  return (kOnePoleTopCutoff - f) / ((kOnePoleTopCutoff - kOnePoleRampStart * r) * kOnePoleRampScale);
}

// The smoothing factor for cutoff f at rate r, (1/r) / (1/r + rc) in the RC branch. There 5000 Hz
// at 48000 gives rc = 0.0000318 and a factor of about 0.415. A factor of exactly 1 makes
// LowPassProcess pass the input through.
float LowPassBeta(float f, float r) {
  if (f >= kOnePoleTopCutoff) return 1.0f;
  if (f <= kOnePoleRampStart * r) {
    const float rc = 1.0f / (2.0f * kPi * (f > 0.0f ? f : 1.0e-3f));
    return (1.0f / r) / (1.0f / r + rc);
  }
  return (f - kOnePoleRampStart * r) / ((kOnePoleTopCutoff - kOnePoleRampStart * r) * kOnePoleRampScale) +
         kOnePoleRampOffset;
}

// The shared parameter pair of both effects: the cutoff is their first field after the applied copy.
struct CutoffPair {
  // Only a placeholder that puts cutoff at its offset; SetCutoff and GetCutoff never touch it.
  float applied;
  float cutoff;
};

// Stores the request only. The process callback sees that cutoff differs from cutoffApplied at its
// next block and derives the factor there, so the histories carry on undisturbed.
int32_t SetCutoff(EffectHandle handle, int32_t index, float value) {
  CutoffPair* pair = EffectPluginState<CutoffPair>(handle);
  if (pair == nullptr) return kAudioInvalidArgument;
  // An index other than 0 is ignored and still reported as success.
  if (index != 0) return kAudioOk;
  // The value goes in by address, so what is stored below is whatever AcceptParameter leaves in
  // it.
  if (!AcceptParameter(handle, index, &value)) return kAudioInvalidArgument;
  pair->cutoff = value;
  return kAudioOk;
}

int32_t GetCutoff(EffectHandle handle, int32_t index, float* value, char* text) {
  CutoffPair* pair = EffectPluginState<CutoffPair>(handle);
  // On this path neither value nor text is written, although the result is success.
  if (pair == nullptr || index != 0) return kAudioOk;
  if (value != nullptr) *value = pair->cutoff;
  FormatParameterText(text, pair->cutoff);
  return kAudioOk;
}

// ---- High-pass ------------------------------------------------------------------------------------

int32_t HighPassReset(EffectHandle handle) {
  OnePoleHighPassState* state = EffectPluginState<OnePoleHighPassState>(handle);
  if (state == nullptr) return kAudioInvalidArgument;
  // Only the signal history goes; the cutoff and the factor derived from it stay in force.
  std::memset(state->previousInput, 0, sizeof state->previousInput);
  std::memset(state->previousOutput, 0, sizeof state->previousOutput);
  return kAudioOk;
}

int32_t HighPassCreate(EffectHandle handle) {
  // Marking the cutoff as applied here spares the first block from deriving the same factor again.
  return CreateFilterUnit<OnePoleHighPassState>(handle, HighPassReset, [](OnePoleHighPassState* state, float rate) {
    state->cutoffApplied = state->cutoff;
    state->alpha = HighPassAlpha(state->cutoff, rate);
  });
}

int32_t HighPassProcess(EffectHandle handle, const float* input, float* output, uint32_t frames, int32_t channels,
                        int32_t) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  OnePoleHighPassState* state = EffectPluginState<OnePoleHighPassState>(handle);
  if (state == nullptr || input == nullptr) return kAudioOk;
  const uint16_t mask = unit->ProcessedChannels(input, output, frames, channels);
  // Leaves before the cutoff check, so a change made while no channel is processed is picked up by
  // the first block that has one.
  if (mask == 0) return kAudioOk;
  if (state->cutoff != state->cutoffApplied) {
    state->cutoffApplied = state->cutoff;
    state->alpha = HighPassAlpha(state->cutoff, EffectUnitRate(unit));
  }
  const float alpha = state->alpha;
  // The history arrays are indexed by channel, so channels from kFilterChannels on are not
  // filtered. The frame stride below still has to be the full channel count.
  const int32_t used = channels < kFilterChannels ? channels : kFilterChannels;
  const size_t width = static_cast<size_t>(channels);
  // Exact comparison is intended: HighPassAlpha returns the literal 1 at the top cutoff, which
  // means silence here.
  if (alpha == 0.0f || alpha == 1.0f) {
    PassOrSilenceFrames(input, output, 0, frames, channels, mask, alpha == 0.0f);
    if (alpha == 1.0f) {
      // Without this, filtering would resume from samples heard before the silence once the cutoff
      // comes down again.
      for (int32_t c = 0; c < used; ++c) state->previousInput[c] = state->previousOutput[c] = 0.0f;
    }
    return kAudioOk;
  }
  float offset = highPassOffset.Begin();
  for (size_t frame = 0; frame < frames; ++frame) {
    for (int32_t c = 0; c < used; ++c) {
      if (((mask >> c) & 1u) == 0) continue;
      const float x = input[frame * width + c];
      // y = alpha * (last output + change of input). With alpha 0.5 and an input that steps from 0
      // to 1 and stays there, the outputs are 0.5, 0.25, 0.125: a constant level dies away. The
      // history keeps x without the offset.
      const float y = alpha * (state->previousOutput[c] + x + offset - state->previousInput[c]);
      state->previousInput[c] = x;
      state->previousOutput[c] = y;
      output[frame * width + c] = y;
    }
    // Flipped once per frame, not per channel, so all channels of a frame get the same offset and
    // two successive frames cancel out.
    offset = -offset;
  }
  highPassOffset.End(offset);
  return kAudioOk;
}

// ---- Two-stage low-pass -----------------------------------------------------------------------------

int32_t LowPassReset(EffectHandle handle) {
  TwoPoleLowPassState* state = EffectPluginState<TwoPoleLowPassState>(handle);
  if (state == nullptr) return kAudioInvalidArgument;
  std::memset(state->stages, 0, sizeof state->stages);
  return kAudioOk;
}

// The reset callback clears the stages and the lambda derives the factor for the unit's rate, as
// for the high-pass.
int32_t LowPassCreate(EffectHandle handle) {
  return CreateFilterUnit<TwoPoleLowPassState>(handle, LowPassReset, [](TwoPoleLowPassState* state, float rate) {
    state->cutoffApplied = state->cutoff;
    state->beta = LowPassBeta(state->cutoff, rate);
  });
}

int32_t LowPassProcess(EffectHandle handle, const float* input, float* output, uint32_t frames, int32_t channels,
                       int32_t) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  TwoPoleLowPassState* state = EffectPluginState<TwoPoleLowPassState>(handle);
  if (state == nullptr || input == nullptr) return kAudioOk;
  const uint16_t mask = unit->ProcessedChannels(input, output, frames, channels);
  if (mask == 0) return kAudioOk;
  if (state->cutoff != state->cutoffApplied) {
    state->cutoffApplied = state->cutoff;
    state->beta = LowPassBeta(state->cutoff, EffectUnitRate(unit));
  }
  const float beta = state->beta;
  const int32_t used = channels < kFilterChannels ? channels : kFilterChannels;
  const size_t width = static_cast<size_t>(channels);
  // Here 1 means pass and 0 means silence, the reverse of the high-pass.
  if (beta == 0.0f || beta == 1.0f) {
    PassOrSilenceFrames(input, output, 0, frames, channels, mask, beta == 1.0f);
    if (beta == 0.0f) {
      // Zeroed so that a later rise of the cutoff starts from silence instead of the old levels.
      for (int32_t c = 0; c < used; ++c) state->stages[c][0] = state->stages[c][1] = 0.0f;
    }
    return kAudioOk;
  }
  float offset = lowPassOffset.Begin();
  for (size_t frame = 0; frame < frames; ++frame) {
    for (int32_t c = 0; c < used; ++c) {
      if (((mask >> c) & 1u) == 0) continue;
      float* stage = state->stages[c];
      stage[0] += beta * (input[frame * width + c] + offset - stage[0]);
      // Uses the first stage's value of this same frame, so the order of the two lines matters.
      // With beta 0.5 and a constant input of 1, stage[0] goes 0.5, 0.75 and stage[1] goes 0.25,
      // 0.5.
      stage[1] += beta * (stage[0] - stage[1]);
      output[frame * width + c] = stage[1];
    }
    offset = -offset;
  }
  lowPassOffset.End(offset);
  return kAudioOk;
}

// Both effects share the cutoff accessors, which work on CutoffPair and so need a state laid out
// like it. The 1 is the length of the parameter table.
EffectDescriptor MakeDescriptor(const char* name, int32_t type, uint32_t instanceSize, EffectCallback create,
                                EffectCallback reset, EffectProcessCallback process,
                                const EffectParameterDescription* parameters) {
  return MakeBuiltInEffectDescriptor(name, type, instanceSize, 1, parameters,
                                     {.create = create, .reset = reset, .process = process, .setParameter = SetCutoff,
                                      .getParameter = GetCutoff, .reportMemory = ReportNothingToReport});
}

}  // namespace

// SetCutoff writes through CutoffPair into either state. A field inserted ahead of cutoff stops
// the build here instead of letting that write land on another field.
static_assert(offsetof(OnePoleHighPassState, cutoff) == offsetof(CutoffPair, cutoff), "shared cutoff field");
static_assert(offsetof(TwoPoleLowPassState, cutoff) == offsetof(CutoffPair, cutoff), "shared cutoff field");

const EffectDescriptor* GetOnePoleHighPassEffectDescriptor() {
  // Built on the first call and kept for the life of the program, so every caller gets the same
  // pointer. The instance size covers the unit up to kEffectStateOffset plus the filter state
  // behind it.
  static const EffectDescriptor descriptor =
      MakeDescriptor("Simple high-pass", kEffectTypeOnePoleHighPass,
                     static_cast<uint32_t>(kEffectStateOffset + sizeof(OnePoleHighPassState)), HighPassCreate,
                     HighPassReset, HighPassProcess, kHighPassParameters);
  return &descriptor;
}

const EffectDescriptor* GetTwoPoleLowPassEffectDescriptor() {
  static const EffectDescriptor descriptor =
      MakeDescriptor("Simple low-pass", kEffectTypeTwoPoleLowPass,
                     static_cast<uint32_t>(kEffectStateOffset + sizeof(TwoPoleLowPassState)), LowPassCreate,
                     LowPassReset, LowPassProcess, kLowPassParameters);
  return &descriptor;
}
