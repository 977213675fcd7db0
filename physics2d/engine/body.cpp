/*
 * Ties shapes to bodies and keeps a body's mass, pose and broad-phase proxies in step. A shape is
 * duplicated into the world's block pool when added, has one proxy per child while its body is
 * enabled, and is released when removed. Mass flows from the shape list through ResetMass, where
 * an owning component may replace mass, inertia and centre. The motion record follows the centre
 * of mass and the transform the body origin, with motion.localCentre converting between them.
 * AddShape, RemoveShape, SetPose and SetBodyType do nothing while the world is locked.
 */
#include "physics2d/engine/body.h"

#include <cmath>
#include <new>

#include "physics2d/engine/world.h"

// ---- body shape -----------------------------------------------------------------------------------

BodyShape2D::BodyShape2D()
    : massCache{0.0f, {0.0f, 0.0f}, 0.0f, 0.0f},
      density(0.0f),
      nextShape(nullptr),
      prevShape(nullptr),
      body(nullptr),
      shape(nullptr),
      friction(0.0f),
      bounciness(0.0f),
      proxies(nullptr),
      proxyCount(0),
      bits{0x0001, 0xFFFF, 0},
      trigger(0),
      owner(nullptr) {}

void BodyShape2D::Initialize(BlockPool2D* pool, Body2DCore* owningBody, const BodyShapeDescription2D& description) {
  owner = description.owner;
  friction = description.friction;
  bounciness = description.bounciness;
  bits = description.bits;
  trigger = description.trigger;
  body = owningBody;
  nextShape = nullptr;
  prevShape = nullptr;
  // The body shape owns this duplicate, so the caller's description and its shape may go away
  // after the call.
  shape = description.shape->Duplicate(pool);
  const int32_t children = shape->CountChildren();
  proxies = static_cast<BodyShapeProxy2D*>(pool->Allocate(children * static_cast<int32_t>(sizeof(BodyShapeProxy2D))));
  for (int32_t i = 0; i < children; ++i) {
    proxies[i].bounds = {{0.0f, 0.0f}, {0.0f, 0.0f}};
    proxies[i].bodyShape = nullptr;
    proxies[i].childIndex = 0;
    proxies[i].proxyId = -1;
  }
  // The count stays 0 until CreateProxies runs, so the loops in MoveProxies and DestroyProxies do
  // nothing for a shape on a disabled body, although its records are already allocated.
  proxyCount = 0;
  density = description.density;
  massCache = {0.0f, {0.0f, 0.0f}, 0.0f, 0.0f};
}

void BodyShape2D::Release(BlockPool2D* pool) {
  if (proxies != nullptr) {
    // The pool needs the size given to Allocate. It comes from the shape's child count because
    // DestroyProxies has already set proxyCount to 0, and it must be read before the shape is
    // destroyed below.
    pool->Free(proxies, shape->CountChildren() * static_cast<int32_t>(sizeof(BodyShapeProxy2D)));
    proxies = nullptr;
  }
  if (shape != nullptr && ShapeRecordSize2D(shape->type) != 0) DestroyShape2D(shape, pool);
  shape = nullptr;
}

void BodyShape2D::CreateProxies(BroadPhase2D* broadPhase, const Transform2D& transform) {
  proxyCount = shape->CountChildren();
  for (int32_t i = 0; i < proxyCount; ++i) {
    BodyShapeProxy2D* proxy = &proxies[i];
    shape->ComputeBounds(&proxy->bounds, transform, i, true);
    // The broad phase is handed the record's address. The array is allocated once and freed in
    // Release, so DestroyProxies must run before Release.
    proxy->proxyId = broadPhase->CreateProxy(proxy->bounds, proxy);
    proxy->bodyShape = this;
    proxy->childIndex = i;
  }
}

