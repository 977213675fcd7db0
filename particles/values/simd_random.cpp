/*
 * Seeds the four lanes by copying the shared generator's whole state, and works out a single
 * seed's fraction in scalar code without building a generator.
 */
#include "particles/values/simd_random.h"

#include "foundation/math/xorshift_random.h"
#include "particles/particle_constants.h"

void SimdRandom::SeedFromSystemSeed(uint32_t seed) {
  XorshiftRandom4 seeded;
  seeded.Seed(seed);
  static_assert(sizeof(seeded) == sizeof(SimdRandom));
  // Relies on equal word order; the assertion checks only size.
  __builtin_memcpy(this, &seeded, sizeof seeded);
}

float RandomFractionFromSeed(uint32_t seed) {
  const uint32_t w0 = ((seed * kSeedMultiplier + kSeedAddend) * kSeedMultiplier + kSeedAddend) * kSeedMultiplier +
                      kSeedAddend;
  const uint32_t t = seed ^ (seed << 11);
  return static_cast<float>((w0 ^ (w0 >> 19) ^ t ^ (t >> 8)) & kRandomMask) * kRandomScale;
}
