// Obstacle footprints: the connected patches of a tile's polygons that one obstacle hull touches,
// each with the convex outline (vertical planes) in which the hull cuts the patch's detail surface.
// The polygons of a patch are then cut by its outline.
#pragma once

#include <cstdint>

#include "foundation/math/min_max_box.h"
#include "navigation/carving/carving_array.h"
#include "navigation/carving/hull_2d.h"
#include "navigation/carving/obstacle_hull.h"
#include "navigation/carving/point_weld_grid.h"
#include "navigation/carving/tile_detail_index.h"

struct ObstacleFootprint {
  CarvingArray<HullPlane> planes;  // vertical, around the outline; positive outside
  CarvingArray<int32_t> polygons;  // baked polygon numbers; empty: the footprint has no effect
};

using ObstacleFootprintList = CarvingArray<ObstacleFootprint>;
void DestroyFootprints(ObstacleFootprintList& footprints);

// Appends the hull's footprints on the tile. Returns whether at least one was made; outOfMemory is
// set (and the result is false) when an allocation failed.
bool FindObstacleFootprints(ObstacleFootprintList& out, const ObstacleHull& hull, const MinMaxBox& queryBox,
                            const TileDetailIndex& index, const TileBlobView& tile, bool& outOfMemory);

// Keeps the part of input at distance <= 0 of the plane in output; no tolerance. Returns 1 when
// every point is outside (output empty), -1 when none is (output = input), else 0.
int32_t ClipPolygonByPlane(const HullPlane& plane, CarvingArray<Float3>& output, const CarvingArray<Float3>& input);
// Clips polygon by every plane in order, stopping once it is empty. False when memory runs out.
bool ClipPolygonByPlanes(CarvingArray<Float3>& polygon, const HullPlane* planes, int32_t planeCount,
                         CarvingArray<Float3>& scratch);

// Replaces polygon by detail triangle number triangle of range, clipped by the planes. False when
// memory runs out.
bool ClipDetailTriangle(const TileDetailIndex& index, const DetailPolygonRange& range, int32_t triangle,
                        const HullPlane* planes, int32_t planeCount, CarvingArray<Float3>& polygon,
                        CarvingArray<Float3>& scratch);

inline float PlaneDistance(const HullPlane& plane, const Float3& p) {
  return plane.nx * p.x + plane.ny * p.y + plane.nz * p.z + plane.d;
}

// Clips each visited detail triangle by the hull and welds what is left into a weld set.
class FootprintCutVisitor final : public DetailTriangleVisitor {
 public:
  FootprintCutVisitor(const ObstacleHull& hull, PointWeldSet& weld, CarvingArray<Float3>& polygon,
                      CarvingArray<Float3>& scratch)
      : hull_(hull), weld_(weld), polygon_(polygon), scratch_(scratch) {}
  void Visit(const TileDetailIndex& index, const DetailPolygonRange& range, const int32_t* triangles,
             int32_t count) override;
  bool found = false;
  bool outOfMemory = false;

 private:
  const ObstacleHull& hull_;
  PointWeldSet& weld_;
  CarvingArray<Float3>& polygon_;
  CarvingArray<Float3>& scratch_;
};