void BodyShape2D::DestroyProxies(BroadPhase2D* broadPhase) {
  for (int32_t i = 0; i < proxyCount; ++i) {
    broadPhase->DestroyProxy(proxies[i].proxyId);
    proxies[i].proxyId = -1;
  }
  proxyCount = 0;
}

// Gives the broad phase one box per child that encloses both poses, so a fast body does not skip
// past a pair between them. Bounds of 0..1 at the start and 3..4 at the end give 0..4.
void BodyShape2D::MoveProxies(BroadPhase2D* broadPhase, const Transform2D& start, const Transform2D& end) {
  for (int32_t i = 0; i < proxyCount; ++i) {
    BodyShapeProxy2D* proxy = &proxies[i];
    Bounds2D first;
    Bounds2D second;
    shape->ComputeBounds(&first, start, proxy->childIndex, true);
    shape->ComputeBounds(&second, end, proxy->childIndex, true);
    proxy->bounds = UnionBounds2D(first, second);
    broadPhase->MoveProxy(proxy->proxyId, proxy->bounds, end.position - start.position);
  }
}

void BodyShape2D::Refilter() {
  if (body == nullptr) return;
  for (ContactLink2D* link = body->contactLinks; link != nullptr; link = link->next) {
    Contact2D* contact = link->contact;
    // Contacts are marked here rather than destroyed, so the decision is left to whoever reads the
    // flag.
    if (contact->shapeA == this || contact->shapeB == this) contact->contactFlags |= kContactRefilter;
  }
  if (body->world == nullptr) return;
  for (int32_t i = 0; i < proxyCount; ++i) body->world->contacts.broadPhase.TouchProxy(proxies[i].proxyId);
}

bool DefaultCollisionFilter2D::ShouldPairCollide(BodyShape2D* shapeA, BodyShape2D* shapeB) {
  // A shared group other than 0 decides alone: two shapes of group -3 never collide, and two of
  // group 3 do, whatever their masks say.
  if (shapeA->bits.group == shapeB->bits.group && shapeA->bits.group != 0) return shapeA->bits.group > 0;
  // Both sides must accept. With A at category 0x2, mask 0x1 and B at category 0x1, mask 0x4, A
  // accepts B but 0x4 & 0x2 is 0, so the pair is refused.
  return (shapeA->bits.acceptMask & shapeB->bits.category) != 0 &&
         (shapeB->bits.acceptMask & shapeA->bits.category) != 0;
}

// ---- body ---------------------------------------------------------------------------------------

Body2DCore::Body2DCore(const BodyDescription2D& description, PhysicsWorld2D* owningWorld)
    : bodyType(description.bodyType),
      flags(0),
      islandIndex(0),
      transform{description.position, Rotation2D::FromAngle(description.angle)},
      motion{{0.0f, 0.0f}, description.position, description.position, description.angle, description.angle, 0.0f},
      velocity(description.velocity),
      spin(description.spin),
      accumulatedForce{0.0f, 0.0f},
      accumulatedTorque(0.0f),
      world(owningWorld),
      prevBody(nullptr),
      nextBody(nullptr),
      shapeList(nullptr),
      shapeCount(0),
      constraintLinks(nullptr),
      contactLinks(nullptr),
      mass(0.0f),
      massInverse(0.0f),
      inertia(0.0f),
      inertiaInverse(0.0f),
      velocityDamping(description.velocityDamping),
      spinDamping(description.spinDamping),
      gravityFactor(description.gravityFactor),
      sleepTimer(0.0f),
      owner(description.owner) {
  if (description.bullet) flags |= kBodyBullet;
  if (description.rotationLocked) flags |= kBodyRotationLocked;
  if (description.maySleep) flags |= kBodyMaySleep;
  if (description.awake) flags |= kBodyAwake;
  if (description.enabled) flags |= kBodyEnabled;
  // A dynamic body without shapes still needs a finite inverse mass to respond to forces;
  // ResetMass falls back to the same 1.
  if (bodyType == kBodyDynamic) {
    mass = 1.0f;
    massInverse = 1.0f;
  }
}

