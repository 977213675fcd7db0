// Test support for the carving stages: shapes, the query box a tile's carving forms for a hull, and a
// run of every stage over one baked tile (index, hulls, footprints, cutting, snapping, clean-up,
// piece detail, writing), as the tile's carving job runs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "navigation/carving/carved_polygon_set.h"
#include "navigation/carving/carved_tile_writer.h"
#include "navigation/carving/carving_shape.h"
#include "navigation/carving/obstacle_hull.h"
#include "navigation/tests/core/navigation_test_tiles.h"

CarvingShape TestBoxShape(Float3 centre, Float3 extents, Float3 axis0 = {1, 0, 0}, Float3 axis1 = {0, 1, 0},
                          Float3 axis2 = {0, 0, 1});
CarvingShape TestCylinderShape(Float3 centre, float radius, float halfHeight);

// The hull's query box relative to C: x and z widened by the radius margin, the bottom lowered by the
// height margin.
MinMaxBox TestQueryBox(const CarvingShape& shape, const Float3& centre, float heightMargin, float radiusMargin);

// One triangle polygon (0, 0), (0, 2), (2, 0) on tile (0, 0), without detail vertices.
NavigationTileBlob TestTriangleTile();

// The tile centre from the header's bounds.
Float3 TestTileCentre(const NavigationTileHeader& header);

// Builds the hull of a shape (box or cylinder by its kind).
bool TestBuildHull(ObstacleHull& hull, const CarvingShape& shape, const Float3& centre, float heightMargin,
                   float radiusMargin);

struct TestCarveOutcome {
  bool parsed = false;
  bool cut = false;
  CarvedTileWrite write = CarvedTileWrite::kWritten;
  uint8_t* blob = nullptr;  // NavigationAllocate; the caller frees it with NavigationFree
  size_t size = 0;
  int32_t polygonsLeft = 0;
};
TestCarveOutcome TestCarveTile(const NavigationTileBlob& baked, const std::vector<CarvingShape>& shapes,
                               float heightMargin, float radiusMargin, float weldTolerance);

// The 2D area of the polygons of a set (positive for the mesh's winding).
double TestPolygonSetArea(const CarvedPolygonSet& set);
