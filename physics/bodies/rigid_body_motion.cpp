// The motion operations of the rigid body: its pose, kinematic moves, velocities, forces and the two
// message handlers that keep the actor in step with the transform and with root motion.
#include <algorithm>
#include <cmath>

#include "app/frame_clock.h"
#include "foundation/reporting/report.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "physics/bodies/rigid_body_component.h"
#include "physics/colliders/collision_component.h"
#include "physics/system/physics3d_system.h"
#include "physics/system/physics_constants.h"
#include "physics/system/physics_math.h"
#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_scene.h"

namespace {

// The axis bits are consecutive, so xBit, xBit << 1 and xBit << 2 cover x, y and z, and one helper
// serves position and rotation locks alike. With just the second bit set, (1, 2, 3) becomes (1, 0,
// 3).
PxVec3 WithFrozenAxes(const Float3& v, uint32_t constraints, uint32_t xBit) {
  return PxVec3((constraints & xBit) != 0 ? 0.0f : v.x, (constraints & (xBit << 1)) != 0 ? 0.0f : v.y,
                (constraints & (xBit << 2)) != 0 ? 0.0f : v.z);
}

// A mode outside the three listed cases becomes a plain force instead of an error.
int32_t KitForceMode(int32_t mode) {
  switch (mode) {
    case kForceModeImpulse:
      return PxForceMode::eIMPULSE;
    case kForceModeVelocityChange:
      return PxForceMode::eVELOCITY_CHANGE;
    case kForceModeAcceleration:
      return PxForceMode::eACCELERATION;
    default:
      return PxForceMode::eFORCE;
  }
}

// The comparison is exact. The force methods use it to return early, because they pass true as the
// kit's wake argument and a zero force would otherwise wake a sleeping body.
bool IsZero(const Float3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

}  // namespace

// Folds the two mass-independent modes into force and impulse by multiplying with the stored mass,
// since the kit's helpers for a force at a position take just those two. With mass_ 2, an
// acceleration of (0, -10, 0) becomes a force of (0, -20, 0). The mode goes in as the engine's
// value and comes out as the kit's, so convert a given pair once.
void RigidBodyComponent::ConvertForce(Float3& force, int32_t& mode) const {
  mode = KitForceMode(mode);
  if (mode == PxForceMode::eVELOCITY_CHANGE) {
    force = force * mass_;
    mode = PxForceMode::eIMPULSE;
  } else if (mode == PxForceMode::eACCELERATION) {
    force = force * mass_;
    mode = PxForceMode::eFORCE;
  }
}

// Rejects non-finite parts and lengths off 1 by the tolerance or more, and reports the rejected
// value. SetRotation and StepToRotation return on false before they touch the actor.
bool RigidBodyComponent::CheckRotation(const Quat& q) const {
  const bool finite = std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
  const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (finite && std::fabs(length - 1.0f) < kUnitQuatTolerance) return true;
  ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                  "The rotation (%g, %g, %g, %g) given to the rigid body of '%s' is not a unit quaternion; it stays "
                  "where it is",
                  static_cast<double>(q.x), static_cast<double>(q.y), static_cast<double>(q.z),
                  static_cast<double>(q.w), GetName());
  return false;
}

// A null part keeps what is already pending, so a position and a rotation given separately before
// one step add up to a single target. Outside a scene it does nothing, because the kit accepts a
// kinematic target only for an actor in a scene.
void RigidBodyComponent::SetKinematicTargetPart(const PxVec3* position, const PxQuat* rotation) {
  if (!ActorInScene()) return;
  PxTransform target;
  // With no target pending, the missing half comes from the current pose, so the body holds still
  // in that part.
  if (!actor_->getKinematicTarget(target)) target = actor_->getGlobalPose();
  if (position != nullptr) target.p = *position;
  if (rotation != nullptr) target.q = *rotation;
  actor_->setKinematicTarget(target);
}

// Locked axes are zeroed here, because a velocity written directly would otherwise carry motion
// along them. The write wakes the body; without an actor the value is dropped.
void RigidBodyComponent::SetVelocity(const Float3& velocity) {
  if (actor_ != nullptr) actor_->setLinearVelocity(WithFrozenAxes(velocity, constraints_, kFreezePositionX), true);
}

Float3 RigidBodyComponent::GetVelocity() const {
  return actor_ != nullptr ? ToFloat3(actor_->getLinearVelocity()) : Float3{0.0f, 0.0f, 0.0f};
}

void RigidBodyComponent::SetAngularVelocity(const Float3& velocity) {
  if (actor_ != nullptr) actor_->setAngularVelocity(WithFrozenAxes(velocity, constraints_, kFreezeRotationX), true);
}

