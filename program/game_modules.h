// The modules `game` places in the module registry: one row per module, in the order start-up
// installs them. Positions the table does not name keep the registry's built-in empty module.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/modules/module_registry.h"

struct GameModuleRow {
  uint32_t position;                  // the registry position the module takes
  ModuleRegistration registration;    // registers its classes, bindings and frame entries
  const char* what;                   // one line of what it brings
};

extern const GameModuleRow kGameModules[];
extern const size_t kGameModuleCount;

// Places every row's registration at its position; the registry calls them when the modules start.
void InstallGameModules();
