#include "particles/core/particle_module_slots.h"

namespace {
ParticleModuleReleaseObserver gReleaseObserver = nullptr;
}

void SetParticleModuleReleaseObserver(ParticleModuleReleaseObserver observer) { gReleaseObserver = observer; }

PendingParticleModule::~PendingParticleModule() {
  if (gReleaseObserver != nullptr) gReleaseObserver(slot);
}

StartValuesModule::StartValuesModule() : PendingParticleModule(kParticleSlotStartValues) {
  spawnRandom.Seed(0u, 0u, 0u, 0u);
  Reset();
}

void StartValuesModule::Reset() {
  enabled = true;  // always in effect
  flipRotationChance = 0.0f;
  particleLimit = kDefaultParticleLimit;
  sizePerAxis = false;
  rotationPerAxis = false;
  gravityScale.Construct();
  gravityScale.SetScalar(0.0f);
  lifetimeAtSpawn.Construct();
  lifetimeAtSpawn.SetScalar(kStartScalarDefault);
  speedAtSpawn.Construct();
  speedAtSpawn.SetScalar(kStartScalarDefault);
  colorAtSpawn.Construct();
  for (RangeCurve* curve : {&sizeAtSpawnX, &sizeAtSpawnY, &sizeAtSpawnZ, &rotationAtSpawnX, &rotationAtSpawnY,
                            &rotationAtSpawnZ}) {
    curve->Construct();
  }
  rotationAtSpawnX.SetScalar(0.0f);
  rotationAtSpawnY.SetScalar(0.0f);
  rotationAtSpawnZ.SetScalar(0.0f);
}

void StartValuesModule::SeedRandom(uint32_t seed) {
  spawnRandom.Seed(seed, seed + kSpawnRandomLaneStride, seed + 2u * kSpawnRandomLaneStride,
                   seed + 3u * kSpawnRandomLaneStride);
}
