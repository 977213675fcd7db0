// Meshes that engine code makes for its own use (the terrain and vegetation code): a new mesh under
// the memory label, registered, reset and activated with the mode; null when it cannot be made.
#pragma once

#include <cstdint>

#include "foundation/memory/memory_manager.h"

class Mesh;

Mesh* CreateMeshObject(int32_t activationMode, MemoryTag memoryTag);
