/*
 * Shapes the contacts of one-way platforms and conveyor belts, working on the records that the
 * base class keeps. The one-way kind decides in pre-solve by comparing the contact normal with an
 * up direction; its setters end in Refresh, which destroys the recorded contacts so that a held
 * one can be judged again. The conveyor kind zeroes friction and bounce in pre-solve, and once per
 * step it changes the velocities of the touching bodies itself. Both view the normal from the
 * effect collider's side and restore friction and bounce by mixing the two shapes' own values
 * anew.
 */
#include "physics2d/effects/contact_surfaces_2d.h"

#include <cmath>

#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "physics2d/colliders/collision_component_2d.h"
#include "physics2d/effects/effect_kind_registration_2d.h"
#include "physics2d/engine/collide.h"
#include "physics2d/engine/contact.h"
#include "physics2d/engine/world.h"
#include "physics2d/joints/joint_kind_support_2d.h"
#include "serialization/archives/archives.h"
#include "serialization/layouts/named_field_reader.h"

TypeInfo OneWaySurfaceComponent2D::typeInfo;
TypeInfo ConveyorSurfaceComponent2D::typeInfo;

namespace {

constexpr char kOneWayTypeName[] = "OneWaySurfaceComponent2D";
// Half an arc in radians.
constexpr float kHalfArcFactor = static_cast<float>(DegreesToRadians * HalfFactor);

// Computed from the current body transforms at each call, so the normal and points follow the
// bodies as they move.
WorldContacts2D WorldContactsOf(const Contact2D& contact) {
  WorldContacts2D world;
  ComputeWorldContacts(&world, contact.geometry.manifold, contact.shapeA->body->transform, contact.geometry.radiusA,
                       contact.shapeB->body->transform, contact.geometry.radiusB);
  return world;
}

// Both flags matter: clearing the first switches the contact off now, while the held flag makes
// later pre-solves return early and lets grouped contacts find it.
void HoldDisabled(Contact2D& contact) {
  contact.contactFlags &= ~static_cast<uint32_t>(kContactEnabled);
  contact.contactFlags |= kContactHeldDisabled;
}

// The negated comparison also sends NaN to 0, which a plain "degrees < 0" would let through.
float ClampArc(float degrees, float largest) {
  if (!(degrees >= 0.0f)) return 0.0f;
  return degrees > largest ? largest : degrees;
}

// Null for a missing shape, an owner that is not a 2D collider, or a collider not marked for
// effects, so the result can be compared with a component directly.
const ContactEffectComponent2D* EffectOfShape(const BodyShape2D* shape) {
  Object* owner = shape != nullptr ? static_cast<Object*>(shape->owner) : nullptr;
  if (!IsCollisionComponent2D(owner)) return nullptr;
  auto* collider = static_cast<const CollisionComponent2D*>(owner);
  return collider->effectorFlag != 0 ? EffectOfCollider2D(collider) : nullptr;
}

}  // namespace

Float2 EffectContactNormal2D(const EffectContact2D& record) {
  const Float2 normal = WorldContactsOf(*record.contact).normal;
  return record.effectIsFirst != 0 ? normal : -normal;
}

// One-way.

void OneWaySurfaceComponent2D::Reset() {
  ContactEffectComponent2D::Reset();
  oneWayOn = 1;
  groupedPassThrough = 0;
  flankFrictionOn = 0;
  flankBounceOn = 0;
  topArc = kDefaultTopArc;
  flankArc = UnitLimit;
  arcRotation = 0.0f;
}

// The finite test comes before the clamp because ClampArc alone would turn positive infinity into
// the largest arc; here it becomes 0.
void OneWaySurfaceComponent2D::ValidateSettings() {
  ContactEffectComponent2D::ValidateSettings();
  topArc = std::isfinite(topArc) ? ClampArc(topArc, kLargestTopArc) : 0.0f;
  flankArc = std::isfinite(flankArc) ? ClampArc(flankArc, kLargestFlankArc) : 0.0f;
  arcRotation = std::isfinite(arcRotation) ? ClampLowToMax2D(arcRotation) : 0.0f;
}

