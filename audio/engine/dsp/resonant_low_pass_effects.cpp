// The resonant low-passes: a two-pole resonator and a four-pole low-pass made of two second-order
// sections of an analog prototype by the bilinear transform. They share their parameter texts.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/dsp_effect_constants.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/filter_effect_support.h"
#include "audio/engine/dsp/filter_effects.h"

namespace {

using namespace dsp_constants;

// Shared by all instances of an effect; each effect has its own so that their sign sequences stay
// independent.
AlternatingOffset resonantOffset;
AlternatingOffset fourPoleOffset;

const EffectParameterDescription kResonantParameters[2] = {
    {10.0f, 22000.0f, 5000.0f, "Cutoff", "Hz", "Frequency above which the signal is removed"},
    {0.0f, kResonanceMaximum, 1.0f, "Resonance", "", "Emphasis at the cutoff"},
};
const EffectParameterDescription kFourPoleParameters[2] = {
    {1.0f, 24000.0f, 5000.0f, "Cutoff", "Hz", "Frequency above which the signal is removed"},
    {0.5f, 10.0f, 1.0f, "Resonance", "", "Quality factor of the cutoff"},
};

// Both effects keep the second parameter, then the cutoff, at these places of their own kinds.
float* SecondParameter(EffectHandle handle) {
  // The effect type decides which state the memory is read as. Anything but the resonator is taken
  // for the four-pole, so GetParameter may be registered for these two effects only.
  const EffectUnit* unit = EffectUnit::FromHandle(handle);
  if (unit == nullptr) return nullptr;
  if (unit->descriptor.effectType == kEffectTypeResonantLowPass)
    return &EffectPluginState<ResonantLowPassState>(handle)->resonance;
  return &EffectPluginState<FourPoleLowPassState>(handle)->qParameter;
}
float* CutoffParameter(EffectHandle handle) {
  const EffectUnit* unit = EffectUnit::FromHandle(handle);
  if (unit == nullptr) return nullptr;
  if (unit->descriptor.effectType == kEffectTypeResonantLowPass)
    return &EffectPluginState<ResonantLowPassState>(handle)->cutoff;
  return &EffectPluginState<FourPoleLowPassState>(handle)->cutoff;
}

int32_t GetParameter(EffectHandle handle, int32_t index, float* value, char* text) {
  // Index 0 is the cutoff, 1 the second parameter. Any other index succeeds without writing
  // anything. For the four-pole this reports the requested values, not the gliding ones.
  float* field = index == 0 ? CutoffParameter(handle) : index == 1 ? SecondParameter(handle) : nullptr;
  if (field == nullptr) return kAudioOk;
  if (value != nullptr) *value = *field;
  FormatParameterText(text, *field);
  return kAudioOk;
}

// ---- Two-pole resonator ------------------------------------------------------------------------

void DeriveResonant(ResonantLowPassState* state, float rate) {
  // The lower bound keeps w above 0 for the divisions below, the upper one keeps the cutoff under
  // half the rate. The rate must be high enough for the bounds to be in order.
  const float f = std::clamp(state->cutoff, 1.0f, rate * 0.5f - kCutoffMargin);
  const float resonance = std::clamp(state->resonance, 0.0f, kResonanceMaximum);
  // Cutoff in radians per sample: 5000 Hz at 48000 gives about 0.654.
  const float w = 2.0f * kPi * f / rate;
  // Resonance 0 gives q = 1, and then d = (2 + w) / w.
  const float q = std::pow(kResonanceBase, resonance * kResonanceScale1 * kResonanceScale2);
  const float d = (2.0f * q - std::min(2.0f, (1.0f - 2.0f * q) * w)) / w;
  const float h = std::pow(1.0f / w, kResonanceExponent);
  // Dividing by n makes gain + feedback1 + feedback2 = (1 + d + 2h - h) / n = 1, so a constant
  // input comes out at its own level whatever the resonance. The special cases below give this up.
  const float n = 1.0f + d + h;
  state->gain = 1.0f / n;
  state->feedback1 = (d + 2.0f * h) / n;
  state->feedback2 = -h / n;
  if (1.0f / n < kResonanceGainFloor) state->gain = 0.0f;
  // Feedback this close to 2 and -1 is set to exactly these values, which ResonantProcess tests
  // for together with a gain of 0.
  if (state->feedback1 > kResonanceFeedback1Limit && state->feedback2 < kResonanceFeedback2Limit) {
    state->feedback1 = 2.0f;
    state->feedback2 = -1.0f;
  }
}

int32_t ResonantReset(EffectHandle handle) {
  ResonantLowPassState* state = EffectPluginState<ResonantLowPassState>(handle);
  if (state == nullptr) return kAudioInvalidArgument;
  // The coefficients remain, so the filter goes on with the same cutoff and resonance.
  std::memset(state->outputHistory, 0, sizeof state->outputHistory);
  return kAudioOk;
}

int32_t ResonantCreate(EffectHandle handle) {
  return CreateFilterUnit<ResonantLowPassState>(handle, ResonantReset, [](ResonantLowPassState* state, float rate) {
    state->cutoffApplied = state->cutoff;
    state->resonanceApplied = state->resonance;
    DeriveResonant(state, rate);
  });
}

// Only stores the value; ResonantProcess compares it with the applied one and derives new
// coefficients once per block, without a glide.
int32_t ResonantSet(EffectHandle handle, int32_t index, float value) {
  ResonantLowPassState* state = EffectPluginState<ResonantLowPassState>(handle);
  if (state == nullptr) return kAudioInvalidArgument;
  if (index != 0 && index != 1) return kAudioOk;
  if (!AcceptParameter(handle, index, &value)) return kAudioInvalidArgument;
  (index == 0 ? state->cutoff : state->resonance) = value;
  return kAudioOk;
}

int32_t ResonantProcess(EffectHandle handle, const float* input, float* output, uint32_t frames, int32_t channels,
                        int32_t) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  ResonantLowPassState* state = EffectPluginState<ResonantLowPassState>(handle);
  if (state == nullptr || input == nullptr) return kAudioOk;
  const uint16_t mask = unit->ProcessedChannels(input, output, frames, channels);
  if (mask == 0) return kAudioOk;
  // The applied copies make this a cheap test, so the powers in DeriveResonant are computed only
  // after a change.
  if (state->cutoff != state->cutoffApplied || state->resonance != state->resonanceApplied) {
    state->cutoffApplied = state->cutoff;
    state->resonanceApplied = state->resonance;
    DeriveResonant(state, EffectUnitRate(unit));
  }
  const int32_t used = channels < kFilterChannels ? channels : kFilterChannels;
  const size_t width = static_cast<size_t>(channels);
  // With gain 0 and feedback 2 and -1 the recursion would ignore the input and extend its last two
  // outputs in a straight line: after 0.25 and 0.5 come 0.75, 1, 1.25. Silence is written instead
  // and the history cleared.
  if (state->gain == 0.0f && state->feedback1 == 2.0f && state->feedback2 == -1.0f) {
    PassOrSilenceFrames(input, output, 0, frames, channels, mask, false);
    for (int32_t c = 0; c < used; ++c) state->outputHistory[c][0] = state->outputHistory[c][1] = 0.0f;
    return kAudioOk;
  }
  const float g = state->gain;
  const float f1 = state->feedback1;
  const float f2 = state->feedback2;
  float offset = resonantOffset.Begin();
  for (size_t frame = 0; frame < frames; ++frame) {
    for (int32_t c = 0; c < used; ++c) {
      if (((mask >> c) & 1u) == 0) continue;
      float* history = state->outputHistory[c];
      // With g 0.25, f1 1 and f2 -0.25 a constant input of 1 gives 0.25, 0.5, 0.6875 and so on
      // towards 1, leaving the offset aside.
      const float y = g * (input[frame * width + c] + offset) + f1 * history[0] + f2 * history[1];
      // The older value has to be moved before history[0] is overwritten.
      history[1] = history[0];
      history[0] = y;
      output[frame * width + c] = y;
    }
    offset = -offset;
  }
  resonantOffset.End(offset);
  return kAudioOk;
}

