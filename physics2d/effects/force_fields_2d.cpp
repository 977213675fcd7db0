/*
 * Both fields draw one strength per step, sort their contact records by the other body and walk
 * them in runs, so that a body touching through several shapes gets a single push and is damped
 * once. The sort has to come before ForEachBodyRun, which only joins neighbouring records. Pushes
 * add to the accumulated force and torque, while damping changes the velocity and spin at once.
 * Settings are limited by the setters or by ValidateSettings, and Step relies on those limits.
 */
#include "physics2d/effects/force_fields_2d.h"

#include <cmath>

#include "objects/core/type_registry.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "physics2d/bodies/rigid_body_component_2d.h"
#include "physics2d/colliders/collision_component_2d.h"
#include "physics2d/effects/effect_kind_registration_2d.h"
#include "physics2d/effects/effect_pushes_2d.h"
#include "physics2d/joints/joint_kind_support_2d.h"
#include "serialization/archives/archives.h"
#include "serialization/layouts/named_field_reader.h"

TypeInfo DirectionalFieldComponent2D::typeInfo;
TypeInfo RadialFieldComponent2D::typeInfo;

namespace {

// Shared by the transfer operations, the class registration and the field rename, which must all
// name the same type.
constexpr char kDirectionalTypeName[] = "DirectionalFieldComponent2D";
// Data written before the switch had its present name.
constexpr char kFormerAngleInWorldField[] = "worldAngle";
constexpr char kAngleInWorldField[] = "angleInWorld";

// The negated comparison also catches NaN, which fails every ordering test and so takes the
// minimum's replacement.
float ClampDistanceFactor(float value) {
  if (!(static_cast<double>(value) >= kMinimumDistanceFactor.bound)) return kMinimumDistanceFactor.replacement;
  return static_cast<double>(value) > MaximumPhysicsValue.bound ? MaximumPhysicsValue.replacement : value;
}

// Calls visit(first, end) for each run of records with the same other body.
template <class Visit>
void ForEachBodyRun(DynamicArray<EffectContact2D>& records, Visit visit) {
  // For bodies A, A, B the visits are (0, 2) and (2, 3); with no records there are none. Unsorted
  // records A, B, A would visit A twice and push it twice.
  size_t first = 0;
  while (first < records.size) {
    // Starting one past first gives each run at least one record, which the radial step needs when
    // it divides by end - first.
    size_t end = first + 1;
    while (end < records.size && records.data[end].otherBody == records.data[first].otherBody) ++end;
    visit(first, end);
    first = end;
  }
}

}  // namespace

// Takes the pose from the shape's own body pointer, so the shape must be attached to a body. The
// result is the middle of an axis-aligned box, not the centroid: a triangle (0, 0), (4, 0), (0, 3)
// gives (2, 1.5), where its centroid is (1.33, 1).
Float2 ShapeBoundsCentre2D(const BodyShape2D* shape, int32_t child) {
  Bounds2D bounds;
  shape->shape->ComputeBounds(&bounds, shape->body->transform, child, true);
  return bounds.Centre();
}

// Directional.

DirectionalFieldComponent2D::DirectionalFieldComponent2D(MemoryTag memoryTag, int32_t creationMode)
    : ContactEffectComponent2D(memoryTag, creationMode) {
  // Reset does not seed again, so the sequence of strengths runs on across a reset.
  random.Seed(0);
}

void DirectionalFieldComponent2D::Reset() {
  ContactEffectComponent2D::Reset();
  pushAngle = 0.0f;
  pushStrength = kDefaultFieldStrength;
  pushJitter = 0.0f;
  linearDamping = 0.0f;
  spinDamping = 0.0f;
  pushPoint = kPushAtMassCentre2D;
  // Zero measures the push angle from the owner's rotation, so the field turns with its owner.
  angleInWorld = 0;
}

