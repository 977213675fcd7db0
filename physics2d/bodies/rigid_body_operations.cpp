// The body operations that the module's step, the particle system and the script surface share
// with the component: the settings' limits, mass properties, drags, gravity and modes, velocities,
// pushes, space conversions, glides and teleports, sleep and the axis locks of the freeze flags.
#include <cmath>

#include "app/frame_clock.h"
#include "foundation/reporting/report.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"
#include "physics2d/bodies/rigid_body_component_2d.h"
#include "physics2d/bodies/rigid_body_constants.h"
#include "physics2d/colliders/collision_component_2d.h"
#include "physics2d/joints/joint_component_2d.h"
#include "physics2d/engine/constraints/suspension_constraint_2d.h"
#include "physics2d/engine/world.h"
#include "physics2d/module/physics2d_module.h"
#include "physics2d/module/physics2d_scene.h"
#include "physics2d/module/physics2d_system.h"

namespace {

// Callers divide by this value, so it must stay above zero: a missing clock, a zero or a negative
// delta all give the default fixed step instead.
float FixedDelta2D() {
  const FrameClock* clock = GetFrameClock();
  return clock != nullptr && clock->fixed.delta > 0.0f ? clock->fixed.delta : kDefaultFixedDelta;
}

float LimitedMass(float value) { return ClampPhysics2DValue(value, MinimumShapeSize, MaximumPhysicsValue); }

float LimitedDrag(float value) { return ClampPhysics2DValue(value, kNoDrag2D, MaximumPhysicsValue); }

// A signed setting within the physics range; not a number takes the fallback, so that it never
// reaches the engine.
float LimitedSigned(float value, float fallback) {
  // The caller picks the fallback. The gravity and teleport setters pass the current value, so a
  // NaN leaves the setting as it was, while ClampSettings passes the unit constant.
  if (std::isnan(value)) return fallback;
  return ClampPhysics2DValue(value, MinimumPhysicsValue, MaximumPhysicsValue);
}

bool IsZero(const Float2& v) { return v.x == 0.0f && v.y == 0.0f; }

// Asked before a spin is written, because a static or rotation-locked body must not be given one.
bool SpinsFreely(const Body2DCore& body) {
  return body.bodyType != kBodyStatic && (body.flags & kBodyRotationLocked) == 0;
}

// Holds the body's world centre on a line along the world axis through the scene's static body: a
// rigid suspension with neither spring nor drive.
Constraint2D* CreateAxisLock(Body2DCore& body, const Float2& axis) {
  Body2DCore* ground = GetSceneGroundBody2D();
  // Without a ground body in the same world there is nothing to hold against. The null goes into
  // the lock field, which the refresh and its destroy checks accept.
  if (ground == nullptr || ground->world != body.world) return nullptr;
  SuspensionConstraintDef2D definition;
  definition.kind = kConstraintSuspension;
  // The line runs through the centre's present world position, so the lock keeps the body where it
  // is now. A lock made before the centre was moved would hold the old line, which is why locks
  // are made again rather than adjusted.
  definition.SetFromWorld(ground, &body, body.motion.c, axis);
  definition.bodiesCollide = 1;
  definition.driveOn = 0;
  definition.driveTorqueLimit = 0.0f;
  definition.driveSpeed = 0.0f;
  definition.springFrequency = 0.0f;
  definition.springDamping = AxisLockDamping;
  return body.world->CreateConstraint(definition);
}

}  // namespace

void SetBodyVelocity2D(Body2DCore& body, const Float2& velocity) {
  if (body.bodyType == kBodyStatic) return;
  // A zero velocity is stored without waking the body, so stopping a sleeping body leaves it
  // asleep.
  if (!IsZero(velocity)) body.Wake();
  body.velocity = velocity;
}

void RigidBodyComponent2D::WarnStaticBody(const char* operation) const {
  ReportFormatted(kReportWarning, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                  "'%s' has a static 2D rigid body: %s has no effect", GetName(), operation);
}

