// The five built-in filter plug-ins: a one-pole high-pass, a resonant biquad high-pass, a two-stage
// one-pole low-pass, a resonant two-pole low-pass and a resonant four-pole low-pass. Each keeps its
// parameters raw and derives its coefficients in its process callback, with per-channel history for
// up to 16 channels of interleaved float frames.
#pragma once

#include <cstdint>

struct EffectDescriptor;

constexpr int32_t kFilterChannels = 16;

constexpr int32_t kEffectTypeFourPoleLowPass = 3;
constexpr int32_t kEffectTypeResonantLowPass = 4;
constexpr int32_t kEffectTypeBiquadHighPass = 5;
constexpr int32_t kEffectTypeTwoPoleLowPass = 18;
constexpr int32_t kEffectTypeOnePoleHighPass = 22;

struct OnePoleHighPassState {
  float cutoffApplied;
  float cutoff;
  float previousInput[kFilterChannels];
  float previousOutput[kFilterChannels];
  float alpha;
};

struct BiquadHighPassState {
  float cutoffCurrent;
  float cutoff;
  float cutoffLimit;
  float qCurrent;
  float qParameter;
  float history1[kFilterChannels];
  float history2[kFilterChannels];
  float coefA0, coefA1, coefA2, coefB0, coefB1, coefB2;
};

struct TwoPoleLowPassState {
  float cutoffApplied;
  float cutoff;
  float stages[kFilterChannels][2];
  float beta;
};

struct ResonantLowPassState {
  float resonanceApplied;
  float resonance;
  float cutoffApplied;
  float cutoff;
  float outputHistory[kFilterChannels][2];
  float gain;
  float feedback1;
  float feedback2;
};

struct FourPoleLowPassState {
  float qCurrent;
  float qParameter;
  float cutoffCurrent;
  float cutoff;
  float cutoffLimit;
  float sectionGain[2];
  // Section 1: w[n-1], w[n-2]; section 2: v[n-1], v[n-2].
  float history[kFilterChannels][4];
  float overallGain;
  float sectionCoefficients[2][4];
  float prototype[2][6];
};

const EffectDescriptor* GetOnePoleHighPassEffectDescriptor();
const EffectDescriptor* GetBiquadHighPassEffectDescriptor();
const EffectDescriptor* GetTwoPoleLowPassEffectDescriptor();
const EffectDescriptor* GetResonantLowPassEffectDescriptor();
const EffectDescriptor* GetFourPoleLowPassEffectDescriptor();
