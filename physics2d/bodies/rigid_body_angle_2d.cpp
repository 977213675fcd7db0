/*
 * Takes radians from whichever source exists and converts once at the end; a body with neither
 * engine body nor transform reads 0, and full turns are not wrapped away here.
 */
#include "physics2d/bodies/rigid_body_angle_2d.h"

#include "objects/transforms/transform.h"
#include "physics2d/bodies/rigid_body_component_2d.h"
#include "physics2d/engine/body.h"
#include "physics2d/physics2d_constants.h"
#include "physics2d/rotation_2d.h"

float RigidBodyAngleDegrees2D(const RigidBodyComponent2D& body) {
  double radians = 0.0;
  if (const Body2DCore* engine = body.GetEngineBody()) {
    radians = engine->motion.a;
  } else if (const TransformComponent* transform = body.GetTransform()) {
    radians = GetRotationAngle2D(transform->GetWorldRotation());
  }
  return static_cast<float>(radians * RadiansToDegrees);
}