void Body2DCore::ResetMass() {
  mass = 0.0f;
  massInverse = 0.0f;
  inertia = 0.0f;
  inertiaInverse = 0.0f;
  motion.localCentre = {0.0f, 0.0f};
  // Static and kinematic bodies keep zero mass and zero inverses, and their centre is the body
  // origin.
  if (bodyType != kBodyDynamic) {
    motion.c0 = transform.position;
    motion.c = transform.position;
    motion.a0 = motion.a;
    return;
  }
  Float2 centreSum = {0.0f, 0.0f};
  for (BodyShape2D* s = shapeList; s != nullptr; s = s->nextShape) {
    // Triggers and shapes without density add nothing, and their massCache keeps its earlier
    // value.
    if (s->density == 0.0f || s->trigger) continue;
    MassRecord2D record;
    s->shape->ComputeMassRecord(&record, s->density);
    mass += record.mass;
    centreSum += record.mass * record.centre;
    inertia += record.inertia;
    s->massCache = record;
  }
  Float2 centre = {0.0f, 0.0f};
  if (mass > 0.0f) {
    massInverse = 1.0f / mass;
    centre = massInverse * centreSum;
  } else {
    mass = 1.0f;
    massInverse = 1.0f;
  }
  // Without a component the shapes' mass stands and the component's steps are skipped.
  if (owner != nullptr) {
    if (owner->UsesAutomaticMass()) {
      // The centre has already been divided by the unclamped mass, so clamping does not shift it.
      if (mass < AutoMassMinimum) {
        mass = AutoMassMinimum;
      } else if (mass > AutoMassMaximum) {
        mass = AutoMassMaximum;
      }
      // Stored before OwnerMass is read, so that the owner can answer with the new value.
      owner->StoreAutomaticMass(mass);
    }
    const float ownerMass = owner->OwnerMass();
    if (flags & kBodyRotationLocked) {
      // A zero inverse inertia keeps torques from turning the body.
      mass = ownerMass;
      inertia = 0.0f;
      inertiaInverse = 0.0f;
    } else if (inertia > 0.0f) {
      inertia -= mass * LengthSquared2D(centre);
      // Inertia grows in proportion to mass: if the shapes weigh 2 and the owner says 6, the ratio
      // is 3 and an inertia of 2 becomes 6. The ratio has to be taken before mass is overwritten.
      const float ratio = ownerMass / mass;
      mass = ownerMass;
      inertia = owner->HasInertiaOverride() ? owner->InertiaOverride() : ratio * inertia;
      inertiaInverse = 1.0f / inertia;
    } else {
      // No shape supplied inertia, so 1 stands in to keep the inverse finite.
      inertia = owner->HasInertiaOverride() ? owner->InertiaOverride() : 1.0f;
      mass = ownerMass;
      inertiaInverse = 1.0f / inertia;
    }
    massInverse = 1.0f / mass;
    if (owner->HasCentreOverride()) centre = owner->CentreOverride();
  } else if (flags & kBodyRotationLocked) {
    inertia = 0.0f;
  } else if (inertia > 0.0f) {
    // The shapes' inertia is summed about the body origin; this moves it to the centre of mass.
    // For mass 2, centre (3, 0) and a sum of 20, it leaves 20 - 2 * 9 = 2.
    inertia -= mass * LengthSquared2D(centre);
    inertiaInverse = inertia > 0.0f ? 1.0f / inertia : 0.0f;
  }
  motion.localCentre = centre;
  if (owner == nullptr) {
    motion.c0 = motion.c = transform.Apply(centre);
    return;
  }
  const Float2 oldCentre = motion.c;
  motion.c0 = motion.c = transform.Apply(centre);
  const Float2 delta = motion.c - oldCentre;
  // A spinning body's velocity differs from point to point, so the centre's velocity is adjusted
  // when the centre moves. With spin 2 and a shift of (1, 0), it gains (0, 2).
  velocity += spin * Float2{-delta.y, delta.x};
  // Called last, when mass, centre and velocity are final.
  owner->RefreshAxisLocks(false);
}

