/*
 * Represents one wheel as a collider that owns no shape of its own but a slot in the kit vehicle
 * of the rigid body above it. Attaching takes a disabled slot or replaces the vehicle by one with
 * a slot more; detaching disables the slot and frees the vehicle with its last wheel. The
 * component's fields are the source: setters, transform changes and CompleteSetup write them into
 * the slot, while commands and queries go straight to the kit. The parts share body_ and
 * wheelIndex_, and GetVehicle tells whether both are valid.
 */
#include "physics/vehicles/wheel_component.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "foundation/math/quaternion.h"
#include "foundation/reporting/report.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "objects/transforms/transform_change_tracking.h"
#include "physics/bodies/rigid_body_component.h"
#include "physics/system/physics_constants.h"
#include "physics/system/physics_kit.h"
#include "physics/system/physics_math.h"
#include "physics/system/physics_messages.h"
#include "physics/system/stored_form_checks.h"
#include "physics/vehicles/vehicle_system.h"
#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_vehicle.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo WheelComponent::typeInfo;

namespace {

constexpr float kRadiansPerDegree = 3.14159265358979f / 180.0f;
// One turn per second is 2 pi radians per second and comes out as 60.
constexpr float kRpmPerRadianPerSecond = 60.0f / (2.0f * 3.14159265358979f);
constexpr uint32_t kLayerByte = 0xFF;

// Rewrites just word 0 of the ray's filter data; the collider handle and the vehicle tag in the
// other words stay.
void HandleLayerChanged(Object* receiver, int32_t, const MessagePayload&) {
  auto* wheel = static_cast<WheelComponent*>(static_cast<Component*>(receiver));
  if (PxVehicleNoDrive* vehicle = wheel->GetVehicle()) {
    PxFilterData data = vehicle->wheelsSimData.getSceneQueryFilterData(static_cast<uint32_t>(wheel->GetWheelIndex()));
    data.word0 = wheel->GetOwner() != nullptr ? static_cast<uint32_t>(wheel->GetOwner()->GetLayer()) & kLayerByte : 0;
    vehicle->wheelsSimData.setSceneQueryFilterData(static_cast<uint32_t>(wheel->GetWheelIndex()), data);
  }
}
void HandleRigidBodyChanged(Object* receiver, int32_t, const MessagePayload&) {
  static_cast<WheelComponent*>(static_cast<Component*>(receiver))->RecreateIfActive();
}
void HandleTransformChanged(Object* receiver, int32_t, const MessagePayload& payload) {
  static_cast<WheelComponent*>(static_cast<Component*>(receiver))->OnTransformChanged(static_cast<uint32_t>(payload.value));
}

// Makes one result per wheel, for the rigid body to hold and for FreeTagged to free under the same
// tag. They start in the air, so a wheel reports no ground before its first step.
PxWheelQueryResult* NewResults(uint32_t count) {
  auto* results = static_cast<PxWheelQueryResult*>(
      AllocateTagged(sizeof(PxWheelQueryResult) * count, 16, kMemoryTagPhysics, 0, __FILE__, __LINE__));
  if (results == nullptr) return nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    new (&results[i]) PxWheelQueryResult();
    results[i].isInAir = true;
    results[i].tireSurfaceType = 0xFFFFFFFFu;
  }
  return results;
}

float FiniteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

}  // namespace

WheelComponent::WheelComponent(MemoryTag memoryTag, int32_t creationMode) : CollisionComponent(memoryTag, creationMode) {
  curves_[0] = kDefaultLongitudinalGrip;
  curves_[1] = kDefaultLateralGrip;
}

// The vehicle refers to this wheel through its user data, so the slot is given up before the
// component goes.
WheelComponent::~WheelComponent() { DestroyShape(); }

void WheelComponent::ResetToDefaults() {
  CollisionComponent::ResetToDefaults();
  ApplyDefaults();
}

// Goes through the setters instead of the fields, so that the slot of an attached wheel follows as
// well.
void WheelComponent::ApplyDefaults() {
  SetCenter(Float3{0.0f, 0.0f, 0.0f});
  SetRadius(kWheelSharedDefault);
  SetSpring(WheelSpring{kWheelDefaultStiffness, kWheelDefaultDamping, kWheelSharedDefault});
  SetTravel(kWheelDefaultTravel);
  SetForcePointDistance(0.0f);
  SetMass(kWheelDefaultMass);
  SetRollingDamping(kWheelDefaultRollingDamping);
  SetLongitudinalCurve(kDefaultLongitudinalGrip);
  SetLateralCurve(kDefaultLateralGrip);
}

// The gate for all slot access. A result other than null also means that body_ and its actor exist
// and wheelIndex_ is not negative, and callers use all three without testing them again.
PxVehicleNoDrive* WheelComponent::GetVehicle() const {
  return body_ != nullptr && wheelIndex_ >= 0 && body_->GetActor() != nullptr ? body_->GetVehicle() : nullptr;
}
bool WheelComponent::Attached() const { return GetVehicle() != nullptr; }

