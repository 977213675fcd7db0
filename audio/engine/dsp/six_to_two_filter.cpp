#include "audio/engine/dsp/six_to_two_filter.h"

#include <cmath>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"

namespace {

constexpr float kSideLevel = 0.70710678f;
// The low-frequency channel is smoothed towards this corner frequency.
constexpr float kLowCorner = 120.0f;
constexpr float kPi = 3.14159265f;

}  // namespace

int32_t SixToTwoFilter::Init(int32_t rate) {
  if (rate != 44100 && rate != 48000 && rate != 96000) return kAudioFormatMismatch;
  Release();
  levels_ = static_cast<float*>(GetAudioMemory().AllocateZeroed(sizeof(float) * 12, __FILE__, __LINE__, 0));
  if (levels_ == nullptr) return kAudioOutOfMemory;
  smoothing_ = static_cast<float*>(GetAudioMemory().AllocateZeroed(sizeof(float) * 2, __FILE__, __LINE__, 0));
  if (smoothing_ == nullptr) {
    Release();
    return kAudioOutOfMemory;
  }
  const float left[6] = {1.0f, 0.0f, kSideLevel, kSideLevel, kSideLevel, 0.0f};
  const float right[6] = {0.0f, 1.0f, kSideLevel, kSideLevel, 0.0f, kSideLevel};
  for (int i = 0; i < 6; ++i) {
    levels_[i] = left[i];
    levels_[6 + i] = right[i];
  }
  smoothing_[0] = 1.0f - std::exp(-2.0f * kPi * kLowCorner / static_cast<float>(rate));
  smoothing_[1] = 0.0f;
  return kAudioOk;
}

void SixToTwoFilter::Release() {
  GetAudioMemory().Free(levels_, __FILE__, __LINE__);
  GetAudioMemory().Free(smoothing_, __FILE__, __LINE__);
  levels_ = smoothing_ = nullptr;
}

int32_t SixToTwoFilter::Process(const float* input, float* output, uint32_t count) {
  if (levels_ == nullptr) return kAudioNotInitialised;
  if (input == nullptr || output == nullptr) return kAudioInvalidArgument;
  float low = smoothing_[1];
  for (uint32_t frame = 0; frame < count; ++frame) {
    const float* in = input + frame * 6u;
    low += smoothing_[0] * (in[3] - low);
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < 6; ++i) {
      const float value = i == 3 ? low : in[i];
      l += levels_[i] * value;
      r += levels_[6 + i] * value;
    }
    output[frame * 2u] = l;
    output[frame * 2u + 1u] = r;
  }
  smoothing_[1] = low;
  return kAudioOk;
}
