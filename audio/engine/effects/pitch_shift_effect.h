// The pitch shifter plug-in (type 11): a phase vocoder over the radix-4 FFT. Each channel's input
// is analysed in windowed frames at an overlap of 4, every bin's true frequency is moved by the
// pitch ratio, and the frames are resynthesised and overlap-added.
#pragma once

#include <cstdint>

#include "audio/engine/dsp/effect_descriptor.h"

constexpr int32_t kEffectTypePitchShift = 11;
constexpr int32_t kPitchShiftParameterCount = 4;

namespace pitch_shift {
constexpr int32_t kMaxSize = 4096;
constexpr int32_t kMinSize = 256;
constexpr int32_t kOverlap = 4;
constexpr int32_t kMaxChannels = 16;
constexpr int32_t kWindowPoints = 513;
// A block whose absolute sum is below this is silence: the channel's state is left as it is.
constexpr float kSilence = 1.0e-7f;
// The window is applied twice; the squares of the periodic shape over four overlaps sum to 1.5,
// so this factor makes the whole round trip unity gain.
constexpr float kWindowFactor = 0.375f;
}  // namespace pitch_shift

struct PitchShiftChannel {
  float input[pitch_shift::kMaxSize];
  float output[pitch_shift::kMaxSize];
  float lastPhase[pitch_shift::kMaxSize / 2 + 1];
  float sumPhase[pitch_shift::kMaxSize / 2 + 1];
  float accumulator[2 * pitch_shift::kMaxSize];
  int32_t rover;
  bool clearPhases;
};

// The instance's transform tables and its analysis and synthesis scratch.
struct PitchShiftTables {
  float twiddles[2 * pitch_shift::kMaxSize];
  float window[pitch_shift::kMaxSize];
  float transform[2 * pitch_shift::kMaxSize];
  float analysisMagnitude[pitch_shift::kMaxSize / 2 + 1];
  float analysisFrequency[pitch_shift::kMaxSize / 2 + 1];
  float synthesisMagnitude[pitch_shift::kMaxSize / 2 + 1];
  float synthesisFrequency[pitch_shift::kMaxSize / 2 + 1];
};

struct PitchShiftState {
  float pitch;
  float sizeParameter;
  float channelsParameter;
  int32_t size;
  int32_t overlap;
  int32_t channelCount;
  PitchShiftChannel* channels;
  PitchShiftTables* tables;
};

// The transform size a parameter value gives: above the largest, the largest; otherwise the
// smallest power of two from the smallest upward not below the value.
int32_t PitchShiftSize(float value);

const EffectDescriptor* GetPitchShiftEffectDescriptor();
