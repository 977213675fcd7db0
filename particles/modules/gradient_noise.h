// Lattice gradient noise with the quintic fade curve, four lanes at a time, evaluated together with
// its analytic partial derivatives, and the octave sums of those derivatives. The turbulence builds
// its divergence-free field from them: only derivatives are ever needed.
#pragma once

#include <emmintrin.h>

#include <array>
#include <cstdint>

// The two partial derivatives a noise call returns (with respect to its first and its second
// coordinate).
struct NoiseDerivatives {
  __m128 first;
  __m128 second;
};

// The fixed tables: 512 permutation entries (256 repeated), and the gradient sets of 2, 8 and 16.
extern const std::array<uint8_t, 512> kNoisePermutation;
extern const float kNoiseGradients1D[2];
extern const float kNoiseGradients2D[8][2];
extern const float (&kNoiseGradients3D)[16][3];

// The derivatives of the noise at point x frequency, times the frequency and the dimension's scale
// (2 in one dimension, kNoiseDerivativeScale2D in two, 1 in three). In one dimension the second is 0.
NoiseDerivatives GradientNoiseDerivative1D(__m128 x, __m128 frequency);
NoiseDerivatives GradientNoiseDerivatives2D(__m128 x, __m128 y, __m128 frequency);
NoiseDerivatives GradientNoiseDerivatives3D(__m128 x, __m128 y, __m128 z, __m128 frequency);

// Octave sums: octave k has frequency f x frequencyFactor^k and weight amplitudeFactor^k; the sum
// is divided by the total weight.
NoiseDerivatives FractalNoise1D(float frequency, int32_t octaves, __m128 x, float frequencyFactor,
                                float amplitudeFactor);
NoiseDerivatives FractalNoise2D(float frequency, int32_t octaves, __m128 x, __m128 y, float frequencyFactor,
                                float amplitudeFactor);
NoiseDerivatives FractalNoise3D(float frequency, int32_t octaves, __m128 x, __m128 y, __m128 z,
                                float frequencyFactor, float amplitudeFactor);

// FractalNoise3D for eight points at once (x, y and z hold eight floats each; first and second
// receive eight each), with the bits of two four-lane calls. Only for processors with AVX2: the
// caller checks GetCpuFeatureFlags().avx2.
void FractalNoise3DEight(float frequency, int32_t octaves, const float* x, const float* y, const float* z,
                         float frequencyFactor, float amplitudeFactor, float* first, float* second);
