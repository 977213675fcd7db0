// The joints' fixed numbers: class ids, the clamps of their settings, the rules of limit contact
// distances and the defaults, in one place so that the code and its tests agree.
#pragma once

#include <cfloat>
#include <cmath>

#include "objects/core/type_registry.h"
#include "physics/system/physics_constants.h"

constexpr ClassId kClassIdJointComponent = 57;
constexpr ClassId kClassIdHingeJointComponent = 59;
constexpr ClassId kClassIdFixedJointComponent = 138;
constexpr ClassId kClassIdTwistSwingJointComponent = 144;
constexpr ClassId kClassIdSpringJointComponent = 145;
constexpr ClassId kClassIdSixAxisJointComponent = 153;

// The stored threshold of a joint that never breaks.
constexpr float kUnbreakable = INFINITY;
// The kit constraint's minimum response threshold while solver preprocessing is off.
constexpr float kJointMinResponseThreshold = 1e-8f;
// Below this squared length an axis counts as zero (and acts as X).
constexpr float kDegenerateAxisSquared = 1e-10f;

// Limits (degrees unless named otherwise).
constexpr float kMinLinearLimit = 0.001f;
constexpr float kMinSwingAngle = 0.5f;
constexpr float kMinLimitAngle = -177.0f;
constexpr float kMaxLimitAngle = 177.0f;
// Also the default projection angle, and the angle a hinge angle wraps at.
constexpr float kMaxProjectionAngle = 180.0f;
// Radians: the cone angle the kit receives for a swing limit of 0 (its axis is then locked).
constexpr float kZeroSwingAngle = 0.001f;
// The automatic contact distance: this fraction of the limit's range, at most kMaxAutoContact
// (radians; also the six-axis joint's default projection distance).
constexpr float kAutoContactFraction = 0.1f;
constexpr float kMaxAutoContact = 0.1f;
// A bouncy limit's contact distance, a linear limit's automatic one, and the floor of all.
constexpr float kBouncyLimitContact = 0.0f;
constexpr float kLinearLimitContact = 0.05f;
constexpr float kMinLimitContact = 0.001f;
// The bounce threshold the kit receives for angular limits (and a hinge range's default minimum
// speed: the same stored constant as the floor of contact distances).
constexpr float kLimitBounceThreshold = 0.5f;
constexpr float kDefaultBounceMinSpeed = kMinLimitContact;

// The hinge spring's lowest target angle.
constexpr float kMinHingeTarget = -kMaxProjectionAngle;

// The spring joint.
constexpr float kDefaultSpring = 10.0f;
constexpr float kDefaultDamper = 0.2f;
constexpr float kDefaultTolerance = 0.025f;
constexpr float kMinTolerance = 0.001f;

// The twist-and-swing joint's defaults.
constexpr float kDefaultLowerTwist = -20.0f;
constexpr float kDefaultUpperTwist = 70.0f;
constexpr float kDefaultSwingAngle = 40.0f;
constexpr float kDefaultProjectionDistance = 0.1f;

constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;
