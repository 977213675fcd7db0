// The engine's shared one-lane xorshift128 state: a process-wide record of four 32-bit words. Each
// draw advances it and yields 32 bits; DrawFraction keeps the low 23 as a fraction in [0, 1). Main
// thread only.
#pragma once

#include <cstdint>

struct SharedRandomState {
  uint32_t x;
  uint32_t y;
  uint32_t z;
  uint32_t w;

  // Seeded as a lane of XorshiftRandom4: y, z and w follow x by the multiplier 1812433253 plus one.
  // Both are defined here: block builders seed and draw once per cell and instance.
  void Seed(uint32_t seed) {
    constexpr uint32_t kMultiplier = 1812433253u;
    x = seed;
    y = x * kMultiplier + 1u;
    z = y * kMultiplier + 1u;
    w = z * kMultiplier + 1u;
  }
  uint32_t Draw() {
    const uint32_t t = x ^ (x << 11);
    x = y;
    y = z;
    z = w;
    w = w ^ (w >> 19) ^ t ^ (t >> 8);
    return w;
  }
  float DrawFraction() { return static_cast<float>(Draw() & 0x7FFFFFu) * (1.0f / 8388608.0f); }
  // Uniform in [-amplitude, amplitude).
  float DrawSigned(float amplitude) { return (2.0f * DrawFraction() - 1.0f) * amplitude; }
};

SharedRandomState& GetSharedRandomState();