void Body2DCore::SetPose(const Float2& position, float angle) {
  if (world->IsLocked()) return;
  transform.rotation = Rotation2D::FromAngle(angle);
  transform.position = position;
  // Uses the transform set just above. Start and end of the motion are made equal, so no sweep
  // from the old pose remains.
  motion.c = motion.c0 = transform.Apply(motion.localCentre);
  motion.a = motion.a0 = angle;
  for (BodyShape2D* s = shapeList; s != nullptr; s = s->nextShape) {
    s->MoveProxies(&world->contacts.broadPhase, transform, transform);
  }
}

// Moves the proxies over the step's whole motion, from the pose at c0 and a0 to the current
// transform, which must already be up to date.
void Body2DCore::SyncProxies() {
  Transform2D start;
  start.rotation = Rotation2D::FromAngle(motion.a0);
  // Goes from the centre of mass back to the body origin: c0 (5, 0) with a local centre of (1, 0)
  // and angle 0 gives (4, 0).
  start.position = motion.c0 - start.rotation.Apply(motion.localCentre);
  for (BodyShape2D* s = shapeList; s != nullptr; s = s->nextShape) {
    s->MoveProxies(&world->contacts.broadPhase, start, transform);
  }
}

void Body2DCore::DestroyContacts() {
  ContactLink2D* link = contactLinks;
  while (link != nullptr) {
    // Read before the contact is destroyed, because the link must not be touched afterwards.
    ContactLink2D* next = link->next;
    world->contacts.DestroyContact(link->contact);
    link = next;
  }
  contactLinks = nullptr;
}

void Body2DCore::SetEnabled(bool enabled) {
  // Without this return, enabling twice would create a second set of proxies and lose the ids of
  // the first.
  if (enabled == IsEnabled()) return;
  BroadPhase2D* broadPhase = &world->contacts.broadPhase;
  if (enabled) {
    flags |= kBodyEnabled;
    for (BodyShape2D* s = shapeList; s != nullptr; s = s->nextShape) s->CreateProxies(broadPhase, transform);
  } else {
    flags &= static_cast<uint16_t>(~kBodyEnabled);
    for (BodyShape2D* s = shapeList; s != nullptr; s = s->nextShape) s->DestroyProxies(broadPhase);
    DestroyContacts();
  }
}

void Body2DCore::SetRotationLocked(bool locked) {
  if (locked == ((flags & kBodyRotationLocked) != 0)) return;
  if (locked) {
    flags |= kBodyRotationLocked;
  } else {
    flags &= static_cast<uint16_t>(~kBodyRotationLocked);
  }
  // Cleared before ResetMass, so its velocity correction adds nothing when the centre moves.
  spin = 0.0f;
  ResetMass();
}

void Body2DCore::SetBodyType(int32_t type) {
  if (world->IsLocked() || type == bodyType) return;
  bodyType = type;
  ResetMass();
  if (bodyType == kBodyStatic) {
    velocity = {0.0f, 0.0f};
    spin = 0.0f;
    // SyncProxies starts from a0 and c0, so they are set to the current pose first and the boxes
    // cover no past motion.
    motion.a0 = motion.a;
    motion.c0 = motion.c;
    SyncProxies();
    PutToRest();
  } else {
    Wake();
  }
  accumulatedForce = {0.0f, 0.0f};
  accumulatedTorque = 0.0f;
  // Contacts made under the old type are dropped, and the proxies are touched so that pairs can be
  // looked at again.
  DestroyContacts();
  for (BodyShape2D* s = shapeList; s != nullptr; s = s->nextShape) {
    for (int32_t i = 0; i < s->proxyCount; ++i) world->contacts.broadPhase.TouchProxy(s->proxies[i].proxyId);
  }
}

