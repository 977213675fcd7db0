/*
 * Moves the bodies through one step, cutting short the move of a fast body that would run into
 * something. integrateTransforms predicts the full move, sweeps a sphere along it and, on a hit,
 * predicts again for the part of the step before the hit. ContinuousSweep steers that sweep:
 * needsCollision picks the objects through the collision masks and then the shapes' filter flags,
 * and addSingleResult keeps the nearest hit that opposes the motion.
 */
#include "platform/physics_sdk/continuous_dynamics_world.h"

#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_filtering.h"
#include "platform/physics_sdk/px_scene.h"
#include "platform/physics_sdk/px_shape.h"
#include "platform/physics_sdk/shape_pair_algorithm.h"

namespace {

// The user pointer is untyped: it must have been stored as a PxRigidActor pointer for this cast to
// hold.
PxRigidActor* ActorOf(const btCollisionObject* object) {
  return object != nullptr ? static_cast<PxRigidActor*>(object->getUserPointer()) : nullptr;
}

// Whether any simulated pair of the two actors' shapes asks for continuous detection.
bool WantsContinuous(const PxScene& scene, const PxRigidActor* a, const PxRigidActor* b) {
  constexpr uint32_t kSimulated = PxShapeFlag::eSIMULATION_SHAPE;
  for (uint32_t i = 0; i < a->getNbShapes(); ++i) {
    const PxShape* shapeA = a->getShape(i);
    if ((shapeA->getFlags() & kSimulated) == 0) continue;
    for (uint32_t j = 0; j < b->getNbShapes(); ++j) {
      const PxShape* shapeB = b->getShape(j);
      if ((shapeB->getFlags() & kSimulated) == 0) continue;
      PxFilterFlags result = PxFilterFlag::eDEFAULT;
      const PxPairFlags flags = FilterShapePair(scene, a, shapeA, b, shapeB, result);
      // A suppressed or killed pair does not count, even when its flags ask for continuous
      // contacts.
      if ((result & (PxFilterFlag::eSUPPRESS | PxFilterFlag::eKILL)) == 0 &&
          (flags & PxPairFlag::eDETECT_CCD_CONTACT) != 0) {
        return true;
      }
    }
  }
  return false;
}

// The nearest hit of the sweep against an object the body may meet continuously.
class ContinuousSweep : public btCollisionWorld::ClosestConvexResultCallback {
 public:
  ContinuousSweep(btRigidBody* body, const btVector3& from, const btVector3& to, const PxScene& scene)
      : ClosestConvexResultCallback(from, to), body_(body), actor_(ActorOf(body)), scene_(scene) {}

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const auto* other = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    // The mask test comes first because it is cheap; the test below may filter each pair of
    // shapes, up to 12 for actors of 3 and 4 shapes.
    if (other == body_ || !ClosestConvexResultCallback::needsCollision(proxy)) return false;
    const PxRigidActor* otherActor = ActorOf(other);
    return actor_ != nullptr && otherActor != nullptr && WantsContinuous(scene_, actor_, otherActor);
  }

  // A surface the path leaves or grazes stops nothing: only hits against the motion count.
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override {
    const btVector3 normal = normalInWorldSpace ? result.m_hitNormalLocal
                                                : result.m_hitCollisionObject->getWorldTransform().getBasis() *
                                                      result.m_hitNormalLocal;
    // The dot product is the distance travelled into the surface, negated. With 0.04 allowed, a
    // move of 2 straight at a wall gives -2 and counts; sliding along a floor gives 0 and is
    // dropped. Returning 1 leaves the closest hit as it was.
    if (normal.dot(m_convexToWorld - m_convexFromWorld) > -allowedPenetration) return 1.0f;
    // The normal is now in world space, so the base class is told so and does not rotate it a
    // second time.
    result.m_hitNormalLocal = normal;
    return ClosestConvexResultCallback::addSingleResult(result, true);
  }

  btScalar allowedPenetration = 0;

 private:
  btRigidBody* body_;
  const PxRigidActor* actor_;
  const PxScene& scene_;
};

}  // namespace

void ContinuousDynamicsWorld::integrateTransforms(btScalar timeStep) {
  for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
    btRigidBody* body = m_nonStaticRigidBodies[i];
    // Reset before the skip below, so that no body keeps a fraction from an earlier step.
    body->setHitFraction(1.0f);
    if (!body->isActive() || body->isStaticOrKinematicObject()) continue;
    btTransform predicted;
    body->predictIntegratedTransform(timeStep, predicted);
    const btScalar squareMotion = (predicted.getOrigin() - body->getWorldTransform().getOrigin()).length2();
    // Both sides are squared distances, and a threshold of 0 turns the sweep off for the body.
    // Rotation alone never triggers it.
    if (scene_ != nullptr && getDispatchInfo().m_useContinuous && body->getCcdSquareMotionThreshold() > 0 &&
        body->getCcdSquareMotionThreshold() < squareMotion) {
      // The swept sphere is half the body's bounding sphere, as the body's flag sets it.
      btVector3 centre;
      btScalar radius = 0;
      body->getCollisionShape()->getBoundingSphere(centre, radius);
      btSphereShape sphere(radius > 0 ? 0.5f * radius : body->getCcdSweptSphereRadius());
      ContinuousSweep sweep(body, body->getWorldTransform().getOrigin(), predicted.getOrigin(), *scene_);
      sweep.allowedPenetration = getDispatchInfo().m_allowedCcdPenetration;
      // Without the body's own group and mask the callback would filter with Bullet's defaults.
      sweep.m_collisionFilterGroup = body->getBroadphaseProxy()->m_collisionFilterGroup;
      sweep.m_collisionFilterMask = body->getBroadphaseProxy()->m_collisionFilterMask;
      btTransform target = predicted;
      // Keeping the present rotation makes the sweep a pure translation.
      target.setBasis(body->getWorldTransform().getBasis());
      convexSweepTest(&sphere, body->getWorldTransform(), target, sweep);
      if (sweep.hasHit() && sweep.m_closestHitFraction < 1.0f) {
        body->setHitFraction(sweep.m_closestHitFraction);
        // A hit at fraction 0.25 integrates a quarter of the step, which shortens the turn as well
        // as the path.
        body->predictIntegratedTransform(timeStep * body->getHitFraction(), predicted);
        body->setHitFraction(0.0f);
      }
    }
    body->proceedToTransform(predicted);
  }
}
