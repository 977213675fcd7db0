// The three kernels that fill new particles from the start values: the prefill path's requests,
// every emission step (with the spawn overrides, non-temporal stores) and script emission with
// parameters. The order of the random draws is behaviour: equal generator states give equal
// particles.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "foundation/math/matrix44.h"
#include "foundation/math/vector_math.h"
#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_state.h"

class StartValuesModule;
struct ColorRange;
struct CoreSettingsModule;


// Script emission with parameters: the caller's particle and which of its fields it supplies. Laid
// out byte for byte as the script layer's record (no padding after the last flag).
#pragma pack(push, 1)
struct ParticleEmitOverrides {
  ScriptParticle particle;
  uint8_t hasPosition;
  uint8_t hasVelocity;
  uint8_t hasAxis;
  uint8_t hasRotation;
  uint8_t hasAngularVelocity;
  uint8_t hasSize;
  uint8_t hasColor;
  uint8_t hasSeed;
  uint8_t hasLifetime;
  uint8_t applyShapeToPosition;
};
#pragma pack(pop)
static_assert(sizeof(ParticleEmitOverrides) == 130 && offsetof(ParticleEmitOverrides, hasPosition) == 120 &&
                  offsetof(ParticleEmitOverrides, applyShapeToPosition) == 129,
              "the script layer's record: 120 bytes of particle, then ten flag bytes");

// The colour sampler matching the range's gradient modes.
__m128i SampleSpawnColor(const ColorRange& colors, __m128 t, __m128 r);

// Fills the groups of request from cursor (a multiple of 4, and room reserved for the request
// rounded up to whole groups); a group whose four particles would be dead is skipped. The cursor
// moves by the particles spawned.
void SpawnFromRequest(StartValuesModule& module, const CoreSettingsModule& main, ParticleBuffer& buffer,
                      const Matrix44& spawnTransform, const Float3& emitterVelocity, const SpawnRequest& request,
                      int32_t& cursor);
// Fills the slots from first (a multiple of 4) to the buffer's count, in whole groups.
void SpawnWithOverrides(StartValuesModule& module, const CoreSettingsModule& main, ParticleBuffer& buffer,
                        const Matrix44& spawnTransform, int32_t first, float time);
// Fills the fields of count records that parameters does not supply.
void FillScriptParticles(StartValuesModule& module, const CoreSettingsModule& main, const ParticleBuffer& buffer,
                         const Matrix44& spawnTransform, const ParticleEmitOverrides& parameters,
                         ScriptParticle* records, int32_t count);
// SpawnWithOverrides with ordinary stores (the benchmark's comparison).
void SpawnWithCachedStores(StartValuesModule& module, const CoreSettingsModule& main, ParticleBuffer& buffer,
                           const Matrix44& spawnTransform, int32_t first, float time);
