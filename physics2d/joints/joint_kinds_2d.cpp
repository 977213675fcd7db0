/*
 * Builds and updates the engine constraint behind each concrete 2D joint kind: span, swivel,
 * brake, bond, offset and drag. CreateConstraint turns the stored, clamped settings into a
 * definition, measuring some of them from the current poses first, and hands it to the base
 * class's CreateConstraintFromDefinition. From then on the setters store a value first and copy it
 * into the live constraint if there is one, while ReapplySettings pushes the stored values through
 * the same path without a rebuild. Stored angles that users set are in degrees and the engine's
 * are in radians, so conversion happens wherever a value crosses between the two.
 */
#include "physics2d/joints/joint_kinds_2d.h"

#include <algorithm>
#include <cmath>

#include "objects/core/type_registry.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "physics2d/engine/constraints/bond_constraint_2d.h"
#include "physics2d/engine/constraints/brake_offset_constraints_2d.h"
#include "physics2d/engine/constraints/drag_constraint_2d.h"
#include "physics2d/engine/constraints/pivot_constraint_2d.h"
#include "physics2d/engine/constraints/span_tether_constraints_2d.h"
#include "physics2d/engine/engine_math.h"
#include "physics2d/joints/joint_kind_support_2d.h"
#include "physics2d/physics2d_constants.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/value_transfers.h"

// The macro lines further down pass each record's address to registration as the kind's storage,
// and the parent's record as its base.
TypeInfo SpanJointComponent2D::typeInfo;
TypeInfo SwivelJointComponent2D::typeInfo;
TypeInfo BrakeJointComponent2D::typeInfo;
TypeInfo BondJointComponent2D::typeInfo;
TypeInfo OffsetJointComponent2D::typeInfo;
TypeInfo DragJointComponent2D::typeInfo;

namespace {

// Keys shared between the kinds that store the same concept.
constexpr char kForceCapField[] = "forceCap";
// These strings are the names under which fields are stored, so renaming one stops readers that
// look fields up by name from finding existing data. A key shared by several kinds changes for all
// of them at once.
constexpr char kTorqueCapField[] = "torqueCap";
constexpr char kSpringDampingField[] = "springDamping";
constexpr char kSpringRateField[] = "springRate";

}  // namespace

// The pair is stored as given, in degrees and unsorted. A swapped pair therefore survives a save,
// and is put in order only when it is written to a pivot constraint.
template <class Archive>
void TurnRange2D::Transfer(Archive& archive) {
  archive.Transfer(lowest, "lowest");
  archive.Transfer(highest, "highest");
}

// Span.

void SpanJointComponent2D::Reset() {
  // The parent's defaults go in first so that the assignments below have the last word. With
  // autoOtherBodyPoint off, both attach points stay as set, and autoSpan has a real distance
  // between them to measure.
  PointPairJointComponent2D::Reset();
  autoOtherBodyPoint = 0;
  span = UnitLimit;
  spanIsMaximum = 0;
  autoSpan = 1;
}

// The parent's checks run first, then the length is brought into the range ClampSpan2D allows, the
// same clamp the setter, creation and ReapplySettings apply.
void SpanJointComponent2D::ValidateSettings() {
  PointPairJointComponent2D::ValidateSettings();
  span = ClampSpan2D(span);
}

