#include "particles/core/particle_effect_state.h"

#include "foundation/memory/memory_manager.h"
#include "particles/particle_constants.h"

void ResetSystemUpdateLists(ParticleEffectState& state) {
  ParticleUpdateLists& lists = state.updateLists;
  if (lists.subEmitterEntries != nullptr) FreeTagged(lists.subEmitterEntries, kMemoryTagParticleTemporary);
  if (lists.spawnEvents != nullptr) FreeTagged(lists.spawnEvents, kMemoryTagParticleTemporary);
  lists = ParticleUpdateLists{};
}
