// The one controller manager of the physics scene: made with the scene and released before it.
// A generation number tells characters whether their controller still belongs to the live manager
// (a released manager takes its controllers with it). Main thread only.
#pragma once

#include <cstdint>

class PxControllerManager;

void CreateControllerManager();
// Releases the manager that exists and makes a new one for the present scene.
void RecreateControllerManager();
void ReleaseControllerManager();
PxControllerManager* GetControllerManager();
// Changes whenever a manager is made or released.
uint32_t GetControllerManagerGeneration();