// Builds one of two engine constraints from the same two attach points, chosen by spanIsMaximum: a
// tether that takes span as its length, or a span constraint that takes it as its rest length.
void SpanJointComponent2D::CreateConstraint() {
  if (!CanCreateConstraint()) return;
  Float2 pointA, pointB;
  ComputeLocalPoints(pointA, pointB);
  // The measured distance overwrites the stored span, so a value set by hand is lost here while
  // autoSpan is on. skipAutoConfigure suppresses the measurement and keeps the stored length. The
  // points must already be computed, since the distance is taken between them.
  if (autoSpan != 0 && skipAutoConfigure == 0) span = ClampSpan2D(GetPointDistance(pointA, pointB));
  if (spanIsMaximum != 0) {
    TetherConstraintDef2D definition;
    definition.kind = kConstraintTether;
    definition.firstAnchor = pointA;
    definition.secondAnchor = pointB;
    definition.tetherLength = span;
    CreateConstraintFromDefinition(definition);
  } else {
    SpanConstraintDef2D definition;
    definition.kind = kConstraintSpan;
    definition.firstAnchor = pointA;
    definition.secondAnchor = pointB;
    definition.restLength = span;
    // This kind has no spring settings of its own, so both spring values are constants here.
    definition.springFrequency = 0.0f;
    definition.springDamping = UnitLimit;
    CreateConstraintFromDefinition(definition);
  }
}

// Tests the live object's own kind tag rather than spanIsMaximum, because the flag can change
// before the constraint is rebuilt. The tag tells which class the pointer really has, so the cast
// and the field written always match.
void SpanJointComponent2D::WriteSpanToConstraint() {
  if (constraint == nullptr) return;
  if (constraint->kind == kConstraintTether) {
    static_cast<TetherConstraint2D*>(constraint)->tetherLength = span;
  } else if (constraint->kind == kConstraintSpan) {
    static_cast<SpanConstraint2D*>(constraint)->restLength = span;
  }
}

void SpanJointComponent2D::SetSpan(float value) {
  span = ClampSpan2D(value);
  WriteSpanToConstraint();
}

// The flag selects the class of engine object, which cannot be changed in place, so a live
// constraint is rebuilt. An unchanged flag returns early and avoids a needless rebuild. The false
// argument says that the other body is still the same.
void SpanJointComponent2D::SetSpanIsMaximum(bool maximum) {
  if ((spanIsMaximum != 0) == maximum) return;
  spanIsMaximum = maximum ? 1 : 0;
  if (constraint != nullptr) RecreateConstraint(false);
}

// Refreshes the length only. It neither measures again nor switches between tether and span, which
// takes SetSpanIsMaximum.
void SpanJointComponent2D::ReapplySettings() {
  span = ClampSpan2D(span);
  WriteSpanToConstraint();
}

template <class Archive>
void SpanJointComponent2D::Transfer(Archive& archive) {
  PointPairJointComponent2D::Transfer(archive);
  // A one-byte flag is followed by Align so that the float after it starts on the archive's
  // alignment. The order of these calls is part of the stored form.
  archive.Transfer(autoSpan, "autoSpan", kFieldBool);
  archive.Align();
  archive.Transfer(span, "span");
  archive.Transfer(spanIsMaximum, "spanIsMaximum", kFieldBool);
  archive.Align();
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    // Data stored at version 3 or lower gets autoSpan turned off, so its stored span is used
    // instead of being replaced by a measured one. This has to follow the transfer of autoSpan,
    // which would otherwise overwrite it.
    if (archive.IsStoredVersionAtMost(3)) autoSpan = 0;
  }
}

// Also defines RegisterClass, which does nothing once the registry is finalized or already knows
// the class id, so repeated calls are harmless. The parent named here must be the real base class,
// as its typeInfo becomes the parent record.
DEFINE_JOINT_KIND_2D(SpanJointComponent2D, PointPairJointComponent2D, kClassIdSpanJointComponent2D)

// Swivel.

void SwivelJointComponent2D::Reset() {
  PointPairJointComponent2D::Reset();
  drive = DriveSettings2D{0.0f, kDefaultCap};
  turnRange = TurnRange2D{0.0f, kDefaultHighestAngle};
  driveEnabled = 0;
  turnRangeEnabled = 0;
}

// Only the magnitude of each value is limited. The lowest and highest angles are not compared with
// each other, as the code that writes them to the constraint sorts them.
void SwivelJointComponent2D::ValidateSettings() {
  PointPairJointComponent2D::ValidateSettings();
  drive.speed = ClampLowToMax2D(drive.speed);
  drive.torqueLimit = ClampToMax2D(drive.torqueLimit);
  turnRange.lowest = ClampLowToMax2D(turnRange.lowest);
  turnRange.highest = ClampLowToMax2D(turnRange.highest);
}

