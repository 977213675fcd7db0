// The four-lane random generator of the particle kernels: lane k is an independent xorshift128
// generator. Also the scalar fraction a particle's seed gives, the first output of a generator
// seeded with it.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "particles/particle_constants.h"

// The same layout as XorshiftRandom4: four 4-lane words.
struct alignas(16) SimdRandom {
  uint32_t x[4];
  uint32_t y[4];
  uint32_t z[4];
  uint32_t w[4];

  // Lane k from seeds[k]: x = seed, and y, z, w each the previous word times kSeedMultiplier plus
  // kSeedAddend.
  void Seed(__m128i seeds);
  void Seed(uint32_t s0, uint32_t s1, uint32_t s2, uint32_t s3) {
    Seed(_mm_set_epi32(static_cast<int>(s3), static_cast<int>(s2), static_cast<int>(s1), static_cast<int>(s0)));
  }
  // As the shared four-lane generator seeds itself from one seed: lane k from seed + 367 k, the
  // rest of each lane by the seeding rule.
  void SeedFromSystemSeed(uint32_t seed);
  // One step; the new w word of each lane. Inline, so that a kernel's loop keeps the state in
  // registers.
  __m128i NextWords() {
    const __m128i sx = _mm_load_si128(reinterpret_cast<const __m128i*>(x));
    const __m128i sw = _mm_load_si128(reinterpret_cast<const __m128i*>(w));
    const __m128i t = _mm_xor_si128(sx, _mm_slli_epi32(sx, 11));
    const __m128i next =
        _mm_xor_si128(_mm_xor_si128(sw, _mm_srli_epi32(sw, 19)), _mm_xor_si128(t, _mm_srli_epi32(t, 8)));
    _mm_store_si128(reinterpret_cast<__m128i*>(x), _mm_load_si128(reinterpret_cast<const __m128i*>(y)));
    _mm_store_si128(reinterpret_cast<__m128i*>(y), _mm_load_si128(reinterpret_cast<const __m128i*>(z)));
    _mm_store_si128(reinterpret_cast<__m128i*>(z), sw);
    _mm_store_si128(reinterpret_cast<__m128i*>(w), next);
    return next;
  }
  // One step; the low 23 bits of w scaled into [0, 1).
  __m128 NextFloats() {
    const __m128i bits = _mm_and_si128(NextWords(), _mm_set1_epi32(static_cast<int>(kRandomMask)));
    return _mm_mul_ps(_mm_cvtepi32_ps(bits), _mm_set1_ps(kRandomScale));
  }
  // The first four floats of a generator seeded with seeds. Inline: the per-particle fractions of
  // the render kernels draw it for every group of four.
  static __m128 DrawOnce(__m128i seeds);
};
static_assert(sizeof(SimdRandom) == 64);

// The 32-bit lane product of two words, on SSE2.
inline __m128i MultiplyLanes32(__m128i a, __m128i b) {
  // Lanes 0 and 2, then 1 and 3, as 64-bit products whose low halves are the wrapped results.
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// Inline: kernels seed a generator for every group of four.
inline void SimdRandom::Seed(__m128i seeds) {
  const __m128i multiplier = _mm_set1_epi32(static_cast<int>(kSeedMultiplier));
  const __m128i addend = _mm_set1_epi32(static_cast<int>(kSeedAddend));
  const __m128i sx = seeds;
  const __m128i sy = _mm_add_epi32(MultiplyLanes32(sx, multiplier), addend);
  const __m128i sz = _mm_add_epi32(MultiplyLanes32(sy, multiplier), addend);
  const __m128i sw = _mm_add_epi32(MultiplyLanes32(sz, multiplier), addend);
  _mm_store_si128(reinterpret_cast<__m128i*>(x), sx);
  _mm_store_si128(reinterpret_cast<__m128i*>(y), sy);
  _mm_store_si128(reinterpret_cast<__m128i*>(z), sz);
  _mm_store_si128(reinterpret_cast<__m128i*>(w), sw);
}

// The first output reads only the seed (x) and the third seeded word (w), and w is the seed times
// the multiplier cubed plus the addends carried along (all modulo 2^32): one lane product, where
// seeding all four words takes three in a row.
inline constexpr uint32_t kSeedMultiplierCubed = kSeedMultiplier * kSeedMultiplier * kSeedMultiplier;
inline constexpr uint32_t kSeedAddendCarried = (kSeedAddend * kSeedMultiplier + kSeedAddend) * kSeedMultiplier + kSeedAddend;

inline __m128 SimdRandom::DrawOnce(__m128i seeds) {
  const __m128i w = _mm_add_epi32(MultiplyLanes32(seeds, _mm_set1_epi32(static_cast<int>(kSeedMultiplierCubed))),
                                  _mm_set1_epi32(static_cast<int>(kSeedAddendCarried)));
  const __m128i t = _mm_xor_si128(seeds, _mm_slli_epi32(seeds, 11));
  const __m128i next = _mm_xor_si128(_mm_xor_si128(w, _mm_srli_epi32(w, 19)), _mm_xor_si128(t, _mm_srli_epi32(t, 8)));
  const __m128i bits = _mm_and_si128(next, _mm_set1_epi32(static_cast<int>(kRandomMask)));
  return _mm_mul_ps(_mm_cvtepi32_ps(bits), _mm_set1_ps(kRandomScale));
}

// float((first xorshift128 output of a generator seeded with seed) & kRandomMask) * kRandomScale.
float RandomFractionFromSeed(uint32_t seed);
