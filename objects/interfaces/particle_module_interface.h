// The particle module's interface (GetParticleModuleInterface, null while the module is absent): its
// one operation completes the particle updates still in flight, so that the renderer and the scene
// loader see finished particle data.
#pragma once

#include "objects/interfaces/module_interfaces.h"

class ParticleModuleInterface {
 public:
  virtual void CompleteUpdates() = 0;
  virtual ~ParticleModuleInterface() = default;
};

// CompleteUpdates of the published interface; nothing while there is none.
inline void CompleteParticleUpdates() {
  if (ParticleModuleInterface* particles = GetParticleModuleInterface()) particles->CompleteUpdates();
}
