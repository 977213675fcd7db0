/*
 * Builds obstacle shapes and small tiles for the carving tests and runs the carving stages over a
 * baked tile in one call. A shape carries its own bounds, from which the query box is formed,
 * while the hull is built from the shape itself. Both are taken relative to the tile centre, so
 * the same centre and margins have to go to each. TestCarveTile passes over a shape that gives no
 * hull, stops at a failed stage, and releases its working structures before it returns.
 */
#include "navigation/tests/carving/carving_test_support.h"

#include <cmath>

#include "navigation/carving/carving_constants.h"
#include "navigation/carving/obstacle_footprints.h"
#include "navigation/carving/tile_blob_view.h"
#include "navigation/carving/tile_detail_index.h"
#include "navigation/carving/obstacle_shape_queries.h"

CarvingShape TestBoxShape(Float3 centre, Float3 extents, Float3 axis0, Float3 axis1, Float3 axis2) {
  CarvingShape shape{kCarvingShapeBox, centre, extents, axis0, axis1, axis2, {}, {}};
  const float e[3] = {extents.x, extents.y, extents.z};
  float half[3];
  BoxBoundsExtents(e, &axis0.x, &axis1.x, &axis2.x, half);
  shape.boundsMin = centre - Float3{half[0], half[1], half[2]};
  shape.boundsMax = centre + Float3{half[0], half[1], half[2]};
  return shape;
}

CarvingShape TestCylinderShape(Float3 centre, float radius, float halfHeight) {
  CarvingShape shape{kCarvingShapeCylinder, centre, {radius, halfHeight, radius}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                     {}, {}};
  // The vertical bound is at least the radius: radius 1 with half height 0.5 reaches from 1 below
  // the centre to 1 above it.
  const float h = std::fmax(radius, halfHeight);
  shape.boundsMin = centre - Float3{radius, h, radius};
  shape.boundsMax = centre + Float3{radius, h, radius};
  return shape;
}

MinMaxBox TestQueryBox(const CarvingShape& shape, const Float3& centre, float heightMargin, float radiusMargin) {
  MinMaxBox box{shape.boundsMin - centre, shape.boundsMax - centre};
  box.minimum = box.minimum - Float3{radiusMargin, heightMargin, radiusMargin};
  box.maximum = box.maximum + Float3{radiusMargin, 0.0f, radiusMargin};
  return box;
}

NavigationTileBlob TestTriangleTile() {
  NavigationTileBuilder builder(0, 0);
  NavigationTestPolygon triangle;
  triangle.vertices = {builder.AddVertex(0, 0, 0), builder.AddVertex(0, 0, 2), builder.AddVertex(2, 0, 0)};
  triangle.neighbours = {0, 0, 0};
  builder.AddPolygon(triangle);
  return builder.Build();
}

Float3 TestTileCentre(const NavigationTileHeader& header) {
  return Float3{header.BoundsMin[0] + header.BoundsMax[0], header.BoundsMin[1] + header.BoundsMax[1],
                header.BoundsMin[2] + header.BoundsMax[2]} *
         kCarvingCentreFactor;
}

bool TestBuildHull(ObstacleHull& hull, const CarvingShape& shape, const Float3& centre, float heightMargin,
                   float radiusMargin) {
  // Any kind other than a box is built as a cylinder. The result is false when no hull was made,
  // as for a shape without width.
  return shape.kind == kCarvingShapeBox ? BuildBoxHull(shape, centre, heightMargin, radiusMargin, hull)
                                        : BuildCylinderHull(hull, shape, centre, heightMargin, radiusMargin);
}

TestCarveOutcome TestCarveTile(const NavigationTileBlob& baked, const std::vector<CarvingShape>& shapes,
                               float heightMargin, float radiusMargin, float weldTolerance) {
  TestCarveOutcome outcome;
  TileBlobView view;
  // A blob that does not parse leaves write at its default kWritten, so callers have to look at
  // parsed first.
  if (!ParseTileBlob(baked.data(), static_cast<size_t>(baked.size()), &view)) return outcome;
  outcome.parsed = true;
  const Float3 centre = TestTileCentre(*view.header);
  TileDetailIndex index;
  ObstacleHull hull;
  ObstacleFootprintList footprints;
  CarvedPolygonSet set;
  PieceDetailList records;
  bool ok = BuildTileDetailIndex(index, view, centre) && hull.Reserve(32);
  for (size_t s = 0; ok && s < shapes.size(); ++s) {
    if (!TestBuildHull(hull, shapes[s], centre, heightMargin, radiusMargin)) continue;
    bool outOfMemory = false;
    // The footprints of the shapes gather in one list and are cut together below. The return value
    // is ignored because a shape that misses the tile is no error.
    FindObstacleFootprints(footprints, hull, TestQueryBox(shapes[s], centre, heightMargin, radiusMargin), index,
                           view, outOfMemory);
    ok = !outOfMemory;
  }
  ok = ok && set.Init(weldTolerance) && LoadTileIntoSet(centre, view, set) && set.CarveFootprints(footprints, outcome.cut);
  // With nothing cut, or with every polygon cut away, blob stays null, write stays kWritten and
  // polygonsLeft is 0; only cut tells the two cases apart.
  if (ok && outcome.cut && set.polygons.size > 0) {
    ok = SnapPieceVertexHeights(set, index) && set.Cleanup() &&
         BuildPieceDetail(records, set, index, centre, weldTolerance);
    outcome.polygonsLeft = set.polygons.size;
    if (ok) outcome.blob = WriteCarvedTile(centre, set, &outcome.size, records, view, &outcome.write);
  }
  // The writer's own result is kept, since writing does not change ok.
  if (!ok) outcome.write = CarvedTileWrite::kOutOfMemory;
  DestroyPieceDetail(records);
  set.Destroy();
  DestroyFootprints(footprints);
  hull.Free();
  index.Destroy();
  return outcome;
}

double TestPolygonSetArea(const CarvedPolygonSet& set) {
  double area = 0.0;
  for (const CarvedPolygon& polygon : set.polygons) {
    const Float3& a = set.vertices[polygon.vertices[0]];
    // A fan of triangles around vertex 0. For (0, 0), (0, 2), (2, 0) the one term is 2 * 2 - 0 * 0
    // = 4, halved to an area of 2.
    for (int32_t k = 2; k < polygon.vertexCount; ++k) {
      const Float3& b = set.vertices[polygon.vertices[k - 1]];
      const Float3& c = set.vertices[polygon.vertices[k]];
      area += (static_cast<double>(c.x) - a.x) * (static_cast<double>(b.z) - a.z) -
              (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.z) - a.z);
    }
  }
  return area * 0.5;
}
