#include "platform/physics_sdk/px_shape.h"

#include <BulletCollision/CollisionShapes/btCollisionShape.h>

#include "platform/physics_sdk/px_actor.h"

PxShape::PxShape(PxRigidActor* actor, btCollisionShape* geometry, int32_t geometryType, PxMaterial* material,
                 uint32_t flags)
    : actor_(actor), geometry_(geometry), geometryType_(geometryType), material_(material), flags_(flags) {}

PxShape::~PxShape() { delete geometry_; }

void PxShape::setSimulationFilterData(const PxFilterData& data) {
  simulationFilter_ = data;
  ++filterGeneration_;
}

void PxShape::setFlags(uint32_t flags) {
  if (flags == flags_) return;
  flags_ = flags;
  // A trigger mark changes the pairs' attributes: they are filtered again.
  ++filterGeneration_;
  if (actor_ != nullptr) actor_->onShapeChanged(*this);
}

void PxShape::setLocalPose(const PxTransform& pose) {
  localPose_ = pose;
  identityPose_ = pose.p.x == 0.0f && pose.p.y == 0.0f && pose.p.z == 0.0f && pose.q.x == 0.0f && pose.q.y == 0.0f &&
                  pose.q.z == 0.0f && pose.q.w == 1.0f;
  if (actor_ != nullptr) actor_->onShapeChanged(*this);
}