// ---- Four-pole low-pass ------------------------------------------------------------------------

void DeriveFourPole(FourPoleLowPassState* state, float rate) {
  // Written as a negation so that a NaN is turned away as well.
  if (!(state->qCurrent >= 1.0f)) return;  // the coefficients it had stay
  const double fs = rate;
  // The tangent below grows without bound at half the rate, so the cutoff stays a margin under it.
  const double f = std::min(static_cast<double>(state->cutoffCurrent), fs * 0.5 - kCutoffMargin);
  // The bilinear transform bends the frequency axis; this analog cutoff is the one that lands on f
  // afterwards. For 12000 Hz at 48000 the tangent is 1 and wa is 96000, against 75398 for plain 2
  // pi f.
  const double wa = 2.0 * fs * std::tan(static_cast<double>(kPi) * f / fs);
  const double q = state->qCurrent;
  double gains[2];
  for (int32_t i = 0; i < 2; ++i) {
    const float* p = state->prototype[i];
    const double a1 = p[1] / wa, a2 = p[2] / (wa * wa);
    // The resonance divides only the linear term of the denominator, the damping, in both
    // sections.
    const double b1 = p[4] / (q * wa), b2 = p[5] / (wa * wa);
    const double a = 4.0 * a2 * fs * fs + 2.0 * a1 * fs + p[0];
    const double d = 4.0 * b2 * fs * fs + 2.0 * b1 * fs + p[3];
    gains[i] = a / d;
    float* c = state->sectionCoefficients[i];
    // c[0] and c[1] are the feedback coefficients, c[2] and c[3] the feed-forward ones, each
    // normalised to a leading 1. With the prototype of FourPoleCreate the numerator is a constant
    // 1, so a = 1, c[2] = 2 and c[3] = 1.
    c[0] = static_cast<float>((2.0 * p[3] - 8.0 * b2 * fs * fs) / d);
    c[1] = static_cast<float>((4.0 * b2 * fs * fs - 2.0 * b1 * fs + p[3]) / d);
    c[2] = static_cast<float>((2.0 * p[0] - 8.0 * a2 * fs * fs) / a);
    c[3] = static_cast<float>((4.0 * a2 * fs * fs - 2.0 * a1 * fs + p[0]) / a);
    const float gain = static_cast<float>(gains[i]);
    if (state->sectionGain[i] != 0.0f && state->sectionGain[i] != gain) {
      const float scale = gain / state->sectionGain[i];
      for (auto& history : state->history) history[i] *= scale;
    }
    state->sectionGain[i] = gain;
  }
  // Both sections' gains are applied as one factor at the input, so FourPoleFrames has no gain
  // between the sections.
  state->overallGain = static_cast<float>(gains[0] * gains[1]);
}