Float3 RigidBodyComponent::GetAngularVelocity() const {
  return actor_ != nullptr ? ToFloat3(actor_->getAngularVelocity()) : Float3{0.0f, 0.0f, 0.0f};
}

Float3 RigidBodyComponent::GetPosition() const {
  return actor_ != nullptr ? ToFloat3(actor_->getGlobalPose().p) : Float3{0.0f, 0.0f, 0.0f};
}

Quat RigidBodyComponent::GetRotation() const {
  return actor_ != nullptr ? ToQuat(actor_->getGlobalPose().q) : Quat{0.0f, 0.0f, 0.0f, 1.0f};
}

// Teleports the body: the pose changes at once, whether it is kinematic or not.
void RigidBodyComponent::SetPosition(const Float3& position) {
  if (actor_ == nullptr) return;
  PxTransform pose = actor_->getGlobalPose();
  pose.p = ToPxVec3(position);
  if (kinematic_) {
    // A target left from an earlier call would pull the body back in the coming step, so the
    // target follows the teleport. Clearing the bit records that it no longer comes from the
    // transform.
    SetKinematicTargetPart(&pose.p, nullptr);
    stateBits_ &= ~kKinematicTargetFromTransform;
  } else if (interpolation_ != nullptr) {
    // Without the reset, smoothing would blend across the jump and show the body sliding to its
    // new place.
    interpolation_->reset = 1;
  }
  actor_->setGlobalPose(pose, true);
}

void RigidBodyComponent::SetRotation(const Quat& rotation) {
  if (actor_ == nullptr || !CheckRotation(rotation)) return;
  PxTransform pose = actor_->getGlobalPose();
  pose.q = ToPxQuat(rotation);
  if (kinematic_) {
    SetKinematicTargetPart(nullptr, &pose.q);
    stateBits_ &= ~kKinematicTargetFromTransform;
  } else if (interpolation_ != nullptr) {
    interpolation_->reset = 1;
  }
  actor_->setGlobalPose(pose, true);
}

// A kinematic body gets just a target, so the step carries it there and it can push what it meets.
// A dynamic body is placed at once, but unlike SetPosition its interpolation record is not reset,
// so smoothing still runs from the previous pose.
void RigidBodyComponent::StepToPosition(const Float3& position) {
  if (actor_ == nullptr) return;
  const PxVec3 p = ToPxVec3(position);
  if (kinematic_) {
    SetKinematicTargetPart(&p, nullptr);
    stateBits_ &= ~kKinematicTargetFromTransform;
    return;
  }
  PxTransform pose = actor_->getGlobalPose();
  pose.p = p;
  actor_->setGlobalPose(pose, true);
}

void RigidBodyComponent::StepToRotation(const Quat& rotation) {
  if (actor_ == nullptr || !CheckRotation(rotation)) return;
  const PxQuat q = ToPxQuat(rotation);
  if (kinematic_) {
    SetKinematicTargetPart(nullptr, &q);
    stateBits_ &= ~kKinematicTargetFromTransform;
    return;
  }
  PxTransform pose = actor_->getGlobalPose();
  pose.q = q;
  actor_->setGlobalPose(pose, true);
}

// Copies the whole transform pose, without looking at change flags. A kinematic body takes it as
// target and as pose, so the coming step has no distance left to cover.
void RigidBodyComponent::SyncPoseFromTransform() {
  const TransformComponent* transform = GetTransform();
  if (actor_ == nullptr || transform == nullptr) return;
  Float3 position;
  Quat rotation;
  transform->GetWorldPositionAndRotation(&position, &rotation);
  const PxTransform pose = ToPxTransform(position, rotation);
  if (kinematic_) {
    if (ActorInScene()) actor_->setKinematicTarget(pose);
    stateBits_ |= kKinematicTargetFromTransform;
  }
  actor_->setGlobalPose(pose, true);
}

