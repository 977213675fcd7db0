#include "particles/values/simd_random.h"

#include "foundation/math/xorshift_random.h"
#include "particles/particle_constants.h"

void SimdRandom::SeedFromSystemSeed(uint32_t seed) {
  XorshiftRandom4 seeded;
  seeded.Seed(seed);
  static_assert(sizeof(seeded) == sizeof(SimdRandom));
  __builtin_memcpy(this, &seeded, sizeof seeded);
}

void SimdRandom::Seed(__m128i seeds) {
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

float RandomFractionFromSeed(uint32_t seed) {
  const uint32_t w0 = ((seed * kSeedMultiplier + kSeedAddend) * kSeedMultiplier + kSeedAddend) * kSeedMultiplier +
                      kSeedAddend;
  const uint32_t t = seed ^ (seed << 11);
  return static_cast<float>((w0 ^ (w0 >> 19) ^ t ^ (t >> 8)) & kRandomMask) * kRandomScale;
}