void SwivelJointComponent2D::CreateConstraint() {
  if (!CanCreateConstraint()) return;
  PivotConstraintDef2D definition;
  definition.kind = kConstraintPivot;
  ComputeLocalPoints(definition.firstAnchor, definition.secondAnchor);
  // The rest angle is the relative angle that counts as zero turn. A kept one is reused; otherwise
  // it is the other body's angle minus the own one's, so an own angle of 0.5 and an other angle of
  // 0.75 radians give 0.25.
  definition.restAngle = keepBaseAngle != 0 ? baseAngle : RelativeBodyAngle(GetOwnEngineBody(), GetOtherEngineBody());
  definition.limitOn = turnRangeEnabled;
  const float lowest = turnRange.lowest * kRadiansPerDegree2D;
  const float highest = turnRange.highest * kRadiansPerDegree2D;
  // The engine gets an ordered pair whichever way round the settings are. With lowest 30 and
  // highest -10, the lower limit becomes -10 degrees (about -0.175 radians) and the upper one 30
  // degrees (about 0.524).
  definition.lowerLimit = std::min(lowest, highest);
  definition.upperLimit = std::max(lowest, highest);
  definition.driveOn = driveEnabled;
  definition.driveSpeed = drive.speed * kRadiansPerDegree2D;
  definition.driveTorqueLimit = drive.torqueLimit;
  CreateConstraintFromDefinition(definition);
}

void SwivelJointComponent2D::DestroyConstraint(bool otherBodyChanged) {
  // A property rebuild keeps the angle the joint was made with; a new other body measures again.
  if (otherBodyChanged) {
    keepBaseAngle = 0;
  } else if (constraint != nullptr) {
    // Must be read before the base call below destroys the constraint. baseAngle stays in radians,
    // as restAngle is, so CreateConstraint can use it unconverted. With no constraint, an angle
    // kept earlier is left as it is, so destroying twice does not lose it.
    baseAngle = static_cast<PivotConstraint2D*>(constraint)->restAngle;
    keepBaseAngle = 1;
  }
  JointComponent2D::DestroyConstraint(otherBodyChanged);
}

// Setting a drive also switches it on. The argument may be the member drive itself, as in
// ReapplySettings: each field is read before it is overwritten, so the aliasing does no harm.
void SwivelJointComponent2D::SetDrive(const DriveSettings2D& settings) {
  drive.speed = ClampLowToMax2D(settings.speed);
  drive.torqueLimit = ClampToMax2D(settings.torqueLimit);
  driveEnabled = 1;
  if (constraint == nullptr) return;
  // The cast is unchecked and relies on this kind's CreateConstraint building nothing but a pivot.
  auto* pivot = static_cast<PivotConstraint2D*>(constraint);
  pivot->SetDriveOn(true);
  pivot->SetDriveSpeed(drive.speed * kRadiansPerDegree2D);
  pivot->SetDriveTorqueLimit(drive.torqueLimit);
}

// Switches the range on as well. The members keep the caller's order in degrees, and only the
// values passed to the pivot are sorted and converted, as in CreateConstraint.
void SwivelJointComponent2D::SetTurnRange(const TurnRange2D& range) {
  turnRange.lowest = ClampLowToMax2D(range.lowest);
  turnRange.highest = ClampLowToMax2D(range.highest);
  turnRangeEnabled = 1;
  if (constraint == nullptr) return;
  auto* pivot = static_cast<PivotConstraint2D*>(constraint);
  pivot->SetLimitOn(true);
  const float lowest = turnRange.lowest * kRadiansPerDegree2D;
  const float highest = turnRange.highest * kRadiansPerDegree2D;
  pivot->SetLimitRange(std::min(lowest, highest), std::max(lowest, highest));
}

