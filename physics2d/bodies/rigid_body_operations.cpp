// The body operations that the module's step and the script surface share with the component:
// the settings' limits, mass, gravity multiplier, smoothing, sleep and wake, velocity, the glides
// and the freeze flags.
#include <cmath>
#include <limits>

#include "app/frame_clock.h"
#include "foundation/reporting/report.h"
#include "objects/transforms/transform.h"
#include "physics2d/bodies/rigid_body_component_2d.h"
#include "physics2d/bodies/rigid_body_constants.h"
#include "physics2d/engine/world.h"
#include "physics2d/module/physics2d_module.h"

namespace {

float FixedDelta2D() {
  const FrameClock* clock = GetFrameClock();
  return clock != nullptr && clock->fixed.delta > 0.0f ? clock->fixed.delta : kDefaultFixedDelta;
}

float LimitedMass(float value) {
  if (!(static_cast<double>(value) >= kMinimumBodyMass2D.bound)) return kMinimumBodyMass2D.replacement;
  return static_cast<double>(value) > kMaximumBodyMass2D.bound ? kMaximumBodyMass2D.replacement : value;
}

float LimitedToFloatRange(float value, float fallback) {
  if (std::isnan(value)) return fallback;
  const float largest = std::numeric_limits<float>::max();
  return value > largest ? largest : (value < -largest ? -largest : value);
}

float NonNegative(float value) { return value >= 0.0f ? value : 0.0f; }

}  // namespace

void RigidBodyComponent2D::ClampSettings() {
  mass = LimitedMass(mass);
  velocityDrag = NonNegative(velocityDrag);
  spinDrag = NonNegative(spinDrag);
  gravityMultiplier = LimitedToFloatRange(gravityMultiplier, kBodyUnit2D);
  if (!std::isfinite(customInertia)) customInertia = kBodyUnit2D;
  if (!std::isfinite(customCentre.x) || !std::isfinite(customCentre.y)) customCentre = Float2{0.0f, 0.0f};
  if (poseSmoothing < 0 || poseSmoothing > 2) poseSmoothing = 0;
  if (restPolicy < 0 || restPolicy > 2) restPolicy = 1;
  if (sweepMode < 0 || sweepMode > 1) sweepMode = 0;
  if (bodyKind < 0 || bodyKind > 3) bodyKind = kBodyKindDynamic2D;
  freezeFlags &= kFreezeAll2D;
}

void RigidBodyComponent2D::AssignMass(float value) {
  if (massFromColliders != 0) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "The mass of '%s' comes from its colliders and cannot be set", GetName());
    return;
  }
  mass = LimitedMass(value);
  if (engineBody != nullptr) engineBody->ResetMass();
}

void RigidBodyComponent2D::AssignGravityMultiplier(float value) {
  const float limited = LimitedToFloatRange(value, kBodyUnit2D);
  gravityMultiplier = limited;
  if (engineBody == nullptr) return;
  const float previous = engineBody->gravityFactor;
  engineBody->gravityFactor = limited;
  if (std::fabs(previous - limited) > kGravityChangeEpsilon2D && limited != 0.0f) engineBody->Wake();
}

void RigidBodyComponent2D::AssignPoseSmoothing(int32_t mode) {
  poseSmoothing = mode;
  poseRecord.previousPosition = poseRecord.currentPosition = poseRecord.writtenPosition;
  poseRecord.previousRotation = poseRecord.currentRotation = poseRecord.writtenRotation;
  poseRecord.poseValid = 0;
  // The fixed step links smoothed bodies into its list when the membership changed.
  if (Physics2DModule* module = GetPhysics2DModule()) {
    if (mode == 0) poseRecord.interpolationNode.Unlink();
    module->membershipChanged = 1;
  }
}

void RigidBodyComponent2D::SetSleepAllowed2D(bool allowed) {
  if (engineBody == nullptr) return;
  // A static body stays sleep-allowed as it was made: it never sleeps or wakes by the step.
  if (allowed || engineBody->bodyType == kBodyStatic) {
    engineBody->flags |= kBodyMaySleep;
    return;
  }
  engineBody->flags &= static_cast<uint16_t>(~kBodyMaySleep);
  engineBody->Wake();
}

void RigidBodyComponent2D::WakeBody(bool rest) {
  if (engineBody == nullptr) return;
  if (rest || engineBody->bodyType == kBodyStatic) {
    engineBody->PutToRest();
  } else {
    engineBody->Wake();
  }
}

bool RigidBodyComponent2D::IsBodyResting() const { return engineBody != nullptr && !engineBody->IsAwake(); }

Float2 RigidBodyComponent2D::CurrentVelocity() const {
  if (engineBody == nullptr || engineBody->bodyType == kBodyStatic) return Float2{0.0f, 0.0f};
  return poseRecord.positionGlidePending != 0 ? poseRecord.savedVelocity : engineBody->velocity;
}

