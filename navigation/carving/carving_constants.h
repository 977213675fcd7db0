// The tuning constants of obstacle carving (hulls, footprints, cutting and the carved tile writer),
// each declared once with every role it plays, so that changing one value shows what else moves.
// Everything here is constexpr: job threads read them concurrently.
#pragma once

#include <cfloat>

#include "foundation/math/vector_math.h"
#include "navigation/carving/hull_2d.h"

// Cylinder sampling: 8 directions a quarter turn apart over two; A is half that step, so that the
// octagon of radius r / cos(A) encloses the circle of radius r.
inline constexpr int kCarvingCylinderSteps = 8;
inline constexpr float kCarvingCylinderAngleStep = 0.78539816f;  // 2 pi / 8
inline constexpr float kCarvingCylinderHalfAngle = 0.39269908f;  // A = pi / 8
// The rounded ends of a cylinder: sample points at this fraction of the radius, on the diagonal.
inline constexpr float kCarvingCylinderCapFactor = 0.70710678f;

// S. Roles: the outline simplification tolerance as a fraction of the radius margin; the half size
// (in x and z, world units) of the box searched when a new vertex is snapped onto the detail surface.
inline constexpr float kCarvingSimplifyFactor = 0.1f;

// A 3D direction no longer than this cannot be normalised and becomes V0.
inline constexpr float kCarvingDirectionTolerance = 1.0e-6f;
// V0: the default normal. Zero, so that a plane of a degenerate edge never puts a point outside.
inline constexpr Float3 kCarvingDefaultNormal = {0.0f, 0.0f, 0.0f};
// W: world up.
inline constexpr Float3 kCarvingWorldUp = {0.0f, 1.0f, 0.0f};
// cos(T), T = 45 degrees: a shape whose up axis leans further gets world-horizontal caps as well.
inline constexpr float kCarvingCosTilt = 0.70710678f;

// Outline offset: a corner whose edge directions have a dot product below this is bevelled with two
// points pushed k = |c| * slope + base times the offset along the edges; slope and base keep the
// bevel at least the offset away from the corner for every turn sharper than a right angle.
inline constexpr float kCarvingCornerThreshold = 0.0f;
inline constexpr float kCarvingBevelSlope = 0.5f;
inline constexpr float kCarvingBevelBase = 0.5f;
// Roles: half the sum of the two edge normals (the bisector of a corner); the centre of a box on an
// axis (minimum + maximum) times this; the tile centre from its bounds.
inline constexpr float kCarvingCentreFactor = 0.5f;
// The bisector m becomes m * unit / |m|^2, which moves the corner out so that both edges are offset
// by exactly the distance.
inline constexpr float kCarvingUnit = 1.0f;
// Roles: the smallest squared bisector length of the offset; the distance below which a snapped
// height counts as found.
inline constexpr float kCarvingSmallTolerance = 1.0e-6f;
// The running minimum starts here and the running maximum at the low bound; the large constant is
// also the "nothing found yet" distance of height snapping.
inline constexpr float kCarvingLarge = FLT_MAX;
inline constexpr float kCarvingLowBound = -FLT_MAX;

// K0 (shared with the crowd's shape queries): the half-segment threshold of a cylinder, the height of
// 2D points in plane offsets, the vertical slack of piece boxes.
inline constexpr float kCarvingK0 = kHullK0;

// Weld cells are this many weld tolerances wide; a negative cell coordinate is trunc(v / cell - R).
inline constexpr float kCarvingCellFactor = 2.0f;
inline constexpr float kCarvingCellOffset = 1.0f;

// Roles: the weld tolerance of footprint points; the tile-border tolerance of the carved tile writer.
inline constexpr float kCarvingTolerance = 0.01f;

// Height snapping takes the first edge of a triangle only when the squared 2D distance to it is below
// this.
inline constexpr float kCarvingEdgeLimit = 1.0f;
// A piece's detail search box is grown by the weld tolerance times this in x and z.
inline constexpr float kCarvingPieceMarginFactor = 2.0f;
// A piece's detail vertex lies on an outline edge when its squared 2D distance is below this.
inline constexpr float kCarvingOutlineDistanceSq = 1.0e-4f;

// The limits of a writable carved tile: 16-bit vertex numbers, 15-bit neighbour numbers.
inline constexpr int kCarvingMaxVertices = 65535;
inline constexpr int kCarvingMaxPolygons = 32767;

// Roles: the radius margin times this widens a tile box in x and z for the obstacles it gathers, and
// both margins times this widen a shape's query box on a tile.
inline constexpr float kCarvingMarginFactor = 1.0f;
// The weld tolerance of a tile's carving is the mesh's tile size times this.
inline constexpr float kCarvingWeldFactor = 0.001f;