void SwivelJointComponent2D::SetDriveEnabled(bool enabled) {
  driveEnabled = enabled ? 1 : 0;
  if (constraint != nullptr) static_cast<PivotConstraint2D*>(constraint)->SetDriveOn(enabled);
}

void SwivelJointComponent2D::SetTurnRangeEnabled(bool enabled) {
  turnRangeEnabled = enabled ? 1 : 0;
  if (constraint != nullptr) static_cast<PivotConstraint2D*>(constraint)->SetLimitOn(enabled);
}

// The cast needs the engine's limit state numbers and LimitState2D to stay in step. Without a
// constraint the answer is kLimitInactive.
LimitState2D SwivelJointComponent2D::GetRangeState() const {
  return constraint != nullptr ? static_cast<LimitState2D>(static_cast<PivotConstraint2D*>(constraint)->limitState)
                               : kLimitInactive;
}

// Reports the live constraint's rest angle in degrees. Without one the result is 0, even if an
// angle is being kept in baseAngle for the next build.
float SwivelJointComponent2D::GetBaseAngle() const {
  return constraint != nullptr ? static_cast<PivotConstraint2D*>(constraint)->restAngle * kDegreesPerRadian2D : 0.0f;
}

float SwivelJointComponent2D::GetCurrentAngle() const {
  return constraint != nullptr ? static_cast<PivotConstraint2D*>(constraint)->RelativeAngle() * kDegreesPerRadian2D
                               : 0.0f;
}

// The engine call takes the inverse step, so a dt of 0.02 is passed on as 50. Steps below the
// minimum return 0, which also keeps a zero dt out of the division.
float SwivelJointComponent2D::GetDriveTorque(float dt) const {
  if (constraint == nullptr || dt < kMinimumStepForReaction) return 0.0f;
  return static_cast<PivotConstraint2D*>(constraint)->DriveTorque(1.0f / dt);
}

void SwivelJointComponent2D::ReapplySettings() {
  // SetDrive and SetTurnRange both force their enable flags to 1, so the flags are saved first and
  // restored after. A disabled drive would otherwise come out of a refresh switched on. The last
  // two calls bring the live pivot back in line with the restored flags.
  const uint8_t driveWasOn = driveEnabled, rangeWasOn = turnRangeEnabled;
  SetDrive(drive);
  SetTurnRange(turnRange);
  driveEnabled = driveWasOn;
  turnRangeEnabled = rangeWasOn;
  if (constraint == nullptr) return;
  auto* pivot = static_cast<PivotConstraint2D*>(constraint);
  pivot->SetDriveOn(driveEnabled != 0);
  pivot->SetLimitOn(turnRangeEnabled != 0);
}

template <class Archive>
void SwivelJointComponent2D::Transfer(Archive& archive) {
  PointPairJointComponent2D::Transfer(archive);
  archive.Transfer(driveEnabled, "driveEnabled", kFieldBool);
  archive.Align();
  archive.Transfer(drive, "drive");
  archive.Transfer(turnRangeEnabled, "turnRangeEnabled", kFieldBool);
  archive.Align();
  archive.Transfer(turnRange, "turnRange");
}

DEFINE_JOINT_KIND_2D(SwivelJointComponent2D, PointPairJointComponent2D, kClassIdSwivelJointComponent2D)

// Brake.

void BrakeJointComponent2D::Reset() {
  PointPairJointComponent2D::Reset();
  forceCap = torqueCap = UnitLimit;
}

void BrakeJointComponent2D::ValidateSettings() {
  PointPairJointComponent2D::ValidateSettings();
  forceCap = ClampToMax2D(forceCap);
  torqueCap = ClampToMax2D(torqueCap);
}

