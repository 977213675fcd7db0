/*
 * Seeds the four lanes and owns the global instance; y is 1 when x is 0, so no seeded lane is all
 * zeros.
 */
#include "foundation/math/xorshift_random.h"

void XorshiftRandom4::Seed(uint32_t seed) {
  constexpr uint32_t kMultiplier = 1812433253u;
  for (uint32_t i = 0; i < 4; ++i) {
    x[i] = seed + 367u * i;
    y[i] = x[i] * kMultiplier + 1u;
    z[i] = y[i] * kMultiplier + 1u;
    w[i] = z[i] * kMultiplier + 1u;
  }
}

XorshiftRandom4* GetGlobalRandomState() {
  static constinit XorshiftRandom4 state = {};
  return &state;
}