// Repairs the stored fields only and does not touch the engine body. Numbers are pulled to the
// nearest bound, while modes out of range go back to a fixed choice.
void RigidBodyComponent2D::ClampSettings() {
  mass = LimitedMass(mass);
  velocityDrag = LimitedDrag(velocityDrag);
  spinDrag = LimitedDrag(spinDrag);
  gravityMultiplier = LimitedSigned(gravityMultiplier, kBodyUnit2D);
  if (!std::isfinite(customInertia)) customInertia = kBodyUnit2D;
  if (!std::isfinite(customCentre.x) || !std::isfinite(customCentre.y)) customCentre = Float2{0.0f, 0.0f};
  if (poseSmoothing < 0 || poseSmoothing > 2) poseSmoothing = 0;
  // The replacement policy is one that lets the body sleep, since AssignRestPolicy forbids sleep
  // for 0 alone.
  if (restPolicy < 0 || restPolicy > 2) restPolicy = 1;
  if (sweepMode < 0 || sweepMode > 1) sweepMode = 0;
  if (bodyKind < 0 || bodyKind > 3) bodyKind = kBodyKindDynamic2D;
  // Bits without a meaning are dropped: 0xD & 0x7 leaves 0x5, which is x and rotation frozen.
  freezeFlags &= kFreezeAll2D;
}

// Mass properties.

void RigidBodyComponent2D::AssignMass(float value) {
  // Under automatic mass the engine's mass reset writes its own result into the field through
  // StoreAutomaticMass, so a value set here would not last.
  if (massFromColliders != 0) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "The mass of '%s' comes from its colliders and cannot be set", GetName());
    return;
  }
  mass = LimitedMass(value);
  // The reset reads the mass back through OwnerMass, so the field has to be written first. Without
  // an engine body the value just stays stored.
  if (engineBody != nullptr) engineBody->ResetMass();
}

void RigidBodyComponent2D::AssignMassFromColliders(bool fromColliders) {
  massFromColliders = fromColliders ? 1 : 0;
  if (engineBody == nullptr) return;
  // The shapes' densities count only under automatic mass: they follow the switch first.
  DynamicArray<CollisionComponent2D*> colliders;
  colliders.tag = kMemoryTagThreadTemp;
  CollectAttachedColliders(colliders);
  for (CollisionComponent2D* collider : colliders) collider->ApplyDensityToShapes(this);
  colliders.FreeStorage();
  engineBody->ResetMass();
}

Float2 RigidBodyComponent2D::LocalMassCentre() const {
  // The test is on the stored kind, not the engine's. A dynamic component switched by
  // SetEngineKinematic therefore still reports its centre.
  if (engineBody == nullptr || bodyKind == kBodyKindStatic2D) return Float2{0.0f, 0.0f};
  return engineBody->motion.localCentre;
}

Float2 RigidBodyComponent2D::WorldMassCentre() const {
  if (engineBody == nullptr || bodyKind == kBodyKindStatic2D) return Float2{0.0f, 0.0f};
  return engineBody->motion.c;
}

void RigidBodyComponent2D::AssignMassCentre(const Float2& localPoint) {
  // A point that is not finite changes nothing: the earlier centre, overridden or computed, stays
  // in force.
  if (engineBody == nullptr || !std::isfinite(localPoint.x) || !std::isfinite(localPoint.y)) return;
  customCentre = localPoint;
  // From here on HasCentreOverride answers true, so each later mass reset takes this centre too,
  // not just the one below.
  customCentreSet = 1;
  engineBody->ResetMass();
}

float RigidBodyComponent2D::RotationalInertia() const {
  if (engineBody == nullptr || bodyKind == kBodyKindStatic2D) return 0.0f;
  // An override is reported as it was stored; otherwise the figure is the one the engine body
  // holds.
  return customInertiaSet != 0 ? customInertia : engineBody->inertia;
}

