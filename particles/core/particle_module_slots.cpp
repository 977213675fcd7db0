#include "particles/core/particle_module_slots.h"

namespace {
ParticleModuleReleaseObserver gReleaseObserver = nullptr;
}

// Tests replace the release observer here; `game` installs none.
void SetParticleModuleReleaseObserver(ParticleModuleReleaseObserver observer) { gReleaseObserver = observer; }

PendingParticleModule::~PendingParticleModule() {
  if (gReleaseObserver != nullptr) gReleaseObserver(slot);
}