// Filters the frames from first up to but not including end. The offset comes by address so that
// its sign runs on when FourPoleProcess renders a block in several pieces. An empty range changes
// nothing.
void FourPoleFrames(FourPoleLowPassState* state, const float* input, float* output, size_t first, size_t end,
                    int32_t channels, uint16_t mask, float* offset) {
  const int32_t used = channels < kFilterChannels ? channels : kFilterChannels;
  const size_t width = static_cast<size_t>(channels);
  const float* c = state->sectionCoefficients[0];
  const float* d = state->sectionCoefficients[1];
  for (size_t frame = first; frame < end; ++frame) {
    for (int32_t ch = 0; ch < used; ++ch) {
      if (((mask >> ch) & 1u) == 0) continue;
      float* h = state->history[ch];
      // First section: h[0] and h[1] are its last two inner values, h[2] and h[3] those of the
      // second section.
      const float w = (input[frame * width + ch] + *offset) * state->overallGain - c[0] * h[0] - c[1] * h[1];
      // Needs the old h[0] and h[1], so it must come before the shift.
      const float u = w + c[2] * h[0] + c[3] * h[1];
      h[1] = h[0];
      h[0] = w;
      const float v = u - d[0] * h[2] - d[1] * h[3];
      output[frame * width + ch] = v + d[2] * h[2] + d[3] * h[3];
      h[3] = h[2];
      h[2] = v;
    }
    *offset = -*offset;
  }
}