void RigidBodyComponent2D::AssignRotationalInertia(float value) {
  if (engineBody == nullptr) return;
  // The lower bound keeps the override above zero before the mass reset reads it through
  // InertiaOverride.
  customInertia = ClampPhysics2DValue(value, MinimumShapeSize, MaximumPhysicsValue);
  customInertiaSet = 1;
  engineBody->ResetMass();
}

// Drags, gravity and modes.

void RigidBodyComponent2D::AssignVelocityDrag(float value) {
  velocityDrag = LimitedDrag(value);
  // A pending glide runs undamped; its end puts the drag in.
  if (engineBody != nullptr && poseRecord.positionGlidePending == 0) engineBody->velocityDamping = velocityDrag;
}

void RigidBodyComponent2D::AssignSpinDrag(float value) {
  // Only an angle glide holds the new drag back. The two glides are independent, so a pending
  // position glide does not delay it.
  spinDrag = LimitedDrag(value);
  if (engineBody != nullptr && poseRecord.angleGlidePending == 0) engineBody->spinDamping = spinDrag;
}

void RigidBodyComponent2D::AssignGravityMultiplier(float value) {
  gravityMultiplier = LimitedSigned(value, gravityMultiplier);
  if (engineBody == nullptr) return;
  // The comparison is with the factor the engine body holds, not with the old field. A difference
  // within the epsilon is stored but neither pushed nor allowed to wake the body.
  if (std::fabs(static_cast<double>(gravityMultiplier) - engineBody->gravityFactor) <= SmallValueEpsilon) return;
  engineBody->gravityFactor = gravityMultiplier;
  // No gravity gives a sleeping body no reason to wake.
  if (gravityMultiplier != 0.0f) WakeEngineBody();
}

void RigidBodyComponent2D::AssignPoseSmoothing(int32_t mode) {
  poseSmoothing = mode;
  ResetSmoothingToWrittenPose();
  // The fixed step links smoothed bodies into its list when the membership changed.
  if (Physics2DModule* module = GetPhysics2DModule()) {
    // Mode 0 leaves the list at once. For the other modes the flag below makes the fixed step do
    // the linking.
    if (mode == 0) poseRecord.interpolationNode.Unlink();
    module->membershipChanged = 1;
  }
}

void RigidBodyComponent2D::AssignRestPolicy(int32_t mode) {
  restPolicy = mode;
  // Policy 0 forbids sleep and the other values allow it.
  SetSleepAllowed2D(mode != 0);
}

void RigidBodyComponent2D::AssignSweepMode(int32_t mode) {
  sweepMode = mode;
  if (engineBody == nullptr) return;
  if (mode == 1) {
    engineBody->flags |= kBodyBullet;
  } else {
    // Inverting the flag promotes it to int, so the cast brings the mask back to the 16 bits of
    // the flags.
    engineBody->flags &= static_cast<uint16_t>(~kBodyBullet);
  }
}

void RigidBodyComponent2D::AssignTakesPart(bool value) {
  takesPart = value ? 1 : 0;
  if (engineBody == nullptr) return;
  // Enabling adds and removes proxies and contacts, which a running step must not see.
  if (engineBody->world->IsLocked()) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "'%s' cannot join or leave the 2D simulation while it steps", GetName());
    return;
  }
  engineBody->SetEnabled(value);
}

void RigidBodyComponent2D::SetEngineKinematic(bool kinematic) {
  // The stored kind stays dynamic, which is what lets a later call with false find the component
  // eligible and turn the body back. Meanwhile Push refuses it, because it checks the engine's
  // type as well.
  if (engineBody == nullptr || bodyKind != kBodyKindDynamic2D) return;
  engineBody->SetBodyType(kinematic ? kBodyKinematic : kBodyDynamic);
}

void RigidBodyComponent2D::AssignFreezeFlags(uint32_t flags) {
  flags &= kFreezeAll2D;
  // The comparison comes after masking, so a call that differs only in unknown bits does not
  // rebuild the locks.
  if (flags == freezeFlags) return;
  freezeFlags = flags;
  if (engineBody != nullptr) RefreshAxisLocks(false);
  // The flags are kept even on a static component, and RefreshAxisLocks makes no axis locks for
  // it.
  if (flags != 0 && bodyKind == kBodyKindStatic2D) WarnStaticBody("freezing an axis");
}

