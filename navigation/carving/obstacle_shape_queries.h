// What the crowd and the obstacle component ask of an obstacle's shape: its world bounds, and its
// footprint in the height band of an agent (a circle or segment for a capsule, an outline and walls
// for a box), with how deep an agent's circle has entered it. Free functions over the shape's centre,
// extents and three unit axes; 2D means the x/z plane.
#pragma once

#include <cstdint>

#include "navigation/carving/hull_2d.h"

// Avoidance treats an upright capsule's section as a circle when its axis' y is above this.
inline constexpr float kShapeVerticalThreshold = 0.999f;
// The unit constant of the capsule band section.
inline constexpr float kShapeUnit = 1.0f;
// Roles: the contact slack of a capsule circle; the sector test of CircleDepthInConvexPolygon2D.
inline constexpr float kShapeSmallTolerance = 1.0e-4f;

// Box edge number -> its two corners (corner i has +half size on axis k when bit k of i is set).
inline constexpr uint8_t kBoxEdgeCorners[12][2] = {{1, 0}, {3, 1}, {2, 3}, {0, 2}, {5, 4}, {7, 5},
                                                   {6, 7}, {4, 6}, {4, 0}, {5, 1}, {6, 2}, {7, 3}};

void BoxBoundsExtents(const float* extents, const float* axis0, const float* axis1, const float* axis2, float* out);
void CapsuleBoundsExtents(const float* extents, const float* axis0, const float* axis1, const float* axis2,
                          float* out);

// The capsule's radius and half segment (0 when the half height does not exceed the radius by K0).
void CapsuleProfile(const float* extents, float* outRadius, float* outHalfSegment);

// Kind 0: the band misses the capsule; 1: a circle at first; 2: a segment first..second. Radius is
// the section's radius.
struct CapsuleSection {
  int32_t Kind;
  HullPoint2D First;
  HullPoint2D Second;
  float Radius;
};
CapsuleSection CapsuleBandSection(const float* centre, const float* extents, const float* axis, float bandBottom,
                                  float bandTop);
bool CapsuleSeparation(const float* centre, const float* extents, const float* axis, const float* agentPosition,
                       float agentRadius, float bandBottom, float bandTop, float* outDepth);

// corners: 8 points of 3 floats (cornerCount must be 8, else nothing is written). out holds 12
// points; returns how many were written.
int32_t BoxBandOutline(const float* corners, int32_t cornerCount, float bandBottom, float bandTop,
                       HullPoint2D* out);
bool BoxSeparation(const float* corners, int32_t cornerCount, const float* agentPosition, float agentRadius,
                   float bandBottom, float bandTop, float* outDepth);
// Walls: up to 13 segments of {x0, z0, x1, z1}, each hull edge pushed out by offset; outline: the
// hull's points (13 entries). Returns the hull point count, 0 when it has fewer than 3.
int32_t BoxBandWalls(const float* corners, int32_t cornerCount, float bandBottom, float bandTop, float offset,
                     float (*outWalls)[4], HullPoint2D* outOutline);

HullPoint2D PolygonCentroid2D(const HullPoint2D* points, int32_t count);
bool CircleDepthInConvexPolygon2D(const HullPoint2D* polygon, int32_t count, HullPoint2D p, float radius,
                                  float* outDepth);
