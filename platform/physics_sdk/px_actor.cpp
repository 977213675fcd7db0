/*
 * Implements static and dynamic actors on top of a Bullet collision object whose shape is a
 * compound, with one child for each actor shape. Bullet places a body at its centre of mass, so
 * poses are converted through massPose_ on the way in and out, and shapes are stored in the
 * compound relative to that centre. A change of shapes updates the compound first, then runs
 * onShapesChanged, then has the scene refresh the actor's bounds. Dynamic actors keep their own
 * mass, damping, thresholds and flags and push them to the Bullet body, with applyMass as the one
 * place that writes mass and inertia.
 */
#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_joint.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/physics_sdk/bullet_conversions.h"
#include "platform/physics_sdk/px_cooking.h"
#include "platform/physics_sdk/px_foundation.h"
#include "platform/physics_sdk/px_height_field.h"
#include "platform/physics_sdk/px_scene.h"

namespace {

// Bullet's convex-convex tests want a small margin; it is kept well below the default.
constexpr float kMeshShapeMargin = 0.005f;

// The type test comes first because the cast below is valid only for a dynamic actor. Such an
// actor qualifies only while its kinematic flag is set.
bool CanCarryTriangleMesh(const PxRigidActor& actor) {
  if (actor.getConcreteType() != PxConcreteType::eRIGID_DYNAMIC) return true;
  return (static_cast<const PxRigidDynamic&>(actor).getRigidBodyFlags() & PxRigidBodyFlag::eKINEMATIC) != 0;
}

// Returns a new shape that the caller must delete or hand on, or null for a missing mesh or height
// field and for types not listed.
btCollisionShape* MakeBulletShape(const PxGeometry& geometry) {
  switch (geometry.type) {
    case PxGeometryType::eSPHERE:
      return new btSphereShape(static_cast<const PxSphereGeometry&>(geometry).radius);
    case PxGeometryType::eCAPSULE: {
      const auto& capsule = static_cast<const PxCapsuleGeometry&>(geometry);
      // Bullet takes the full distance between the cap centres: a half height of 0.5 gives 1.0,
      // and with a radius of 0.25 the capsule is 1.5 long along x.
      return new btCapsuleShapeX(capsule.radius, 2.0f * capsule.halfHeight);
    }
    case PxGeometryType::eBOX:
      return new btBoxShape(ToBullet(static_cast<const PxBoxGeometry&>(geometry).halfExtents));
    case PxGeometryType::eCONVEXMESH: {
      const auto& convex = static_cast<const PxConvexMeshGeometry&>(geometry);
      if (convex.mesh == nullptr) return nullptr;
      // Each shape scales its own copy of the hull.
      auto* hull = new btConvexHullShape(&convex.mesh->getVertices()[0].x, static_cast<int>(convex.mesh->getNbVertices()),
                                         sizeof(PxVec3));
      hull->setLocalScaling(ToBullet(convex.scale));
      hull->setMargin(kMeshShapeMargin);
      return hull;
    }
    case PxGeometryType::eTRIANGLEMESH: {
      const auto& triangles = static_cast<const PxTriangleMeshGeometry&>(geometry);
      if (triangles.mesh == nullptr) return nullptr;
      // The scaled shape only refers to the mesh's own Bullet shape, so the mesh must outlive it.
      return new btScaledBvhTriangleMeshShape(triangles.mesh->getBulletShape(), ToBullet(triangles.scale));
    }
    case PxGeometryType::eHEIGHTFIELD: {
      const auto& grid = static_cast<const PxHeightFieldGeometry&>(geometry);
      const PxHeightField* field = grid.heightField;
      if (field == nullptr) return nullptr;
      // A negative height scale reverses the bounds, hence the min and max below: raw heights 10
      // and 50 at -0.1 become -1 and -5, passed on as -5 and -1.
      const float a = static_cast<float>(field->getMinHeight()) * grid.heightScale;
      const float b = static_cast<float>(field->getMaxHeight()) * grid.heightScale;
      auto* shape = new btHeightfieldTerrainShape(static_cast<int>(field->getNbRows()),
                                                  static_cast<int>(field->getNbColumns()), field->getHeightsByColumn(),
                                                  grid.heightScale, std::min(a, b), std::max(a, b), 1, false);
      // The vertical factor stays 1 because the height scale already went into the constructor.
      shape->setLocalScaling(btVector3(grid.rowScale, 1.0f, grid.columnScale));
      return shape;
    }
    default:
      return nullptr;
  }
}

// The comparison is exact. A pose that misses by a rounding error just takes the general path with
// its extra multiplication.
bool IsIdentity(const PxTransform& pose) {
  return pose.p.x == 0.0f && pose.p.y == 0.0f && pose.p.z == 0.0f && pose.q.x == 0.0f && pose.q.y == 0.0f &&
         pose.q.z == 0.0f && pose.q.w == 1.0f;
}

// Bullet clamps its damping to 0..1 and applies it as (1 - b)^dt per step.
float ToBulletDamping(float damping) { return damping > 0.0f ? 1.0f - std::exp(-damping) : 0.0f; }

}  // namespace

