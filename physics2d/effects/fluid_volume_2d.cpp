/*
 * Step turns each contact record into forces on the touching body. SubmergedShape2D gives the area
 * and centroid below SurfaceHeight, lift and linear damping are pushed at that centroid, and spin
 * damping goes into the torque. A body touching through several shapes is handled once per record,
 * so its shapes add up. The forces only accumulate on the body here; Step leaves its velocity
 * unchanged.
 */
#include "physics2d/effects/fluid_volume_2d.h"

#include <algorithm>
#include <cmath>

#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "physics2d/bodies/rigid_body_component_2d.h"
#include "physics2d/colliders/collision_component_2d.h"
#include "physics2d/effects/effect_kind_registration_2d.h"
#include "physics2d/effects/effect_pushes_2d.h"
#include "physics2d/effects/submerged_area_2d.h"
#include "physics2d/engine/world.h"
#include "physics2d/joints/joint_kind_support_2d.h"
#include "serialization/archives/archives.h"

TypeInfo FluidVolumeComponent2D::typeInfo;

namespace {

// The motion of the body's material at a world point: its velocity plus what its spin adds at that
// offset from the centre of mass. A null body counts as standing still.
Float2 VelocityAtPoint(const Body2DCore* body, const Float2& point) {
  if (body == nullptr) return Float2{0.0f, 0.0f};
  return body->velocity + CrossSpin2D(body->spin, point - body->motion.c);
}

}  // namespace

FluidVolumeComponent2D::FluidVolumeComponent2D(MemoryTag memoryTag, int32_t creationMode)
    : ContactEffectComponent2D(memoryTag, creationMode) {
  // Equal seeds give equal sequences, so two volumes stepped equally often draw the same
  // fractions. The constructor leaves the settings unset; Reset or a transfer has to fill them
  // before Step reads them.
  random.Seed(0);
}

void FluidVolumeComponent2D::Reset() {
  ContactEffectComponent2D::Reset();
  surfaceLevel = 0.0f;
  density = kDefaultFluidDensity;
  linearDamping = kDefaultFluidDamping;
  spinDamping = kDefaultFluidDamping;
  currentAngle = 0.0f;
  currentStrength = 0.0f;
  currentJitter = 0.0f;
}

// Applies the setters' clamps to values that reached the fields another way, such as through
// Transfer.
void FluidVolumeComponent2D::ValidateSettings() {
  ContactEffectComponent2D::ValidateSettings();
  surfaceLevel = ClampLowToMax2D(surfaceLevel);
  currentStrength = ClampLowToMax2D(currentStrength);
  currentJitter = ClampLowToMax2D(currentJitter);
  density = ClampToMax2D(density);
  linearDamping = ClampToMax2D(linearDamping);
  spinDamping = ClampToMax2D(spinDamping);
  currentAngle = ClampLowToMax2D(currentAngle);
}

void FluidVolumeComponent2D::SetSurfaceLevel(float value) { surfaceLevel = ClampLowToMax2D(value); }
void FluidVolumeComponent2D::SetDensity(float value) {
  const float limited = ClampToMax2D(value);
  // Compared after clamping, so setting the same density repeatedly does not keep waking the
  // bodies.
  if (limited == density) return;
  density = limited;
  WakeRecordBodies();
}
void FluidVolumeComponent2D::SetLinearDamping(float value) { linearDamping = ClampToMax2D(value); }
void FluidVolumeComponent2D::SetSpinDamping(float value) { spinDamping = ClampToMax2D(value); }
void FluidVolumeComponent2D::SetCurrentAngle(float degrees) { currentAngle = ClampLowToMax2D(degrees); }
void FluidVolumeComponent2D::SetCurrentStrength(float value) { currentStrength = ClampLowToMax2D(value); }
void FluidVolumeComponent2D::SetCurrentJitter(float value) { currentJitter = ClampLowToMax2D(value); }

// Only the height and vertical scale of the owner count, so turning it does not tilt the surface.
// With the owner at y = 2, scale 3 and level 0.5 the line lies at 3.5. Without a transform the
// level itself is the world height.
float FluidVolumeComponent2D::SurfaceHeight() const {
  const TransformComponent* transform = GetOwner() != nullptr ? GetTransformOfEntity(GetOwner()) : nullptr;
  if (transform == nullptr) return surfaceLevel;
  return transform->GetWorldPosition().y + surfaceLevel * transform->GetWorldScaleDiagonal().y;
}

