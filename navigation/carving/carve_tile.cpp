/*
 * Cuts obstacle shapes out of one baked tile and hands back a new tile blob or the reason there is
 * none. The work runs in coordinates relative to the tile's centre: the shapes are first turned
 * into hulls and footprints against the baked detail, then cut out of the polygon set together,
 * and the result is snapped, cleaned, given detail and written. One flag carries failure through
 * the stages, so a failed stage skips the later ones and still reaches the shared release at the
 * end.
 */
#include "navigation/carving/carve_tile.h"

#include <cstddef>

#include "navigation/carving/carved_polygon_set.h"
#include "navigation/carving/carved_tile_writer.h"
#include "navigation/carving/carving_constants.h"
#include "navigation/carving/obstacle_footprints.h"
#include "navigation/carving/obstacle_hull.h"
#include "navigation/carving/tile_blob_view.h"
#include "navigation/carving/tile_detail_index.h"

namespace {

// Hull planes a box or a tilted cylinder needs, so that one reserve serves every shape.
constexpr int32_t kHullPlaneReserve = 32;

Float3 TileCentre(const NavigationTileHeader& header) {
  return Float3{header.BoundsMin[0] + header.BoundsMax[0], header.BoundsMin[1] + header.BoundsMax[1],
                header.BoundsMin[2] + header.BoundsMax[2]} *
         kCarvingCentreFactor;
}

// Grows sideways by r but downwards by h alone, so ground up to h below the shape still falls into
// the query.
MinMaxBox ShapeQueryBox(const CarvingShape& shape, const Float3& centre, float heightMargin, float radiusMargin) {
  const float r = radiusMargin * kCarvingMarginFactor;
  const float h = heightMargin * kCarvingMarginFactor;
  return MinMaxBox{shape.boundsMin - centre - Float3{r, h, r}, shape.boundsMax - centre + Float3{r, 0.0f, r}};
}

// An unknown kind yields false, and CarveTile then passes over that shape without failing the
// tile.
bool BuildHull(ObstacleHull& hull, const CarvingShape& shape, const Float3& centre, float heightMargin,
               float radiusMargin) {
  if (shape.kind == kCarvingShapeBox) return BuildBoxHull(shape, centre, heightMargin, radiusMargin, hull);
  if (shape.kind == kCarvingShapeCylinder) return BuildCylinderHull(hull, shape, centre, heightMargin, radiusMargin);
  return false;
}

float LengthSq(const Float3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

}  // namespace

bool CompareCarvingShapes(const CarvingShape& a, const CarvingShape& b) {
  if (a.centre.x != b.centre.x) return a.centre.x < b.centre.x;
  if (a.centre.z != b.centre.z) return a.centre.z < b.centre.z;
  if (a.centre.y != b.centre.y) return a.centre.y < b.centre.y;
  return LengthSq(a.extents) > LengthSq(b.extents);
}

TileCarveStatus CarveTile(uint8_t** blob, int32_t* size, const uint8_t* baked, int32_t bakedSize, int32_t shapeCount,
                          const CarvingShape* shapes, float heightMargin, float radiusMargin, float weldBase) {
  *blob = nullptr;
  *size = 0;
  // Decided before the blob is looked at, so an empty shape list keeps the tile even if baked is
  // null.
  if (shapeCount <= 0) return kTileKeepBaked;
  TileBlobView view;
  if (baked == nullptr || bakedSize <= 0 || !ParseTileBlob(baked, static_cast<size_t>(bakedSize), &view)) {
    return kTileUnusable;
  }
  const Float3 centre = TileCentre(*view.header);
  const float weldTolerance = weldBase * kCarvingWeldFactor;
  TileDetailIndex index;
  ObstacleHull hull;
  ObstacleFootprintList footprints;
  CarvedPolygonSet set;
  PieceDetailList records;
  // A stage that runs out of memory leaves the tile without polygons until its next carving, as a
  // carved blob that cannot be allocated does.
  TileCarveStatus status = kTileCarved;
  bool ok = BuildTileDetailIndex(index, view, centre) && hull.Reserve(kHullPlaneReserve);
  for (int32_t s = 0; ok && s < shapeCount; ++s) {
    if (!BuildHull(hull, shapes[s], centre, heightMargin, radiusMargin)) continue;
    bool outOfMemory = false;
    FindObstacleFootprints(footprints, hull, ShapeQueryBox(shapes[s], centre, heightMargin, radiusMargin), index,
                           view, outOfMemory);
    ok = !outOfMemory;
  }
  bool cut = false;
  // Init comes first because loading links each vertex into the weld grid.
  ok = ok && set.Init(weldTolerance) && LoadTileIntoSet(centre, view, set) && set.CarveFootprints(footprints, cut);
  // A cut that leaves no polygons takes neither branch: the status stays kTileCarved with a null
  // blob.
  if (ok && !cut) {
    status = kTileKeepBaked;
  } else if (ok && set.polygons.size > 0) {
    // Detail records are numbered by polygon, so they are built after the clean-up has stopped
    // moving polygons.
    if (SnapPieceVertexHeights(set, index) && set.Cleanup() &&
        BuildPieceDetail(records, set, index, centre, weldTolerance)) {
      size_t written = 0;
      CarvedTileWrite result = CarvedTileWrite::kWritten;
      *blob = WriteCarvedTile(centre, set, &written, records, view, &result);
      if (result == CarvedTileWrite::kTooLarge) status = kTileUnusable;
      if (*blob != nullptr) *size = static_cast<int32_t>(written);
    }
  }
  DestroyPieceDetail(records);
  set.Destroy();
  DestroyFootprints(footprints);
  hull.Free();
  index.Destroy();
  return status;
}
