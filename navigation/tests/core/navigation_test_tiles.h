// Test support for the navigation core: memory hooks over malloc that count live blocks and can
// refuse the n-th call, aligned blob buffers, and a builder that writes tile blobs of square grids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "navigation/core/navigation_mesh.h"
#include "navigation/core/navigation_tile_format.h"

// Installs hooks over malloc/realloc/free for as long as it lives (then clears them).
class CountingNavigationHooks {
 public:
  CountingNavigationHooks();
  ~CountingNavigationHooks();
  CountingNavigationHooks(const CountingNavigationHooks&) = delete;
  CountingNavigationHooks& operator=(const CountingNavigationHooks&) = delete;

  // Installs the counting hooks again (after a test cleared them).
  static void Install();
  static int64_t LiveBlocks();
  static int64_t Calls();
  // The call with this number (counted from the current count, 0 = the next) and every later one
  // fail; -1 fails none.
  static void FailFromCall(int64_t call);
  // Only the call with this number (counted as above) fails.
  static void FailOnlyCall(int64_t call);
};

// A blob in a 16-byte aligned buffer of its own.
class NavigationTileBlob {
 public:
  NavigationTileBlob() = default;
  explicit NavigationTileBlob(size_t size);
  NavigationTileBlob(const NavigationTileBlob& other);
  NavigationTileBlob& operator=(const NavigationTileBlob& other);
  ~NavigationTileBlob();
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  int32_t size() const { return static_cast<int32_t>(size_); }
  NavigationTileHeader& header() { return *reinterpret_cast<NavigationTileHeader*>(data_); }
  // The record of an array at its byte offset.
  template <typename Record>
  Record& At(uint64_t offset, int32_t index) {
    return reinterpret_cast<Record*>(data_ + offset)[index];
  }
  NavigationTileLayout Layout() const;

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

struct NavigationTestPolygon {
  std::vector<uint16_t> vertices;
  std::vector<uint16_t> neighbours;
  uint32_t flags = 1;
  uint8_t area = 0;
  // Extra detail vertices (not polygon vertices) and detail triangles in the blob's index scheme.
  std::vector<float> detailVertices;
  std::vector<NavigationDetailTriangle> detailTriangles;
};

class NavigationTileBuilder {
 public:
  NavigationTileBuilder(int32_t tileX, int32_t tileY) : tileX_(tileX), tileY_(tileY) {}
  uint16_t AddVertex(float x, float y, float z);
  // Adds a polygon; an empty detail triangle list gets a fan over the polygon's own vertices.
  int32_t AddPolygon(NavigationTestPolygon polygon);
  // A grid of n x n squares covering the tile [tileX, tileX + 1) x [tileY, tileY + 1) times
  // tileSize at height 0, with interior neighbours and border sides set.
  void AddSquareGrid(float tileSize, int32_t n);
  // Gives every square polygon a detail vertex in its middle, raised by lift(), and the four detail
  // triangles around it.
  template <class Lift>
  void AddMiddleDetail(Lift&& lift) {
    for (NavigationTestPolygon& polygon : polygons) {
      float middle[3] = {0, 0, 0};
      for (uint16_t v : polygon.vertices)
        for (int a = 0; a < 3; ++a) middle[a] += vertices[3 * v + a] * 0.25f;
      middle[1] += lift();
      polygon.detailVertices.assign(middle, middle + 3);
      polygon.detailTriangles.clear();
      for (uint16_t k = 0; k < 4; ++k) {
        NavigationDetailTriangle t{};
        t.Vertices[0] = k;
        t.Vertices[1] = static_cast<uint16_t>((k + 1) % 4);
        t.Vertices[2] = 4;
        polygon.detailTriangles.push_back(t);
      }
    }
  }
  // Writes a bounding-volume tree (quantised at scale units per world unit) into the blob.
  void WithTree(float scale = 16.0f) { treeScale_ = scale; }
  NavigationTileBlob Build() const;

  std::vector<float> vertices;
  std::vector<NavigationTestPolygon> polygons;

 private:
  int32_t tileX_;
  int32_t tileY_;
  float treeScale_ = 0.0f;
};

// A blob of square polygons (winding as the mesh uses it: increasing z along the first edge).
// Edges of a square x0..x1, z0..z1: 0 at x0 (side 4), 1 at z1 (side 2), 2 at x1 (side 0), 3 at z0 (side 6).
NavigationTileBlob NavigationSquareGridTile(int32_t tileX, int32_t tileY, float tileSize, int32_t n, bool tree = false);

// A tile of unit cells (cellSize on a side) at the given cell columns and rows (world x = column *
// cellSize, z = row * cellSize), polygon i being cells[i]. Cells that share a side are neighbours; a
// side on the tile's border (tile size tileCells * cellSize) is a border edge. flags[i] (when given)
// are the polygons' flags; tree adds a bounding-volume tree.
struct NavigationTestCell {
  int32_t column;
  int32_t row;
};
NavigationTileBlob NavigationCellTile(int32_t tileX, int32_t tileY, int32_t tileCells, float cellSize,
                                      const std::vector<NavigationTestCell>& cells,
                                      const std::vector<uint32_t>& flags = {}, bool tree = false);

// The sample's walled mesh: two 8 x 8 tiles (columns 0 and 1) of 4 x 4 squares of 2 m with their
// trees, tile 0 without the squares at x 6..8, z 0..6 (the wall).
std::vector<NavigationTileBlob> NavigationWalledTiles();

// Adds a tile in the test's own buffer (the mesh does not own it).
NavigationStatus AddNavigationTestTile(NavigationMesh& mesh, NavigationTileBlob& blob, int32_t surfaceId = 0,
                             NavigationPolygonRef* outRef = nullptr);

// Every polygon reference a box query reports, in order, and the batch sizes.
class RecordingPolyVisitor final : public NavigationPolyVisitor {
 public:
  void Visit(const NavigationTile* tile, const NavigationPolygon* const* polys, const NavigationPolygonRef* refs,
             int32_t count) override;
  std::vector<NavigationPolygonRef> refs;
  std::vector<int32_t> batches;
};

// A one-way point link from a to b, width wide, at cost per unit length and with the given flags
// (a filter of flag 1 passes the defaults); the rest zero.
NavigationPointLinkParams PointLinkBetween(const float (&a)[3], const float (&b)[3], float width = 1.0f,
                                           float cost = 1.0f, uint32_t flags = 1u);

// The links of a polygon or point link, in list order.
std::vector<NavigationLink> NavigationLinksOf(const NavigationMesh& mesh, NavigationPolygonRef ref);

// A mesh initialised with the given tile size and default settings for the rest.
NavigationMeshSettings NavigationTestMeshSettings(float tileSize = 8.0f);
