// The plain scalar loops the kernel benchmark measures the audio mix and conversion kernels against
// (built without vectorisation: one sample at a time).
#pragma once

#include <cstdint>

// out[frame][k] += in[frame] x gains[k] (mono input) or in[frame][k] x gains[k], k < outChannels.
void ScalarMix(const float* in, float* out, int inChannels, int outChannels, uint32_t frames, const float* gains);
// Float to 16-bit: scaled by 32768, clamped in float (NaN to 0), truncated.
void ScalarFloatToPcm16(int16_t* out, const float* in, uint32_t count);
// Linear interpolation of interleaved 16-bit frames, x = fraction / 2^32: out = x y[1] + (1 - x) y[0].
void ScalarLinearPcm16(float* out, int32_t frames, const int16_t* source, uint64_t* position, uint64_t step,
                       int32_t channels);
