// The plain Bullet settings that simulate what a new dynamic actor of the SDK layer does: its solver
// count, its sleep threshold (an energy E per unit mass, a speed of sqrt(2E) to Bullet) and its
// angular damping (d per second, Bullet's 1 - exp(-d)).
#pragma once

#include <cmath>
#include <cstdint>

#include "bench/plain_bullet_boxes.h"
#include "platform/physics_sdk/px_physics.h"

inline PlainBulletSettings LayerBodySettings(PxPhysics& physics) {
  PxRigidDynamic* defaults = physics.createRigidDynamic(PxTransform(PxVec3(0.0f, 0.0f, 0.0f)));
  uint32_t positionIterations = 0;
  uint32_t velocityIterations = 0;
  defaults->getSolverIterationCounts(positionIterations, velocityIterations);
  PlainBulletSettings settings;
  settings.positionIterations = static_cast<int>(positionIterations);
  settings.sleepSpeed = std::sqrt(2.0f * defaults->getSleepThreshold());
  settings.angularDamping = 1.0f - std::exp(-defaults->getAngularDamping());
  defaults->release();
  return settings;
}