// A sleeping body would not react to a changed setting. The kit allows waking only an actor that
// is in a scene.
void WheelComponent::WakeBody() const {
  if (body_ != nullptr && body_->GetActor() != nullptr && body_->GetActor()->getScene() != nullptr) body_->GetActor()->wakeUp();
}

// The height scale alone counts for radius, travel and force point: an object scaled by (2, 3, 2)
// gets a radius three times as large.
float WheelComponent::ScaleY() const { return std::fabs(GetColliderWorldScale(*this).y); }
// A radius that scaling brings close to 0 is replaced by the fallback, because wheel inertia is
// computed from it.
float WheelComponent::ScaledRadius() const {
  const float r = std::fabs(radius_ * ScaleY());
  return r < kMinCollisionExtent ? kWheelFallbackExtent : r;
}
float WheelComponent::ScaledTravel() const {
  const float t = std::fabs(travel_ * ScaleY());
  return t < kMinCollisionExtent ? kWheelFallbackExtent : t;
}
float WheelComponent::ScaledForcePointDistance() const { return forcePointDistance_ * ScaleY(); }

PxTransform WheelComponent::GetWorldPoseMatrix(const TransformComponent& transform) const {
  return PxTransform(ToPxVec3(transform.TransformPointToWorld(centre_)), ToPxQuat(transform.GetWorldRotation()));
}

// ---- Attaching -------------------------------------------------------------------------------------

void WheelComponent::CreateShape(RigidBodyComponent* excludedBody) {
  // A wheel that already holds a slot gives it up first, so it does not end up in two.
  if (wheelIndex_ >= 0) DestroyShape();
  if (FindOwningBody(excludedBody) == nullptr) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "The wheel of '%s' needs a rigid body on its object or above it", GetName());
    return;
  }
  AttachToBody(excludedBody);
}

void WheelComponent::CreateShapeIfMissing() {
  if (wheelIndex_ == -1 && IsActiveAndEnabled()) CreateShape(nullptr);
}

// Needs a body and a running SDK, otherwise the wheel silently stays detached. Takes a disabled
// slot if the vehicle has one, since that is far cheaper than GrowVehicle.
void WheelComponent::AttachToBody(RigidBodyComponent* excludedBody) {
  RigidBodyComponent* body = FindOwningBody(excludedBody);
  if (body == nullptr || GetPhysicsSdk() == nullptr) return;
  // The wheel may be set up before its body, so the actor is created here if it is still absent.
  if (body->GetActor() == nullptr) body->CreateActor(body->GetOwner()->IsEffectivelyActive());
  body_ = body;
  if (body->GetActor() == nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "The rigid body of the wheel of '%s' has no kit actor", GetName());
    body_ = nullptr;
    return;
  }
  if (PxVehicleNoDrive* vehicle = body->GetVehicle()) {
    for (uint32_t slot = 0; slot < vehicle->getNbWheels(); ++slot) {
      // Slots of removed wheels are used again: if wheel 1 of 4 left, the next one to attach
      // becomes wheel 1 and the others keep their numbers.
      if (!vehicle->wheelsSimData.getIsWheelDisabled(slot)) continue;
      // Set before the slot is configured, because UpdateWheelOffsets asks GetVehicle, which
      // answers null while the index is negative.
      wheelIndex_ = static_cast<int32_t>(slot);
      ConfigureWheelSlot(*body, *vehicle, slot);
      VehicleSystem::MarkVehicleDirty(body->GetVehicleIndex());
      return;
    }
  }
  GrowVehicle(*body);
}