// Takes over the object and the compound, which the destructor deletes. The user pointer leads
// from the Bullet object back to its actor.
PxRigidActor::PxRigidActor(uint16_t concreteType, btCollisionObject* object, btCompoundShape* compound)
    : concreteType_(concreteType), object_(object), compound_(compound) {
  object_->setUserPointer(this);
  object_->setCollisionShape(compound_);
}

PxRigidActor::~PxRigidActor() {
  for (uint32_t i = 0; i < shapeCount_; ++i) PxDeleteObject(shapes_[i]);
  PxDeallocate(shapes_);
  // The object points to the compound, so it goes first.
  delete object_;
  delete compound_;
}

// Searches by pointer because the compound's order can differ from that of shapes_: Bullet fills a
// removed child's place with the last one. Removing A from A, B, C leaves C, B there but B, C in
// the list. Returns -1 if the shape is not a child.
int PxRigidActor::childIndexOf(const PxShape& shape) const {
  for (int i = 0; i < compound_->getNumChildShapes(); ++i) {
    if (compound_->getChildShape(i) == shape.getBulletShape()) return i;
  }
  return -1;
}

// Turns the shape's pose in the actor's frame into one relative to the centre of mass. With the
// centre at x = 1, a shape at x = 3 is placed at x = 2 in the compound.
void PxRigidActor::placeShape(PxShape& shape) {
  shape.setBodyFramePose(identityMassPose_ ? shape.getLocalPose() : massPose_.getInverse() * shape.getLocalPose());
  const int index = childIndexOf(shape);
  if (index >= 0) compound_->updateChildTransform(index, ToBullet(shape.getBodyFramePose()));
}

PxShape* PxRigidActor::createShape(const PxGeometry& geometry, PxMaterial& material, uint32_t flags) {
  // Room in the list is made before any shape exists, so a failure here has nothing to undo. The
  // capacity goes 1, 2, 4, 8, and the old list is kept until the new one is allocated.
  if (shapeCount_ == shapeCapacity_) {
    const uint32_t capacity = shapeCapacity_ == 0 ? 1 : shapeCapacity_ * 2;
    auto** grown = static_cast<PxShape**>(PxAllocate(capacity * sizeof(PxShape*), "shape list"));
    if (grown == nullptr) {
      PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory for the actor's shape list");
      return nullptr;
    }
    if (shapeCount_ != 0) std::memcpy(grown, shapes_, shapeCount_ * sizeof(PxShape*));
    PxDeallocate(shapes_);
    shapes_ = grown;
    shapeCapacity_ = capacity;
  }
  if ((geometry.type == PxGeometryType::eTRIANGLEMESH || geometry.type == PxGeometryType::eHEIGHTFIELD) &&
      !CanCarryTriangleMesh(*this)) {
    PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "a triangle mesh or height field shape needs a static actor or a kinematic body");
    return nullptr;
  }
  btCollisionShape* bulletShape = MakeBulletShape(geometry);
  if (bulletShape == nullptr) {
    PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "shapes of geometry type %d are not supported", geometry.type);
    return nullptr;
  }
  PxShape* shape = PxNewObject<PxShape>(this, bulletShape, geometry, &material, flags);
  if (shape == nullptr) {
    // No PxShape has taken the Bullet shape, so it has to be deleted here.
    delete bulletShape;
    PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory for a shape");
    return nullptr;
  }
  shapes_[shapeCount_++] = shape;
  // The new shape starts at the actor's origin, which seen from the centre of mass is the inverse
  // of the mass pose.
  shape->setBodyFramePose(identityMassPose_ ? PxTransform() : massPose_.getInverse());
  compound_->addChildShape(ToBullet(shape->getBodyFramePose()), bulletShape);
  onShapesChanged();
  if (scene_ != nullptr) scene_->refreshActorBounds(*this);
  return shape;
}

