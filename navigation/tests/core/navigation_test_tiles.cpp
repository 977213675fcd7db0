/*
 * Builds navigation tiles in memory for the tests and counts the allocations made through the
 * memory hooks. The tile helpers fill a builder with shared vertices and linked polygons; Build
 * derives the counts, bounds and optional tree from them, asks for the layout and copies
 * everything into a zeroed blob, which is then added to a mesh. The header must have all its
 * counts before the layout is computed, because the offsets follow from them. The hooks share one
 * set of atomic counters for the whole program. Blobs take their memory directly from the C
 * library, so they do not show in those counters.
 */
#include "navigation/tests/core/navigation_test_tiles.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "navigation/core/navigation_memory.h"

namespace {

// Blocks handed out through the hooks and not yet freed. Neither this nor gCalls is ever reset, so
// a leak in one test also shows in later ones.
std::atomic<int64_t> gLive{0};
std::atomic<int64_t> gCalls{0};
// Both limits are absolute values of gCalls, with -1 for off.
std::atomic<int64_t> gFailFrom{-1};
std::atomic<int64_t> gFailOnly{-1};

// Numbers the calls from 0 and counts refused ones too. With gCalls at 10, FailFromCall(2) sets
// the limit to 12: calls 10 and 11 pass, and 12 and later ones are refused.
bool Refuse() {
  const int64_t call = gCalls.fetch_add(1);
  const int64_t failFrom = gFailFrom.load();
  return (failFrom >= 0 && call >= failFrom) || call == gFailOnly.load();
}

void* CountingAllocate(size_t size) {
  if (Refuse()) return nullptr;
  void* block = std::malloc(size);
  if (block != nullptr) ++gLive;
  return block;
}

void CountingFree(void* block) {
  if (block == nullptr) return;
  --gLive;
  std::free(block);
}

// A refusal leaves the old block valid and still counted, as a failed realloc does. Only growth
// from null adds a live block; otherwise one block replaces another.
void* CountingReallocate(void* block, size_t size) {
  if (Refuse()) return nullptr;
  void* grown = std::realloc(block, size);
  if (grown != nullptr && block == nullptr) ++gLive;
  return grown;
}

}  // namespace

CountingNavigationHooks::CountingNavigationHooks() {
  gFailFrom = -1;
  Install();
}
void CountingNavigationHooks::Install() {
  // Both pairs of allocate and free use the same functions, so their blocks are counted together.
  SetNavigationMemoryHooks(CountingAllocate, CountingFree, CountingAllocate, CountingFree, CountingReallocate);
}
CountingNavigationHooks::~CountingNavigationHooks() {
  SetNavigationMemoryHooks(nullptr, nullptr, nullptr, nullptr, nullptr);
  gFailFrom = -1;
  gFailOnly = -1;
}
int64_t CountingNavigationHooks::LiveBlocks() { return gLive.load(); }
int64_t CountingNavigationHooks::Calls() { return gCalls.load(); }
// The limit is relative to the calls made so far: 0 refuses the very next one, and a negative
// value switches the limit off.
void CountingNavigationHooks::FailFromCall(int64_t call) { gFailFrom = call < 0 ? -1 : gCalls.load() + call; }
void CountingNavigationHooks::FailOnlyCall(int64_t call) { gFailOnly = call < 0 ? -1 : gCalls.load() + call; }

NavigationTileBlob::NavigationTileBlob(size_t size) : size_(size) {
  // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding up; the
  // extra 16 bytes keep the block non-empty for size 0. A size of 100 gives 112 + 16 = 128 bytes.
  data_ = static_cast<uint8_t*>(std::aligned_alloc(16, (size + 15) / 16 * 16 + 16));
  std::memset(data_, 0, (size + 15) / 16 * 16 + 16);
}
NavigationTileBlob::NavigationTileBlob(const NavigationTileBlob& other) : NavigationTileBlob(other.size_) {
  std::memcpy(data_, other.data_, size_);
}
NavigationTileBlob& NavigationTileBlob::operator=(const NavigationTileBlob& other) {
  // Needed because the old block is freed before the copy: on self-assignment the source would be
  // gone.
  if (this == &other) return *this;
  std::free(data_);
  size_ = other.size_;
  data_ = static_cast<uint8_t*>(std::aligned_alloc(16, (size_ + 15) / 16 * 16 + 16));
  std::memcpy(data_, other.data_, size_);
  return *this;
}
NavigationTileBlob::~NavigationTileBlob() { std::free(data_); }
// Worked out from the header in the blob on each call, so a changed count there also moves the
// offsets.
NavigationTileLayout NavigationTileBlob::Layout() const {
  return ComputeNavigationTileLayout(*reinterpret_cast<const NavigationTileHeader*>(data_));
}

