// Test particles (count particles at (i, 0, 0) with seeds i + 1, half their life gone, padded), a
// plain render state, a scratch record over vectors and the billboard writer into a byte vector.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "particles/core/particle_buffer.h"
#include "particles/rendering/particle_billboard_vertices.h"
#include "particles/rendering/particle_vertex_layout.h"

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

// The same particles, then placed at the given points (count = the number of points).
struct TestParticlePoint {
  float x, y, z;
};
inline void PlaceTestParticles(ParticleBuffer& buffer, const std::vector<TestParticlePoint>& points) {
  const int32_t n = static_cast<int32_t>(points.size());
  FillTestParticles(buffer, n);
  for (int32_t i = 0; i < n; ++i) {
    buffer.positionX[i] = points[i].x;
    buffer.positionY[i] = points[i].y;
    buffer.positionZ[i] = points[i].z;
  }
  buffer.PadToMultipleOfFour();
}

// The state of a system drawn in world space with no size limits.
inline ParticleRenderState PlainState(uint32_t mask) {
  ParticleRenderState state{};
  state.localToWorld.SetIdentity();
  state.settings.layoutChannels = mask;
  state.settings.vertexStride = static_cast<uint16_t>(ComputeParticleVertexOffsets(mask, nullptr));
  state.depthPlane = {0.0f, 0.0f, 0.0f, 1.0f};
  state.maxSizeOffset = 1000.0f;
  state.baseNormal = {0.0f, 0.0f, -1.0f};
  return state;
}

struct TestParticleScratch {
  std::vector<uint32_t> colors;
  std::vector<float> sizesX, sizesY, sheet;
  ParticleRenderScratch view{};
  explicit TestParticleScratch(int32_t count) : colors(count + 4), sizesX(count + 4, 1.0f), sizesY(count + 4, 1.0f), sheet(count + 4) {
    for (int32_t i = 0; i < count + 4; ++i) colors[i] = 0xFF000000u + static_cast<uint32_t>(i);
    view = {colors.data(), sizesX.data(), sizesY.data(), sizesY.data(), nullptr, nullptr};
  }
};

// Float word w of vertex v.
inline float VertexFloat(const std::vector<uint8_t>& bytes, uint32_t stride, int32_t v, uint32_t byte) {
  float value;
  std::memcpy(&value, bytes.data() + stride * v + byte, 4);
  return value;
}

inline std::vector<uint8_t> WriteTestBillboards(const ParticleRenderState& state, ParticleModule* const modules[9], const ParticleBuffer& buffer,
                           const ParticleRenderScratch& scratch, int32_t vertices) {
  std::vector<uint8_t> bytes(static_cast<size_t>(state.settings.vertexStride) * vertices + 64, 0xCD);
  WriteBillboardVertices(bytes.data(), state, modules, state.settings, buffer, scratch);
  return bytes;
}
