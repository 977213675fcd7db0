/*
 * Builds and tunes the engine constraints behind a sliding track, a spring that holds a distance
 * and a sprung wheel axle. Settings live in the component, so they can change with or without a
 * constraint: CreateConstraint copies them into a definition, and the setters pass later changes
 * to a constraint that exists or have it rebuilt. The track can measure its axis, and the elastic
 * joint its length, from where the bodies stand at creation, and the measured value replaces the
 * setting. ReapplySettings sends the stored values through the setters again.
 */
#include "physics2d/joints/track_elastic_axle_joints_2d.h"

#include <algorithm>
#include <cmath>

#include "objects/entities/entity.h"
#include "physics2d/bodies/rigid_body_component_2d.h"
#include "physics2d/engine/constraints/rail_constraint_2d.h"
#include "physics2d/engine/constraints/span_tether_constraints_2d.h"
#include "physics2d/engine/constraints/suspension_constraint_2d.h"
#include "physics2d/engine/engine_math.h"
#include "physics2d/joints/joint_kind_support_2d.h"
#include "serialization/archives/archives.h"

TypeInfo TrackJointComponent2D::typeInfo;
TypeInfo ElasticJointComponent2D::typeInfo;
TypeInfo AxleJointComponent2D::typeInfo;

namespace {

// These three casts are unchecked. They hold because each class's CreateConstraint asks for the
// matching constraint kind, and the elastic joint's kind is the span constraint.
RailConstraint2D* RailOf(Constraint2D* constraint) { return static_cast<RailConstraint2D*>(constraint); }
SpanConstraint2D* SpringOf(Constraint2D* constraint) { return static_cast<SpanConstraint2D*>(constraint); }
SuspensionConstraint2D* AxleOf(Constraint2D* constraint) { return static_cast<SuspensionConstraint2D*>(constraint); }

// Gives the unit vector for an angle in degrees: 0 gives (1, 0) and 90 gives about (0, 1).
Float2 AxisOfDegrees(float degrees) {
  const float a = degrees * kRadiansPerDegree2D;
  return Float2{std::cos(a), std::sin(a)};
}

}  // namespace

// Track.

void TrackJointComponent2D::Reset() {
  // The base goes first so that the values set below, autoOtherBodyPoint among them, are the ones
  // that stand.
  PointPairJointComponent2D::Reset();
  trackAngle = 0.0f;
  motor = DriveSettings2D{0.0f, kDefaultCap};
  range = TravelRange2D{0.0f, 0.0f};
  useMotor = 0;
  useRange = 0;
  autoAngle = 1;
  autoOtherBodyPoint = 0;
}

void TrackJointComponent2D::ValidateSettings() {
  PointPairJointComponent2D::ValidateSettings();
  motor.speed = ClampLowToMax2D(motor.speed);
  motor.torqueLimit = ClampToMax2D(motor.torqueLimit);
  range.lower = ClampLowToMax2D(range.lower);
  range.upper = ClampLowToMax2D(range.upper);
  // The lower end wins over a smaller upper end: {5, 2} becomes {5, 5}, a track with no travel,
  // and the ends are not swapped.
  if (range.upper < range.lower) range.upper = range.lower;
  trackAngle = ClampLowToMax2D(trackAngle);
}

// Works out the rest angle and, if asked, the axis before the definition is handed over. The drive
// speed is linear here, so unlike the axle's it is passed on without a degree conversion.
void TrackJointComponent2D::CreateConstraint() {
  if (!CanCreateConstraint()) return;
  RailConstraintDef2D definition;
  definition.kind = kConstraintRail;
  ComputeLocalPoints(definition.firstAnchor, definition.secondAnchor);
  definition.driveOn = useMotor;
  definition.driveSpeed = motor.speed;
  definition.driveForceLimit = motor.torqueLimit;
  definition.limitOn = useRange;
  // The fields are public and can be written without SetRange, so the ends are put in order again
  // here.
  definition.lowerLimit = std::min(range.lower, range.upper);
  definition.upperLimit = std::max(range.lower, range.upper);
  Body2DCore* own = GetOwnEngineBody();
  Body2DCore* other = GetOtherEngineBody();
  // A kept angle wins over the present one. If the first constraint was made at 0 radians and the
  // bodies have since turned by 0.2, the new constraint still rests at 0, not at 0.2.
  definition.restAngle = keepRestAngle != 0 ? restAngle : RelativeBodyAngle(own, other);
  // The axis runs from this body's anchor to the other's, both in world space. Anchors at (0, 0)
  // and (1, 1) give 45 degrees; anchors that coincide give 0, the x axis. trackAngle is
  // overwritten, so this has to come before AxisOfDegrees reads it.
  if (autoAngle != 0 && skipAutoConfigure == 0 && own != nullptr && other != nullptr) {
    const Float2 d = other->transform.Apply(definition.secondAnchor) - own->transform.Apply(definition.firstAnchor);
    trackAngle = ClampLowToMax2D(std::atan2(d.y, d.x) * kDegreesPerRadian2D);
  }
  definition.slideAxis = AxisOfDegrees(trackAngle);
  CreateConstraintFromDefinition(definition);
}

