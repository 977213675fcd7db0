// A particle buffer for the module tests: count particles with the given positions, velocities,
// sizes, seeds and ages, the streams padded to a multiple of four.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_state.h"
#include "particles/modules/core_settings_module.h"

// The first xorshift output of a generator whose lane is seeded with x (the one-lane rule), and
// the fraction a word gives.
inline uint32_t FirstDraw(uint32_t x) {
  const uint32_t y = x * 1812433253u + 1u, z = y * 1812433253u + 1u, w = z * 1812433253u + 1u;
  const uint32_t s = x ^ (x << 11);
  return w ^ (w >> 19) ^ s ^ (s >> 8);
}
inline float Fraction(uint32_t word) { return static_cast<float>(word & 0x7FFFFFu) * (1.0f / 8388608.0f); }

// Default core settings of a system simulating in world space at the origin.
inline void PrepareWorldSpaceSystem(CoreSettingsModule& main, ParticleEffectState& state) {
  main.Reset();
  main.particleSpace = kWorldSpace;
  state.localToWorld.SetIdentity();
  state.worldToLocal.SetIdentity();
}

struct FixtureParticle {
  float position[3];
  float velocity[3];
  float size;
  uint32_t seed;
  float age;
};

inline void FillParticles(ParticleBuffer& buffer, const std::vector<FixtureParticle>& particles,
                          bool threeAxisSize = false) {
  if (threeAxisSize) buffer.Enable3DSize();
  const int32_t count = static_cast<int32_t>(particles.size());
  ASSERT_TRUE(buffer.Reserve(count + 4));
  ASSERT_TRUE(buffer.Resize(count));
  for (int32_t i = 0; i < count; ++i) {
    const FixtureParticle& p = particles[static_cast<size_t>(i)];
    buffer.positionX[i] = p.position[0];
    buffer.positionY[i] = p.position[1];
    buffer.positionZ[i] = p.position[2];
    buffer.velocityX[i] = p.velocity[0];
    buffer.velocityY[i] = p.velocity[1];
    buffer.velocityZ[i] = p.velocity[2];
    buffer.moduleVelocityX[i] = buffer.moduleVelocityY[i] = buffer.moduleVelocityZ[i] = 0.0f;
    buffer.sizeX[i] = p.size;
    if (threeAxisSize) buffer.sizeY[i] = buffer.sizeZ[i] = p.size;
    buffer.randomSeed[i] = p.seed;
    buffer.normalizedAge[i] = p.age;
    buffer.inverseLifetime[i] = 0.5f;
  }
  buffer.PadToMultipleOfFour();
}

// count particles at rest at the origin, seeds 17 + 7919 i, ages i / count.
inline std::vector<FixtureParticle> RestingParticles(int32_t count) {
  std::vector<FixtureParticle> out;
  for (int32_t i = 0; i < count; ++i) {
    out.push_back(FixtureParticle{{0.0f, 0.0f, 0.0f},
                                  {0.0f, 0.0f, 0.0f},
                                  1.0f,
                                  17u + 7919u * static_cast<uint32_t>(i),
                                  static_cast<float>(i) / static_cast<float>(count)});
  }
  return out;
}
