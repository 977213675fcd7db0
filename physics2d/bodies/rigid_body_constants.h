// The open constants of the 2D rigid-body component. Roles shared with the module's constants reuse
// those (the unit constant is UnitLimit, the degree factor DegreesToRadians).
#pragma once

#include <cstdint>
#include <limits>

#include "physics2d/physics2d_constants.h"

constexpr float kBodyUnit2D = UnitLimit;
constexpr float kDefaultSpinDrag2D = 0.05f;
// A drag above the limit is replaced by the replacement value.
constexpr ClampPair2D kDragLimit2D = {MaximumPhysicsValue.bound, MaximumPhysicsValue.replacement};
// Mass range of the settings: below the minimum, the minimum; above the float range, the maximum.
constexpr ClampPair2D kMinimumBodyMass2D = {0.0001, 0.0001f};
constexpr ClampPair2D kMaximumBodyMass2D = {MaximumPhysicsValue.bound, MaximumPhysicsValue.replacement};
// Gravity scales at or below this add no gravity term to root motion.
constexpr float kGravityScaleThreshold2D = 0.0001f;
// Share of gravity kept while the animation takes the vertical motion (k of the root-motion blend).
constexpr float kRootMotionGravityBlend2D = 0.0f;
// Two positions closer than this on both axes count as the same written pose.
constexpr float kPoseTolerance2D = 0.0001f;
// A restored spin wakes the body when its square exceeds this.
constexpr float kSpinWakeThreshold2D = 0.0001f;
// A gravity multiplier change below this does not wake the body.
constexpr float kGravityChangeEpsilon2D = 0.0001f;
constexpr double kRadiansToDegrees2D = RadiansToDegrees;

// Freeze bits.
constexpr uint32_t kFreezeX2D = 0x1;
constexpr uint32_t kFreezeY2D = 0x2;
constexpr uint32_t kFreezeRotation2D = 0x4;
constexpr uint32_t kFreezeAll2D = kFreezeX2D | kFreezeY2D | kFreezeRotation2D;

// Stored-form meta flags.
constexpr uint32_t kBodyKindMetaFlags2D = 0x800000;
constexpr uint32_t kFreezeFlagsMetaFlags2D = 0x400000;