// Returns the index of an equal vertex if there is one, so neighbouring polygons share corners.
// The comparison is exact: coordinates that differ by rounding give two vertices. The array is
// flat, three floats per vertex.
uint16_t NavigationTileBuilder::AddVertex(float x, float y, float z) {
  for (size_t i = 0; i < vertices.size(); i += 3)
    if (vertices[i] == x && vertices[i + 1] == y && vertices[i + 2] == z) return static_cast<uint16_t>(i / 3);
  vertices.insert(vertices.end(), {x, y, z});
  return static_cast<uint16_t>(vertices.size() / 3 - 1);
}

// Missing neighbours become 0, no neighbour. Without detail triangles the polygon gets a fan from
// its corner 0, which fits convex shapes: a square gives (0, 1, 2) and (0, 2, 3). The returned
// index is zero-based, while neighbour entries store it plus one.
int32_t NavigationTileBuilder::AddPolygon(NavigationTestPolygon polygon) {
  polygon.neighbours.resize(polygon.vertices.size(), 0);
  if (polygon.detailTriangles.empty())
    for (uint16_t k = 2; k < polygon.vertices.size(); ++k)
      polygon.detailTriangles.push_back({{0, static_cast<uint16_t>(k - 1), k}, 0});
  polygons.push_back(std::move(polygon));
  return static_cast<int32_t>(polygons.size() - 1);
}

void NavigationTileBuilder::AddSquareGrid(float tileSize, int32_t n) {
  const float cell = tileSize / static_cast<float>(n);
  const float originX = static_cast<float>(tileX_) * tileSize, originZ = static_cast<float>(tileY_) * tileSize;
  // Lets the grid follow polygons that are already in the builder: its neighbour numbers start
  // behind them.
  const int32_t first = static_cast<int32_t>(polygons.size());
  for (int32_t row = 0; row < n; ++row) {
    for (int32_t column = 0; column < n; ++column) {
      // The last column and row end exactly at origin plus tile size, so rounding in the cell size
      // does not shift the tile border.
      const float x0 = originX + cell * static_cast<float>(column),
                  x1 = column + 1 == n ? originX + tileSize : x0 + cell;
      const float z0 = originZ + cell * static_cast<float>(row), z1 = row + 1 == n ? originZ + tileSize : z0 + cell;
      NavigationTestPolygon square;
      square.vertices = {AddVertex(x0, 0, z0), AddVertex(x0, 0, z1), AddVertex(x1, 0, z1), AddVertex(x1, 0, z0)};
      // One-based, and usable before the square exists because the order of the squares is fixed:
      // in a 4 by 4 grid with first = 0, row 1, column 2 gives 4 + 2 + 1 = 7.
      auto index = [&](int32_t r, int32_t c) { return static_cast<uint16_t>(first + r * n + c + 1); };
      square.neighbours = {column > 0 ? index(row, column - 1) : static_cast<uint16_t>(kNavigationBorderEdge | 4),
                           row + 1 < n ? index(row + 1, column) : static_cast<uint16_t>(kNavigationBorderEdge | 2),
                           column + 1 < n ? index(row, column + 1) : static_cast<uint16_t>(kNavigationBorderEdge | 0),
                           row > 0 ? index(row - 1, column) : static_cast<uint16_t>(kNavigationBorderEdge | 6)};
      AddPolygon(std::move(square));
    }
  }
}