// A kit vehicle has a fixed number of wheels, so one more wheel means a new vehicle with n + 1
// slots that takes over everything from the old one. Up to SetVehicle any failure leaves the body
// with its old vehicle and this wheel detached. After it the new vehicle is filled, bound to the
// actor and started, and the old one is removed last because its data is read until then.
void WheelComponent::GrowVehicle(RigidBodyComponent& body) {
  PxVehicleNoDrive* old = body.GetVehicle();
  const uint32_t n = old != nullptr ? old->getNbWheels() : 0;
  if (n >= kMaxVehicleWheels) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "A vehicle holds at most %u wheels: the wheel of '%s' stays detached",
                    static_cast<unsigned>(kMaxVehicleWheels), GetName());
    body_ = nullptr;
    return;
  }
  PxVehicleNoDrive* vehicle = PxVehicleNoDrive::allocate(n + 1);
  PxWheelQueryResult* results = vehicle != nullptr ? NewResults(n + 1) : nullptr;
  // Covers both failures: without a vehicle no results were requested and the pointer is null as
  // well.
  if (results == nullptr) {
    if (vehicle != nullptr) vehicle->free();
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "Out of memory: the wheel of '%s' stays detached", GetName());
    body_ = nullptr;
    return;
  }
  PxWheelQueryResult* oldResults = body.GetWheelResults();
  // The old wheels keep their last contact, so ground queries between now and the next step still
  // answer.
  for (uint32_t i = 0; i < n && oldResults != nullptr; ++i) results[i] = oldResults[i];
  const int32_t oldIndex = body.GetVehicleIndex();
  const int32_t index = VehicleSystem::AddVehicle(vehicle, n + 1, results);
  if (index < 0) {
    vehicle->free();
    FreeTagged(results, kMemoryTagPhysics);
    body_ = nullptr;
    return;
  }
  FreeTagged(oldResults, kMemoryTagPhysics);
  // Comes before the slots are configured, because the wheels reach the new vehicle through the
  // body from here on.
  body.SetVehicle(vehicle, index, results);
  wheelIndex_ = static_cast<int32_t>(n);
  PxVehicleWheelsSimData& sim = vehicle->wheelsSimData;
  sim.setMinLongSlipDenominator(kWheelMinLongSlipDenominator);
  if (old != nullptr) {
    sim.setTireLoadFilterData(old->wheelsSimData.getTireLoadFilterData());
    for (uint32_t i = 0; i < n; ++i) {
      sim.copy(old->wheelsSimData, i, i);
      // The user data is not part of the simulation settings copied above. It must be in place
      // before ConfigureWheelSlot, which recomputes the masses and finds the other wheels through
      // it.
      vehicle->wheelsDynData.setUserData(i, old->wheelsDynData.getUserData(i));
      PxFilterData data = sim.getSceneQueryFilterData(i);
      // The copied filter data still carries the tag of the old index.
      data.word2 = WithVehicleTag(data.word2, index);
      sim.setSceneQueryFilterData(i, data);
    }
  }
  ConfigureWheelSlot(body, *vehicle, n);
  vehicle->setup(GetPhysicsSdk(), body.GetActor(), sim);
  // The rest state clears the motion of the wheels, so speeds and angles are put back after it; a
  // moving vehicle that gains a wheel keeps its others turning.
  vehicle->setToRestState();
  for (uint32_t i = 0; i < n; ++i) {
    vehicle->wheelsDynData.setWheelRotationSpeed(i, old->wheelsDynData.getWheelRotationSpeed(i));
    vehicle->wheelsDynData.setWheelRotationAngle(i, old->wheelsDynData.getWheelRotationAngle(i));
    vehicle->wheelsDynData.setTireForceShaderData(i, old->wheelsDynData.getTireForceShaderData(i));
  }
  // Hands over the address of curves_, not a copy: GripCurveTireModel reads the component's own
  // two curves, which therefore must stay next to each other, longitudinal first.
  vehicle->wheelsDynData.setTireForceShaderData(n, curves_);
  vehicle->wheelsDynData.setTireForceShaderFunction(&GripCurveTireModel);
  if (old != nullptr) {
    // The new vehicle was added last, so removing the old one moves it into the old place: with 3
    // vehicles and the old one at 1, the new one starts at 3 and ends at 1. RemoveVehicle tells
    // the body through the actor's user data, which works only because setup has bound the actor
    // by now.
    VehicleSystem::RemoveVehicle(old, oldIndex);
    old->free();
  }
}

