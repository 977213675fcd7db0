// The culling kit's part in the last cull of each camera that asked for it, kept for the program's
// log: culled through the kit, or culled by the planes after the kit found the camera outside its
// data. Main thread only.
#pragma once

#include <cstdint>

#include "objects/core/object_ids.h"

constexpr uint8_t kCameraKitCullUsed = 1;
constexpr uint8_t kCameraKitCullFellBack = 2;
constexpr int32_t kCameraKitCullSlots = 8;

struct CameraKitCull {
  GlobalObjectId camera;  // 0: an empty slot
  uint8_t state;
};

// kCameraKitCullSlots slots in the order the cameras were first recorded; a camera past the last
// slot is not kept.
const CameraKitCull* GetCameraKitCulls();
void RecordCameraKitCull(GlobalObjectId camera, uint8_t state);
void ClearCameraKitCulls();
