// Dropping the vertices of a closed outline that lie on the segment between their neighbours.
#pragma once

#include <vector>

#include "render/geometry/outlines/outline.h"

// A vertex whose distance to the segment joining its neighbours is at most this is dropped.
constexpr float kCollinearEpsilon = 1e-3f;

// Whether the distance from point to the segment [a, b] is at most kCollinearEpsilon.
bool IsPointNearSegment(const OutlineVertex& point, const OutlineVertex& a, const OutlineVertex& b);

// Erases every vertex for which predicate(vertex, previous, next) holds: a pass over the middle
// vertices, then the first against the last and the second, then the last against the second-last
// and the first (each only while at least 3 vertices remain).
void RemoveCollinearVertices(std::vector<OutlineVertex>& vertices,
                             bool (*predicate)(const OutlineVertex&, const OutlineVertex&, const OutlineVertex&));
