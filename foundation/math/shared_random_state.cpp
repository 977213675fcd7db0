#include "foundation/math/shared_random_state.h"

void SharedRandomState::Seed(uint32_t seed) {
  constexpr uint32_t kMultiplier = 1812433253u;
  x = seed;
  y = x * kMultiplier + 1u;
  z = y * kMultiplier + 1u;
  w = z * kMultiplier + 1u;
}

uint32_t SharedRandomState::Draw() {
  const uint32_t t = x ^ (x << 11);
  x = y;
  y = z;
  z = w;
  w = w ^ (w >> 19) ^ t ^ (t >> 8);
  return w;
}

SharedRandomState& GetSharedRandomState() {
  // A fixed seed until someone seeds it: xorshift must not start at all zeros.
  static constinit SharedRandomState state = {123456789u, 362436069u, 521288629u, 88675123u};
  return state;
}
