#include "bench/audio_kernels_reference.h"

void ScalarMix(const float* in, float* out, int inChannels, int outChannels, uint32_t frames, const float* gains) {
  for (uint32_t n = 0; n < frames; ++n)
    for (int k = 0; k < outChannels; ++k) {
      const float sample = inChannels == 1 ? in[n] : in[n * static_cast<uint32_t>(inChannels) + static_cast<uint32_t>(k)];
      out[n * static_cast<uint32_t>(outChannels) + static_cast<uint32_t>(k)] += sample * gains[k];
    }
}

void ScalarFloatToPcm16(int16_t* out, const float* in, uint32_t count) {
  for (uint32_t k = 0; k < count; ++k) {
    float v = in[k] * 32768.0f;
    if (!(v == v)) v = 0.0f;
    if (v < -32768.0f) v = -32768.0f;
    if (v > 32767.0f) v = 32767.0f;
    out[k] = static_cast<int16_t>(v);
  }
}
