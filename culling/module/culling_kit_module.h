// The culling kit as a module: its registration (its place among the modules, its class and its
// three callbacks), the interface object that start publishes and stop frees, and the kit's
// implementation of the interface's operations.
#pragma once

#include <cstdint>

#include "render/pipeline/culling/culling_module_interface.h"

class CullingKitInterface : public CullingModuleInterface {
 public:
#define CULLING_KIT_IMPLEMENT_OPERATION(result, name, parameters) result name parameters override;
  CULLING_KIT_OPERATIONS(CULLING_KIT_IMPLEMENT_OPERATION)
#undef CULLING_KIT_IMPLEMENT_OPERATION
};

// The registration the program installs at the kit's position of the module registry.
void RegisterVisibilityCullingModule();
int32_t StartCullingKitModule(void* slot);
int32_t StopCullingKitModule(void* slot);
// Allocates the interface (tag 60, 16-aligned) and publishes it, or publishes null when the
// allocation fails; frees the published one and publishes null.
void CreateCullingKitInterface();
void DestroyCullingKitInterface();
