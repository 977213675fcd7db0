// Frustum geometry of the light and shadow code: the eight corners of a view frustum, slices of it,
// a slice's bounding sphere, a spot light's pyramid, convex polygons clipped by a plane, the screen
// bounds of clipped polygons, and a slice clipped to a box and pushed along a light direction to the
// box's far side. Frustum corners are 0-3 on the near face and 4-7 on the far face, each face in the
// device order (-x,-y), (+x,-y), (+x,+y), (-x,+y); this is not the box corner order.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/matrix44.h"
#include "render/geometry/bounds/bounds_types.h"

void CalculateFrustumCorners(const Matrix44& inverseViewProjection, Float3 corners[8]);
// The slice between the fractions t0 and t1 of the way from the near face to the far face.
void InterpolateFrustumCorners(const Float3 corners[8], float t0, float t1, Float3 out[8]);
void CalculateSliceBoundingSphere(const Float3 corners[8], Float3* center, float* radius);
// The sphere through four points (Cramer's rule in double precision).
void CircumscribedSphere(const Float3 points[4], Float3* center, float* radius);
// out[0] the apex (the matrix's translation), out[1..4] the corners of the pyramid's base at distance.
void CalculateSpotPyramidPoints(float distance, float divisor, const Matrix44& matrix, Float3 out[5]);
// Sutherland-Hodgman: keeps the inside of the plane (signed distance >= 0), starting from the
// successor of vertex 0; each crossing it creates is also appended to the cap list. Fewer than 3
// vertices give nothing. True when something is left.
bool ClipPolygonByPlane(uint8_t count, const Float3* vertices, const Plane& plane, uint8_t* outCount,
                        Float3* outVertices, uint8_t* capCount, Float3* capVertices);
// Clips each polygon (at most 128 vertices in all), projects what is left through the matrix and grows
// the caller's box; then clamps x and y to [-1, 1].
void CalculateClippedPolygonsProjectedBounds(const Float3* vertices, const uint8_t* counts, uint8_t polygonCount,
                                             const Plane& plane, const Matrix44& matrix, MinMaxBox* box);
// Appends each vertex of the slice clipped to the box, each followed by where a ray from it along
// -direction leaves the box. Nothing for a slice outside the box. False when memory ran out (the
// points appended so far stay).
bool ClipAndExtrudeFrustumSlice(const Float3 corners[8], const Float3& direction, const MinMaxBox& box,
                                DynamicArray<Float3>& points);