// Fills one slot from the component's fields, for a new slot and for a reused one alike. The body
// must already know the vehicle and wheelIndex_ must be set, since the last steps go through
// GetVehicle.
void WheelComponent::ConfigureWheelSlot(RigidBodyComponent& body, PxVehicleNoDrive& vehicle, uint32_t slot) {
  PxVehicleWheelsSimData& sim = vehicle.wheelsSimData;
  sim.enableWheel(slot);
  // Applies to the whole vehicle, so attaching a wheel also replaces counts given earlier through
  // SetSubstepCounts.
  sim.setSubStepCount(kWheelSubstepThreshold, 5, 1);
  PxVehicleSuspensionData suspension;
  suspension.springStrength = spring_.stiffness;
  suspension.springDamperRate = spring_.damping;
  // The rest fraction splits the travel: with 0.25 and a travel of 0.4 the wheel can rise 0.3 and
  // drop 0.1 from its rest position.
  suspension.maxCompression = (1.0f - spring_.restFraction) * ScaledTravel();
  suspension.maxDroop = spring_.restFraction * ScaledTravel();
  // Stands in only until RecomputeSprungMasses below gives each wheel its share.
  suspension.sprungMass = body.GetMass();
  sim.setSuspensionData(slot, suspension);
  PxVehicleWheelData wheel;
  const float r = ScaledRadius();
  wheel.radius = r;
  wheel.width = kWheelWidth;
  wheel.mass = mass_ >= kWheelMinMass ? mass_ : kWheelDefaultMass;
  // Inertia of a solid cylinder about its axle: mass 20 and radius 0.5 give 0.5 * 20 * 0.25 = 2.5.
  wheel.moi = 0.5f * wheel.mass * r * r;
  wheel.dampingRate = kWheelDefaultRollingDamping;
  wheel.maxBrakeTorque = kWheelMaxBrakeTorque;
  sim.setWheelData(slot, wheel);
  sim.setTireData(slot, PxVehicleTireData{});
  // Straight down in the body's space. UpdateWheelOffsets and WriteForceOffsets read it back, so
  // it is set before they run.
  sim.setSuspTravelDirection(slot, PxVec3(0.0f, -1.0f, 0.0f));
  vehicle.wheelsDynData.setUserData(slot, static_cast<CollisionComponent*>(this));
  // -1 tells the kit that no shape of the actor belongs to this wheel, so it has none to pose.
  sim.setWheelShapeMapping(slot, -1);
  const uint32_t layer = GetOwner() != nullptr ? static_cast<uint32_t>(GetOwner()->GetLayer()) & kLayerByte : 0;
  // Layer, collider handle and vehicle tag, as SuspensionRaycastFilter reads them. The handle in
  // word 1 is also what marks the ray as that of an attached wheel.
  sim.setSceneQueryFilterData(slot, PxFilterData(layer, handle_, VehicleTagOf(body.GetVehicleIndex()), 0));
  // The offsets come before the masses, which are shared out according to them.
  UpdateWheelOffsets();
  VehicleSystem::RecomputeSprungMasses(vehicle, body.GetMass());
  vehicle.wheelsDynData.setTireForceShaderData(slot, curves_);
}

// Works out where the wheel sits relative to the body's centre of mass, in the body's own axes,
// which is how the kit wants it. Has to run again whenever the wheel, the centre of mass, the
// travel or the rest fraction changes.
void WheelComponent::UpdateWheelOffsets() {
  PxVehicleNoDrive* vehicle = GetVehicle();
  const TransformComponent* transform = GetTransform();
  const TransformComponent* bodyTransform = body_ != nullptr ? body_->GetTransform() : nullptr;
  if (vehicle == nullptr || transform == nullptr || bodyTransform == nullptr) return;
  const uint32_t slot = static_cast<uint32_t>(wheelIndex_);
  const Quat bodyRotation = bodyTransform->GetWorldRotation();
  const Float3 massLocal = ToFloat3(body_->GetActor()->getCMassLocalPose().p);
  // The mass centre in world space. For an unturned body at (0, 1, 0) with a local mass centre of
  // (0, -0.2, 0) it is (0, 0.8, 0), and a wheel at (1, 1, 2) gets d = (1, 0.2, 2).
  const Float3 c = bodyTransform->GetWorldPosition() + QuaternionRotateVector(bodyRotation, massLocal);
  const Float3 p = transform->TransformPointToWorld(centre_);
  // The conjugate of a unit quaternion is its inverse, so this turns the world distance back into
  // the body's axes.
  const Float3 d = QuaternionRotateVector(QuaternionConjugate(bodyRotation), p - c);
  const PxVec3 direction = vehicle->wheelsSimData.getSuspTravelDirection(slot);
  // The component's centre marks the fully compressed wheel, and the kit wants the rest position.
  // With rest fraction 0.25 and travel 0.4 that is 0.3 further down, the same 0.3 that the
  // suspension may compress.
  const PxVec3 centre = ToPxVec3(d) + direction * ((1.0f - spring_.restFraction) * ScaledTravel());
  vehicle->wheelsSimData.setWheelCentreOffset(slot, centre);
  // The force points are measured from the centre just written.
  WriteForceOffsets();
}

// Puts the point where suspension and tire forces act below the wheel centre. Distance 0 places it
// at the bottom of the tire at rest, a larger one moves it up: radius 0.5 and distance 0.1 give
// 0.4 below the centre.
void WheelComponent::WriteForceOffsets() {
  PxVehicleNoDrive* vehicle = GetVehicle();
  if (vehicle == nullptr) return;
  const uint32_t slot = static_cast<uint32_t>(wheelIndex_);
  const PxVec3 direction = vehicle->wheelsSimData.getSuspTravelDirection(slot);
  const PxVec3 point = vehicle->wheelsSimData.getWheelCentreOffset(slot) +
                       direction * (ScaledRadius() - ScaledForcePointDistance());
  vehicle->wheelsSimData.setSuspForceAppPointOffset(slot, point);
  vehicle->wheelsSimData.setTireForceAppPointOffset(slot, point);
}

