// The controller component's root and feet state between frames: the previous root and the two
// previous foot goals, the pivot point and its blend, and the first-frame flag. A relocatable record
// whose layout its flattened form keeps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "animation/rig/pose_transform.h"

struct alignas(16) RootStateRecord {
  PoseTransform previousRoot;
  PoseTransform previousGoal0;
  PoseTransform previousGoal1;
  Vector4f pivotPoint;
  float pivotBlend;
  uint8_t firstFrame;
  uint8_t secondFlag;
  uint8_t padding[10];
};
static_assert(sizeof(RootStateRecord) == 176);
static_assert(offsetof(RootStateRecord, previousGoal0) == 48 && offsetof(RootStateRecord, previousGoal1) == 96 &&
              offsetof(RootStateRecord, pivotPoint) == 144 && offsetof(RootStateRecord, pivotBlend) == 160 &&
              offsetof(RootStateRecord, firstFrame) == 164 && offsetof(RootStateRecord, secondFlag) == 165);
