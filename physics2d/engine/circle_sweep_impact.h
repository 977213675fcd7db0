// The time of impact of a circle moving in a straight line against an outline standing still, in
// closed form: the circle's centre is a ray, and the outline grown by the impact target distance is
// a convex shape of straight sides and round corners that the ray enters at a root of a linear or a
// quadratic equation. It answers what the iterative search would for such a pair, within the
// search's own tolerance, at the cost of one pass over the outline's points.
#pragma once

#include "physics2d/engine/time_of_impact.h"

// The circle of radius circleRadius whose centre moves from start to end (world space) against the
// outline placed by outlineTransform; an outline of three or more points is a convex polygon in
// counter-clockwise order and needs the unit outward normals of its sides (side i from point i to
// point i + 1). Fills *result (touching at the first fraction at which the centre comes within the
// impact target of the outline's points, else separated at maxFraction) and returns true; returns
// false, leaving *result alone, when the circle may start within the target's tolerance band, where
// only the iterative search decides, or when a polygon comes without its normals.
bool ComputeCircleSweepImpact(ImpactResult2D* result, const Float2& start, const Float2& end, float circleRadius,
                              const DistanceOutline2D& outline, const Float2* sideNormals,
                              const Transform2D& outlineTransform, float maxFraction);