// A brake has no angle or length to measure: apart from the attach points, the definition holds
// just the two caps.
void BrakeJointComponent2D::CreateConstraint() {
  if (!CanCreateConstraint()) return;
  BrakeConstraintDef2D definition;
  definition.kind = kConstraintBrake;
  ComputeLocalPoints(definition.firstAnchor, definition.secondAnchor);
  definition.forceLimit = forceCap;
  definition.torqueLimit = torqueCap;
  CreateConstraintFromDefinition(definition);
}

void BrakeJointComponent2D::SetForceCap(float value) {
  forceCap = ClampToMax2D(value);
  if (constraint != nullptr) static_cast<BrakeConstraint2D*>(constraint)->SetForceLimit(forceCap);
}

void BrakeJointComponent2D::SetTorqueCap(float value) {
  torqueCap = ClampToMax2D(value);
  if (constraint != nullptr) static_cast<BrakeConstraint2D*>(constraint)->SetTorqueLimit(torqueCap);
}

// Passing each member through its own setter clamps it again and updates the live constraint, so
// the two cannot drift apart after the fields were written directly.
void BrakeJointComponent2D::ReapplySettings() {
  SetForceCap(forceCap);
  SetTorqueCap(torqueCap);
}

template <class Archive>
void BrakeJointComponent2D::Transfer(Archive& archive) {
  PointPairJointComponent2D::Transfer(archive);
  archive.Transfer(forceCap, kForceCapField);
  archive.Transfer(torqueCap, kTorqueCapField);
}

DEFINE_JOINT_KIND_2D(BrakeJointComponent2D, PointPairJointComponent2D, kClassIdBrakeJointComponent2D)

// Bond.

void BondJointComponent2D::Reset() {
  PointPairJointComponent2D::Reset();
  springDamping = 0.0f;
  springRate = 0.0f;
}

// The two spring values have different ranges: the rate goes through the general maximum clamp and
// the damping through the unit clamp, matching their setters.
void BondJointComponent2D::ValidateSettings() {
  PointPairJointComponent2D::ValidateSettings();
  springRate = ClampToMax2D(springRate);
  springDamping = ClampUnit2D(springDamping);
}

void BondJointComponent2D::CreateConstraint() {
  if (!CanCreateConstraint()) return;
  BondConstraintDef2D definition;
  definition.kind = kConstraintBond;
  ComputeLocalPoints(definition.firstAnchor, definition.secondAnchor);
  // The bond holds this relative angle, in radians. Reusing the kept one on a property rebuild
  // stops the bodies' current, possibly strained, pose from becoming the new rest pose.
  definition.restAngle = keepBaseAngle != 0 ? baseAngle : RelativeBodyAngle(GetOwnEngineBody(), GetOtherEngineBody());
  definition.springFrequency = springRate;
  definition.springDamping = springDamping;
  CreateConstraintFromDefinition(definition);
}

// Saves the rest angle before the base class destroys the constraint. If the other body changed,
// the old angle means nothing for the new pair, so the next build measures afresh.
void BondJointComponent2D::DestroyConstraint(bool otherBodyChanged) {
  if (otherBodyChanged) {
    keepBaseAngle = 0;
  } else if (constraint != nullptr) {
    baseAngle = static_cast<BondConstraint2D*>(constraint)->restAngle;
    keepBaseAngle = 1;
  }
  JointComponent2D::DestroyConstraint(otherBodyChanged);
}

void BondJointComponent2D::SetSpringDamping(float value) {
  springDamping = ClampUnit2D(value);
  if (constraint != nullptr) static_cast<BondConstraint2D*>(constraint)->springDamping = springDamping;
}

// springRate is what the engine constraint calls springFrequency. The clamped member is written,
// not the raw argument, so both sides hold the same number.
void BondJointComponent2D::SetSpringRate(float value) {
  springRate = ClampToMax2D(value);
  if (constraint != nullptr) static_cast<BondConstraint2D*>(constraint)->springFrequency = springRate;
}

float BondJointComponent2D::GetBaseAngle() const {
  return constraint != nullptr ? static_cast<BondConstraint2D*>(constraint)->restAngle * kDegreesPerRadian2D : 0.0f;
}

