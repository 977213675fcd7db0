// The controller component's root and feet state between frames: the previous root and the two
// previous foot goals, the pivot point and its blend, and the first-frame flag. A relocatable record
// whose layout its flattened form keeps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "animation/rig/pose_transform.h"
#include "serialization/archives/blob_allocator.h"

struct alignas(16) RootStateRecord {
  PoseTransform previousRoot;
  PoseTransform previousGoal0;
  PoseTransform previousGoal1;
  Vector4f pivotPoint;
  float pivotBlend;
  uint8_t firstFrame;
  uint8_t secondFlag;
  uint8_t padding[10];

  // A new record at alignment (16 normally): three identity transforms, a zero pivot point, pivot
  // blend 0.5, the first-frame flag set; null when the allocator refuses (it reports).
  static RootStateRecord* Create(BlobAllocator& allocator, size_t alignment = 16);
  // The first-frame flag stays only while value is 0 (either sign); returns whether it was.
  static bool KeepFlagIfZero(RootStateRecord* record, float value);
};
static_assert(sizeof(RootStateRecord) == 176);
static_assert(offsetof(RootStateRecord, previousGoal0) == 48 && offsetof(RootStateRecord, previousGoal1) == 96 &&
              offsetof(RootStateRecord, pivotPoint) == 144 && offsetof(RootStateRecord, pivotBlend) == 160 &&
              offsetof(RootStateRecord, firstFrame) == 164 && offsetof(RootStateRecord, secondFlag) == 165);