void RigidBodyComponent2D::SetSleepAllowed2D(bool allowed) {
  if (engineBody == nullptr) return;
  // A static body stays sleep-allowed as it was made: it never sleeps or wakes by the step.
  if (allowed || engineBody->bodyType == kBodyStatic) {
    engineBody->flags |= kBodyMaySleep;
    return;
  }
  engineBody->flags &= static_cast<uint16_t>(~kBodyMaySleep);
  // A body already asleep would otherwise stay asleep although sleep is now forbidden.
  engineBody->Wake();
}

// Velocities.

Float2 RigidBodyComponent2D::CurrentVelocity() const {
  if (engineBody == nullptr || engineBody->bodyType == kBodyStatic) return Float2{0.0f, 0.0f};
  // While a glide is pending the engine velocity is only the means to reach the target. The saved
  // one is what the body gets back, so that is what is reported.
  return poseRecord.positionGlidePending != 0 ? poseRecord.savedVelocity : engineBody->velocity;
}

float RigidBodyComponent2D::CurrentSpinDegrees() const {
  if (engineBody == nullptr || engineBody->bodyType == kBodyStatic) return 0.0f;
  const float spin = poseRecord.angleGlidePending != 0 ? poseRecord.savedSpin : engineBody->spin;
  return static_cast<float>(spin * RadiansToDegrees);
}

void RigidBodyComponent2D::AssignVelocity(const Float2& velocity) {
  if (bodyKind == kBodyKindStatic2D) {
    WarnStaticBody("setting the velocity");
    return;
  }
  if (engineBody == nullptr) return;
  // During a glide the velocity belongs to the glide; this one follows when it ends.
  if (poseRecord.positionGlidePending != 0) {
    poseRecord.savedVelocity = velocity;
    return;
  }
  SetBodyVelocity2D(*engineBody, velocity);
}

void RigidBodyComponent2D::AssignSpinDegrees(float degreesPerSecond) {
  if (bodyKind == kBodyKindStatic2D) {
    WarnStaticBody("setting the spin");
    return;
  }
  if (engineBody == nullptr) return;
  const float spin = static_cast<float>(degreesPerSecond * DegreesToRadians);
  // This comes before the lock check: the spin is only noted here, and EndAngleGlide asks
  // SpinsFreely itself before applying it.
  if (poseRecord.angleGlidePending != 0) {
    poseRecord.savedSpin = spin;
    return;
  }
  if (!SpinsFreely(*engineBody)) return;
  // The square is positive for a turn in either direction, and a zero spin lets a sleeping body
  // sleep on.
  if (spin * spin > 0.0f) engineBody->Wake();
  engineBody->spin = spin;
}

// Pushes.

void RigidBodyComponent2D::Push(const Float2& force, float torque, int32_t mode) {
  // Both kinds must be dynamic: the stored one rules out kinematic and static components, the
  // engine's one a body that SetEngineKinematic has switched for now.
  if (bodyKind != kBodyKindDynamic2D || engineBody == nullptr || engineBody->bodyType != kBodyDynamic) return;
  engineBody->Wake();
  if (mode != kPushForce2D) {
    // An impulse acts at once, scaled by the inverse mass: with mass 2 the inverse is 0.5, and an
    // impulse of (4, 0) adds (2, 0) to the velocity.
    engineBody->velocity += engineBody->massInverse * force;
    engineBody->spin += engineBody->inertiaInverse * torque;
  } else {
    // Forces add up until the step uses them, so several pushes before one step act as their sum.
    engineBody->accumulatedForce += force;
    engineBody->accumulatedTorque += torque;
  }
}

void RigidBodyComponent2D::PushAtCentre(const Float2& force, int32_t mode) { Push(force, 0.0f, mode); }

