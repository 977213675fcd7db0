/*
 * Keeps one manager pointer and a counter that moves only when that pointer is set or cleared, so
 * a repeated create or release changes nothing.
 */
#include "physics/characters/character_controller_manager.h"

#include "physics/system/physics_kit.h"
#include "platform/physics_sdk/px_controller.h"

namespace {

PxControllerManager* gManager = nullptr;
uint32_t gGeneration = 1;

}  // namespace

void CreateControllerManager() {
  if (gManager != nullptr || GetPhysicsScene() == nullptr) return;
  gManager = PxCreateControllerManager(*GetPhysicsScene());
  ++gGeneration;
}

// With a live manager the counter rises by two, say from 2 to 4; if no scene exists, the old
// manager is still released and none replaces it.
void RecreateControllerManager() {
  ReleaseControllerManager();
  CreateControllerManager();
}

void ReleaseControllerManager() {
  if (gManager == nullptr) return;
  gManager->release();
  gManager = nullptr;
  ++gGeneration;
}

PxControllerManager* GetControllerManager() { return gManager; }
uint32_t GetControllerManagerGeneration() { return gGeneration; }
