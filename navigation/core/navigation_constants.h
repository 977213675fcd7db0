// The tuning constants of the navigation core, each declared once. Several constants serve more than
// one role; every role is written beside the value, so that changing one value shows what else moves.
#pragma once

// Small positive tolerance. Roles: the overlap margin of PolygonsOverlap2D; the lowest edge parameter
// that edge sampling accepts for a detail vertex; the smallest squared portal length and the smallest
// normal test of the mesh queries and the local queries.
inline constexpr float NavigationEpsilon = 1.0e-4f;

// Below this absolute value the segment in IntersectSegmentPolygon2D counts as parallel to an edge.
inline constexpr float ParallelEpsilon = 1.0e-6f;

// Bounds of the barycentric test in ClosestHeightOnTriangle; a little beyond 0 and 1 so that points
// on the edges count as inside.
inline constexpr float BarycentricMin = -1.0e-4f;
inline constexpr float BarycentricMax = 1.0f + 1.0e-4f;

// Roles: the tile-border tolerance of tile joining (how far apart the border lines of two tiles may
// lie, and how much each edge-sample range shrinks at its ends); the corner-area threshold of
// IsConvexPolygon2D.
inline constexpr float BorderTolerance = 0.01f;

// Scales the height tolerance in EdgeSampleRangesOverlap.
inline constexpr float JoinHeightFactor = 1.0f;

// Roles: scales the step height into the height tolerance of tile joining; scales the move search
// radius; places the wall-search nodes on an edge.
inline constexpr float MidFraction = 0.5f;

// Edge sampling: the largest edge parameter accepted for a detail vertex, and the largest squared 2D
// distance of a detail vertex from the edge.
inline constexpr float EdgeSampleMaxT = 1.0f - 1.0e-4f;
inline constexpr float EdgeSampleDistanceSq = 1.0e-4f;

// A portal range byte is trunc(t * PortalRangeToByte); t = byte * PortalByteToRange. The whole edge
// is 0..255.
inline constexpr float PortalRangeToByte = 255.0f;
inline constexpr float PortalByteToRange = 1.0f / 255.0f;

// The cost of a point link that means "the area cost applies". Negative, so that it is never a cost
// per unit length.
inline constexpr float UseAreaCost = -1.0f;

// Scale of the path-search heuristic (a little below 1 keeps it admissible against rounding).
inline constexpr float HeuristicScale = 0.999f;

// Added to the move search radius of the local queries.
inline constexpr float MoveSearchMargin = 1.0e-3f;

// Two points closer than this squared 3D distance are the same point (PointsCoincide).
inline constexpr float CoincideDistanceSq = 1.0e-6f;

// Straight path: a start closer than this squared 2D distance to the first portal skips it.
inline constexpr float PortalStartDistanceSq = 1.0e-4f;

// Clamp of position / tile size before flooring into a tile column or row; inside the int32 range.
inline constexpr float TileCoordMin = -1.0e9f;
inline constexpr float TileCoordMax = 1.0e9f;

// Scales the thickness in IsPolygonThin2D.
inline constexpr float ThinPolygonFactor = 0.5f;