namespace {

struct TreeItem {
  uint16_t min[3];
  uint16_t max[3];
  int32_t polygon;
};

// Depth-first, median split on the widest axis; inner nodes store -(nodes in their subtree).
void WriteTree(std::vector<TreeItem>& items, size_t begin, size_t end, std::vector<NavigationTreeNode>& out) {
  NavigationTreeNode node{};
  if (end - begin == 1) {
    std::memcpy(node.Min, items[begin].min, sizeof(node.Min));
    std::memcpy(node.Max, items[begin].max, sizeof(node.Max));
    node.Index = items[begin].polygon;
    out.push_back(node);
    return;
  }
  for (int axis = 0; axis < 3; ++axis) {
    node.Min[axis] = 0xFFFF;
    node.Max[axis] = 0;
    for (size_t i = begin; i < end; ++i) {
      node.Min[axis] = std::min(node.Min[axis], items[i].min[axis]);
      node.Max[axis] = std::max(node.Max[axis], items[i].max[axis]);
    }
  }
  int widest = 0;
  for (int axis = 1; axis < 3; ++axis)
    if (node.Max[axis] - node.Min[axis] > node.Max[widest] - node.Min[widest]) widest = axis;
  std::sort(items.begin() + static_cast<std::ptrdiff_t>(begin), items.begin() + static_cast<std::ptrdiff_t>(end),
            [widest](const TreeItem& a, const TreeItem& b) {
              return a.min[widest] + a.max[widest] < b.min[widest] + b.max[widest];
            });
  // An index and not a reference, because the recursive calls append to out and may move its
  // elements.
  const size_t at = out.size();
  out.push_back(node);
  // With at least two items both halves are non-empty, so the recursion ends. An empty range would
  // not end, which is why Build calls this only when there are polygons.
  const size_t middle = begin + (end - begin) / 2;
  WriteTree(items, begin, middle, out);
  WriteTree(items, middle, end, out);
  // The count includes the node itself: over two leaves it is -3, so the node after the subtree is
  // 3 further on.
  out[at].Index = -static_cast<int32_t>(out.size() - at);
}

}  // namespace