// Builds the new Bullet shape before touching the old one, so on failure the actor keeps its
// geometry and the caller gets false.
bool PxRigidActor::replaceShapeGeometry(PxShape& shape, const PxGeometry& geometry) {
  const int index = childIndexOf(shape);
  btCollisionShape* bulletShape = index >= 0 ? MakeBulletShape(geometry) : nullptr;
  if (bulletShape == nullptr) {
    PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "the shape's geometry cannot be replaced");
    return false;
  }
  // Pairs that collided the old geometry end with it.
  if (scene_ != nullptr) scene_->dropShapePairs(*this);
  btCollisionShape* old = shape.getBulletShape();
  // The new child is appended at the end of the compound, so its index may change; the shape's
  // place in shapes_ does not.
  compound_->removeChildShapeByIndex(index);
  compound_->addChildShape(ToBullet(shape.getBodyFramePose()), bulletShape);
  shape.setBulletShape(bulletShape);
  // Deleted only now that neither the compound nor the PxShape points to it.
  delete old;
  onShapesChanged();
  if (scene_ != nullptr) scene_->refreshActorBounds(*this);
  return true;
}

// Destroys the shape, so the reference is dead afterwards. A shape that is not in this actor's
// list is left alone.
void PxRigidActor::detachShape(PxShape& shape) {
  for (uint32_t i = 0; i < shapeCount_; ++i) {
    if (shapes_[i] != &shape) continue;
    // The shape's pairs end before it goes.
    if (scene_ != nullptr) scene_->dropShapeOfActor(*this, shape);
    compound_->removeChildShape(shape.getBulletShape());
    // Closes the gap and keeps the order: taking index 1 out of 4 moves two pointers down. The
    // ranges overlap, which memmove allows and memcpy does not.
    std::memmove(shapes_ + i, shapes_ + i + 1, (shapeCount_ - i - 1) * sizeof(PxShape*));
    --shapeCount_;
    PxDeleteObject(&shape);
    onShapesChanged();
    if (scene_ != nullptr) scene_->refreshActorBounds(*this);
    return;
  }
}

uint32_t PxRigidActor::getNbShapes() const { return shapeCount_; }

// Copies a window of the list and returns how many were written: with 5 shapes, a start of 4 and a
// buffer of 2 it writes 1. A start past the end gives 0.
uint32_t PxRigidActor::getShapes(PxShape** buffer, uint32_t bufferSize, uint32_t startIndex) const {
  uint32_t written = 0;
  for (uint32_t i = startIndex; i < shapeCount_ && written < bufferSize; ++i) buffer[written++] = shapes_[i];
  return written;
}

PxShape* PxRigidActor::getShape(uint32_t index) const { return index < shapeCount_ ? shapes_[index] : nullptr; }

void PxRigidActor::onShapeChanged(PxShape& shape) {
  placeShape(shape);
  onShapesChanged();
  if (scene_ != nullptr) scene_->refreshActorBounds(*this);
}