void DirectionalFieldComponent2D::ValidateSettings() {
  ContactEffectComponent2D::ValidateSettings();
  pushAngle = ClampLowToMax2D(pushAngle);
  pushStrength = ClampLowToMax2D(pushStrength);
  pushJitter = ClampLowToMax2D(pushJitter);
  linearDamping = ClampToMax2D(linearDamping);
  spinDamping = ClampToMax2D(spinDamping);
  // Step treats any value other than kPushAtShapeCentre2D as the mass centre, so this fallback
  // keeps the behaviour and only tidies the stored value.
  if (pushPoint < 0 || pushPoint > 1) pushPoint = kPushAtMassCentre2D;
}

void DirectionalFieldComponent2D::SetPushAngle(float degrees) { pushAngle = ClampLowToMax2D(degrees); }
void DirectionalFieldComponent2D::SetPushStrength(float value) { pushStrength = ClampLowToMax2D(value); }
void DirectionalFieldComponent2D::SetPushJitter(float value) { pushJitter = ClampLowToMax2D(value); }
void DirectionalFieldComponent2D::SetLinearDamping(float value) { linearDamping = ClampToMax2D(value); }
void DirectionalFieldComponent2D::SetSpinDamping(float value) { spinDamping = ClampToMax2D(value); }

void DirectionalFieldComponent2D::Step(float dt) {
  // Drawn once, before the bodies are visited, so all bodies in this step feel the same force.
  // Strength 10, jitter 4 and a fraction of 0.25 give 11.
  const float strength = random.DrawFraction() * pushJitter + pushStrength;
  float baseAngle = 0.0f;
  // With the owner turned by 90 degrees a push angle of 30 acts at 120 in the world. Without a
  // transform the base angle stays 0 and the push angle counts as a world angle.
  if (angleInWorld == 0) {
    if (const TransformComponent* transform = GetOwner() != nullptr ? GetTransformOfEntity(GetOwner()) : nullptr) {
      const Quat rotation = transform->GetWorldRotation();
      // Reads z and w alone, which gives the full angle only for a rotation purely about z.
      baseAngle = ZAngleOfRotation2D(rotation.z, rotation.w);
    }
  }
  const float angle = pushAngle * kRadiansPerDegree2D + baseAngle;
  const Float2 force{std::cos(angle) * strength, std::sin(angle) * strength};
  SortRecordsByOtherBody();
  ForEachBodyRun(records, [&](size_t first, size_t end) {
    Body2DCore& body = *records.data[first].otherBody;
    // PushBodyAtPoint2D makes the same test, but the damping helpers refuse only static bodies;
    // without this return a body that is neither static nor dynamic would still be damped.
    if (body.bodyType != kBodyDynamic) return;
    // At the mass centre the lever arm is zero, so the push adds no torque.
    Float2 point = body.motion.c;
    if (pushPoint == kPushAtShapeCentre2D) {
      Bounds2D all{};
      for (size_t i = first; i < end; ++i) {
        Bounds2D bounds;
        const EffectContact2D& record = records.data[i];
        record.otherShape->shape->ComputeBounds(&bounds, body.transform, record.otherChild, true);
        // The first box replaces the zero box instead of merging with it, which would pull the
        // origin in. Boxes spanning x 2 to 3 and 5 to 6 have their centre at 4; merged with the
        // origin they would give 3.
        all = i == first ? bounds : Bounds2D{Min2D(all.lower, bounds.lower), Max2D(all.upper, bounds.upper)};
      }
      point = all.Centre();
    }
    PushBodyAtPoint2D(body, force, point);
    // A damping of 2 over 0.02 seconds scales the velocity by 1 / 1.04, so 10 becomes about 9.62.
    // The test for a positive value matters because the helper wakes a moving body even when the
    // factor is 1.
    if (linearDamping > 0.0f) DampBodyVelocity2D(body, linearDamping, dt);
    if (spinDamping > 0.0f) DampBodySpin2D(body, spinDamping, dt);
  });
}

