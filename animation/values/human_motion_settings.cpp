/*
 * Allocates a settings record from the caller's blob allocator and fills in its starting values,
 * returning null with nothing written when the allocation fails.
 */
#include "animation/values/human_motion_settings.h"

HumanMotionSettings* HumanMotionSettings::Create(BlobAllocator& allocator) {
  auto* settings = static_cast<HumanMotionSettings*>(allocator.Allocate(sizeof(HumanMotionSettings), 4));
  if (settings == nullptr) return nullptr;
  settings->timeStep = 0.0f;
  settings->targetPart = -1;
  settings->targetTime = 1.0f;
  settings->pivotFactor = 1.0f;
  settings->goalSpeedLimiting = 0;
  settings->noSecondPose = 0;
  settings->keepVelocities = 0;
  return settings;
}
