// The per-evaluation settings the controller component hands to its graph: the time step, the
// target part and time of a target match, the pivot correction, and what the evaluation produces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "serialization/archives/blob_allocator.h"

struct HumanMotionSettings {
  float timeStep;
  int32_t targetPart;  // -1 none
  float targetTime;
  float pivotFactor;
  uint8_t goalSpeedLimiting;
  uint8_t noSecondPose;
  uint8_t keepVelocities;
  uint8_t adjustFeetGoals;  // set by the component before use

  // A new record: step 0, no target part, target time 1, pivot factor 1, the three switches 0 (the
  // last byte as allocated); null when the allocator refuses (it reports).
  static HumanMotionSettings* Create(BlobAllocator& allocator);
};
static_assert(sizeof(HumanMotionSettings) == 20 && offsetof(HumanMotionSettings, goalSpeedLimiting) == 16);