template <class Archive>
void DirectionalFieldComponent2D::Transfer(Archive& archive) {
  ContactEffectComponent2D::Transfer(archive);
  archive.Transfer(angleInWorld, kAngleInWorldField, kFieldBool);
  // Follows the single byte of angleInWorld, ahead of the four-byte fields.
  archive.Align();
  archive.Transfer(pushAngle, "pushAngle");
  archive.Transfer(pushStrength, "pushStrength");
  archive.Transfer(pushJitter, "pushJitter");
  archive.Transfer(pushPoint, "pushPoint");
  archive.Transfer(linearDamping, "linearDamping");
  archive.Transfer(spinDamping, "spinDamping");
  // Has to run after the fields are transferred, or the read could overwrite the value set here.
  // The constexpr test keeps the version query out of the other archive kinds.
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    // The first stored form always measured its angle in the world.
    if (archive.IsStoredVersionAtMost(1)) angleInWorld = 1;
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(DirectionalFieldComponent2D, kDirectionalTypeName)
ENGINE_INSTANTIATE_TRANSFERS(DirectionalFieldComponent2D);

// The callback registers the rename by which data stored under the former field name reaches
// angleInWorld.
void DirectionalFieldComponent2D::RegisterClass() {
  RegisterContactEffectKind2D<DirectionalFieldComponent2D>(
      kClassIdDirectionalFieldComponent2D, kDirectionalTypeName, &typeInfo,
      [] { RegisterFieldRename(kDirectionalTypeName, kFormerAngleInWorldField, kAngleInWorldField); });
}

// Radial.

RadialFieldComponent2D::RadialFieldComponent2D(MemoryTag memoryTag, int32_t creationMode)
    : ContactEffectComponent2D(memoryTag, creationMode) {
  random.Seed(0);
}

void RadialFieldComponent2D::Reset() {
  ContactEffectComponent2D::Reset();
  pushStrength = kDefaultRadialStrength;
  pushJitter = 0.0f;
  distanceFactor = UnitLimit;
  linearDamping = 0.0f;
  spinDamping = 0.0f;
  source = kSourceAtEffectBody2D;
  pushPoint = kPushAtMassCentre2D;
  falloff = kFalloffNone2D;
}

void RadialFieldComponent2D::ValidateSettings() {
  ContactEffectComponent2D::ValidateSettings();
  pushStrength = ClampLowToMax2D(pushStrength);
  pushJitter = ClampLowToMax2D(pushJitter);
  // Uses its own clamp because the factor has a lower bound of its own, kMinimumDistanceFactor.
  distanceFactor = ClampDistanceFactor(distanceFactor);
  linearDamping = ClampToMax2D(linearDamping);
  spinDamping = ClampToMax2D(spinDamping);
  if (source < 0 || source > 1) source = kSourceAtEffectBody2D;
  if (pushPoint < 0 || pushPoint > 1) pushPoint = kPushAtMassCentre2D;
  // An out-of-range falloff goes to the nearer end, so -1 becomes none and 7 becomes distance
  // squared, while the two settings above fall back to their first choice.
  if (falloff < 0) falloff = kFalloffNone2D;
  if (falloff > 2) falloff = kFalloffDistanceSquared2D;
}

void RadialFieldComponent2D::SetPushStrength(float value) { pushStrength = ClampLowToMax2D(value); }
void RadialFieldComponent2D::SetPushJitter(float value) { pushJitter = ClampLowToMax2D(value); }
void RadialFieldComponent2D::SetDistanceFactor(float value) { distanceFactor = ClampDistanceFactor(value); }
void RadialFieldComponent2D::SetLinearDamping(float value) { linearDamping = ClampToMax2D(value); }
void RadialFieldComponent2D::SetSpinDamping(float value) { spinDamping = ClampToMax2D(value); }

void RadialFieldComponent2D::Step(float dt) {
  // Drawn before the test for empty records, so the random sequence also advances in steps without
  // contacts.
  const float strength = random.DrawFraction() * pushJitter + pushStrength;
  SortRecordsByOtherBody();
  // The source lookup below reads the first record, so there must be one.
  if (records.size == 0) return;
  Float2 sourcePoint{0.0f, 0.0f};
  // One source point serves all records: the engine body's position if a rigid body component
  // stands behind it, otherwise the owner's transform. If neither exists, it stays at the world
  // origin.
  if (source == kSourceAtEffectBody2D) {
    const Body2DCore* ownBody = records.data[0].ownBody;
    if (ownBody != nullptr && RigidBodyOfEngineBody(ownBody) != nullptr) {
      sourcePoint = ownBody->transform.position;
    } else if (const TransformComponent* transform =
                   GetOwner() != nullptr ? GetTransformOfEntity(GetOwner()) : nullptr) {
      const Float3 position = transform->GetWorldPosition();
      sourcePoint = Float2{position.x, position.y};
    }
  }
  ForEachBodyRun(records, [&](size_t first, size_t end) {
    Body2DCore& body = *records.data[first].otherBody;
    if (body.bodyType != kBodyDynamic) return;
    Float2 targetSum{0.0f, 0.0f};
    Float2 forceSum{0.0f, 0.0f};
    for (size_t i = first; i < end; ++i) {
      const EffectContact2D& record = records.data[i];
      // Overwrites the captured point for each record, since each may involve a different effect
      // shape.
      if (source == kSourceAtEffectShape2D) sourcePoint = ShapeBoundsCentre2D(record.ownShape, record.ownChild);
      const Float2 target =
          pushPoint == kPushAtShapeCentre2D ? ShapeBoundsCentre2D(record.otherShape, record.otherChild) : body.motion.c;
      targetSum += target;
      Float2 d = target - sourcePoint;
      float distance = Length2D(d);
      // Too close to normalise without dividing by almost nothing. The direction keeps its tiny
      // length, so this record adds practically no force.
      if (distance < SmallValueEpsilon) {
        distance = 0.0f;
      } else {
        d = (1.0f / distance) * d;
      }
      const float scaled = distance * distanceFactor;
      // The floor stops the force from growing without bound near the source. With strength 100,
      // factor 0.5 and distance 8, s is 4, provided that exceeds UnitLimit, and the force is 25
      // with distance falloff or 6.25 with its square.
      const float s = scaled > UnitLimit ? scaled : UnitLimit;
      float magnitude = strength;
      if (falloff == kFalloffDistance2D) magnitude = strength / s;
      if (falloff == kFalloffDistanceSquared2D) magnitude = strength / (s * s);
      // The direction runs from source to target, so a positive strength repels and a negative one
      // attracts.
      forceSum += magnitude * d;
    }
    // Averaging keeps a body with many touching shapes from being pushed harder: forces (10, 0)
    // and (6, 0) give one push of (8, 0) at the mean of the two targets.
    const float inverseCount = 1.0f / static_cast<float>(end - first);
    PushBodyAtPoint2D(body, inverseCount * forceSum, inverseCount * targetSum);
    if (linearDamping > 0.0f) DampBodyVelocity2D(body, linearDamping, dt);
    if (spinDamping > 0.0f) DampBodySpin2D(body, spinDamping, dt);
  });
}

template <class Archive>
void RadialFieldComponent2D::Transfer(Archive& archive) {
  ContactEffectComponent2D::Transfer(archive);
  archive.Transfer(pushStrength, "pushStrength");
  archive.Transfer(pushJitter, "pushJitter");
  archive.Transfer(distanceFactor, "distanceFactor");
  archive.Transfer(source, "source");
  archive.Transfer(pushPoint, "pushPoint");
  archive.Transfer(falloff, "falloff");
  archive.Transfer(linearDamping, "linearDamping");
  archive.Transfer(spinDamping, "spinDamping");
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(RadialFieldComponent2D, "RadialFieldComponent2D")
ENGINE_INSTANTIATE_TRANSFERS(RadialFieldComponent2D);

void RadialFieldComponent2D::RegisterClass() {
  RegisterContactEffectKind2D<RadialFieldComponent2D>(kClassIdRadialFieldComponent2D, "RadialFieldComponent2D",
                                                      &typeInfo);
}
