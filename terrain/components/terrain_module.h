// The terrain module: its classes (the terrain asset, the terrain component and the vegetation
// component, in that order), and its three callbacks on the module registry's lists. Start publishes
// the TerrainManager as the terrain module interface; stop destroys it and publishes null.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/modules/module_registry.h"

// The class registrations in the order they run.
struct TerrainClassRegistrations {
  const ModuleRegistration* functions;
  size_t count;
};
// Entry point for tests' checks: the classes the module registers; game has no reader.
TerrainClassRegistrations GetTerrainClassRegistrations();
void RegisterTerrainClasses();

// The drawing parts that have landed (the splat material set, the ground-cover renderer, the tree
// edits) become the terrain pass hooks; the registration installs them.
void InstallTerrainPassHooks();
// The module's registration, put at kTerrainModulePosition by the program.
void RegisterTerrainRuntimeModule();
int32_t StartTerrainModule(void* slot);
int32_t StopTerrainModule(void* slot);
// The module's binding callback: registers the terrain binding blocks and their class cache with
// the assembly loads (which build it and free it again).
int32_t ReleaseTerrainScriptClasses(void* slot);