// Undoes the mass pose: a body at x = 6 whose centre of mass lies at x = 1 in the actor means an
// actor at x = 5. setGlobalPose goes the other way.
PxTransform PxRigidActor::getGlobalPose() const {
  const PxTransform body = FromBullet(object_->getWorldTransform());
  return identityMassPose_ ? body : body * massPose_.getInverse();
}

void PxRigidActor::setGlobalPose(const PxTransform& pose, bool autowake) {
  const btTransform transform = ToBullet(identityMassPose_ ? pose : pose * massPose_);
  object_->setWorldTransform(transform);
  // Bullet derives a kinematic body's velocity from the difference between the interpolation
  // transform and the world transform. Setting both makes this a jump without velocity.
  object_->setInterpolationWorldTransform(transform);
  if (autowake && concreteType_ == PxConcreteType::eRIGID_DYNAMIC) object_->activate(true);
  if (scene_ != nullptr) scene_->refreshActorBounds(*this);
}

// The scene and the joints are told while the actor is still whole. The actor is deleted at the
// end, so the pointer must not be used after this call.
void PxRigidActor::release() {
  if (scene_ != nullptr) scene_->removeActor(*this);
  PxJointsOnActorLeaving(*this, true);
  PxDeleteObject(this);
}

PxRigidStatic::PxRigidStatic(btCollisionObject* object, btCompoundShape* compound)
    : PxRigidActor(PxConcreteType::eRIGID_STATIC, object, compound) {
  object_->setCollisionFlags(object_->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
}

// The compound starts with room for one child and without Bullet's tree over the children. If no
// actor can be made, nothing has taken over the two Bullet objects, so they are deleted here and
// null is returned.
PxRigidStatic* PxRigidStatic::Create(const PxTransform& pose) {
  auto* compound = new btCompoundShape(false, 1);
  auto* object = new btCollisionObject();
  object->setWorldTransform(ToBullet(pose));
  PxRigidStatic* actor = PxNewObject<PxRigidStatic>(object, compound);
  if (actor == nullptr) {
    delete object;
    delete compound;
    PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory for a static actor");
  }
  return actor;
}

PxRigidDynamic::PxRigidDynamic(btRigidBody* body, btCompoundShape* compound)
    : PxRigidActor(PxConcreteType::eRIGID_DYNAMIC, body, compound) {
  // Converts a damping rate to Bullet's fraction per second: 0.5 becomes 1 - e^-0.5, about 0.39,
  // and Bullet's (1 - 0.39)^dt is then e^(-0.5 dt).
  body->setDamping(ToBulletDamping(linearDamping_), ToBulletDamping(angularDamping_));
  setSleepThreshold(sleepThreshold_);
}

PxRigidDynamic* PxRigidDynamic::Create(const PxTransform& pose) {
  auto* compound = new btCompoundShape(false, 1);
  // The mass and inertia of 1 make the body start as a moving one; applyMass replaces them with
  // the actor's own values, at the latest when the first shape is added. There is no motion state,
  // so poses are read and written on the body itself.
  btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, compound, btVector3(1.0f, 1.0f, 1.0f));
  info.m_startWorldTransform = ToBullet(pose);
  auto* body = new btRigidBody(info);
  PxRigidDynamic* actor = PxNewObject<PxRigidDynamic>(body, compound);
  if (actor == nullptr) {
    delete body;
    delete compound;
    PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory for a dynamic actor");
  }
  return actor;
}

btRigidBody* PxRigidDynamic::getBulletBody() const { return static_cast<btRigidBody*>(object_); }

PxVec3 PxRigidDynamic::getLinearVelocity() const { return FromBullet(getBulletBody()->getLinearVelocity()); }

void PxRigidDynamic::setLinearVelocity(const PxVec3& velocity, bool autowake) {
  getBulletBody()->setLinearVelocity(ToBullet(velocity));
  if (autowake) wakeUp();
}