void BondJointComponent2D::ReapplySettings() {
  SetSpringDamping(springDamping);
  SetSpringRate(springRate);
}

template <class Archive>
void BondJointComponent2D::Transfer(Archive& archive) {
  PointPairJointComponent2D::Transfer(archive);
  archive.Transfer(springDamping, kSpringDampingField);
  archive.Transfer(springRate, kSpringRateField);
}

DEFINE_JOINT_KIND_2D(BondJointComponent2D, PointPairJointComponent2D, kClassIdBondJointComponent2D)

// Offset.

void OffsetJointComponent2D::Reset() {
  // This kind derives straight from JointComponent2D and has no attach points, so the parent calls
  // here skip the point pair layer.
  JointComponent2D::Reset();
  forceCap = torqueCap = kDefaultCap;
  catchUpFactor = kDefaultCatchUp;
  positionOffset = Float2{0.0f, 0.0f};
  angleOffset = 0.0f;
  autoOffset = 1;
}

void OffsetJointComponent2D::ValidateSettings() {
  JointComponent2D::ValidateSettings();
  forceCap = ClampToMax2D(forceCap);
  torqueCap = ClampToMax2D(torqueCap);
  catchUpFactor = ClampUnit2D(catchUpFactor);
  // A non-finite offset is replaced by zero as a whole, so one bad coordinate also discards the
  // good one.
  if (!IsFinitePoint2D(positionOffset)) positionOffset = Float2{0.0f, 0.0f};
  if (!std::isfinite(angleOffset)) angleOffset = 0.0f;
}

void OffsetJointComponent2D::CreateConstraint() {
  if (!CanCreateConstraint()) return;
  if (autoOffset != 0 && skipAutoConfigure == 0) {
    Body2DCore* own = GetOwnEngineBody();
    Body2DCore* other = GetOtherEngineBody();
    if (own != nullptr && other != nullptr) {
      // Takes the other body's position in the own body's frame, so the offset turns with the own
      // body. With the own body at (1, 2) turned 90 degrees and the other at (1, 5) unturned, the
      // difference (0, 3) becomes (3, 0) and the angle offset -90 degrees. If either engine body
      // is missing, the stored offsets are used.
      positionOffset = own->transform.rotation.ApplyInverse(other->transform.position - own->transform.position);
      angleOffset = (other->motion.a - own->motion.a) * kDegreesPerRadian2D;
    }
  }
  OffsetDriveConstraintDef2D definition;
  definition.kind = kConstraintOffsetDrive;
  definition.offsetPosition = positionOffset;
  definition.offsetAngle = angleOffset * kRadiansPerDegree2D;
  definition.forceLimit = forceCap;
  definition.torqueLimit = torqueCap;
  definition.catchUpFactor = catchUpFactor;
  CreateConstraintFromDefinition(definition);
}

void OffsetJointComponent2D::SetForceCap(float value) {
  forceCap = ClampToMax2D(value);
  if (constraint != nullptr) static_cast<OffsetDriveConstraint2D*>(constraint)->SetForceLimit(forceCap);
}

void OffsetJointComponent2D::SetTorqueCap(float value) {
  torqueCap = ClampToMax2D(value);
  if (constraint != nullptr) static_cast<OffsetDriveConstraint2D*>(constraint)->SetTorqueLimit(torqueCap);
}

void OffsetJointComponent2D::SetCatchUpFactor(float value) {
  catchUpFactor = ClampUnit2D(value);
  if (constraint != nullptr) static_cast<OffsetDriveConstraint2D*>(constraint)->SetCatchUpFactor(catchUpFactor);
}

void OffsetJointComponent2D::SetPositionOffset(const Float2& offset) {
  positionOffset = offset;
  if (constraint != nullptr) static_cast<OffsetDriveConstraint2D*>(constraint)->SetOffsetPosition(offset);
}