float RigidBodyComponent2D::CurrentSpinDegrees() const {
  if (engineBody == nullptr || engineBody->bodyType == kBodyStatic) return 0.0f;
  const float spin = poseRecord.angleGlidePending != 0 ? poseRecord.savedSpin : engineBody->spin;
  return static_cast<float>(spin * RadiansToDegrees);
}

void RigidBodyComponent2D::ResetInvalidBody() {
  if (engineBody == nullptr) return;
  engineBody->SetPose(Float2{0.0f, 0.0f}, 0.0f);
  if (engineBody->bodyType != kBodyStatic) {
    engineBody->velocity = Float2{0.0f, 0.0f};
    if ((engineBody->flags & kBodyRotationLocked) == 0) engineBody->spin = 0.0f;
  }
  RecreateAttachedJoints();
}

void RigidBodyComponent2D::GlideToPosition(const Float2& target) {
  if (engineBody == nullptr) return;
  if (engineBody->bodyType == kBodyStatic) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "'%s' has a static body, which cannot glide to a position", GetName());
    return;
  }
  if (poseRecord.positionGlidePending == 0) {
    poseRecord.savedVelocity = engineBody->velocity;
    poseRecord.positionGlidePending = 1;
  }
  const float inverse = 1.0f / FixedDelta2D();
  const Float2 position = engineBody->transform.position;
  engineBody->velocity = Float2{(target.x - position.x) * inverse, (target.y - position.y) * inverse};
  engineBody->velocityDamping = 0.0f;
  engineBody->Wake();
}

void RigidBodyComponent2D::GlideToAngle(float degrees) {
  if (engineBody == nullptr) return;
  if (engineBody->bodyType == kBodyStatic) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "'%s' has a static body, which cannot glide to an angle", GetName());
    return;
  }
  if ((engineBody->flags & kBodyRotationLocked) != 0) return;
  if (poseRecord.angleGlidePending == 0) {
    poseRecord.savedSpin = engineBody->spin;
    poseRecord.angleGlidePending = 1;
  }
  const float target = static_cast<float>(degrees * DegreesToRadians);
  engineBody->spin = (target - engineBody->motion.a) / FixedDelta2D();
  engineBody->spinDamping = 0.0f;
  engineBody->Wake();
}

void RigidBodyComponent2D::EndPositionGlide() {
  if (poseRecord.positionGlidePending == 0) return;
  poseRecord.positionGlidePending = 0;
  if (engineBody == nullptr) return;
  if (engineBody->bodyType != kBodyStatic) {
    engineBody->velocity = poseRecord.savedVelocity;
    if (poseRecord.savedVelocity.x != 0.0f || poseRecord.savedVelocity.y != 0.0f) engineBody->Wake();
  }
  engineBody->velocityDamping = velocityDrag;
}

void RigidBodyComponent2D::EndAngleGlide() {
  if (poseRecord.angleGlidePending == 0) return;
  poseRecord.angleGlidePending = 0;
  if (engineBody == nullptr) return;
  if (engineBody->bodyType != kBodyStatic && (engineBody->flags & kBodyRotationLocked) == 0) {
    engineBody->spin = poseRecord.savedSpin;
    if (poseRecord.savedSpin * poseRecord.savedSpin > kSpinWakeThreshold2D) engineBody->Wake();
  }
  engineBody->spinDamping = spinDrag;
}

void RigidBodyComponent2D::AssignFreezeFlags(uint32_t flags) {
  freezeFlags = flags & kFreezeAll2D;
  if (engineBody == nullptr) return;
  if (freezeFlags != 0 && engineBody->bodyType == kBodyStatic) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "'%s' has a static body: its freeze flags have no effect", GetName());
  }
  RefreshAxisLocks(false);
}

void RigidBodyComponent2D::RefreshAxisLocks(bool destroyOnly) {
  if (engineBody == nullptr) return;
  engineBody->SetRotationLocked((freezeFlags & kFreezeRotation2D) != 0);
  if (xAxisLock != nullptr) engineBody->world->DestroyConstraint(xAxisLock);
  if (yAxisLock != nullptr) engineBody->world->DestroyConstraint(yAxisLock);
  xAxisLock = yAxisLock = nullptr;
  // The axis constraints of bits 0 and 1 are made here (unless destroyOnly) once the suspension
  // kind of the engine exists.
  (void)destroyOnly;
}

bool RigidBodyComponent2D::HasTransformMoved(const TransformComponent& transform) const {
  if (poseSmoothing != 1 || poseRecord.poseValid == 0) return true;
  Float3 position;
  Quat rotation;
  transform.GetWorldPositionAndRotation(&position, &rotation);
  return std::fabs(position.x - poseRecord.writtenPosition.x) > kPoseTolerance2D ||
         std::fabs(position.y - poseRecord.writtenPosition.y) > kPoseTolerance2D;
}

void RigidBodyComponent2D::RecreateAttachedJoints() {
  // Every joint on the body rebuilds its engine constraint once the joint classes exist.
}