PxVec3 PxRigidDynamic::getAngularVelocity() const { return FromBullet(getBulletBody()->getAngularVelocity()); }

void PxRigidDynamic::setAngularVelocity(const PxVec3& velocity, bool autowake) {
  getBulletBody()->setAngularVelocity(ToBullet(velocity));
  if (autowake) wakeUp();
}

// Pushes the stored mass and inertia to Bullet. The fields keep their values while the actor is
// kinematic, so they come back when the flag is cleared. Bullet also marks a body of mass 0 as
// static and removes that mark for any other mass.
void PxRigidDynamic::applyMass() {
  btRigidBody* body = getBulletBody();
  // A kinematic body does not answer to forces or contacts: Bullet wants its mass 0.
  if ((bodyFlags_ & PxRigidBodyFlag::eKINEMATIC) != 0) {
    body->setMassProps(0.0f, btVector3(0, 0, 0));
  } else {
    body->setMassProps(mass_, ToBullet(inertia_));
  }
  // The world-space inverse inertia depends on the local inertia and the orientation, and
  // setMassProps does not recompute it.
  body->updateInertiaTensor();
}

void PxRigidDynamic::setMass(float mass) {
  // Negative values and NaN both fail the comparison and become 0.
  mass_ = mass > 0.0f ? mass : 0.0f;
  applyMass();
}

void PxRigidDynamic::setMassSpaceInertiaTensor(const PxVec3& inertia) {
  inertia_ = inertia;
  applyMass();
}

// Moves the centre of mass without moving the actor or its shapes in the world. For an actor at x
// = 5 and a new centre at x = 1, the body goes to 6, and a shape at local x = 3 gets 2 in the
// compound and stays at 8.
void PxRigidDynamic::setCMassLocalPose(const PxTransform& pose) {
  // Read with the old mass pose; after the next line the same body transform would stand for
  // another actor pose.
  const PxTransform global = getGlobalPose();
  massPose_ = pose;
  identityMassPose_ = IsIdentity(pose);
  for (uint32_t i = 0; i < shapeCount_; ++i) placeShape(*shapes_[i]);
  const btTransform body = ToBullet(global * massPose_);
  object_->setWorldTransform(body);
  object_->setInterpolationWorldTransform(body);
  // Comes after the new transform because the world inertia is computed from the body's
  // orientation.
  applyMass();
  if (scene_ != nullptr) scene_->refreshActorBounds(*this);
}

void PxRigidDynamic::setLinearDamping(float damping) {
  linearDamping_ = damping > 0.0f ? damping : 0.0f;
  // Bullet sets both dampings in one call, so the unchanged one is passed along.
  getBulletBody()->setDamping(ToBulletDamping(linearDamping_), ToBulletDamping(angularDamping_));
}

void PxRigidDynamic::setAngularDamping(float damping) {
  angularDamping_ = damping > 0.0f ? damping : 0.0f;
  getBulletBody()->setDamping(ToBulletDamping(linearDamping_), ToBulletDamping(angularDamping_));
}

// Applies the stored mass and inertia again; they are not derived from the shapes.
void PxRigidDynamic::onShapesChanged() { applyMass(); }

bool PxRigidDynamic::isSleeping() const {
  const int state = object_->getActivationState();
  return state == ISLAND_SLEEPING || state == DISABLE_SIMULATION;
}

// A kinematic body is held in DISABLE_DEACTIVATION and has no sleep to be woken from.
void PxRigidDynamic::wakeUp() {
  if ((bodyFlags_ & PxRigidBodyFlag::eKINEMATIC) != 0) return;
  object_->activate(true);
}

// Velocities and forces are cleared so that a later wake-up does not resume the old motion. For a
// kinematic actor the state stays as it is, since setActivationState does not replace
// DISABLE_DEACTIVATION.
void PxRigidDynamic::putToSleep() {
  btRigidBody* body = getBulletBody();
  body->setLinearVelocity(btVector3(0, 0, 0));
  body->setAngularVelocity(btVector3(0, 0, 0));
  body->clearForces();
  body->setActivationState(ISLAND_SLEEPING);
}