NavigationTileBlob NavigationTileBuilder::Build() const {
  NavigationTileHeader header{};
  header.Magic = kNavigationTileMagic;
  header.Version = kNavigationTileVersion;
  header.TileX = tileX_;
  header.TileY = tileY_;
  header.VertexCount = static_cast<int32_t>(vertices.size() / 3);
  header.PolygonCount = static_cast<int32_t>(polygons.size());
  header.DetailRecordCount = header.PolygonCount;
  for (const NavigationTestPolygon& polygon : polygons) {
    header.DetailVertexCount += static_cast<int32_t>(polygon.detailVertices.size() / 3);
    header.DetailTriangleCount += static_cast<int32_t>(polygon.detailTriangles.size());
  }
  // Starting from the first vertex keeps the origin out of the bounds of a tile that lies away
  // from it.
  for (int axis = 0; axis < 3; ++axis) {
    header.BoundsMin[axis] = vertices.empty() ? 0.0f : vertices[axis];
    header.BoundsMax[axis] = header.BoundsMin[axis];
  }
  auto widen = [&](const float* v) {
    for (int axis = 0; axis < 3; ++axis) {
      header.BoundsMin[axis] = std::min(header.BoundsMin[axis], v[axis]);
      header.BoundsMax[axis] = std::max(header.BoundsMax[axis], v[axis]);
    }
  };
  for (size_t i = 0; i < vertices.size(); i += 3) widen(&vertices[i]);
  for (const NavigationTestPolygon& polygon : polygons)
    for (size_t i = 0; i < polygon.detailVertices.size(); i += 3) widen(&polygon.detailVertices[i]);
  std::vector<NavigationTreeNode> nodes;
  if (treeScale_ > 0.0f && !polygons.empty()) {
    header.TreeQuantScale = treeScale_;
    std::vector<TreeItem> items;
    for (size_t p = 0; p < polygons.size(); ++p) {
      TreeItem item{};
      for (int axis = 0; axis < 3; ++axis) {
        float low = INFINITY, high = -INFINITY;
        for (uint16_t v : polygons[p].vertices) {
          low = std::min(low, vertices[3 * v + axis]);
          high = std::max(high, vertices[3 * v + axis]);
        }
        // Rounding down below and up above keeps the stored box from being smaller than the
        // polygon: at scale 10, 0.25 to 0.55 above the minimum becomes 2 to 6. The extent times
        // the scale must fit in 16 bits.
        item.min[axis] = static_cast<uint16_t>(std::floor((low - header.BoundsMin[axis]) * treeScale_));
        item.max[axis] = static_cast<uint16_t>(std::ceil((high - header.BoundsMin[axis]) * treeScale_));
      }
      item.polygon = static_cast<int32_t>(p);
      items.push_back(item);
    }
    WriteTree(items, 0, items.size(), nodes);
  }
  header.TreeNodeCount = static_cast<int32_t>(nodes.size());
  const NavigationTileLayout layout = ComputeNavigationTileLayout(header);
  NavigationTileBlob blob(layout.TotalSize);
  blob.header() = header;
  if (!vertices.empty()) std::memcpy(blob.data() + layout.Vertices, vertices.data(), vertices.size() * sizeof(float));
  uint32_t detailVertex = 0, detailTriangle = 0;
  for (size_t p = 0; p < polygons.size(); ++p) {
    const NavigationTestPolygon& source = polygons[p];
    NavigationPolygon& polygon = blob.At<NavigationPolygon>(layout.Polygons, static_cast<int32_t>(p));
    polygon.VertexCount = static_cast<uint8_t>(source.vertices.size());
    for (size_t k = 0; k < source.vertices.size(); ++k) {
      polygon.Vertices[k] = source.vertices[k];
      polygon.Neighbours[k] = source.neighbours[k];
    }
    polygon.Flags = source.flags;
    polygon.Area = source.area;
    NavigationDetailRecord& detail = blob.At<NavigationDetailRecord>(layout.DetailRecords, static_cast<int32_t>(p));
    detail = {detailVertex, detailTriangle, static_cast<uint16_t>(source.detailVertices.size() / 3),
              static_cast<uint16_t>(source.detailTriangles.size())};
    // The offset is in bytes, 12 for the three floats of a vertex. Each record stores where its
    // own vertices and triangles begin, so both running totals advance polygon by polygon.
    if (!source.detailVertices.empty())
      std::memcpy(blob.data() + layout.DetailVertices + 12 * detailVertex, source.detailVertices.data(),
                  source.detailVertices.size() * sizeof(float));
    for (const NavigationDetailTriangle& triangle : source.detailTriangles)
      blob.At<NavigationDetailTriangle>(layout.DetailTriangles, static_cast<int32_t>(detailTriangle++)) = triangle;
    detailVertex += detail.VertexCount;
  }
  for (size_t i = 0; i < nodes.size(); ++i)
    blob.At<NavigationTreeNode>(layout.TreeNodes, static_cast<int32_t>(i)) = nodes[i];
  return blob;
}

NavigationTileBlob NavigationSquareGridTile(int32_t tileX, int32_t tileY, float tileSize, int32_t n, bool tree) {
  NavigationTileBuilder builder(tileX, tileY);
  builder.AddSquareGrid(tileSize, n);
  if (tree) builder.WithTree();
  return builder.Build();
}

// Cell columns and rows count across the whole mesh, not within the tile: with 8 cells per tile,
// tile 1 begins at column 8. Polygon i is cells[i], which lets tests form references as ref | i.
NavigationTileBlob NavigationCellTile(int32_t tileX, int32_t tileY, int32_t tileCells, float cellSize,
                                      const std::vector<NavigationTestCell>& cells, const std::vector<uint32_t>& flags,
                                      bool tree) {
  NavigationTileBuilder builder(tileX, tileY);
  if (tree) builder.WithTree();
  auto find = [&](int32_t column, int32_t row) -> int32_t {
    for (size_t i = 0; i < cells.size(); ++i)
      if (cells[i].column == column && cells[i].row == row) return static_cast<int32_t>(i);
    return -1;
  };
  const int32_t minColumn = tileX * tileCells, minRow = tileY * tileCells;
  for (size_t i = 0; i < cells.size(); ++i) {
    const int32_t c = cells[i].column, r = cells[i].row;
    const float x0 = static_cast<float>(c) * cellSize, x1 = static_cast<float>(c + 1) * cellSize;
    const float z0 = static_cast<float>(r) * cellSize, z1 = static_cast<float>(r + 1) * cellSize;
    NavigationTestPolygon square;
    square.vertices = {builder.AddVertex(x0, 0, z0), builder.AddVertex(x0, 0, z1), builder.AddVertex(x1, 0, z1),
                       builder.AddVertex(x1, 0, z0)};
    // Edge k: its neighbour cell, whether it lies on the tile border, and the border side.
    const int32_t dc[4] = {-1, 0, 1, 0}, dr[4] = {0, 1, 0, -1};
    const bool onBorder[4] = {c == minColumn, r + 1 == minRow + tileCells, c + 1 == minColumn + tileCells,
                              r == minRow};
    const uint16_t side[4] = {4, 2, 0, 6};
    for (int32_t k = 0; k < 4; ++k) {
      const int32_t neighbour = find(c + dc[k], r + dr[k]);
      // A listed cell wins, then the tile border; any other edge is a wall. Column 7 of an 8-cell
      // tile therefore gets a border edge on its high x side, to be joined with the next tile.
      square.neighbours.push_back(neighbour >= 0 ? static_cast<uint16_t>(neighbour + 1)
                                  : onBorder[k]  ? static_cast<uint16_t>(kNavigationBorderEdge | side[k])
                                                 : uint16_t{0});
    }
    if (i < flags.size()) square.flags = flags[i];
    builder.AddPolygon(std::move(square));
  }
  return builder.Build();
}