void RigidBodyComponent2D::PushInBodyFrame(const Float2& force, int32_t mode) {
  // Push has its own null check, but the rotation is read before Push is reached.
  if (engineBody == nullptr) return;
  // Only the rotation applies, as a force has a direction but no place. On a body turned by 90
  // degrees, (1, 0) becomes (0, 1) in the world.
  Push(engineBody->transform.rotation.Apply(force), 0.0f, mode);
}

void RigidBodyComponent2D::PushAtWorldPoint(const Float2& force, const Float2& worldPoint, int32_t mode) {
  if (engineBody == nullptr) return;
  // The torque is the lever arm from the mass centre crossed with the force: an arm of (2, 0) and
  // a force of (0, 3) give 2 * 3 - 0 * 0 = 6. A push through the centre gives none.
  Push(force, Cross2D(worldPoint - engineBody->motion.c, force), mode);
}

void RigidBodyComponent2D::TwistBody(float torque, int32_t mode) { Push(Float2{0.0f, 0.0f}, torque, mode); }

// Space conversions.

Float2 RigidBodyComponent2D::WorldToBodyPoint(const Float2& worldPoint) const {
  return engineBody != nullptr ? engineBody->transform.ApplyInverse(worldPoint) : Float2{0.0f, 0.0f};
}

Float2 RigidBodyComponent2D::BodyToWorldPoint(const Float2& localPoint) const {
  return engineBody != nullptr ? engineBody->transform.Apply(localPoint) : Float2{0.0f, 0.0f};
}

Float2 RigidBodyComponent2D::WorldToBodyVector(const Float2& worldVector) const {
  // Vectors use the rotation alone, so the body's position does not shift them as it does points.
  return engineBody != nullptr ? engineBody->transform.rotation.ApplyInverse(worldVector) : Float2{0.0f, 0.0f};
}

Float2 RigidBodyComponent2D::BodyToWorldVector(const Float2& localVector) const {
  return engineBody != nullptr ? engineBody->transform.rotation.Apply(localVector) : Float2{0.0f, 0.0f};
}

Float2 RigidBodyComponent2D::VelocityAtWorldPoint(const Float2& worldPoint) const {
  if (engineBody == nullptr || bodyKind == kBodyKindStatic2D) return Float2{0.0f, 0.0f};
  // Turning adds a part at right angles to the arm: a spin of 2 radians per second and an arm of
  // (1, 0) add (0, 2). This uses the engine's present velocity, so during a glide it differs from
  // CurrentVelocity.
  return engineBody->velocity + CrossSpin2D(engineBody->spin, worldPoint - engineBody->motion.c);
}

Float2 RigidBodyComponent2D::VelocityAtBodyPoint(const Float2& localPoint) const {
  if (engineBody == nullptr) return Float2{0.0f, 0.0f};
  // Going through the world form also gives zero for a static component.
  return VelocityAtWorldPoint(engineBody->transform.Apply(localPoint));
}

// Moves and pose changes.

void RigidBodyComponent2D::GlideToPosition(const Float2& target) {
  if (bodyKind == kBodyKindStatic2D) {
    WarnStaticBody("gliding to a position");
    return;
  }
  if (engineBody != nullptr) StartPositionGlide(target);
}

void RigidBodyComponent2D::StartPositionGlide(const Float2& target) {
  const float inverse = 1.0f / FixedDelta2D();
  // The velocity that covers the whole way in one fixed step: 1 unit with a step of 0.02 seconds
  // needs 50 units per second.
  const Float2 velocity = inverse * (target - engineBody->transform.position);
  // A second glide before the step aims again but keeps the velocity the first one saved.
  if (poseRecord.positionGlidePending == 0) poseRecord.savedVelocity = engineBody->velocity;
  if (engineBody->bodyType != kBodyStatic) {
    if (!IsZero(velocity)) engineBody->Wake();
    engineBody->velocity = velocity;
  }
  // Damping would slow the body within the step and leave it short of the target. EndPositionGlide
  // puts the drag back.
  engineBody->velocityDamping = 0.0f;
  poseRecord.positionGlidePending = 1;
}