int32_t FourPoleCreate(EffectHandle handle) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  FourPoleLowPassState* state = EffectPluginState<FourPoleLowPassState>(handle);
  if (state == nullptr) return kAudioInvalidArgument;
  const float rate = EffectUnitRate(unit);
  // From this cutoff on, FourPoleProcess passes the input through instead of filtering it.
  state->cutoffLimit = rate * 0.5f - kCutoffMargin;
  const float sections[2] = {kButterworthSection1, kButterworthSection2};
  for (int32_t i = 0; i < 2; ++i) {
    // Numerator then denominator, in rising powers: 1 over 1 + sections[i] s + s squared.
    const float prototype[6] = {1.0f, 0.0f, 0.0f, 1.0f, sections[i], 1.0f};
    std::memcpy(state->prototype[i], prototype, sizeof prototype);
    state->sectionGain[i] = 1.0f;
  }
  // The defaults must be in place before the current values are copied from them below.
  int32_t result = unit->ApplyParameterDefaults();
  if (result != kAudioOk) return result;
  std::memset(state->history, 0, sizeof state->history);
  // Starting at the targets means the first block does not glide from some other value.
  state->cutoffCurrent = state->cutoff;
  state->qCurrent = state->qParameter;
  DeriveFourPole(state, rate);
  return kAudioOk;
}

// Changes the targets; the values in effect follow frame by frame in FourPoleProcess.
int32_t FourPoleSet(EffectHandle handle, int32_t index, float value) {
  return SetCutoffOrQ<FourPoleLowPassState>(handle, index, value);
}

int32_t FourPoleProcess(EffectHandle handle, const float* input, float* output, uint32_t frames, int32_t channels,
                        int32_t) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  FourPoleLowPassState* state = EffectPluginState<FourPoleLowPassState>(handle);
  if (state == nullptr || input == nullptr) return kAudioOk;
  const uint16_t mask = unit->ProcessedChannels(input, output, frames, channels);
  if (mask == 0) return kAudioOk;
  const float rate = EffectUnitRate(unit);
  float offset = fourPoleOffset.Begin();
  size_t frame = 0;
  // While the cutoff or resonance is still moving, each frame gets its own coefficients. Once
  // GlideOneFrame reports no movement, the rest of the block runs with fixed ones.
  while (frame < frames && GlideOneFrame(&state->qCurrent, state->qParameter, &state->cutoffCurrent, state->cutoff)) {
    DeriveFourPole(state, rate);
    FourPoleFrames(state, input, output, frame, frame + 1, channels, mask, &offset);
    ++frame;
  }
  // Looks at the cutoff reached, not the one requested. If the glide took the whole block, frame
  // equals frames and the other branch runs over an empty range.
  if (frame < frames && (state->cutoffCurrent >= state->cutoffLimit || state->cutoffCurrent < kCutoffMargin)) {
    const bool pass = state->cutoffCurrent >= state->cutoffLimit;
    PassOrSilenceFrames(input, output, frame, frames, channels, mask, pass);
    const int32_t used = channels < kFilterChannels ? channels : kFilterChannels;
    // Cleared only for silence; a cutoff at or above the limit leaves the history as it was.
    if (!pass)
      for (int32_t c = 0; c < used; ++c) std::fill(state->history[c], state->history[c] + 4, 0.0f);
  } else {
    FourPoleFrames(state, input, output, frame, frames, channels, mask, &offset);
  }
  // Every path after Begin comes through here, so the sign reached is handed on even if the block
  // was passed or silenced.
  fourPoleOffset.End(offset);
  return kAudioOk;
}

}  // namespace

const EffectDescriptor* GetResonantLowPassEffectDescriptor() {
  // The effect type given here is what the shared GetParameter uses to find the right fields, so
  // it must match the state whose size is given.
  static const EffectDescriptor descriptor = MakeBuiltInEffectDescriptor(
      "Low-pass", kEffectTypeResonantLowPass,
      static_cast<uint32_t>(kEffectStateOffset + sizeof(ResonantLowPassState)), 2, kResonantParameters,
      {.create = ResonantCreate, .reset = ResonantReset, .process = ResonantProcess, .setParameter = ResonantSet,
       .getParameter = GetParameter, .reportMemory = ReportNothingToReport});
  return &descriptor;
}

const EffectDescriptor* GetFourPoleLowPassEffectDescriptor() {
  // No reset callback is supplied: the history is cleared by FourPoleCreate and by the silent
  // range of FourPoleProcess.
  static const EffectDescriptor descriptor = MakeBuiltInEffectDescriptor(
      "Four-pole low-pass", kEffectTypeFourPoleLowPass,
      static_cast<uint32_t>(kEffectStateOffset + sizeof(FourPoleLowPassState)), 2, kFourPoleParameters,
      {.create = FourPoleCreate, .process = FourPoleProcess, .setParameter = FourPoleSet,
       .getParameter = GetParameter, .reportMemory = ReportNothingToReport});
  return &descriptor;
}
