// The classic particle bindings' class cache: the managed particle record and colour classes that
// the bindings make arrays of. Built when the managed assemblies load (or on the first binding call)
// and freed by the module's release before they unload; null while no managed runtime runs. Main
// thread.
#pragma once

#include "scripting/classes/script_class_caches.h"

struct ClassicParticleScriptClasses {
  ManagedClass* snapshotClass;  // GameEngine.ClassicParticleSnapshot, 60 bytes
  ManagedClass* colourClass;    // GameEngine.Colour, 16 bytes
};

void FillClassicParticleScriptClasses(ClassicParticleScriptClasses& classes);
using ClassicParticleScriptClassSlot =
    ModuleScriptClassCache<ClassicParticleScriptClasses, &FillClassicParticleScriptClasses>;

ClassicParticleScriptClasses* GetClassicParticleScriptClasses();
// Frees the cache; the next binding call or assembly load builds it again.
void ReleaseClassicParticleScriptClasses();