void PxRigidDynamic::setSleepThreshold(float threshold) {
  sleepThreshold_ = threshold > 0.0f ? threshold : 0.0f;
  // The threshold is kinetic energy per unit of mass, v * v / 2, while Bullet compares speeds:
  // 0.005 gives sqrt(0.01) = 0.1, used for linear and angular speed alike.
  const float speed = std::sqrt(2.0f * sleepThreshold_);
  getBulletBody()->setSleepingThresholds(speed, speed);
}

void PxRigidDynamic::setSolverIterationCounts(uint32_t positionIterations, uint32_t velocityIterations) {
  // Both counts are held to 1..255: 0 becomes 1 and 300 becomes 255.
  positionIterations_ = positionIterations < 1 ? 1 : (positionIterations > 255 ? 255 : positionIterations);
  velocityIterations_ = velocityIterations < 1 ? 1 : (velocityIterations > 255 ? 255 : velocityIterations);
}

void PxRigidDynamic::setRigidBodyFlag(uint32_t flag, bool value) {
  const uint32_t flags = value ? bodyFlags_ | flag : bodyFlags_ & ~flag;
  // A call that changes nothing ends here, so setting the kinematic flag again does not drop a
  // pending target.
  if (flags == bodyFlags_) return;
  const bool wasKinematic = (bodyFlags_ & PxRigidBodyFlag::eKINEMATIC) != 0;
  bodyFlags_ = flags;
  btRigidBody* body = getBulletBody();
  const bool kinematic = (bodyFlags_ & PxRigidBodyFlag::eKINEMATIC) != 0;
  if (kinematic != wasKinematic) {
    if (kinematic) {
      body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
      body->setLinearVelocity(btVector3(0, 0, 0));
      body->setAngularVelocity(btVector3(0, 0, 0));
      // Forced, because the plain setter cannot leave DISABLE_DEACTIVATION; the way back below
      // needs the same call.
      body->forceActivationState(DISABLE_DEACTIVATION);
    } else {
      body->setCollisionFlags(body->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
      body->forceActivationState(ACTIVE_TAG);
      body->setDeactivationTime(0.0f);
    }
    // A target belongs to one kinematic phase and is dropped on entering and on leaving it.
    // applyMass follows the update of bodyFlags_, which it reads to choose between zero and the
    // stored mass.
    hasTarget_ = false;
    applyMass();
    if (scene_ != nullptr) scene_->refreshActorFilter(*this);
  }
  if ((flag & PxRigidBodyFlag::eENABLE_CCD) != 0) {
    if (value) {
      btVector3 centre;
      btScalar radius = 0;
      compound_->getBoundingSphere(centre, radius);
      // Bullet sweeps a body only when its motion in a step exceeds this threshold, so a tiny
      // value covers nearly any movement. The swept sphere has half the bounding radius of the
      // present shapes: 2 gives 1, and a radius of 0 falls back to 0.05.
      body->setCcdMotionThreshold(1e-7f);
      body->setCcdSweptSphereRadius(radius > 0 ? 0.5f * radius : 0.05f);
    } else {
      // A threshold of 0 turns the sweep off, so the sphere radius can stay.
      body->setCcdMotionThreshold(0.0f);
    }
  }
}

void PxRigidDynamic::setActorFlag(uint32_t flag, bool value) {
  actorFlags_ = value ? actorFlags_ | flag : actorFlags_ & ~flag;
  // Other flags are only stored; gravity alone has to be passed on to Bullet.
  if ((flag & PxActorFlag::eDISABLE_GRAVITY) == 0) return;
  btRigidBody* body = getBulletBody();
  if (value) {
    // The flag keeps Bullet's world from assigning its gravity to the body again; the zero below
    // removes what it already has.
    body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    body->setGravity(btVector3(0, 0, 0));
  } else {
    body->setFlags(body->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
    body->setGravity(scene_ != nullptr ? ToBullet(scene_->getGravity()) : btVector3(0, 0, 0));
  }
}

// Only stores the target; prepareStep moves the body.
void PxRigidDynamic::setKinematicTarget(const PxTransform& target) {
  if ((bodyFlags_ & PxRigidBodyFlag::eKINEMATIC) == 0) {
    PX_REPORT(PxErrorCode::eINVALID_OPERATION, "a kinematic target is set on kinematic actors only");
    return;
  }
  target_ = target;
  hasTarget_ = true;
}

// Leaves the output untouched when there is no target.
bool PxRigidDynamic::getKinematicTarget(PxTransform& target) const {
  if (!hasTarget_) return false;
  target = target_;
  return true;
}

// Has to run before Bullet's step, and leaves the interpolation transform alone, unlike
// setGlobalPose: the gap between the two is what yields the velocity. The target is not cleared
// here.
void PxRigidDynamic::prepareStep() {
  // Bullet gives a kinematic body the velocity that carries it from its last pose to this one.
  if (hasTarget_) object_->setWorldTransform(ToBullet(identityMassPose_ ? target_ : target_ * massPose_));
}

void PxRigidDynamic::clampAngularVelocity() {
  btRigidBody* body = getBulletBody();
  const btVector3 w = body->getAngularVelocity();
  const btScalar speed = w.length();
  // Scales the vector so that the axis is kept: at a limit of 7 a speed of 14 is halved. The
  // second test rules out a division by zero.
  if (speed > maxAngularVelocity_ && speed > 0) body->setAngularVelocity(w * (maxAngularVelocity_ / speed));
}

// The modes differ in the part mass plays: an impulse is divided by it, a velocity change ignores
// it, and an acceleration is multiplied by it first so that Bullet's division cancels out. Any
// other mode counts as a plain force.
void PxRigidDynamic::addForce(const PxVec3& force, int32_t mode, bool autowake) {
  if ((bodyFlags_ & PxRigidBodyFlag::eKINEMATIC) != 0) return;
  btRigidBody* body = getBulletBody();
  const btVector3 f = ToBullet(force);
  switch (mode) {
    case PxForceMode::eIMPULSE:
      body->applyCentralImpulse(f);
      break;
    case PxForceMode::eVELOCITY_CHANGE:
      // Set directly, so the linear factor is applied by hand; an axis with factor 0 keeps its
      // velocity.
      body->setLinearVelocity(body->getLinearVelocity() + f * body->getLinearFactor());
      break;
    case PxForceMode::eACCELERATION:
      // With a mass of 2, an acceleration of 3 becomes a force of 6.
      body->applyCentralForce(f * mass_);
      break;
    default:
      body->applyCentralForce(f);
      break;
  }
  if (autowake) wakeUp();
}

void PxRigidDynamic::addTorque(const PxVec3& torque, int32_t mode, bool autowake) {
  if ((bodyFlags_ & PxRigidBodyFlag::eKINEMATIC) != 0) return;
  btRigidBody* body = getBulletBody();
  const btVector3 t = ToBullet(torque);
  switch (mode) {
    case PxForceMode::eIMPULSE:
      body->applyTorqueImpulse(t);
      break;
    case PxForceMode::eVELOCITY_CHANGE:
      body->setAngularVelocity(body->getAngularVelocity() + t);
      break;
    case PxForceMode::eACCELERATION: {
      // Torque that gives this angular acceleration: world inertia times it.
      const btMatrix3x3& inverse = body->getInvInertiaTensorWorld();
      const btScalar det = inverse.determinant();
      // An inverse tensor with determinant 0 has no inverse, as when some axis cannot turn, and
      // then no torque is applied. Otherwise, for an inertia of 4 about the axis, an acceleration
      // of 3 becomes a torque of 12.
      if (det != 0) body->applyTorque(inverse.inverse() * t);
      break;
    }
    default:
      body->applyTorque(t);
      break;
  }
  if (autowake) wakeUp();
}
