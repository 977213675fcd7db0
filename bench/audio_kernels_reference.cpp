/*
 * Sample-at-a-time loops that keep no state of their own; only the resampler carries anything
 * between calls, through the caller's position.
 */
#include "bench/audio_kernels_reference.h"

void ScalarMix(const float* in, float* out, int inChannels, int outChannels, uint32_t frames, const float* gains) {
  for (uint32_t n = 0; n < frames; ++n)
    for (int k = 0; k < outChannels; ++k) {
      // Mono input feeds every output; otherwise output k reads input channel k, so inChannels
      // must be at least outChannels.
      const float sample = inChannels == 1 ? in[n] : in[n * static_cast<uint32_t>(inChannels) + static_cast<uint32_t>(k)];
      out[n * static_cast<uint32_t>(outChannels) + static_cast<uint32_t>(k)] += sample * gains[k];
    }
}

void ScalarFloatToPcm16(int16_t* out, const float* in, uint32_t count) {
  for (uint32_t k = 0; k < count; ++k) {
    float v = in[k] * 32768.0f;
    // NaN would pass both clamps below, and casting it to an integer is undefined.
    if (!(v == v)) v = 0.0f;
    if (v < -32768.0f) v = -32768.0f;
    if (v > 32767.0f) v = 32767.0f;
    out[k] = static_cast<int16_t>(v);
  }
}

void ScalarLinearPcm16(float* out, int32_t frames, const int16_t* source, uint64_t* position, uint64_t step,
                       int32_t channels) {
  uint64_t at = *position;
  for (int32_t n = 0; n < frames; ++n) {
    // Position 0x180000000 means frame 1 and x = 0.5, the mean of frames 1 and 2, so frame whole +
    // 1 must be readable.
    const int64_t whole = static_cast<int32_t>(at >> 32);
    const float x = static_cast<float>(static_cast<uint32_t>(at)) * (1.0f / 4294967296.0f);
    for (int32_t c = 0; c < channels; ++c) {
      const float y0 = source[whole * channels + c] * (1.0f / 32768.0f);
      const float y1 = source[(whole + 1) * channels + c] * (1.0f / 32768.0f);
      *out++ = x * y1 + (1.0f - x) * y0;
    }
    at += step;
  }
  *position = at;
}