void WheelComponent::WriteSuspension() {
  PxVehicleNoDrive* vehicle = GetVehicle();
  if (vehicle == nullptr) return;
  const uint32_t slot = static_cast<uint32_t>(wheelIndex_);
  // Starts from the current data, not from a fresh record, so that the sprung mass set by
  // RecomputeSprungMasses survives.
  PxVehicleSuspensionData data = vehicle->wheelsSimData.getSuspensionData(slot);
  data.springStrength = spring_.stiffness;
  data.springDamperRate = spring_.damping;
  data.maxCompression = (1.0f - spring_.restFraction) * ScaledTravel();
  data.maxDroop = spring_.restFraction * ScaledTravel();
  vehicle->wheelsSimData.setSuspensionData(slot, data);
}

void WheelComponent::WriteWheelData() {
  PxVehicleNoDrive* vehicle = GetVehicle();
  if (vehicle == nullptr) return;
  const uint32_t slot = static_cast<uint32_t>(wheelIndex_);
  // Width and brake limit are kept from the current data; the inertia is derived again because it
  // depends on both mass and radius.
  PxVehicleWheelData data = vehicle->wheelsSimData.getWheelData(slot);
  data.radius = ScaledRadius();
  data.mass = mass_;
  data.moi = 0.5f * mass_ * data.radius * data.radius;
  data.dampingRate = rollingDamping_;
  vehicle->wheelsSimData.setWheelData(slot, data);
}

// Gives up the slot but leaves the vehicle to the other wheels, whose numbers do not change.
// Harmless on a detached wheel, where it just clears the two fields.
void WheelComponent::DestroyShape() {
  PxVehicleNoDrive* vehicle = GetVehicle();
  if (vehicle != nullptr) {
    const uint32_t slot = static_cast<uint32_t>(wheelIndex_);
    vehicle->wheelsDynData.setUserData(slot, nullptr);
    vehicle->wheelsSimData.disableWheel(slot);
    // An all-zero filter makes SuspensionRaycastFilter reject whatever the ray of this slot meets.
    vehicle->wheelsSimData.setSceneQueryFilterData(slot, PxFilterData());
    bool anyEnabled = false;
    for (uint32_t i = 0; i < vehicle->getNbWheels(); ++i) anyEnabled = anyEnabled || !vehicle->wheelsSimData.getIsWheelDisabled(i);
    if (!anyEnabled) {
      // The vehicle leaves the system before it and its results are freed, as Update hands the
      // listed pointers to the kit.
      VehicleSystem::RemoveVehicle(vehicle, body_->GetVehicleIndex());
      vehicle->free();
      FreeTagged(body_->GetWheelResults(), kMemoryTagPhysics);
      body_->SetVehicle(nullptr, -1, nullptr);
    }
  }
  // Cleared last: the steps above need body_, and with index -1 GetVehicle answers null from now
  // on.
  wheelIndex_ = -1;
  body_ = nullptr;
}

void WheelComponent::Deactivate(int32_t mode) {
  CollisionComponent::Deactivate(mode);
  DestroyShape();
}

void WheelComponent::CompleteSetup(int32_t mode) {
  // Transfer writes the fields directly and passes by the setters, so an attached wheel would
  // otherwise keep simulating with its former values.
  if (PxVehicleNoDrive* vehicle = GetVehicle()) {
    // Every parameter again, so that the slot follows the component.
    UpdateWheelOffsets();
    WriteWheelData();
    WriteSuspension();
    VehicleSystem::RecomputeSprungMasses(*vehicle, body_->GetMass());
    vehicle->wheelsDynData.setTireForceShaderData(static_cast<uint32_t>(wheelIndex_), curves_);
  }
  CollisionComponent::CompleteSetup(mode);
}

void WheelComponent::OnTransformChanged(uint32_t flags) {
  if ((flags & kTransformChangedParent) != 0) {
    // A new parent matters only if it leads to another body; with the same one the slot is kept.
    // Otherwise CreateShape detaches the wheel and attaches it to the new body.
    if (body_ == FindBody()) return;
    if (IsActiveAndEnabled()) CreateShape(nullptr);
    return;
  }
  PxVehicleNoDrive* vehicle = GetVehicle();
  if (vehicle == nullptr) return;
  UpdateWheelOffsets();
  // A wheel that moved carries another share of the mass, and so do its neighbours.
  VehicleSystem::RecomputeSprungMasses(*vehicle, body_->GetMass());
  // Radius and travel depend on the scale but not on position or rotation, so moving alone does
  // not rewrite them.
  if ((flags & kTransformChangedScale) != 0) {
    WriteWheelData();
    WriteSuspension();
  }
  WakeBody();
}

// ---- Setters -------------------------------------------------------------------------------------

void WheelComponent::SetCenter(const Float3& centre) {
  if (centre.x == centre_.x && centre.y == centre_.y && centre.z == centre_.z) return;
  centre_ = centre;
  if (!Attached()) return;
  // A shifted centre acts like a moved object: it changes the offsets and with them the mass
  // shares, so the same path is taken.
  OnTransformChanged(kTransformChangedPosition | kTransformChangedRotation);
  WakeBody();
}

