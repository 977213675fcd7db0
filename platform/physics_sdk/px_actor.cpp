#include "platform/physics_sdk/px_actor.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <cmath>
#include <cstring>

#include "platform/physics_sdk/bullet_conversions.h"
#include "platform/physics_sdk/px_foundation.h"
#include "platform/physics_sdk/px_scene.h"

namespace {

btCollisionShape* MakeBulletShape(const PxGeometry& geometry) {
  switch (geometry.type) {
    case PxGeometryType::eSPHERE:
      return new btSphereShape(static_cast<const PxSphereGeometry&>(geometry).radius);
    case PxGeometryType::eCAPSULE: {
      const auto& capsule = static_cast<const PxCapsuleGeometry&>(geometry);
      return new btCapsuleShapeX(capsule.radius, 2.0f * capsule.halfHeight);
    }
    case PxGeometryType::eBOX:
      return new btBoxShape(ToBullet(static_cast<const PxBoxGeometry&>(geometry).halfExtents));
    default:
      return nullptr;
  }
}

}  // namespace

PxRigidActor::PxRigidActor(uint16_t concreteType, btCollisionObject* object, btCompoundShape* compound)
    : concreteType_(concreteType), object_(object), compound_(compound) {
  object_->setUserPointer(this);
  object_->setCollisionShape(compound_);
}

PxRigidActor::~PxRigidActor() {
  for (uint32_t i = 0; i < shapeCount_; ++i) PxDeleteObject(shapes_[i]);
  PxDeallocate(shapes_);
  delete object_;
  delete compound_;
}

PxShape* PxRigidActor::createShape(const PxGeometry& geometry, PxMaterial& material, uint32_t flags) {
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
  btCollisionShape* bulletShape = MakeBulletShape(geometry);
  if (bulletShape == nullptr) {
    PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "shapes of geometry type %d are not supported", geometry.type);
    return nullptr;
  }
  PxShape* shape = PxNewObject<PxShape>(this, bulletShape, geometry.type, &material, flags);
  if (shape == nullptr) {
    delete bulletShape;
    PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory for a shape");
    return nullptr;
  }
  shapes_[shapeCount_++] = shape;
  compound_->addChildShape(ToBullet(shape->getLocalPose()), bulletShape);
  onShapesChanged();
  if (scene_ != nullptr) scene_->refreshActorBounds(*this);
  return shape;
}

void PxRigidActor::detachShape(PxShape& shape) {
  for (uint32_t i = 0; i < shapeCount_; ++i) {
    if (shapes_[i] != &shape) continue;
    // The shape's pairs end before it goes.
    if (scene_ != nullptr) scene_->dropShapePairs(*this);
    compound_->removeChildShape(shape.getBulletShape());
    std::memmove(shapes_ + i, shapes_ + i + 1, (shapeCount_ - i - 1) * sizeof(PxShape*));
    --shapeCount_;
    PxDeleteObject(&shape);
    onShapesChanged();
    if (scene_ != nullptr) scene_->refreshActorBounds(*this);
    return;
  }
}

uint32_t PxRigidActor::getNbShapes() const { return shapeCount_; }

uint32_t PxRigidActor::getShapes(PxShape** buffer, uint32_t bufferSize, uint32_t startIndex) const {
  uint32_t written = 0;
  for (uint32_t i = startIndex; i < shapeCount_ && written < bufferSize; ++i) buffer[written++] = shapes_[i];
  return written;
}

PxShape* PxRigidActor::getShape(uint32_t index) const { return index < shapeCount_ ? shapes_[index] : nullptr; }

void PxRigidActor::onShapeChanged(PxShape& shape) {
  for (uint32_t i = 0; i < shapeCount_; ++i) {
    if (shapes_[i] == &shape) compound_->updateChildTransform(static_cast<int>(i), ToBullet(shape.getLocalPose()));
  }
  onShapesChanged();
  if (scene_ != nullptr) scene_->refreshActorBounds(*this);
}

PxTransform PxRigidActor::getGlobalPose() const { return FromBullet(object_->getWorldTransform()); }

void PxRigidActor::setGlobalPose(const PxTransform& pose, bool autowake) {
  const btTransform transform = ToBullet(pose);
  object_->setWorldTransform(transform);
  object_->setInterpolationWorldTransform(transform);
  if (autowake && concreteType_ == PxConcreteType::eRIGID_DYNAMIC) object_->activate(true);
  if (scene_ != nullptr) scene_->refreshActorBounds(*this);
}

void PxRigidActor::release() {
  if (scene_ != nullptr) scene_->removeActor(*this);
  PxDeleteObject(this);
}

PxRigidStatic::PxRigidStatic(btCollisionObject* object, btCompoundShape* compound)
    : PxRigidActor(PxConcreteType::eRIGID_STATIC, object, compound) {
  object_->setCollisionFlags(object_->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
}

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
    : PxRigidActor(PxConcreteType::eRIGID_DYNAMIC, body, compound) {}

PxRigidDynamic* PxRigidDynamic::Create(const PxTransform& pose) {
  auto* compound = new btCompoundShape(false, 1);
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

void PxRigidDynamic::applyMass() {
  btRigidBody* body = getBulletBody();
  body->setMassProps(mass_, ToBullet(inertia_));
  body->updateInertiaTensor();
}

void PxRigidDynamic::setMass(float mass) {
  mass_ = mass > 0.0f ? mass : 0.0f;
  applyMass();
}

void PxRigidDynamic::setMassSpaceInertiaTensor(const PxVec3& inertia) {
  inertia_ = inertia;
  applyMass();
}

void PxRigidDynamic::onShapesChanged() { applyMass(); }

bool PxRigidDynamic::isSleeping() const {
  const int state = object_->getActivationState();
  return state == ISLAND_SLEEPING || state == DISABLE_SIMULATION;
}

void PxRigidDynamic::wakeUp() { object_->activate(true); }

void PxRigidDynamic::putToSleep() {
  btRigidBody* body = getBulletBody();
  body->setLinearVelocity(btVector3(0, 0, 0));
  body->setAngularVelocity(btVector3(0, 0, 0));
  body->setActivationState(ISLAND_SLEEPING);
}

void PxRigidDynamic::setSleepThreshold(float threshold) {
  // The threshold is a mass-normalised kinetic energy; Bullet sleeps on speeds, so the speed of that
  // energy serves for both.
  sleepThreshold_ = threshold > 0.0f ? threshold : 0.0f;
  const float speed = std::sqrt(2.0f * sleepThreshold_);
  getBulletBody()->setSleepingThresholds(speed, speed);
}

void PxRigidDynamic::setSolverIterationCounts(uint32_t positionIterations, uint32_t velocityIterations) {
  positionIterations_ = positionIterations;
  velocityIterations_ = velocityIterations;
}