// A different other body makes the old relative angle meaningless, so it is dropped. Otherwise the
// angle is read before the base call, while the constraint still exists. With no constraint, an
// angle kept earlier stays.
void TrackJointComponent2D::DestroyConstraint(bool otherBodyChanged) {
  if (otherBodyChanged) {
    keepRestAngle = 0;
  } else if (constraint != nullptr) {
    restAngle = RailOf(constraint)->restAngle;
    keepRestAngle = 1;
  }
  JointComponent2D::DestroyConstraint(otherBodyChanged);
}

void TrackJointComponent2D::SetTrackAngle(float degrees) {
  trackAngle = ClampLowToMax2D(degrees);
  // The axis goes in through the definition, so a live constraint is rebuilt to take a new angle.
  if (constraint != nullptr) RecreateConstraint(true);
}

void TrackJointComponent2D::SetMotorOn(bool on) {
  useMotor = on ? 1 : 0;
  if (constraint != nullptr) RailOf(constraint)->SetDriveOn(on);
}

void TrackJointComponent2D::SetTravelRangeOn(bool on) {
  useRange = on ? 1 : 0;
  if (constraint != nullptr) RailOf(constraint)->SetLimitOn(on);
}

// Setting a motor also switches it on, even with zero speed. The argument may be the motor field
// itself, as in ReapplySettings; each value is read before it is overwritten.
void TrackJointComponent2D::SetMotor(const DriveSettings2D& settings) {
  motor.speed = ClampLowToMax2D(settings.speed);
  motor.torqueLimit = ClampToMax2D(settings.torqueLimit);
  useMotor = 1;
  if (constraint == nullptr) return;
  RailConstraint2D* rail = RailOf(constraint);
  rail->SetDriveOn(true);
  rail->SetDriveSpeed(motor.speed);
  rail->SetDriveForceLimit(motor.torqueLimit);
}

void TrackJointComponent2D::SetRange(const TravelRange2D& value) {
  range.lower = ClampLowToMax2D(value.lower);
  range.upper = ClampLowToMax2D(value.upper);
  // Same rule as in ValidateSettings: a reversed pair closes up at its lower end.
  if (range.lower > range.upper) range.upper = range.lower;
  useRange = 1;
  if (constraint == nullptr) return;
  RailConstraint2D* rail = RailOf(constraint);
  rail->SetLimitOn(true);
  rail->SetLimitRange(std::min(range.lower, range.upper), std::max(range.lower, range.upper));
}

LimitState2D TrackJointComponent2D::GetRangeState() const {
  return constraint != nullptr ? RailOf(constraint)->limitState : kLimitInactive;
}

float TrackJointComponent2D::GetRestAngle() const {
  return constraint != nullptr ? RailOf(constraint)->restAngle * kDegreesPerRadian2D : 0.0f;
}

float TrackJointComponent2D::GetTravel() const {
  return constraint != nullptr ? RailOf(constraint)->Translation() : 0.0f;
}

// A linear speed along the axis, in units per second: no angle conversion applies to it.
float TrackJointComponent2D::GetTravelSpeed() const {
  return constraint != nullptr ? RailOf(constraint)->TranslationSpeed() : 0.0f;
}

float TrackJointComponent2D::GetMotorPush(float dt) const {
  // A tiny or zero step would make the inverse step huge or infinite, so it reads as no force. A
  // step of 0.02 passes on 50.
  if (constraint == nullptr || dt < kMinimumStepForReaction) return 0.0f;
  return RailOf(constraint)->DriveForce(1.0f / dt);
}

// SetMotor and SetRange both switch their feature on, so the flags are saved first and put back
// after. The constraint is then given the saved flags; without that last part a motor that was off
// would start to run.
void TrackJointComponent2D::ReapplySettings() {
  const uint8_t motorWasOn = useMotor, rangeWasOn = useRange;
  SetMotor(motor);
  SetRange(range);
  useMotor = motorWasOn;
  useRange = rangeWasOn;
  if (constraint == nullptr) return;
  RailOf(constraint)->SetDriveOn(useMotor != 0);
  RailOf(constraint)->SetLimitOn(useRange != 0);
}

