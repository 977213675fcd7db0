// The point lists of the edge and polygon colliders as scripts pass them: managed arrays of Float2
// made from a collider's points, and a collider's points set from one (copied out of the managed
// array first, since a rebuild may run scripts and the collector may move the array). Main thread
// only.
#pragma once

#include <cstdint>

class EdgeCollision2D;
class PolygonCollision2D;
struct ManagedObject;

// Null (reported) without the Float2 class or memory.
ManagedObject* EdgePointsToScript2D(const EdgeCollision2D& edge);
// False, the old points kept and an error reported, for fewer than two points.
bool SetEdgePointsFromScript2D(EdgeCollision2D& edge, ManagedObject* points);
// The points of the path; an empty array for a polygon without it.
ManagedObject* PolygonPathToScript2D(const PolygonCollision2D& polygon, int32_t index);
// The path's points replaced (path 0 of a polygon without paths is made); then the shapes rebuilt.
void SetPolygonPathFromScript2D(PolygonCollision2D& polygon, int32_t index, ManagedObject* points);
// The polygon keeps one path, these points; then the shapes rebuilt.
void SetPolygonPointsFromScript2D(PolygonCollision2D& polygon, ManagedObject* points);
void SetPolygonPathCountFromScript2D(PolygonCollision2D& polygon, int32_t count);
int32_t CountPolygonPoints2D(const PolygonCollision2D& polygon);