void OneWaySurfaceComponent2D::SetOneWayOn(bool on) {
  oneWayOn = on ? 1 : 0;
  Refresh();
}
void OneWaySurfaceComponent2D::SetGroupedPassThrough(bool on) {
  groupedPassThrough = on ? 1 : 0;
  Refresh();
}
void OneWaySurfaceComponent2D::SetSideFrictionOn(bool on) {
  flankFrictionOn = on ? 1 : 0;
  Refresh();
}
void OneWaySurfaceComponent2D::SetSideBounceOn(bool on) {
  flankBounceOn = on ? 1 : 0;
  Refresh();
}
void OneWaySurfaceComponent2D::SetTopArc(float degrees) {
  topArc = ClampArc(degrees, kLargestTopArc);
  Refresh();
}
void OneWaySurfaceComponent2D::SetFlankArc(float degrees) {
  flankArc = ClampArc(degrees, kLargestFlankArc);
  Refresh();
}
void OneWaySurfaceComponent2D::SetArcRotation(float degrees) {
  arcRotation = ClampLowToMax2D(degrees);
  Refresh();
}

// Needed because a held contact is not enabled again by pre-solve: only a new contact is judged
// from the start. Each pass takes the last record and is certain to drop it, even when the body
// has no world, so the loop ends.
void OneWaySurfaceComponent2D::Refresh() {
  while (records.size > 0) {
    Contact2D* contact = records.data[records.size - 1].contact;
    PhysicsWorld2D* world = records.data[records.size - 1].otherBody->world;
    if (world != nullptr) world->contacts.DestroyContact(contact);
    // The end callback removed the records of a touching contact; any left would dangle.
    for (size_t i = records.size; i-- > 0;) {
      // The destroyed contact is only compared by address here, never read. Walking backwards
      // makes the swap removal sound: the record moved into the gap comes from the tail, which was
      // already checked.
      if (records.data[i].contact != contact) continue;
      records.data[i] = records.data[records.size - 1];
      --records.size;
    }
  }
  ContactEffectComponent2D::Refresh();
}

void OneWaySurfaceComponent2D::OnPreSolve(EffectContact2D& record) {
  // With one-way off and both flank switches on there is nothing to alter, so the contact keeps
  // its mixed values.
  if (oneWayOn == 0 && flankFrictionOn != 0 && flankBounceOn != 0) return;
  Contact2D& contact = *record.contact;
  // A body passing through one collider of the surface passes through the others it touches too.
  if (groupedPassThrough != 0) {
    for (ContactLink2D* link = record.otherBody->contactLinks; link != nullptr; link = link->next) {
      const Contact2D* other = link->contact;
      // Only a held contact with a shape of this same component counts; being held by another
      // surface does not spread to this one.
      if ((other->contactFlags & kContactHeldDisabled) == 0) continue;
      if (EffectOfShape(other->shapeA) == this || EffectOfShape(other->shapeB) == this) {
        HoldDisabled(contact);
        break;
      }
    }
  }
  if ((contact.contactFlags & kContactHeldDisabled) != 0) return;
  // A zero top arc leaves no solid side, so every contact is held without looking at its normal.
  if (oneWayOn != 0 && topArc < SmallValueEpsilon) {
    HoldDisabled(contact);
    return;
  }
  const float offset = arcRotation * kRadiansPerDegree2D;
  // Rotation 0 gives (0, 1) and 90 gives (1, 0), so positive angles turn clockwise in the Entity's
  // own frame.
  Float2 up{std::sin(offset), std::cos(offset)};
  if (const TransformComponent* transform = GetOwner() != nullptr ? GetTransformOfEntity(GetOwner()) : nullptr) {
    const Float3 world = transform->TransformVectorToWorld(Float3{up.x, up.y, 0.0f});
    up = Float2{world.x, world.y};
  }
  const float length = Length2D(up);
  // A transform that flattens the direction to nothing leaves no up to compare with; the contact
  // stays as it is and the division below is avoided.
  if (length < SmallValueEpsilon) return;
  up = (1.0f / length) * up;
  const Float2 n = EffectContactNormal2D(record);
  const float d = Dot2D(n, up);
  if (oneWayOn != 0) {
    const float cs = std::cos(topArc * kHalfArcFactor);
    // The contact is solid while its normal lies within half the arc of up. For an arc of 180, cs
    // is about 0: a body on top has d = 1 and stays solid, one below has d = -1 and is held. The
    // epsilon keeps normals right on the edge solid.
    if (std::fabs(d - cs) > kArcComparisonEpsilon && d < cs) {
      HoldDisabled(contact);
      return;
    }
  }
  if (flankFrictionOn != 0 && flankBounceOn != 0) return;
  // The cross product is the sine of the angle between normal and up, so its size is 1 on a
  // vertical side and 0 on top. A flank arc of 90 gives cd of about 0.707, which makes sides
  // within 45 degrees of level count as flanks.
  const float s = n.x * up.y - n.y * up.x;
  const float cd = std::cos(flankArc * kHalfArcFactor);
  if (std::fabs(s) > cd) {
    if (flankFrictionOn == 0) contact.friction = 0.0f;
    if (flankBounceOn == 0) contact.bounciness = 0.0f;
  } else {
    // Mixed again because a contact whose normal turned from flank to top would otherwise keep its
    // zeroed values.
    contact.friction = MixFriction2D(contact.shapeA->friction, contact.shapeB->friction);
    contact.bounciness = MixBounciness2D(contact.shapeA->bounciness, contact.shapeB->bounciness);
  }
}

