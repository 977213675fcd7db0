// How the effect components push and damp an engine body: a force at a world point (only a dynamic
// body, woken first, and only while awake), and the damping of its velocity and its spin over one
// step.
#pragma once

#include <cmath>

#include "physics2d/engine/body.h"
#include "physics2d/engine/engine_math.h"
#include "physics2d/engine/engine_tunables.h"

inline void PushBodyAtPoint2D(Body2DCore& body, const Float2& force, const Float2& point) {
  if (body.bodyType != kBodyDynamic) return;
  body.Wake();
  if (!body.IsAwake()) return;
  body.accumulatedForce += force;
  body.accumulatedTorque += Cross2D(point - body.motion.c, force);
}

inline void DampBodyVelocity2D(Body2DCore& body, float damping, float dt) {
  if (body.bodyType == kBodyStatic) return;
  const Float2 velocity = (1.0f / (1.0f + damping * dt)) * body.velocity;
  if (velocity.x != 0.0f || velocity.y != 0.0f) body.Wake();
  body.velocity = velocity;
}

inline void DampBodySpin2D(Body2DCore& body, float damping, float dt) {
  if (body.bodyType == kBodyStatic || (body.flags & kBodyRotationLocked) != 0) return;
  const float spin = body.spin * (1.0f / (1.0f + damping * dt));
  if (spin * spin > SleepSpinLimit * SleepSpinLimit) body.Wake();
  body.spin = spin;
}

// The angle of a rotation about z, radians.
inline float ZAngleOfRotation2D(float z, float w) {
  if (w < 0.0f) {
    z = -z;
    w = -w;
  }
  return 2.0f * std::atan2(z, w);
}
