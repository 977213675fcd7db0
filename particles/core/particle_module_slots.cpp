#include "particles/core/particle_module_slots.h"

namespace {
ParticleModuleReleaseObserver gReleaseObserver = nullptr;
}

void SetParticleModuleReleaseObserver(ParticleModuleReleaseObserver observer) { gReleaseObserver = observer; }

PendingParticleModule::~PendingParticleModule() {
  if (gReleaseObserver != nullptr) gReleaseObserver(slot);
}