// The live constraint's value wins over the stored one, which only answers while no constraint
// exists.
Float2 OffsetJointComponent2D::GetPositionOffset() const {
  return constraint != nullptr ? static_cast<OffsetDriveConstraint2D*>(constraint)->OffsetPosition() : positionOffset;
}

// The member keeps degrees and the constraint receives radians; GetAngleOffset converts back, so
// callers deal in degrees either way.
void OffsetJointComponent2D::SetAngleOffset(float degrees) {
  angleOffset = degrees;
  if (constraint != nullptr) {
    static_cast<OffsetDriveConstraint2D*>(constraint)->SetOffsetAngle(degrees * kRadiansPerDegree2D);
  }
}

float OffsetJointComponent2D::GetAngleOffset() const {
  return constraint != nullptr ? static_cast<OffsetDriveConstraint2D*>(constraint)->offsetAngle * kDegreesPerRadian2D
                               : angleOffset;
}

// Solves the offset backwards: from the other body's current pose, where the own body should be.
// The own target angle is the other's angle minus the offset angle, and the negated offset is
// turned by it. With the other at (1, 5), angle 0, and offsets (3, 0) and -90 degrees, the turn is
// 90 degrees, (-3, 0) becomes (0, -3), and the target is (1, 2).
Float2 OffsetJointComponent2D::GetOwnTargetPosition() {
  if (constraint == nullptr) return kDefaultFloat2;
  Body2DCore* other = GetOtherEngineBody();
  if (other == nullptr) return kDefaultFloat2;
  const auto* drive = static_cast<OffsetDriveConstraint2D*>(constraint);
  const float angle = other->motion.a - drive->offsetAngle;
  const Rotation2D turn{std::sin(angle), std::cos(angle)};
  return other->transform.position + turn.Apply(-drive->offsetPosition);
}

void OffsetJointComponent2D::ReapplySettings() {
  SetForceCap(forceCap);
  SetTorqueCap(torqueCap);
  SetCatchUpFactor(catchUpFactor);
  SetPositionOffset(positionOffset);
  SetAngleOffset(angleOffset);
}

template <class Archive>
void OffsetJointComponent2D::Transfer(Archive& archive) {
  JointComponent2D::Transfer(archive);
  archive.Transfer(forceCap, kForceCapField);
  archive.Transfer(torqueCap, kTorqueCapField);
  archive.Transfer(catchUpFactor, "catchUpFactor");
  archive.Transfer(autoOffset, "autoOffset", kFieldBool);
  archive.Align();
  TransferValueField(positionOffset, "positionOffset", archive);
  archive.Transfer(angleOffset, "angleOffset");
}

DEFINE_JOINT_KIND_2D(OffsetJointComponent2D, JointComponent2D, kClassIdOffsetJointComponent2D)

// Drag.

void DragJointComponent2D::Reset() {
  JointComponent2D::Reset();
  // Set after the parent's defaults, since this kind has no second rigid body and keeps
  // bodiesCollide at 1 throughout.
  bodiesCollide = 1;
  bodyPoint = goalPoint = Float2{0.0f, 0.0f};
  forceCap = kDefaultCap;
  springDamping = UnitLimit;
  springRate = kDefaultSpringRate;
  autoGoalPoint = 1;
}

void DragJointComponent2D::ValidateSettings() {
  JointComponent2D::ValidateSettings();
  if (!IsFinitePoint2D(goalPoint)) goalPoint = kDefaultFloat2;
  if (!IsFinitePoint2D(bodyPoint)) bodyPoint = kDefaultFloat2;
  forceCap = ClampToMax2D(forceCap);
  springRate = ClampToMax2D(springRate);
  springDamping = ClampUnit2D(springDamping);
  // Any other body that arrived through stored data or the inherited setter is dropped, as this
  // kind pulls towards a point, not a body.
  otherBody = 0;
  bodiesCollide = 1;
}

