// An in-place complex FFT of a power-of-two size over interleaved real and imaginary parts: a
// bit-reversal permutation, one radix-2 stage when the size is an odd power of two, then radix-4
// stages, forward (e^-i) or backward (e^+i, unscaled).
#pragma once

#include <cstdint>

// The twiddles of a size: size complex values e^(-2 pi i k / size), interleaved, from the cosine
// table. false when size is not a power of two from 4 to 32768.
bool BuildFftTwiddles(float* twiddles, int32_t size);
// data holds size complex values; twiddles those BuildFftTwiddles made for this size.
void Radix4Fft(float* data, const float* twiddles, int32_t size, bool backward);