NavigationStatus AddNavigationTestTile(NavigationMesh& mesh, NavigationTileBlob& blob, int32_t surfaceId,
                                       NavigationPolygonRef* outRef) {
  return mesh.AddTile(blob.data(), blob.size(), 0, surfaceId, outRef);
}

void RecordingPolyVisitor::Visit(const NavigationTile*, const NavigationPolygon* const*,
                                 const NavigationPolygonRef* refs, int32_t count) {
  batches.push_back(count);
  for (int32_t i = 0; i < count; ++i) this->refs.push_back(refs[i]);
}

NavigationPointLinkParams PointLinkBetween(const float (&a)[3], const float (&b)[3], float width, float cost,
                                           uint32_t flags) {
  NavigationPointLinkParams params{};
  // The size is that of the whole array, 12 bytes, because the parameter is a reference to an
  // array and not a pointer.
  std::memcpy(params.StartPosition, a, sizeof(a));
  std::memcpy(params.EndPosition, b, sizeof(b));
  params.Width = width;
  params.Cost = cost;
  params.Flags = flags;
  return params;
}

// Returns copies, so a test can compare the links from before and after a change to the mesh.
std::vector<NavigationLink> NavigationLinksOf(const NavigationMesh& mesh, NavigationPolygonRef ref) {
  std::vector<NavigationLink> links;
  // Bounded, so that a list that runs in a circle fails a test instead of hanging it.
  for (const NavigationLink* link = mesh.GetFirstLink(ref); link != nullptr && links.size() <= 1000;
       link = mesh.GetLink(link->Next))
    links.push_back(*link);
  return links;
}

// The tile size must equal cells per tile times cell size of the tiles that are added, such as 8
// cells of 1.0 for 8.0.
NavigationMeshSettings NavigationTestMeshSettings(float tileSize) {
  NavigationMeshSettings settings{};
  settings.TileSize = tileSize;
  settings.VerticalExtent = 2.0f;
  settings.PointLinkSnapRadius = 1.0f;
  settings.PointLinkSnapHeight = 1.0f;
  settings.StepHeight = 0.4f;
  return settings;
}

// Two tiles of 4 by 4 cells, each cell 2 units wide. Tile 0 lacks its last column in rows 0 to 2,
// so it has 13 cells and meets tile 1 only in row 3; a path between the tiles has to go round
// through that row.
std::vector<NavigationTileBlob> NavigationWalledTiles() {
  std::vector<NavigationTileBlob> tiles;
  for (int32_t tileX = 0; tileX < 2; ++tileX) {
    std::vector<NavigationTestCell> cells;
    for (int32_t row = 0; row < 4; ++row) {
      for (int32_t column = tileX * 4; column < tileX * 4 + 4; ++column) {
        if (tileX == 0 && column == 3 && row < 3) continue;
        cells.push_back({column, row});
      }
    }
    tiles.push_back(NavigationCellTile(tileX, 0, 4, 2.0f, cells, {}, true));
  }
  return tiles;
}
