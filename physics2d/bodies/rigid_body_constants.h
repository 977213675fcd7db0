// The open constants of the 2D rigid-body component. Roles shared with the module's constants reuse
// those (the unit constant is UnitLimit, the degree factor DegreesToRadians).
#pragma once

#include <cstdint>

#include "physics2d/physics2d_constants.h"

constexpr float kBodyUnit2D = UnitLimit;
constexpr float kDefaultSpinDrag2D = 0.05f;
// The lower bound of the drags: below 0 (or not a number), 0.
constexpr ClampPair2D kNoDrag2D = {0.0, 0.0f};
// Gravity scales at or below this add no gravity term to root motion.
constexpr float kGravityScaleThreshold2D = 0.0001f;
// Share of gravity kept while the animation takes the vertical motion (k of the root-motion blend).
constexpr float kRootMotionGravityBlend2D = 0.0f;

// How a push acts: a force accumulated for the next step, or an impulse on the velocity at once.
enum PushMode2D : int32_t {
  kPushForce2D = 0,
  kPushImpulse2D = 1,
};

// Freeze bits.
constexpr uint32_t kFreezeX2D = 0x1;
constexpr uint32_t kFreezeY2D = 0x2;
constexpr uint32_t kFreezeRotation2D = 0x4;
constexpr uint32_t kFreezeAll2D = kFreezeX2D | kFreezeY2D | kFreezeRotation2D;

// Stored-form meta flags.
constexpr uint32_t kBodyKindMetaFlags2D = 0x800000;
constexpr uint32_t kFreezeFlagsMetaFlags2D = 0x400000;
