/*
 * Sets up and clears one system's run-time state and drives its scalar random generator, whose
 * four words must be seeded before stepping.
 */
#include "particles/core/particle_effect_state.h"

#include "particles/core/particle_allocation.h"
#include "particles/core/sub_emitters.h"
#include "foundation/memory/memory_manager.h"
#include "particles/particle_constants.h"

void ResetSystemUpdateLists(ParticleEffectState& state) {
  ParticleUpdateLists& lists = state.updateLists;
  // The entries and the event array must go before the final assignment, which nulls the pointers
  // needed to release them.
  DestroySubEmitterEntries(lists);
  if (lists.spawnEvents != nullptr) FreeParticleMemory(lists.spawnEvents, kMemoryTagParticleTemporary);
  lists = ParticleUpdateLists{};
}

ParticleEffectState::ParticleEffectState() {
  localToWorld.SetIdentity();
  emitterToSimulation.SetIdentity();
  worldToLocal.SetIdentity();
  emitterRotation.SetIdentity();
  pendingSpawns.tag = kMemoryTagParticleStream;
}

void SeedParticleRandom(uint32_t state[4], uint32_t seed) {
  state[0] = seed;
  // Unsigned arithmetic wraps: seed 0 gives 0, 1, 1812433254, 1900727103.
  for (int i = 1; i < 4; ++i) state[i] = state[i - 1] * kSeedMultiplier + kSeedAddend;
}

uint32_t NextParticleRandom(uint32_t state[4]) {
  const uint32_t t = state[0] ^ (state[0] << 11);
  state[0] = state[1];
  state[1] = state[2];
  state[2] = state[3];
  state[3] = state[3] ^ (state[3] >> 19) ^ t ^ (t >> 8);
  return state[3];
}
