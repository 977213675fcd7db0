#include "particles/core/particle_module_slots.h"

namespace {
ParticleModuleReleaseObserver gReleaseObserver = nullptr;
}

void SetParticleModuleReleaseObserver(ParticleModuleReleaseObserver observer) { gReleaseObserver = observer; }

PendingParticleModule::~PendingParticleModule() {
  if (gReleaseObserver != nullptr) gReleaseObserver(slot);
}

StartValuesModule::StartValuesModule() : PendingParticleModule(kParticleSlotStartValues) {
  enabled = true;  // always in effect
  lifetimeAtSpawn.SetScalar(kStartScalarDefault);
  speedAtSpawn.SetScalar(kStartScalarDefault);
  rotationAtSpawnX.SetScalar(0.0f);
  rotationAtSpawnY.SetScalar(0.0f);
  rotationAtSpawnZ.SetScalar(0.0f);
  gravityScale.SetScalar(0.0f);
  spawnRandom.Seed(0u, 0u, 0u, 0u);
}

void StartValuesModule::SeedRandom(uint32_t seed) {
  spawnRandom.Seed(seed, seed + kSpawnRandomLaneStride, seed + 2u * kSpawnRandomLaneStride,
                   seed + 3u * kSpawnRandomLaneStride);
}
