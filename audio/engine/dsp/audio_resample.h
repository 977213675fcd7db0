// The four resamplers of the mixer: they read frames of a source ring in any PCM sample format of
// the engine and write interleaved floats, stepping a 32.32 fixed-point position by the given step
// per output frame. Nearest takes the frame at the position, linear two frames, cubic the four at
// -1..+2 and spline the six at -2..+3 (a fifth-order polynomial through them). The caller keeps the
// frames they reach around the position readable.
#pragma once

#include <cstdint>

// A ring read position: 32 bits of fraction below the whole frame index.
struct RingPosition {
  uint32_t fraction = 0;
  uint32_t whole = 0;
};

constexpr uint64_t kFixedOne = uint64_t{1} << 32;

// Bytes of one frame of the format (0 for formats these resamplers cannot read).
int32_t PcmFrameBytes(int32_t format, int32_t channels);

using AudioResampler = void (*)(float* output, uint32_t frames, const void* source, int32_t format,
                                RingPosition* position, uint64_t step, int32_t channels);

void AudioResampleNearest(float* output, uint32_t frames, const void* source, int32_t format, RingPosition* position,
                          uint64_t step, int32_t channels);
void AudioResampleLinear(float* output, uint32_t frames, const void* source, int32_t format, RingPosition* position,
                         uint64_t step, int32_t channels);
void AudioResampleCubic(float* output, uint32_t frames, const void* source, int32_t format, RingPosition* position,
                        uint64_t step, int32_t channels);
void AudioResampleSpline(float* output, uint32_t frames, const void* source, int32_t format, RingPosition* position,
                         uint64_t step, int32_t channels);
