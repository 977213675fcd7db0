// The four resamplers of the mixer: they read frames of a source in any linear sample format of the
// engine and write interleaved floats, stepping a 32.32 fixed-point position by the given step per
// output frame. Nearest takes the frame at the position, linear two frames, cubic the four at -1..+2
// and spline the six at -2..+3. The caller keeps the frames they reach around the position readable.
#pragma once

#include <cstdint>

// A frame position or a rate step: whole frames in the high 32 bits, the fraction (units of 2^-32
// frame) in the low 32. A step negated in two's complement walks backwards.
using SamplePosition = uint64_t;

constexpr SamplePosition kFixedOne = SamplePosition{1} << 32;

inline uint32_t SampleWhole(SamplePosition position) { return static_cast<uint32_t>(position >> 32); }
inline uint32_t SampleFraction(SamplePosition position) { return static_cast<uint32_t>(position); }
inline SamplePosition MakeSamplePosition(uint32_t whole, uint32_t fraction) {
  return (static_cast<SamplePosition>(whole) << 32) | fraction;
}

// Bytes of one frame of the format (0 for formats these resamplers cannot read).
int32_t PcmFrameBytes(int32_t format, int32_t channels);

// A format outside 1..5 writes nothing and leaves the position where it was.
using AudioResampler = void (*)(float* out, int32_t frames, const void* source, int32_t format,
                                SamplePosition* position, SamplePosition step, int32_t channels);

void AudioResampleNearest(float* out, int32_t frames, const void* source, int32_t format, SamplePosition* position,
                          SamplePosition step, int32_t channels);
void AudioResampleLinear(float* out, int32_t frames, const void* source, int32_t format, SamplePosition* position,
                         SamplePosition step, int32_t channels);
void AudioResampleCubic(float* out, int32_t frames, const void* source, int32_t format, SamplePosition* position,
                        SamplePosition step, int32_t channels);
void AudioResampleSpline(float* out, int32_t frames, const void* source, int32_t format, SamplePosition* position,
                         SamplePosition step, int32_t channels);

// The resampler of an engine resampler kind (0 nearest, 2 cubic, 3 spline, any other linear); a step of exactly 1.0 always takes the nearest, since every
// interpolator then returns the frame at the position.
AudioResampler AudioResamplerFor(int32_t kind, SamplePosition step);

// Linear interpolation of Pcm16 with SSE (mono four frames a pass, stereo two); the source must be
// 2-byte (mono) or 4-byte (stereo) aligned. The linear resampler takes them when the processor has SSE.
void AudioResampleLinear16MonoSse(const int16_t* source, float* out, int32_t frames, SamplePosition* position,
                                  SamplePosition step);
void AudioResampleLinear16StereoSse(const int16_t* source, float* out, int32_t frames, SamplePosition* position,
                                    SamplePosition step);
// The spline over Pcm16 mono and stereo with SSE, which the spline resampler takes likewise.
void AudioResampleSpline16MonoSse(const int16_t* source, float* out, int32_t frames, SamplePosition* position,
                                  SamplePosition step);
void AudioResampleSpline16StereoSse(const int16_t* source, float* out, int32_t frames, SamplePosition* position,
                                    SamplePosition step);