// Returns null when the world is locked, the description has no shape or the pool gives no memory.
// With resetMass false the body's mass stays as it was, so a caller adding several shapes can call
// ResetMass once at the end.
BodyShape2D* Body2DCore::AddShape(const BodyShapeDescription2D& description, bool resetMass) {
  if (world->IsLocked() || description.shape == nullptr) return nullptr;
  void* memory = world->blockPool.Allocate(static_cast<int32_t>(sizeof(BodyShape2D)));
  if (memory == nullptr) return nullptr;
  BodyShape2D* bodyShape = new (memory) BodyShape2D();
  bodyShape->Initialize(&world->blockPool, this, description);
  if (IsEnabled()) bodyShape->CreateProxies(&world->contacts.broadPhase, transform);
  bodyShape->nextShape = shapeList;
  bodyShape->prevShape = nullptr;
  if (shapeList != nullptr) shapeList->prevShape = bodyShape;
  shapeList = bodyShape;
  ++shapeCount;
  bodyShape->body = this;
  if (resetMass && bodyShape->density > 0.0f) ResetMass();
  world->worldFlags |= kWorldNewShapes;
  return bodyShape;
}

void Body2DCore::RemoveShape(BodyShape2D* bodyShape, bool resetMass) {
  if (world->IsLocked()) return;
  if (bodyShape == nullptr || bodyShape->body != this) return;  // not a shape of this body
  if (bodyShape->prevShape != nullptr) {
    bodyShape->prevShape->nextShape = bodyShape->nextShape;
  } else {
    shapeList = bodyShape->nextShape;
  }
  if (bodyShape->nextShape != nullptr) bodyShape->nextShape->prevShape = bodyShape->prevShape;
  // Contacts point at the shape, so those involving it must go before its memory returns to the
  // pool.
  ContactLink2D* link = contactLinks;
  while (link != nullptr) {
    ContactLink2D* next = link->next;
    Contact2D* contact = link->contact;
    if (contact->shapeA == bodyShape || contact->shapeB == bodyShape) world->contacts.DestroyContact(contact);
    link = next;
  }
  if (IsEnabled()) bodyShape->DestroyProxies(&world->contacts.broadPhase);
  bodyShape->Release(&world->blockPool);
  bodyShape->body = nullptr;
  bodyShape->nextShape = nullptr;
  bodyShape->prevShape = nullptr;
  bodyShape->~BodyShape2D();
  world->blockPool.Free(bodyShape, static_cast<int32_t>(sizeof(BodyShape2D)));
  --shapeCount;
  // The shape is already off the list, so its mass no longer counts.
  if (resetMass) ResetMass();
}

bool Body2DCore::CanCollideWith(const Body2DCore* other) const {
  if (bodyType == kBodyStatic && other->bodyType == kBodyStatic) return false;
  for (const ConstraintLink2D* link = constraintLinks; link != nullptr; link = link->next) {
    // One constraint that forbids collision is enough, even if another between the same bodies
    // allows it.
    if (link->other == other && !link->constraint->bodiesCollide) return false;
  }
  return true;
}

void Body2DCore::Wake() {
  if (bodyType == kBodyStatic) {
    PutToRest();
    return;
  }
  // The timer restarts for a sleeping body; one already awake keeps the time it has gathered.
  if (!(flags & kBodyAwake)) {
    flags |= kBodyAwake;
    sleepTimer = 0.0f;
  }
}

// Besides clearing the awake flag, drops velocity and pending forces, so nothing carries over to
// the next wake.
void Body2DCore::PutToRest() {
  sleepTimer = 0.0f;
  flags &= static_cast<uint16_t>(~kBodyAwake);
  velocity = {0.0f, 0.0f};
  spin = 0.0f;
  accumulatedForce = {0.0f, 0.0f};
  accumulatedTorque = 0.0f;
}