void DragJointComponent2D::CreateConstraint() {
  Entity* owner = GetOwner();
  // Only the owner's activity is tested here, in place of CanCreateConstraint, because no other
  // body's Entity can matter.
  if (owner == nullptr || !owner->IsEffectivelyActive()) return;
  TransformComponent* transform = GetTransformOfEntity(owner);
  // Automatic configuration makes the object's own world position the goal, dropping z, so the
  // goal follows wherever the object stands when the constraint is built. The result replaces the
  // stored goalPoint.
  if (autoGoalPoint != 0 && skipAutoConfigure == 0 && transform != nullptr) {
    const Float3 position = transform->GetWorldPosition();
    goalPoint = Float2{position.x, position.y};
  }
  const Float2 scale = WorldScaleOf2D(owner);
  DragConstraintDef2D definition;
  definition.kind = kConstraintDrag;
  definition.targetPoint = goalPoint;
  // The body point is stored unscaled and scaled by the Entity's world scale here: (0.5, 1) at
  // scale (2, 3) gives (1, 3). The goal is already a world position and is not scaled.
  definition.secondAnchor = Float2{bodyPoint.x * scale.x, bodyPoint.y * scale.y};
  definition.forceLimit = forceCap;
  definition.springFrequency = springRate;
  definition.springDamping = springDamping;
  // Both fields are forced before the common creation step, so that it works from them and not
  // from leftovers.
  otherBody = 0;
  bodiesCollide = 1;
  CreateConstraintFromDefinition(definition);
}

// The goal is a world point that can move while the joint is live, so the constraint is told
// directly and no rebuild is needed.
void DragJointComponent2D::SetGoalPoint(const Float2& point) {
  goalPoint = point;
  if (constraint != nullptr) static_cast<DragConstraint2D*>(constraint)->MoveTarget(point);
}

void DragJointComponent2D::SetForceCap(float value) {
  forceCap = ClampToMax2D(value);
  if (constraint != nullptr) static_cast<DragConstraint2D*>(constraint)->SetForceLimit(forceCap);
}

void DragJointComponent2D::SetSpringDamping(float value) {
  springDamping = ClampUnit2D(value);
  if (constraint != nullptr) static_cast<DragConstraint2D*>(constraint)->SetSpringDamping(springDamping);
}

void DragJointComponent2D::SetSpringRate(float value) {
  springRate = ClampToMax2D(value);
  if (constraint != nullptr) static_cast<DragConstraint2D*>(constraint)->SetSpringFrequency(springRate);
}

void DragJointComponent2D::FollowObjectPosition() {
  Entity* owner = GetOwner();
  TransformComponent* transform = owner != nullptr ? GetTransformOfEntity(owner) : nullptr;
  if (transform == nullptr) return;
  const Float3 position = transform->GetWorldPosition();
  goalPoint = Float2{position.x, position.y};
}

// Moves the target to the stored goalPoint and does not measure the object's position again, even
// with autoGoalPoint on.
void DragJointComponent2D::ReapplySettings() {
  SetGoalPoint(goalPoint);
  SetForceCap(forceCap);
  SetSpringDamping(springDamping);
  SetSpringRate(springRate);
}

template <class Archive>
void DragJointComponent2D::Transfer(Archive& archive) {
  JointComponent2D::Transfer(archive);
  // Uses the key shared with the point pair layer, although this class does not derive from it and
  // holds a bodyPoint of its own.
  TransferValueField(bodyPoint, kJointBodyPointField2D, archive);
  TransferValueField(goalPoint, "goalPoint", archive);
  archive.Transfer(autoGoalPoint, "autoGoalPoint", kFieldBool);
  archive.Align();
  archive.Transfer(forceCap, kForceCapField);
  archive.Transfer(springDamping, kSpringDampingField);
  archive.Transfer(springRate, kSpringRateField);
}

// The parent is JointComponent2D, matching the direct calls to its Reset, ValidateSettings and
// Transfer above.
DEFINE_JOINT_KIND_2D(DragJointComponent2D, JointComponent2D, kClassIdDragJointComponent2D)
