// The part of a shape that lies below a horizontal surface line, exactly: its area and the centroid
// of that part, in world space. A circle gives its segment below the line; a polygon is clipped at
// the line; a capsule counts as the rectangle around its segment widened by its radius on both
// sides. Segments and chains have no area and give nothing.
#pragma once

#include "physics2d/engine/engine_math.h"
#include "physics2d/engine/shapes.h"

struct SubmergedPart2D {
  float area = 0.0f;
  Float2 centroid{0.0f, 0.0f};
};

// The disc of the given centre and radius below the line y = surface.
SubmergedPart2D SubmergedDisc2D(const Float2& centre, float radius, float surface);
// The convex outline (counter-clockwise, world space) below the line y = surface.
SubmergedPart2D SubmergedOutline2D(const Float2* points, int32_t count, float surface);
// The shape in the pose below the line y = surface.
SubmergedPart2D SubmergedShape2D(const Shape2D& shape, const Transform2D& pose, float surface);
