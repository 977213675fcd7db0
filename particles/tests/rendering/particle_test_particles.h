// Test particles: count particles at (i, 0, 0) with seeds i + 1, half their life gone, padded.
#pragma once

#include <gtest/gtest.h>

#include "particles/core/particle_buffer.h"

// A particle buffer of count particles at (i, 0, 0), seeds i + 1, ages 0.5, padded.
inline void FillTestParticles(ParticleBuffer& buffer, int32_t count) {
  ASSERT_TRUE(buffer.Reserve(count + 4));
  ASSERT_TRUE(buffer.Resize(count));
  for (int32_t i = 0; i < count; ++i) {
    buffer.positionX[i] = static_cast<float>(i);
    buffer.positionY[i] = buffer.positionZ[i] = 0.0f;
    buffer.velocityX[i] = buffer.velocityY[i] = buffer.velocityZ[i] = 0.0f;
    buffer.moduleVelocityX[i] = buffer.moduleVelocityY[i] = buffer.moduleVelocityZ[i] = 0.0f;
    buffer.rotationZ[i] = 0.0f;
    buffer.randomSeed[i] = static_cast<uint32_t>(i + 1);
    buffer.normalizedAge[i] = 0.5f;
    buffer.inverseLifetime[i] = 0.25f;
  }
  buffer.PadToMultipleOfFour();
}