template <class Archive>
void TrackJointComponent2D::Transfer(Archive& archive) {
  PointPairJointComponent2D::Transfer(archive);
  archive.Transfer(autoAngle, "autoAngle", kFieldBool);
  archive.Align();
  archive.Transfer(trackAngle, "trackAngle");
  archive.Transfer(useMotor, "useMotor", kFieldBool);
  archive.Align();
  archive.Transfer(motor, "motor");
  archive.Transfer(useRange, "useRange", kFieldBool);
  archive.Align();
  archive.Transfer(range, "range");
  // Upgrades older stored data. Version 1 has its angle shifted by the old offset and then also
  // takes the step for versions up to 3. That step turns autoAngle off, so the stored angle is not
  // replaced by a measured one at creation, and scales the speed: a stored 180 becomes about 3.14.
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    if (archive.IsStoredVersionAtMost(1)) trackAngle -= kTrackAngleOldOffset;
    if (archive.IsStoredVersionAtMost(3)) {
      autoAngle = 0;
      motor.speed *= kRadiansPerDegree2D;
    }
  }
}

DEFINE_JOINT_KIND_2D(TrackJointComponent2D, PointPairJointComponent2D, kClassIdTrackJointComponent2D)

// Elastic.

void ElasticJointComponent2D::Reset() {
  PointPairJointComponent2D::Reset();
  distance = UnitLimit;
  dampingRatio = 0.0f;
  frequency = UnitLimit;
  autoDistance = 1;
  autoOtherBodyPoint = 0;
}

void ElasticJointComponent2D::ValidateSettings() {
  PointPairJointComponent2D::ValidateSettings();
  distance = ClampSpan2D(distance);
  dampingRatio = ClampUnit2D(dampingRatio);
  frequency = ClampToMax2D(frequency);
}

void ElasticJointComponent2D::CreateConstraint() {
  if (!CanCreateConstraint()) return;
  SpanConstraintDef2D definition;
  definition.kind = kConstraintSpan;
  ComputeLocalPoints(definition.firstAnchor, definition.secondAnchor);
  // The measured length replaces the setting, so a distance set by hand lasts through a new
  // creation only while autoDistance is off or skipAutoConfigure is set.
  if (autoDistance != 0 && skipAutoConfigure == 0) {
    distance = ClampSpan2D(GetPointDistance(definition.firstAnchor, definition.secondAnchor));
  }
  definition.restLength = distance;
  definition.springFrequency = frequency;
  definition.springDamping = dampingRatio;
  CreateConstraintFromDefinition(definition);
}

// This and the next two setters write straight into the constraint's fields, so the constraint is
// not rebuilt. They leave autoDistance as it is.
void ElasticJointComponent2D::SetDistance(float value) {
  distance = ClampSpan2D(value);
  if (constraint != nullptr) SpringOf(constraint)->restLength = distance;
}

void ElasticJointComponent2D::SetDampingRatio(float value) {
  dampingRatio = ClampUnit2D(value);
  if (constraint != nullptr) SpringOf(constraint)->springDamping = dampingRatio;
}

void ElasticJointComponent2D::SetFrequency(float value) {
  frequency = ClampToMax2D(value);
  if (constraint != nullptr) SpringOf(constraint)->springFrequency = frequency;
}

// No flags need saving here: none of these setters switches anything on.
void ElasticJointComponent2D::ReapplySettings() {
  SetDistance(distance);
  SetDampingRatio(dampingRatio);
  SetFrequency(frequency);
}

template <class Archive>
void ElasticJointComponent2D::Transfer(Archive& archive) {
  PointPairJointComponent2D::Transfer(archive);
  archive.Transfer(autoDistance, "autoDistance", kFieldBool);
  archive.Align();
  archive.Transfer(distance, "distance");
  archive.Transfer(dampingRatio, "dampingRatio");
  archive.Transfer(frequency, "frequency");
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    // Data up to version 3 keeps its stored distance; with the flag on, creation would measure a
    // new one over it.
    if (archive.IsStoredVersionAtMost(3)) autoDistance = 0;
  }
}

DEFINE_JOINT_KIND_2D(ElasticJointComponent2D, PointPairJointComponent2D, kClassIdElasticJointComponent2D)

// Axle.

void AxleJointComponent2D::Reset() {
  PointPairJointComponent2D::Reset();
  suspension = SuspensionSettings2D{kDefaultSuspensionDamping, kDefaultSuspensionFrequency, kDefaultSuspensionAngle};
  motor = DriveSettings2D{0.0f, kDefaultCap};
  useMotor = 0;
}