void WheelComponent::SetRadius(float radius) {
  if (radius == radius_) return;
  radius_ = radius;
  if (!Attached()) return;
  // The centre offset does not depend on the radius, but the force point at the bottom of the tire
  // does.
  WriteForceOffsets();
  WriteWheelData();
  WakeBody();
}

void WheelComponent::SetSpring(const WheelSpring& spring) {
  WheelSpring clamped = spring;
  // A NaN would pass through the clamp, so it is replaced first. The comparison below uses the
  // clamped copy, so setting 1.5 twice counts as a change at most once.
  clamped.restFraction = std::clamp(FiniteOr(spring.restFraction, kWheelSharedDefault), 0.0f, 1.0f);
  if (clamped.stiffness == spring_.stiffness && clamped.damping == spring_.damping &&
      clamped.restFraction == spring_.restFraction) {
    return;
  }
  spring_ = clamped;
  if (!Attached()) return;
  UpdateWheelOffsets();
  WriteSuspension();
  WakeBody();
}

void WheelComponent::SetTravel(float travel) {
  if (travel == travel_) return;
  travel_ = travel;
  if (!Attached()) return;
  // The travel sets the rest position as well as the compression and droop limits, so both are
  // written.
  UpdateWheelOffsets();
  WriteSuspension();
  WakeBody();
}

void WheelComponent::SetForcePointDistance(float distance) {
  if (distance == forcePointDistance_) return;
  forcePointDistance_ = distance;
  if (!Attached()) return;
  WriteForceOffsets();
  WakeBody();
}

void WheelComponent::SetMass(float mass) {
  // A NaN fails the comparison and takes the default, as does a mass that is too small.
  const float stored = mass >= kWheelMinMass ? mass : kWheelDefaultMass;
  if (stored == mass_) return;
  mass_ = stored;
  if (!Attached()) return;
  WriteWheelData();
  WakeBody();
}

void WheelComponent::SetRollingDamping(float damping) {
  // Unlike the mass, a value that is too small, or a NaN, is raised to the minimum and does not go
  // back to the default.
  const float stored = damping >= kWheelMinRollingDamping ? damping : kWheelMinRollingDamping;
  if (stored == rollingDamping_) return;
  rollingDamping_ = stored;
  if (!Attached()) return;
  WriteWheelData();
  WakeBody();
}

void WheelComponent::SetLongitudinalCurve(const GripCurve& curve) {
  // Nothing has to be written to the slot, because the tire model reads curves_ in place. Waking
  // the body lets the new curve take effect.
  curves_[0] = curve;
  WakeBody();
}
void WheelComponent::SetLateralCurve(const GripCurve& curve) {
  curves_[1] = curve;
  WakeBody();
}

// ---- Commands and queries ----------------------------------------------------------------------