void RigidBodyComponent::OnTransformChanged(uint32_t flags) {
  const TransformComponent* transform = GetTransform();
  if (actor_ == nullptr || transform == nullptr) return;
  const Physics3DSystem* system = GetPhysics3DSystem();
  const bool messagesOff = system != nullptr && !system->transformMessagesEnabled;
  // While transform messages are off, an awake dynamic body keeps its simulated pose. Kinematic
  // and sleeping bodies still follow the transform, and a missing system counts as messages on.
  if (!kinematic_ && !actor_->isSleeping() && messagesOff) return;
  const bool position = (flags & kTransformChangedPosition) != 0;
  // A scale change also rewrites the rotation.
  const bool rotation = (flags & (kTransformChangedRotation | kTransformChangedScale)) != 0;
  if (!position && !rotation) return;
  Float3 worldPosition;
  Quat worldRotation;
  transform->GetWorldPositionAndRotation(&worldPosition, &worldRotation);
  // Starting from the actor's pose keeps the simulated value of the part that did not change.
  PxTransform pose = actor_->getGlobalPose();
  if (position) pose.p = ToPxVec3(worldPosition);
  if (rotation) pose.q = ToPxQuat(worldRotation);
  if (kinematic_) {
    // With bit 0x20 set the pose stays put and the new place goes in as a target alone, so the
    // body travels there during the step.
    if ((flags & 0x20) == 0) actor_->setGlobalPose(pose, true);
    if (ActorInScene()) {
      if (position && rotation) {
        actor_->setKinematicTarget(pose);
      } else {
        // One changed part is merged into the pending target; writing the full pose would discard
        // the other half of a target set earlier.
        SetKinematicTargetPart(position ? &pose.p : nullptr, rotation ? &pose.q : nullptr);
      }
    }
    stateBits_ |= kKinematicTargetFromTransform;
    return;
  }
  actor_->setGlobalPose(pose, true);
  if (interpolation_ != nullptr) interpolation_->reset = 1;
}

void RigidBodyComponent::OnRootMotion(RootMotionRecord& record) {
  if (actor_ == nullptr || record.handled != 0) return;
  if (kinematic_) {
    const Float3 position = GetPosition();
    SetPosition(position + record.deltaPosition);
    SetRotation(record.deltaRotation);
  } else {
    const FrameClock* clock = GetFrameClock();
    // Turns a displacement per frame into a velocity: at a rate of 50, a delta of 0.1 becomes 5
    // units per second. Without a clock the wanted velocity is zero.
    const float inverse = clock != nullptr ? clock->current.rate : 0.0f;
    const PxQuat rotation = actor_->getGlobalPose().q;
    // Both velocities are brought into the body's own axes, so the blend below works along the
    // body's up direction even when it is tilted.
    PxVec3 wanted = rotation.rotateInv(ToPxVec3(record.deltaPosition * inverse));
    const PxVec3 current = rotation.rotateInv(actor_->getLinearVelocity());
    const float w = record.gravityWeight;
    // Weight 1 keeps the current vertical speed and weight 0 takes the motion's. With w 0.25,
    // wanted 4 and current -2, the result is 3 - 0.5 = 2.5.
    wanted.y = (1.0f - w) * wanted.y + w * current.y;
    if (GetGravityEnabled()) {
      // Cancels the share of gravity that the motion replaces: at w 0.25 three quarters are
      // countered, at w 1 the force is zero and AddForce returns early.
      if (const Physics3DSystem* system = GetPhysics3DSystem()) AddForce(system->GetGravity() * -(1.0f - w), kForceModeAcceleration);
    }
    SetVelocity(ToFloat3(rotation.rotate(wanted)));
    StepToRotation(record.deltaRotation);
  }
  record.handled = 1;
}

void RigidBodyComponent::AddForce(const Float3& force, int32_t mode) {
  if (!IsDynamicInScene() || IsZero(force)) return;
  Float3 converted = force;
  ConvertForce(converted, mode);
  actor_->addForce(ToPxVec3(converted), mode, true);
}

void RigidBodyComponent::AddLocalForce(const Float3& force, int32_t mode) {
  if (!IsDynamicInScene() || IsZero(force)) return;
  Float3 converted = force;
  ConvertForce(converted, mode);
  // Applied at the centre of mass, so the force pushes without turning the body.
  PxRigidBodyExt::addLocalForceAtLocalPos(*actor_, ToPxVec3(converted), actor_->getCMassLocalPose().p, mode, true);
}

void RigidBodyComponent::AddTorque(const Float3& torque, int32_t mode) {
  if (!IsDynamicInScene() || IsZero(torque)) return;
  // No mass conversion here: for a torque the kit relates the acceleration modes to the inertia,
  // which mass_ could not stand in for.
  actor_->addTorque(ToPxVec3(torque), KitForceMode(mode), true);
}

void RigidBodyComponent::AddLocalTorque(const Float3& torque, int32_t mode) {
  if (!IsDynamicInScene() || IsZero(torque)) return;
  actor_->addTorque(actor_->getGlobalPose().q.rotate(ToPxVec3(torque)), KitForceMode(mode), true);
}

void RigidBodyComponent::AddForceAtPoint(const Float3& force, const Float3& point, int32_t mode) {
  if (!IsDynamicInScene() || IsZero(force)) return;
  Float3 converted = force;
  ConvertForce(converted, mode);
  PxRigidBodyExt::addForceAtPos(*actor_, ToPxVec3(converted), ToPxVec3(point), mode, true);
}

