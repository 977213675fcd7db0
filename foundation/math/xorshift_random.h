// Four lanes of 128-bit xorshift state side by side, as the particle system's vector code steps
// them, and the process-wide instance the script random functions use.
#pragma once

#include <cstdint>

struct alignas(16) XorshiftRandom4 {
  uint32_t x[4];
  uint32_t y[4];
  uint32_t z[4];
  uint32_t w[4];

  // Lane i starts at seed + 367 i; y, z and w follow by the multiplier 1812433253 plus one.
  void Seed(uint32_t seed);
};

// entry point for callers outside the engine: nothing in game calls it; the scripts' random rows draw from
// GetSharedRandomState.
XorshiftRandom4* GetGlobalRandomState();