void WheelComponent::SetDriveTorque(float torque) {
  // The torque is kept by the kit vehicle, not by the component, so on a detached wheel the call
  // has no effect and the getter gives 0.
  if (PxVehicleNoDrive* vehicle = GetVehicle()) {
    vehicle->setDriveTorque(static_cast<uint32_t>(wheelIndex_), torque);
    WakeBody();
  }
}
float WheelComponent::GetDriveTorque() const {
  PxVehicleNoDrive* vehicle = GetVehicle();
  return vehicle != nullptr ? vehicle->getDriveTorque(static_cast<uint32_t>(wheelIndex_)) : 0.0f;
}
void WheelComponent::SetBrakeTorque(float torque) {
  if (PxVehicleNoDrive* vehicle = GetVehicle()) {
    vehicle->setBrakeTorque(static_cast<uint32_t>(wheelIndex_), torque);
    WakeBody();
  }
}
float WheelComponent::GetBrakeTorque() const {
  PxVehicleNoDrive* vehicle = GetVehicle();
  return vehicle != nullptr ? vehicle->getBrakeTorque(static_cast<uint32_t>(wheelIndex_)) : 0.0f;
}
void WheelComponent::SetSteerAngle(float degrees) {
  PxVehicleNoDrive* vehicle = GetVehicle();
  if (vehicle == nullptr) return;
  float angle = std::clamp(degrees, kWheelMinSteerDegrees, kWheelMaxSteerDegrees);
  // Tests the value as given, not the clamped one: an infinite angle becomes 0 and not the largest
  // steer angle. Tiny angles become exactly 0.
  if (!std::isfinite(degrees) || std::fabs(angle) < kMinCollisionExtent) angle = 0.0f;
  vehicle->setSteerAngle(static_cast<uint32_t>(wheelIndex_), angle * kRadiansPerDegree);
  WakeBody();
}
float WheelComponent::GetSteerAngle() const {
  PxVehicleNoDrive* vehicle = GetVehicle();
  return vehicle != nullptr ? vehicle->getSteerAngle(static_cast<uint32_t>(wheelIndex_)) / kRadiansPerDegree : 0.0f;
}
bool WheelComponent::IsTouchingGround() const {
  return GetVehicle() != nullptr && !body_->GetWheelResults()[wheelIndex_].isInAir;
}
bool WheelComponent::GetGroundContact(WheelGroundContact& out) const {
  if (GetVehicle() == nullptr) return false;
  const PxWheelQueryResult& r = body_->GetWheelResults()[wheelIndex_];
  // A wheel in the air, or one whose ground shape was dropped by ForgetShape, has no contact to
  // report; out is then left as it was.
  if (r.tireContactShape == nullptr) return false;
  out = WheelGroundContact{ToFloat3(r.tireContactPoint), ToFloat3(r.tireContactNormal),
                           ToFloat3(r.tireLongitudinalDirection), ToFloat3(r.tireLateralDirection),
                           r.suspensionSpringForce, r.longitudinalSlip, r.lateralSlip,
                           static_cast<CollisionComponent*>(r.tireContactShape->userData)};
  return true;
}
// Returns false and leaves both outputs untouched when the wheel is detached; the script binding
// relies on that for its default pose.
bool WheelComponent::GetWorldPose(Float3& position, Quat& rotation) const {
  PxVehicleNoDrive* vehicle = GetVehicle();
  const TransformComponent* bodyTransform = body_ != nullptr ? body_->GetTransform() : nullptr;
  if (vehicle == nullptr || bodyTransform == nullptr) return false;
  const uint32_t slot = static_cast<uint32_t>(wheelIndex_);
  const PxWheelQueryResult& r = body_->GetWheelResults()[wheelIndex_];
  // The offset is the rest position, and compression moves the wheel against the travel direction:
  // -0.3 with a jounce of 0.1 is -0.3 + 0.1 = -0.2. The kit measures from the centre of mass, so
  // that is added to get back to the body's origin.
  const PxVec3 local = vehicle->wheelsSimData.getWheelCentreOffset(slot) -
                       vehicle->wheelsSimData.getSuspTravelDirection(slot) * r.suspensionJounce +
                       body_->GetActor()->getCMassLocalPose().p;
  const float steer = vehicle->getSteerAngle(slot) * 0.5f;
  const float spin = vehicle->wheelsDynData.getWheelRotationAngle(slot) * 0.5f;
  // Quaternions take half the angle, hence the factors above. The wheel first spins about its x
  // axle and is then steered about y; the other order would tilt the axle as the wheel rolls.
  const Quat localRotation = Quat{0.0f, std::sin(steer), 0.0f, std::cos(steer)} * Quat{std::sin(spin), 0.0f, 0.0f, std::cos(spin)};
  const Quat bodyRotation = bodyTransform->GetWorldRotation();
  position = bodyTransform->GetWorldPosition() + QuaternionRotateVector(bodyRotation, ToFloat3(local));
  rotation = bodyRotation * localRotation;
  return true;
}
float WheelComponent::GetRotationSpeedRpm() const {
  PxVehicleNoDrive* vehicle = GetVehicle();
  return vehicle != nullptr
             ? vehicle->wheelsDynData.getWheelRotationSpeed(static_cast<uint32_t>(wheelIndex_)) * kRpmPerRadianPerSecond
             : 0.0f;
}
float WheelComponent::GetSprungMass() const {
  PxVehicleNoDrive* vehicle = GetVehicle();
  return vehicle != nullptr ? vehicle->wheelsSimData.getSuspensionData(static_cast<uint32_t>(wheelIndex_)).sprungMass
                            : 0.0f;
}
void WheelComponent::SetSubstepCounts(float threshold, int32_t below, int32_t above) {
  // Negated so that a NaN threshold is refused too.
  if (!(threshold > 0.0f) || below <= 0 || above <= 0) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "Sub-step counts need a positive threshold and positive counts (%g, %d, %d)",
                    static_cast<double>(threshold), static_cast<int>(below), static_cast<int>(above));
    return;
  }
  if (PxVehicleNoDrive* vehicle = GetVehicle()) {
    // Holds for the whole vehicle, not just this wheel, and is not stored in the component.
    vehicle->wheelsSimData.setSubStepCount(threshold, static_cast<uint32_t>(below), static_cast<uint32_t>(above));
  }
}

// ---- Stored form ---------------------------------------------------------------------------------