void RigidBodyComponent::AddBlastForce(float force, const Float3& centre, float radius, float upwardsModifier,
                                       int32_t mode) {
  if (!IsDynamicInScene() || force == 0.0f) return;
  // The lowered centre sets the push direction but not the falloff. A centre at height 2 with a
  // modifier of 1 pushes as if from height 1, which lifts the body.
  const Float3 lowered{centre.x, centre.y - upwardsModifier, centre.z};
  Float3 point;
  float squared = 0.0f;
  NearestPointOnBounds(centre, point, squared);
  if (upwardsModifier != 0.0f) {
    float unused = 0.0f;
    // Replaces the point of attack but leaves squared alone, so the strength still follows the
    // distance to the real centre.
    NearestPointOnBounds(lowered, point, unused);
  }
  float falloff = 1.0f;
  // Linear falloff: a squared distance of 9 with radius 10 gives 1 - 3/10 = 0.7, and at the radius
  // or beyond it is 0. A radius near zero means full strength at any distance.
  if (radius > kSmallLength) falloff = 1.0f - std::clamp(std::sqrt(squared) / radius, 0.0f, 1.0f);
  Float3 direction = point - lowered;
  const float length = direction.Magnitude();
  if (length > kSmallLength) {
    direction = direction * (1.0f / length);
  } else {
    // The lowered centre lies inside the bounds, so there is no direction to normalize. The centre
    // of mass gives one, and straight up is the last resort.
    direction = GetWorldCenterOfMass() - lowered;
    if (!(direction.Magnitude() > kSmallLength)) direction = Float3{0.0f, 1.0f, 0.0f};
  }
  AddForceAtPoint(direction * (force * falloff), point, mode);
}

// Measures to the shapes' world-aligned boxes, not to their surfaces. A point inside a box is its
// own nearest point with distance 0; a body without shapes answers with its centre of mass.
void RigidBodyComponent::NearestPointOnBounds(const Float3& point, Float3& nearest, float& squaredDistance) const {
  squaredDistance = kLargeDistance;
  nearest = GetWorldCenterOfMass();
  if (actor_ == nullptr || actor_->getNbShapes() == 0) {
    squaredDistance = (nearest - point).SqrMagnitude();
    return;
  }
  const PxTransform pose = actor_->getGlobalPose();
  for (uint32_t i = 0; i < actor_->getNbShapes(); ++i) {
    const PxShape* shape = actor_->getShape(i);
    PxVec3 low;
    PxVec3 high;
    shape->getWorldBounds(pose * shape->getLocalPose(), low, high);
    const Float3 candidate{std::clamp(point.x, low.x, high.x), std::clamp(point.y, low.y, high.y),
                           std::clamp(point.z, low.z, high.z)};
    const float distance = (candidate - point).SqrMagnitude();
    if (distance < squaredDistance) {
      squaredDistance = distance;
      nearest = candidate;
    }
  }
}

Float3 RigidBodyComponent::GetVelocityAtPoint(const Float3& worldPoint) const {
  if (actor_ == nullptr) return Float3{0.0f, 0.0f, 0.0f};
  return ToFloat3(PxRigidBodyExt::getVelocityAtPos(*actor_, ToPxVec3(worldPoint)));
}

Float3 RigidBodyComponent::GetVelocityAtLocalPoint(const Float3& offset) const {
  if (actor_ == nullptr) return Float3{0.0f, 0.0f, 0.0f};
  return ToFloat3(PxRigidBodyExt::getVelocityAtPos(*actor_, actor_->getGlobalPose().p + ToPxVec3(offset)));
}

namespace {

// A body without an owner sweeps with the mask of layer 0.
uint32_t BodyLayerMask(const RigidBodyComponent& body, const Physics3DSystem& system) {
  const Entity* owner = body.GetOwner();
  return system.GetLayerCollisionMask(owner != nullptr ? static_cast<int32_t>(owner->GetLayer()) : 0);
}

}  // namespace

bool RigidBodyComponent::CastBody(const Float3& direction, float distance, SceneQueryHit& hit, int32_t trigger) {
  Physics3DSystem* system = GetPhysics3DSystem();
  if (system == nullptr || actor_ == nullptr || !inScene_) return false;
  return system->SweepBody(actor_, direction, distance, hit, BodyLayerMask(*this, *system), trigger);
}

const DynamicArray<SceneQueryHit>* RigidBodyComponent::CastBodyAll(const Float3& direction, float distance,
                                                                   int32_t trigger) {
  Physics3DSystem* system = GetPhysics3DSystem();
  if (system == nullptr) return nullptr;
  if (actor_ == nullptr || !inScene_) {
    // Out of the scene the caller gets an empty list, and null is kept for a missing system. The
    // buffer is shared, so this also empties an earlier result held in it.
    system->queryBuffers.hits.Clear();
    return &system->queryBuffers.hits;
  }
  return &system->SweepBodyAll(actor_, direction, distance, BodyLayerMask(*this, *system), trigger);
}
