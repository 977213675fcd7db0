// CarvedPolygonSet: a tile's polygons while obstacles are cut out of them, relative to the tile
// centre C. The baked polygons are loaded, every footprint is subtracted from the polygons of its
// patch (the remainder filled with triangles merged back into convex polygons of at most 6
// vertices), and the clean-up collapses thin polygons, drops repeated and unused vertices and
// rebuilds the neighbour links. Everything lives on the calling thread's temporary heap.
#pragma once

#include <cstdint>

#include "foundation/math/vector_math.h"
#include "navigation/carving/carving_array.h"
#include "navigation/carving/obstacle_footprints.h"
#include "navigation/carving/point_weld_grid.h"
#include "navigation/carving/tile_blob_view.h"
#include "navigation/core/navigation_tile_format.h"

struct CarvedPolygon {
  uint16_t neighbours[kNavigationMaxPolygonVertices];  // 0 none, else polygon number + 1
  uint16_t vertices[kNavigationMaxPolygonVertices];
  uint8_t vertexCount;
  uint8_t pieceFlag;  // 1: made by carving; 0: copied from the baked tile
};

// One piece of a cut polygon: a triangle of the remainder, or several merged.
struct CarvedPiece {
  Float3 points[kNavigationMaxPolygonVertices];
  int32_t count;
};

// Origin code of a cut point: below this, the number of the polygon's own vertex; this | k, made by
// outline plane k.
inline constexpr uint8_t kCutPlaneCode = 0x80u;

class CarvedPolygonSet {
 public:
  CarvingArray<CarvedPolygon> polygons;
  CarvingArray<Float3> vertices;
  CarvingArray<int32_t> sources;  // parallel to polygons: the baked polygon each one comes from

  bool Init(float tolerance);
  void Destroy();
  float Tolerance() const { return tolerance_; }
  // Set once a vertex number no longer fits 16 bits; such a set is never written.
  bool TooLarge() const { return tooLarge_; }

  // Both -1 when memory runs out.
  int32_t AddVertex(const Float3& p);
  int32_t WeldVertex(const Float3& p);
  // Neighbours 0. False when memory runs out.
  bool AddPolygon(const int32_t* vertexNumbers, int32_t count, uint8_t pieceFlag, int32_t source);

  // Returns false when memory runs out; cut tells whether at least one polygon was cut.
  bool CarveFootprints(const ObstacleFootprintList& footprints, bool& cut);
  bool Cleanup();

  void CollapseDegeneratePolygons();
  void RemoveRepeatedVertices();
  bool CompactVertices();
  bool BuildPolygonNeighbours();

 private:
  void CollapsePolygon(int32_t k);
  void ReplaceVertexNumber(uint16_t from, uint16_t to);
  void RemovePolygon(int32_t k);

  PointWeldGrid weld_;
  float tolerance_ = 0.0f;
  bool tooLarge_ = false;
};

// Reserves and loads every vertex (minus C, unwelded) and polygon of the baked tile.
bool LoadTileIntoSet(const Float3& centre, const TileBlobView& tile, CarvedPolygonSet& set);

// The part of points inside every outline plane, with origin codes (codes and points are replaced);
// empty when the polygon lies outside one plane. Distances within tolerance of 0 count as 0.
bool ClipPolygonByFootprint(CarvingArray<Float3>& points, CarvingArray<uint8_t>& codes, const HullPlane* planes,
                            int32_t planeCount, float tolerance);
// Triangles covering polygon minus cut (both clockwise), appended to pieces.
bool FillRemainder(CarvingArray<CarvedPiece>& pieces, const Float3* polygon, int32_t polygonCount,
                   const CarvingArray<Float3>& cut, const CarvingArray<uint8_t>& codes, const HullPlane* planes,
                   float tolerance);
// Merges pieces pairwise along edges with exactly equal ends while the result stays convex and has at
// most 6 vertices.
void MergePieces(CarvingArray<CarvedPiece>& pieces);
bool TryMergePair(const CarvedPiece& a, const CarvedPiece& b, CarvedPiece& merged);
