// What the tests of shapes, pair collision, contacts and distance share: poses, a circle and a
// point check.
#pragma once

#include <gtest/gtest.h>

#include "physics2d/engine/engine_math.h"
#include "physics2d/engine/shapes.h"

inline constexpr float kShapeTestPi = 3.14159265358979f;
inline const Transform2D kIdentityPose = Transform2D::Identity();

inline Transform2D At(float x, float y, float angle = 0.0f) { return {{x, y}, Rotation2D::FromAngle(angle)}; }

inline CircleShape2D Circle(float radius, Float2 centre = {0.0f, 0.0f}) {
  CircleShape2D circle;
  circle.radius = radius;
  circle.centre = centre;
  return circle;
}

inline void ExpectPoint(const Float2& actual, float x, float y, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, x, tolerance);
  EXPECT_NEAR(actual.y, y, tolerance);
}
