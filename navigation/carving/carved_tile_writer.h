// Writing a carved polygon set as a tile blob: new vertices snapped onto the baked detail surface,
// detail triangles for pieces whose shape differs from the polygon they were cut from (cut out of that
// polygon's baked detail), then the blob itself in world coordinates: the baked header, vertices,
// polygons with their border portals, detail meshes, detail vertices and triangles, and no tree.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/math/vector_math.h"
#include "navigation/carving/carved_polygon_set.h"
#include "navigation/carving/carving_array.h"
#include "navigation/carving/tile_blob_view.h"
#include "navigation/carving/tile_detail_index.h"

struct PieceDetail {
  int32_t polygon;
  CarvingArray<Float3> vertices;   // world coordinates once built
  CarvingArray<uint16_t> indices;  // three per triangle, into vertices
};

// One pointer per polygon of the set (null: no record), in polygon order.
using PieceDetailList = CarvingArray<PieceDetail*>;
void DestroyPieceDetail(PieceDetailList& records);

enum class CarvedTileWrite {
  kWritten,
  kOutOfMemory,
  // More vertices or polygons (or detail) than 16-bit numbers hold: nothing is written and the
  // baked tile is kept.
  kTooLarge,
};

// Before the clean-up.
bool SnapPieceVertexHeights(CarvedPolygonSet& set, const TileDetailIndex& index);
// After the clean-up; records is sized to the set's polygons.
bool BuildPieceDetail(PieceDetailList& records, const CarvedPolygonSet& set, const TileDetailIndex& index,
                      const Float3& centre, float weldTolerance);
// The blob (through NavigationAllocate) or null with size 0.
uint8_t* WriteCarvedTile(const Float3& centre, const CarvedPolygonSet& set, size_t* size,
                         const PieceDetailList& records, const TileBlobView& baked, CarvedTileWrite* result);

// The writer's steps, over a blob being written.
struct CarvedDetailCounts {
  int64_t vertices;
  int64_t triangles;
};
CarvedDetailCounts CountCarvedDetail(const CarvedPolygonSet& set, const PieceDetailList& records,
                                     const TileBlobView& baked);
void MarkTileBorderEdges(NavigationPolygon* polygons, int32_t polygonCount, const float* vertices,
                         const float* boundsMin, const float* boundsMax);
void WriteCarvedDetail(uint8_t* blob, const NavigationTileLayout& layout, const CarvedPolygonSet& set,
                       const PieceDetailList& records, const TileBlobView& baked, const Float3& centre);
// Triangles (0, i - 1, i) for i = 2 .. n - 1 with their outline edge flags.
void FanDetailTriangles(NavigationDetailTriangle* out, int32_t n);
// Bit k set when p lies on outline edge k -> k + 1 (2D, within the outline distance threshold).
uint32_t OutlineEdgeBits(const Float3& p, const Float3* outline, int32_t n);
