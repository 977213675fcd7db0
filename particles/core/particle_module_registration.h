// The particle module: its registration (its place among the modules) registers the particle
// classes and adds the module's script callback (which registers the particle bindings), start and
// stop callbacks. Start publishes the particle module interface, stop frees it. Main thread only.
#pragma once

#include <cstdint>

void RegisterParticleClasses();
void RegisterParticleModule();
int32_t StartParticleModule(void* slot);
int32_t StopParticleModule(void* slot);
int32_t ReleaseParticleScriptClasses(void* slot);