void RigidBodyComponent2D::GlideToAngle(float degrees) {
  if (bodyKind == kBodyKindStatic2D) {
    WarnStaticBody("gliding to an angle");
    return;
  }
  if (engineBody != nullptr) StartAngleGlide(static_cast<float>(degrees * DegreesToRadians));
}

void RigidBodyComponent2D::StartAngleGlide(float radians) {
  // The shorter way round: the difference wrapped into (-pi, pi].
  const double difference = static_cast<double>(radians) - engineBody->motion.a;
  // Sine and cosine drop whole turns: from 350 to 10 degrees the raw difference is -340, which
  // wraps to +20. With a step of 0.02 seconds that is 1000 degrees per second.
  double wrapped = std::atan2(std::sin(difference), std::cos(difference));
  // atan2 can return -pi for an exact half turn; this makes such a turn go the positive way.
  if (wrapped <= -3.14159265358979323846) wrapped = 3.14159265358979323846;
  const float spin = static_cast<float>(wrapped / FixedDelta2D());
  if (poseRecord.angleGlidePending == 0) poseRecord.savedSpin = engineBody->spin;
  // A locked body gets no spin, yet the glide still counts as pending and is ended like any other.
  if (SpinsFreely(*engineBody)) {
    if (spin * spin > 0.0f) engineBody->Wake();
    engineBody->spin = spin;
  }
  engineBody->spinDamping = 0.0f;
  poseRecord.angleGlidePending = 1;
}

void RigidBodyComponent2D::EndPositionGlide() {
  if (poseRecord.positionGlidePending == 0) return;
  // Cleared before the null check, so a glide whose engine body is gone does not stay pending for
  // the next one.
  poseRecord.positionGlidePending = 0;
  if (engineBody == nullptr) return;
  if (engineBody->bodyType != kBodyStatic) {
    engineBody->velocity = poseRecord.savedVelocity;
    if (!IsZero(poseRecord.savedVelocity)) engineBody->Wake();
  }
  // The field is read now, so a drag assigned during the glide takes effect here.
  engineBody->velocityDamping = velocityDrag;
}

void RigidBodyComponent2D::EndAngleGlide() {
  if (poseRecord.angleGlidePending == 0) return;
  poseRecord.angleGlidePending = 0;
  if (engineBody == nullptr) return;
  if (SpinsFreely(*engineBody)) {
    engineBody->spin = poseRecord.savedSpin;
    if (poseRecord.savedSpin * poseRecord.savedSpin > 0.0f) engineBody->Wake();
  }
  engineBody->spinDamping = spinDrag;
}

void RigidBodyComponent2D::TeleportToPosition(const Float2& position) {
  if (engineBody == nullptr) return;
  const Float2 current = engineBody->transform.position;
  // Each coordinate falls back on its own: a NaN in x keeps the current x while y still moves. The
  // angle is passed through unchanged.
  engineBody->SetPose(Float2{LimitedSigned(position.x, current.x), LimitedSigned(position.y, current.y)},
                      engineBody->motion.a);
  WakeEngineBody();
  // The glide's velocity was aimed from the old place and would carry the body off the new one.
  // Ending it brings back the saved velocity and the drag.
  EndPositionGlide();
  // The last written pose no longer describes the body, so HasTransformMoved answers true until
  // the record is valid again.
  poseRecord.poseValid = 0;
}

void RigidBodyComponent2D::TeleportToAngle(float degrees) {
  if (engineBody == nullptr) return;
  // The fallback is needed in degrees because the limit is applied before the conversion to
  // radians.
  const float current = static_cast<float>(engineBody->motion.a * RadiansToDegrees);
  const float limited = LimitedSigned(degrees, current);
  engineBody->SetPose(engineBody->transform.position, static_cast<float>(limited * DegreesToRadians));
  WakeEngineBody();
  EndAngleGlide();
  poseRecord.poseValid = 0;
}