void AxleJointComponent2D::ValidateSettings() {
  PointPairJointComponent2D::ValidateSettings();
  motor.speed = ClampLowToMax2D(motor.speed);
  motor.torqueLimit = ClampToMax2D(motor.torqueLimit);
  suspension.angle = ClampLowToMax2D(suspension.angle);
  suspension.frequency = ClampToMax2D(suspension.frequency);
  suspension.dampingRatio = ClampUnit2D(suspension.dampingRatio);
}

// Builds its anchors itself, in place of ComputeLocalPoints, from both bodies' world scales. A
// point (0.5, 1) under a scale of (2, 3) becomes the anchor (1, 3).
void AxleJointComponent2D::CreateConstraint() {
  // A wheel needs a body to turn on: the ground does not count.
  RigidBodyComponent2D* other = ResolveOtherRigidBody();
  if (other == nullptr || !CanCreateConstraint()) return;
  const Float2 ownScale = WorldScaleOf2D(GetOwner());
  const Float2 otherScale = WorldScaleOf2D(other->GetOwner());
  SuspensionConstraintDef2D definition;
  definition.kind = kConstraintSuspension;
  definition.firstAnchor = Float2{bodyPoint.x * ownScale.x, bodyPoint.y * ownScale.y};
  definition.secondAnchor = Float2{otherBodyPoint.x * otherScale.x, otherBodyPoint.y * otherScale.y};
  definition.slideAxis = AxisOfDegrees(suspension.angle);
  definition.driveOn = useMotor;
  definition.driveTorqueLimit = motor.torqueLimit;
  // The setting is in degrees per second and the constraint takes radians: 180 becomes about 3.14.
  // SetMotor has to convert in the same way.
  definition.driveSpeed = motor.speed * kRadiansPerDegree2D;
  definition.springFrequency = suspension.frequency;
  definition.springDamping = suspension.dampingRatio;
  CreateConstraintFromDefinition(definition);
}

void AxleJointComponent2D::SetSuspension(const SuspensionSettings2D& settings) {
  suspension = settings;
  // The spring and its axis both go in through the definition, so any change rebuilds a live
  // constraint.
  if (constraint != nullptr) RecreateConstraint(false);
}

void AxleJointComponent2D::SetMotorOn(bool on) {
  useMotor = on ? 1 : 0;
  if (constraint != nullptr) AxleOf(constraint)->SetDriveOn(on);
}

// Switches the motor on as well as storing it, which ReapplySettings has to undo for a motor that
// was off.
void AxleJointComponent2D::SetMotor(const DriveSettings2D& settings) {
  motor = settings;
  useMotor = 1;
  if (constraint == nullptr) return;
  SuspensionConstraint2D* axle = AxleOf(constraint);
  axle->SetDriveOn(true);
  axle->SetDriveSpeed(motor.speed * kRadiansPerDegree2D);
  axle->SetDriveTorqueLimit(motor.torqueLimit);
}

float AxleJointComponent2D::GetTravel() const {
  return constraint != nullptr ? AxleOf(constraint)->Translation() : 0.0f;
}

// The wheel's spin relative to this body, read from the bodies and not from the constraint. Spins
// of 3 and 1 radians per second give 2, reported as about 114.6 degrees per second.
float AxleJointComponent2D::GetSpinSpeed() {
  if (constraint == nullptr) return 0.0f;
  Body2DCore* own = GetOwnEngineBody();
  Body2DCore* other = GetOtherEngineBody();
  if (own == nullptr || other == nullptr) return 0.0f;
  return (other->spin - own->spin) * kDegreesPerRadian2D;
}

float AxleJointComponent2D::GetMotorTwist(float dt) const {
  if (constraint == nullptr || dt < kMinimumStepForReaction) return 0.0f;
  return AxleOf(constraint)->DriveTorque(1.0f / dt);
}

// SetMotor turns the flag on, so the earlier flag is put back and sent to the constraint last.
void AxleJointComponent2D::ReapplySettings() {
  const uint8_t motorWasOn = useMotor;
  SetMotor(motor);
  useMotor = motorWasOn;
  if (constraint != nullptr) AxleOf(constraint)->SetDriveOn(useMotor != 0);
}

template <class Archive>
void AxleJointComponent2D::Transfer(Archive& archive) {
  PointPairJointComponent2D::Transfer(archive);
  archive.Transfer(suspension, "suspension");
  archive.Transfer(useMotor, "useMotor", kFieldBool);
  archive.Align();
  archive.Transfer(motor, "motor");
}

DEFINE_JOINT_KIND_2D(AxleJointComponent2D, PointPairJointComponent2D, kClassIdAxleJointComponent2D)