template <class Archive>
void WheelComponent::Transfer(Archive& archive) {
  // Calls the transfer of Component, not that of CollisionComponent, so the fields written below
  // make up the wheel's own part of the stored form.
  Component::Transfer(archive);
  // Copies for the case that the archive ends early, since reading overwrites the fields one by
  // one.
  const Float3 centre = centre_;
  const float radius = radius_, travel = travel_, fpd = forcePointDistance_, mass = mass_, damping = rollingDamping_;
  const WheelSpring spring = spring_;
  const GripCurve longitudinal = curves_[0], lateral = curves_[1];
  // Writes the three floats as one run starting at x. The spring and the curves below go the same
  // way, so the order of the members in those structs is part of the stored form.
  TransferFloatWords(&centre_.x, 3, "center", kTypeNameFloat3, archive);
  archive.Transfer(radius_, "radius");
  TransferFloatWords(&spring_.stiffness, 3, "suspensionSpring", "WheelSpring", archive);
  archive.Transfer(travel_, "suspensionDistance");
  archive.Transfer(forcePointDistance_, "forceAppPointDistance");
  archive.Transfer(mass_, "mass");
  archive.Transfer(rollingDamping_, "wheelDampingRate");
  TransferFloatWords(&curves_[0].peakSlip, 5, "forwardFriction", "GripCurve", archive);
  TransferFloatWords(&curves_[1].peakSlip, 5, "sidewaysFriction", "GripCurve", archive);
  archive.Transfer(enabled_, "enabled", kFieldBool);
  archive.Align();
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    // A partly read wheel would mix old and new values, so the settings saved above are put back
    // together.
    if (StoreCutShort(archive)) {
      centre_ = centre, radius_ = radius, travel_ = travel, forcePointDistance_ = fpd, mass_ = mass;
      rollingDamping_ = damping, spring_ = spring, curves_[0] = longitudinal, curves_[1] = lateral;
      ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                      "A stored wheel was cut short; it keeps its settings");
      return;
    }
    // Lengths are not negative, the rest fraction lies in [0, 1], what is not a number takes its
    // default; a curve that is not a number takes the default curve.
    centre_ = StoredFinite(centre_);
    radius_ = StoredInRange(radius_, kWheelSharedDefault, 0.0f, kSettingCeiling);
    travel_ = StoredInRange(travel_, kWheelDefaultTravel, 0.0f, kSettingCeiling);
    forcePointDistance_ = StoredInRange(forcePointDistance_, 0.0f, kSettingFloor, kSettingCeiling);
    mass_ = StoredInRange(mass_, kWheelDefaultMass, kWheelMinMass, kSettingCeiling);
    rollingDamping_ = StoredInRange(rollingDamping_, kWheelDefaultRollingDamping, kWheelMinRollingDamping, kSettingCeiling);
    spring_.stiffness = StoredInRange(spring_.stiffness, kWheelDefaultStiffness, 0.0f, kSettingCeiling);
    spring_.damping = StoredInRange(spring_.damping, kWheelDefaultDamping, 0.0f, kSettingCeiling);
    spring_.restFraction = StoredInRange(spring_.restFraction, kWheelSharedDefault, 0.0f, 1.0f);
    const GripCurve defaults[2] = {kDefaultLongitudinalGrip, kDefaultLateralGrip};
    for (int i = 0; i < 2; ++i) {
      GripCurve& c = curves_[i];
      // One bad member replaces the whole curve, since the other four would not fit a default put
      // in for it.
      if (!std::isfinite(c.peakSlip) || !std::isfinite(c.peakValue) || !std::isfinite(c.tailSlip) ||
          !std::isfinite(c.tailValue) || !std::isfinite(c.scale)) {
        c = defaults[i];
      }
      // Tail value and scale are left as stored. A peak of 0 passes too, and EvaluateGripCurve
      // then gives 0 for that curve.
      c.peakSlip = std::clamp(c.peakSlip, 0.0f, kSettingCeiling);
      c.tailSlip = std::clamp(c.tailSlip, 0.0f, kSettingCeiling);
      c.peakValue = std::clamp(c.peakValue, 0.0f, kSettingCeiling);
    }
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(WheelComponent, "WheelComponent")
ENGINE_INSTANTIATE_TRANSFERS(WheelComponent);

void WheelComponent::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  // Makes repeated calls harmless: a class already known, or a finished registry, is left alone.
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdWheelComponent) != nullptr) return;
  // The base goes first, because the registration below refers to its type information.
  CollisionComponent::RegisterClass();
  TypeRegistration registration = MakeTypeRegistration<WheelComponent>(kClassIdWheelComponent, "WheelComponent",
                                                                         &CollisionComponent::typeInfo, &typeInfo);
  // The handlers are tied to the class, not to an object; each one casts its receiver back to a
  // wheel.
  registration.initializeClass = [] {
    MessageRegistry& messages = GetMessageRegistry();
    messages.RegisterHandler(&typeInfo, LayerOrTagChangedMessage, &HandleLayerChanged, nullptr);
    messages.RegisterHandler(&typeInfo, RigidBodyChangedMessage, &HandleRigidBodyChanged, nullptr);
    messages.RegisterHandler(&typeInfo, TransformChangedMessage, &HandleTransformChanged, nullptr);
  };
  RegisterType(registration);
}
