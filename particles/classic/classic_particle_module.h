// The classic particle module: its registration (in the module list's classic particle position)
// registers the classic classes and adds the script-binding, start and stop callbacks. Start
// puts the emitter update in its frame-hook slot and on the after-load event list. Main thread.
#pragma once

#include <cstdint>

void RegisterClassicParticleClasses();
void RegisterClassicParticleComponentsModule();
int32_t StartClassicParticleModule(void* slot);
int32_t StopClassicParticleModule(void* slot);
// The module's script callback: the bindings, and the class cache that the release frees.
int32_t BindClassicParticleScripts(void* slot);
