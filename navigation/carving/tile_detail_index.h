// TileDetailIndex: the detail surface of one baked tile relative to its centre C, for the carving of
// that tile: every polygon's vertex range (its polygon vertices, then its detail vertices), the
// detail triangles and, for polygons with more than 6 triangles, a bounding tree over them. Queries
// test x and z only and hand their triangles to a visitor in batches.
#pragma once

#include <cstdint>

#include "foundation/math/min_max_box.h"
#include "foundation/math/vector_math.h"
#include "navigation/carving/carving_array.h"
#include "navigation/carving/tile_blob_view.h"

struct DetailPolygonRange {
  int32_t FirstVertex;
  int32_t VertexCount;  // polygon vertices + detail vertices
  int32_t FirstTriangle;
  int32_t TriangleCount;
  int32_t FirstNode;
  int32_t NodeCount;  // 0: no tree
};

struct DetailIndexNode {
  float Min[3];
  float Max[3];
  // >= 0: a leaf, the triangle number relative to the polygon's first triangle; < 0: an inner node,
  // the escape value (one minus the nodes of its subtree).
  int32_t Triangle;
};

// Polygons with more triangles than this get a tree.
inline constexpr int32_t kDetailTreeMinTriangles = 6;
// Triangles reach a visitor at most this many at a time.
inline constexpr int32_t kDetailVisitBatch = 32;

struct TileDetailIndex {
  CarvingArray<Float3> vertices;
  // Vertex numbers count within the polygon's vertex range, as in the tile.
  CarvingArray<NavigationDetailTriangle> triangles;
  CarvingArray<DetailPolygonRange> ranges;
  CarvingArray<DetailIndexNode> nodes;

  void Destroy() {
    vertices.Free();
    triangles.Free();
    ranges.Free();
    nodes.Free();
  }
  const Float3& Vertex(const DetailPolygonRange& range, int32_t local) const {
    return vertices[range.FirstVertex + local];
  }
};

class DetailTriangleVisitor {
 public:
  // triangles: absolute numbers into the index's triangle array.
  virtual void Visit(const TileDetailIndex& index, const DetailPolygonRange& range, const int32_t* triangles,
                     int32_t count) = 0;

 protected:
  ~DetailTriangleVisitor() = default;
};

// False when memory runs out (the index is then left for Destroy). A polygon without a detail record
// has no detail triangles.
bool BuildTileDetailIndex(TileDetailIndex& index, const TileBlobView& tile, const Float3& centre);
// Appends the tree of count triangles (vertex numbers into vertices) to nodes.
bool BuildTriangleBoundsTree(const Float3* vertices, CarvingArray<DetailIndexNode>& nodes,
                             const NavigationDetailTriangle* triangles, int32_t count);
void QueryPolygonDetailTriangles(const DetailPolygonRange& range, const TileDetailIndex& index,
                                 const Float3& boxMin, const Float3& boxMax, DetailTriangleVisitor& visitor);
// The box of a polygon's vertex range.
MinMaxBox PolygonBoundsFromDetail(const TileDetailIndex& index, int32_t polygon);