void RigidBodyComponent2D::ResetInvalidBody() {
  if (engineBody == nullptr) return;
  engineBody->SetPose(Float2{0.0f, 0.0f}, 0.0f);
  if (engineBody->bodyType != kBodyStatic) {
    engineBody->velocity = Float2{0.0f, 0.0f};
    if ((engineBody->flags & kBodyRotationLocked) == 0) engineBody->spin = 0.0f;
  }
  // Runs after the new pose is set, so the joints are rebuilt from the origin and not from the
  // invalid pose.
  RecreateAttachedJoints();
}

// Sleep.

void RigidBodyComponent2D::WakeBody(bool rest) {
  if (engineBody == nullptr) return;
  // With rest set the call does the opposite of waking, and a static body is put to rest whatever
  // is asked.
  if (rest || engineBody->bodyType == kBodyStatic) {
    engineBody->PutToRest();
  } else {
    engineBody->Wake();
  }
}

void RigidBodyComponent2D::RouseBody() { WakeEngineBody(); }

// No engine body counts as not resting.
bool RigidBodyComponent2D::IsBodyResting() const { return engineBody != nullptr && !engineBody->IsAwake(); }

// Axis locks.

void RigidBodyComponent2D::RefreshAxisLocks(bool skipCreate) {
  if (engineBody == nullptr) return;
  PhysicsWorld2D* world = engineBody->world;
  // The rotation lock resets the mass and the constraints change the world's lists: never inside
  // a step.
  if (world->IsLocked()) return;
  // A changed rotation lock resets the mass, which calls back here; the locks it makes are
  // replaced below.
  engineBody->SetRotationLocked((freezeFlags & kFreezeRotation2D) != 0);
  // Both locks go even if only one flag changed, since the remaining one must be made again
  // through the present centre.
  if (xAxisLock != nullptr) world->DestroyConstraint(xAxisLock);
  if (yAxisLock != nullptr) world->DestroyConstraint(yAxisLock);
  xAxisLock = yAxisLock = nullptr;
  if (!GetGlobalModeFlag()) world->contacts.DiscardMoves();
  // With skipCreate the freeze flags stay stored, so a later refresh without it can make the locks
  // again.
  if (skipCreate || bodyKind == kBodyKindStatic2D) return;
  // Freezing x keeps the centre on a vertical line, freezing y on a horizontal one.
  if ((freezeFlags & kFreezeX2D) != 0) xAxisLock = CreateAxisLock(*engineBody, Float2{0.0f, UnitLimit});
  if ((freezeFlags & kFreezeY2D) != 0) yAxisLock = CreateAxisLock(*engineBody, Float2{UnitLimit, 0.0f});
}

bool RigidBodyComponent2D::HasTransformMoved(const TransformComponent& transform) const {
  // Only smoothing mode 1 with a valid record has a written position to compare with. In the other
  // cases the transform counts as moved, so no change is missed.
  if (poseSmoothing != 1 || poseRecord.poseValid == 0) return true;
  Float3 position;
  Quat rotation;
  transform.GetWorldPositionAndRotation(&position, &rotation);
  // A small tolerance absorbs rounding from the trip through the transform; a shift on either axis
  // beyond it is enough.
  return std::fabs(static_cast<double>(position.x) - poseRecord.writtenPosition.x) > MinimumShapeSize.bound ||
         std::fabs(static_cast<double>(position.y) - poseRecord.writtenPosition.y) > MinimumShapeSize.bound;
}

void RigidBodyComponent2D::RecreateAttachedJoints() {
  // While the world is not running a rebuild measures the joints again, as for a new other body.
  const bool remeasure = !GetGlobalModeFlag();
  DynamicArray<JointComponent2D*> joints;
  joints.tag = kMemoryTagThreadTemp;
  // The joints are gathered before the first rebuild because rebuilding changes the body's
  // constraint links, which a direct walk would still be following.
  CollectAttachedJoints(joints);
  for (JointComponent2D* joint : joints) joint->RecreateConstraint(remeasure);
  joints.FreeStorage();
}
