/*
 * Builds the controller's starting record in allocator memory and drops its first-frame flag at
 * the first non-zero value.
 */
#include "animation/rig/root_state_record.h"

#include <cstring>

RootStateRecord* RootStateRecord::Create(BlobAllocator& allocator, size_t alignment) {
  auto* record = static_cast<RootStateRecord*>(allocator.Allocate(sizeof(RootStateRecord), alignment));
  if (record == nullptr) return nullptr;
  // Also clears padding and secondFlag, and must precede the identity poses.
  std::memset(static_cast<void*>(record), 0, sizeof *record);
  record->previousRoot = PoseTransform::Identity();
  record->previousGoal0 = PoseTransform::Identity();
  record->previousGoal1 = PoseTransform::Identity();
  record->pivotBlend = 0.5f;
  record->firstFrame = 1;
  return record;
}

bool RootStateRecord::KeepFlagIfZero(RootStateRecord* record, float value) {
  const bool zero = value == 0.0f;
  // A NaN is unequal to zero, so it clears the flag too.
  if (!zero) record->firstFrame = 0;
  return zero;
}
