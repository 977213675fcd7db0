// The mixer's inner loops for channel layouts without cross terms, and the distortion's soft clip.
// Buffers are interleaved float frames; every mix kernel adds into its output. The six-channel gains
// come as three vectors that repeat every two frames, a = (g0, g1, g2, g3), b = (g4, g5, g0, g1),
// c = (g2, g3, g4, g5); the eight-channel gains as a = (g0..g3), b = (g4..g7). Loads and stores are
// unaligned, so callers need no alignment steps.
#pragma once

#include <cstdint>

// Whether the processor has SSE (asked of the processor on every call).
bool AudioHasSse();

void AudioMixMonoToStereoSse(const float* in, float* out, uint32_t frames, float gainLeft, float gainRight);
void AudioMixStereoToStereoSse(const float* in, float* out, uint32_t frames, float gainLeft, float gainRight);
void AudioMixMonoToSixSse(const float* in, float* out, uint32_t frames, const float* a, const float* b,
                          const float* c);
void AudioMixSixToSixSse(const float* in, float* out, uint32_t frames, const float* a, const float* b,
                         const float* c);
void AudioMixMonoToEightSse(const float* in, float* out, uint32_t frames, const float* a, const float* b);
void AudioMixEightToEightSse(const float* in, float* out, uint32_t frames, const float* a, const float* b);

// out = s (1 + drive) / (1 + drive |s|) for frames x channels samples, the division by the
// processor's reciprocal estimate (about 12 bits). in and out may be the same buffer.
void AudioSoftClipSse(const float* in, float* out, uint32_t frames, int32_t channels, uint32_t unused, float drive);