// One body serves every archive type, so the field order and the Align calls fix the layout for
// reading and writing alike. The names must match the targets of the renames in RegisterClass.
template <class Archive>
void OneWaySurfaceComponent2D::Transfer(Archive& archive) {
  ContactEffectComponent2D::Transfer(archive);
  archive.Transfer(arcRotation, "arcRotation");
  archive.Transfer(oneWayOn, "oneWayOn", kFieldBool);
  archive.Transfer(groupedPassThrough, "groupedPassThrough", kFieldBool);
  archive.Align();
  archive.Transfer(topArc, "topArc");
  archive.Transfer(flankFrictionOn, "flankFrictionOn", kFieldBool);
  archive.Transfer(flankBounceOn, "flankBounceOn", kFieldBool);
  archive.Align();
  archive.Transfer(flankArc, "flankArc");
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(OneWaySurfaceComponent2D, kOneWayTypeName)
ENGINE_INSTANTIATE_TRANSFERS(OneWaySurfaceComponent2D);

void OneWaySurfaceComponent2D::RegisterClass() {
  // Four switches and arcs had other keys in earlier data.
  RegisterContactEffectKind2D<OneWaySurfaceComponent2D>(kClassIdOneWaySurfaceComponent2D, kOneWayTypeName, &typeInfo, [] {
    RegisterFieldRename(kOneWayTypeName, "passFromBelow", "oneWayOn");
    RegisterFieldRename(kOneWayTypeName, "passAsGroup", "groupedPassThrough");
    RegisterFieldRename(kOneWayTypeName, "solidArc", "topArc");
    RegisterFieldRename(kOneWayTypeName, "sideArc", "flankArc");
  });
}

// Conveyor.

ConveyorSurfaceComponent2D::ConveyorSurfaceComponent2D(MemoryTag memoryTag, int32_t creationMode)
    : ContactEffectComponent2D(memoryTag, creationMode) {
  // A fixed seed gives every conveyor the same jitter sequence from its creation on.
  random.Seed(0);
}

void ConveyorSurfaceComponent2D::Reset() {
  ContactEffectComponent2D::Reset();
  speed = UnitLimit;
  speedJitter = 0.0f;
  pushScale = kDefaultPushScale;
  pushAtContact = 0;
  frictionOn = 1;
  bounceOn = 1;
}

void ConveyorSurfaceComponent2D::ValidateSettings() {
  ContactEffectComponent2D::ValidateSettings();
  speed = ClampLowToMax2D(speed);
  speedJitter = ClampLowToMax2D(speedJitter);
  pushScale = ClampUnit2D(pushScale);
}

// These three setters need no Refresh, since Step reads the fields anew and wakes the bodies
// itself.
void ConveyorSurfaceComponent2D::SetSpeed(float value) { speed = ClampLowToMax2D(value); }
void ConveyorSurfaceComponent2D::SetSpeedJitter(float value) { speedJitter = ClampLowToMax2D(value); }
void ConveyorSurfaceComponent2D::SetPushScale(float value) { pushScale = ClampUnit2D(value); }

// Rebuilds both values from the shapes, so switching a rule back on undoes an earlier zero.
void ConveyorSurfaceComponent2D::ApplySurfaceRules(Contact2D& contact) const {
  contact.friction = frictionOn != 0 ? MixFriction2D(contact.shapeA->friction, contact.shapeB->friction) : 0.0f;
  contact.bounciness =
      bounceOn != 0 ? MixBounciness2D(contact.shapeA->bounciness, contact.shapeB->bounciness) : 0.0f;
}

void ConveyorSurfaceComponent2D::SetFrictionOn(bool on) {
  frictionOn = on ? 1 : 0;
  for (EffectContact2D& record : records) ApplySurfaceRules(*record.contact);
}

void ConveyorSurfaceComponent2D::SetBounceOn(bool on) {
  bounceOn = on ? 1 : 0;
  for (EffectContact2D& record : records) ApplySurfaceRules(*record.contact);
}

// Covers contacts that began after the last setter call and still carry mixed values. It only
// zeroes; restoring is left to the setters.
void ConveyorSurfaceComponent2D::OnPreSolve(EffectContact2D& record) {
  if (frictionOn == 0) record.contact->friction = 0.0f;
  if (bounceOn == 0) record.contact->bounciness = 0.0f;
}

// Closes the share pushScale of the speed gap per step, whatever the step's length. A body
// touching several shapes has several records and is pushed once for each, every push seeing the
// velocity left by the one before.
void ConveyorSurfaceComponent2D::Step(float) {
  for (size_t i = 0; i < records.size; ++i) {
    const EffectContact2D& record = records.data[i];
    Body2DCore& body = *record.otherBody;
    const WorldContacts2D world = WorldContactsOf(*record.contact);
    const Float2 n = record.effectIsFirst != 0 ? world.normal : -world.normal;
    // Drawn before the body type is tested, so static bodies also advance the sequence; moving the
    // test up would change the jitter other bodies get.
    const float target = random.DrawFraction() * speedJitter + speed;
    // For a body on top the normal (0, 1) gives the tangent (1, 0), so a positive speed drives it
    // to the right.
    const Float2 tangent{n.y, -n.x};
    const float current = Dot2D(body.velocity, tangent);
    // With target 2, current 0.5, scale 0.1 and mass 3 the impulse is 0.45, and the inverse mass
    // below turns that into a velocity change of 0.15. The mass cancels, so heavy and light bodies
    // speed up alike.
    const Float2 impulse = ((target - current) * pushScale * body.mass) * tangent;
    const Float2 point = pushAtContact != 0 ? world.points[0] : body.motion.c;
    if (body.bodyType != kBodyDynamic) continue;
    body.Wake();
    // A body that stays asleep after Wake must not be given velocity.
    if (!body.IsAwake()) continue;
    body.velocity += body.massInverse * impulse;
    // With the push at the centre the lever arm is zero and the spin stays unchanged; at the
    // contact, the first contact point alone sets the arm.
    body.spin += body.inertiaInverse * Cross2D(point - body.motion.c, impulse);
  }
}

template <class Archive>
void ConveyorSurfaceComponent2D::Transfer(Archive& archive) {
  ContactEffectComponent2D::Transfer(archive);
  archive.Transfer(speed, "speed");
  archive.Transfer(speedJitter, "speedJitter");
  archive.Transfer(pushScale, "pushScale");
  archive.Transfer(pushAtContact, "pushAtContact", kFieldBool);
  archive.Transfer(frictionOn, "frictionOn", kFieldBool);
  archive.Transfer(bounceOn, "bounceOn", kFieldBool);
  archive.Align();
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(ConveyorSurfaceComponent2D, "ConveyorSurfaceComponent2D")
ENGINE_INSTANTIATE_TRANSFERS(ConveyorSurfaceComponent2D);

void ConveyorSurfaceComponent2D::RegisterClass() {
  RegisterContactEffectKind2D<ConveyorSurfaceComponent2D>(kClassIdConveyorSurfaceComponent2D,
                                                          "ConveyorSurfaceComponent2D", &typeInfo);
}