// The current counts once, scaled by the submerged area, inside the lift. The step as first written
// also added the bare current to the force a second time; whether that was meant is still open, and
// the single term is kept until it is settled.
void FluidVolumeComponent2D::Step(float dt) {
  // A step of zero length makes both damping caps below zero, so only the lift remains.
  const float inverseStep = dt > 0.0f ? 1.0f / dt : 0.0f;
  const float strength = random.DrawFraction() * currentJitter + currentStrength;
  const float angle = currentAngle * kRadiansPerDegree2D;
  const Float2 current{std::cos(angle) * strength, std::sin(angle) * strength};
  const float surface = SurfaceHeight();
  for (size_t i = 0; i < records.size; ++i) {
    const EffectContact2D& record = records.data[i];
    Body2DCore& body = *record.otherBody;
    const BodyShape2D* shape = record.otherShape;
    if (body.bodyType != kBodyDynamic || shape->trigger != 0 || !(shape->massCache.area > 0.0f)) continue;
    const RigidBodyComponent2D* rigidBody = RigidBodyOfEngineBody(&body);
    // Under automatic mass a shape of zero density is skipped. The value serves this test alone
    // and does not scale the lift.
    const float scale = rigidBody != nullptr && rigidBody->UsesAutomaticMass() ? shape->density : UnitLimit;
    if (scale == 0.0f) continue;
    const SubmergedPart2D part = SubmergedShape2D(*shape->shape, body.transform, surface);
    if (part.area < SmallValueEpsilon) continue;
    const Float2 gravity = body.world != nullptr ? body.world->gravity : Float2{0.0f, DefaultGravityY};
    // The minus sign turns gravity into lift: density 2, area 0.5, factor 1 and gravity (0, -10)
    // give (0, 10).
    const Float2 lift = (-density * part.area * body.gravityFactor) * gravity + part.area * current;
    const Float2 relative = VelocityAtPoint(&body, part.centroid) - VelocityAtPoint(record.ownBody, part.centroid);
    // The cap keeps one record's damping from reversing the relative motion. For mass 2 and dt
    // 0.02 it is 100; at relative speed 3 the force of 300 changes the velocity by 3 in that step,
    // just stopping it.
    const float damping = std::min(linearDamping * part.area, body.mass * inverseStep);
    const Float2 force = lift - damping * relative;
    // The push wakes the body, so a force below the threshold is dropped rather than disturbing a
    // sleeping one.
    if (LengthSquared2D(force) > kFluidForceThreshold * kFluidForceThreshold) {
      PushBodyAtPoint2D(body, force, part.centroid);
    }
    // Capped like the linear damping, with inertia in place of mass, but acting on the body's own
    // spin, not on its spin relative to the effect body.
    const float spinDampingStrength = std::min(spinDamping * part.area, body.inertia * inverseStep);
    const float torque = -body.spin * spinDampingStrength;
    if (torque * torque > kFluidTorqueThreshold * kFluidTorqueThreshold) {
      body.Wake();
      body.accumulatedTorque += torque;
    }
  }
}

template <class Archive>
void FluidVolumeComponent2D::Transfer(Archive& archive) {
  ContactEffectComponent2D::Transfer(archive);
  archive.Transfer(surfaceLevel, "surfaceLevel");
  archive.Transfer(density, "density");
  archive.Transfer(linearDamping, "linearDamping");
  archive.Transfer(spinDamping, "spinDamping");
  archive.Transfer(currentAngle, "currentAngle");
  archive.Transfer(currentStrength, "currentStrength");
  archive.Transfer(currentJitter, "currentJitter");
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(FluidVolumeComponent2D, "FluidVolumeComponent2D")
ENGINE_INSTANTIATE_TRANSFERS(FluidVolumeComponent2D);

void FluidVolumeComponent2D::RegisterClass() {
  RegisterContactEffectKind2D<FluidVolumeComponent2D>(kClassIdFluidVolumeComponent2D, "FluidVolumeComponent2D",
                                                      &typeInfo);
}
