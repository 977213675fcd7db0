/*
 * Gathers a tile's detail surface into one range per polygon and answers box queries on it.
 * BuildTileDetailIndex first copies all vertices and triangles, then appends a tree to the shared
 * node array for each polygon with enough triangles. QueryPolygonDetailTriangles walks such a tree
 * in storage order without a stack, and VisitBatch passes the hits on. Vertex, triangle and node
 * numbers inside a range are relative to its start.
 */
#include "navigation/carving/tile_detail_index.h"

#include <algorithm>
#include <cmath>

#include "navigation/carving/carving_constants.h"

namespace {

struct TreeItem {
  float Min[3];
  float Max[3];
  int32_t Triangle;
};

// Writes a subtree depth first: the node itself, its left half, then its right half, so a first
// child directly follows its parent. The range must not be empty, as items[begin] is read at once.
void SubdivideTriangleBounds(CarvingArray<DetailIndexNode>& nodes, TreeItem* items, int32_t begin, int32_t end) {
  const int32_t self = nodes.size;
  DetailIndexNode node{};
  for (int a = 0; a < 3; ++a) {
    node.Min[a] = items[begin].Min[a];
    node.Max[a] = items[begin].Max[a];
  }
  for (int32_t i = begin + 1; i < end; ++i)
    for (int a = 0; a < 3; ++a) {
      node.Min[a] = std::fmin(node.Min[a], items[i].Min[a]);
      node.Max[a] = std::fmax(node.Max[a], items[i].Max[a]);
    }
  // The caller reserved two nodes per triangle, which the tree never exceeds.
  nodes.Push(node);
  if (end - begin < 2) {
    nodes[self].Triangle = items[begin].Triangle;
    return;
  }
  int axis = 0;
  if (node.Max[1] - node.Min[1] > node.Max[0] - node.Min[0]) axis = 1;
  if (node.Max[2] - node.Min[2] > node.Max[axis] - node.Min[axis]) axis = 2;
  std::sort(items + begin, items + end, [axis](const TreeItem& a, const TreeItem& b) {
    return (a.Min[axis] + a.Max[axis]) * kCarvingCentreFactor < (b.Min[axis] + b.Max[axis]) * kCarvingCentreFactor;
  });
  // With two or more items both halves are non-empty, so the recursion ends: 7 items split into 3
  // and 4.
  const int32_t mid = begin + (end - begin) / 2;
  SubdivideTriangleBounds(nodes, items, begin, mid);
  SubdivideTriangleBounds(nodes, items, mid, end);
  // Everything pushed since self is its subtree: 7 triangles make 13 nodes, so the root gets 0 -
  // 13 + 1 = -12. An inner node has at least 3 nodes, so its value cannot be taken for a leaf's.
  nodes[self].Triangle = self - nodes.size + 1;
}

// Hands the collected triangle numbers to the visitor once the batch is full and at the end.
class VisitBatch {
 public:
  VisitBatch(const TileDetailIndex& index, const DetailPolygonRange& range, DetailTriangleVisitor& visitor)
      : index_(index), range_(range), visitor_(visitor) {}
  void Add(int32_t triangle) {
    batch_[count_++] = triangle;
    if (count_ == kDetailVisitBatch) Flush();
  }
  void Flush() {
    // An empty batch makes no call, so a visitor never sees a count of 0.
    if (count_ > 0) visitor_.Visit(index_, range_, batch_, count_);
    count_ = 0;
  }

 private:
  const TileDetailIndex& index_;
  const DetailPolygonRange& range_;
  DetailTriangleVisitor& visitor_;
  int32_t batch_[kDetailVisitBatch];
  int32_t count_ = 0;
};

}  // namespace

bool BuildTriangleBoundsTree(const Float3* vertices, CarvingArray<DetailIndexNode>& nodes,
                             const NavigationDetailTriangle* triangles, int32_t count) {
  if (count <= 0) return true;
  CarvingArray<TreeItem> items;
  if (!items.Resize(count) || !nodes.Reserve(nodes.size + 2 * count)) {
    items.Free();
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    TreeItem& item = items[i];
    item.Triangle = i;
    // The box starts inverted, so the first vertex sets both of its sides.
    for (int a = 0; a < 3; ++a) {
      item.Min[a] = kCarvingLarge;
      item.Max[a] = kCarvingLowBound;
    }
    for (uint16_t v : triangles[i].Vertices) {
      const float p[3] = {vertices[v].x, vertices[v].y, vertices[v].z};
      for (int a = 0; a < 3; ++a) {
        item.Min[a] = std::fmin(item.Min[a], p[a]);
        item.Max[a] = std::fmax(item.Max[a], p[a]);
      }
    }
  }
  SubdivideTriangleBounds(nodes, items.data, 0, count);
  items.Free();
  return true;
}

bool BuildTileDetailIndex(TileDetailIndex& index, const TileBlobView& tile, const Float3& centre) {
  const NavigationTileHeader& header = *tile.header;
  const int32_t polygonCount = header.PolygonCount;
  if (!index.vertices.Reserve(header.VertexCount + header.DetailVertexCount) ||
      !index.triangles.Resize(header.DetailTriangleCount) || !index.ranges.Resize(polygonCount))
    return false;
  int64_t treeTriangles = 0;
  for (int32_t p = 0; p < polygonCount; ++p) {
    const NavigationPolygon& polygon = tile.polygons[p];
    const bool hasDetail = p < header.DetailRecordCount;
    // Without a record all counts are zero, so the detail loops below do nothing and the range
    // holds just the polygon's own vertices.
    const NavigationDetailRecord detail = hasDetail ? tile.details[p] : NavigationDetailRecord{};
    DetailPolygonRange& range = index.ranges[p];
    // FirstVertex is taken before this polygon's vertices are pushed. Polygon vertices must go in
    // ahead of detail vertices, because the triangles' vertex numbers count through both.
    range = DetailPolygonRange{index.vertices.size, polygon.VertexCount + detail.VertexCount,
                               static_cast<int32_t>(detail.FirstTriangle), detail.TriangleCount, 0, 0};
    for (int32_t k = 0; k < polygon.VertexCount; ++k) {
      const float* v = tile.vertices + 3 * polygon.Vertices[k];
      index.vertices.Push(Float3{v[0], v[1], v[2]} - centre);
    }
    for (int32_t k = 0; k < detail.VertexCount; ++k) {
      const float* v = tile.detailVertices + 3 * (detail.FirstVertex + k);
      index.vertices.Push(Float3{v[0], v[1], v[2]} - centre);
    }
    for (int32_t t = 0; t < detail.TriangleCount; ++t)
      index.triangles[range.FirstTriangle + t] = tile.detailTriangles[range.FirstTriangle + t];
    if (range.TriangleCount > kDetailTreeMinTriangles) treeTriangles += range.TriangleCount;
  }
  // With no tree to build, every NodeCount stays 0 and queries take the plain path.
  if (treeTriangles == 0) return true;
  if (!index.nodes.Reserve(static_cast<int32_t>(2 * treeTriangles))) return false;
  for (DetailPolygonRange& range : index.ranges) {
    if (range.TriangleCount <= kDetailTreeMinTriangles) continue;
    range.FirstNode = index.nodes.size;
    // The vertex pointer is moved to the polygon's range because its triangles use local numbers;
    // leaves likewise store numbers relative to FirstTriangle.
    if (!BuildTriangleBoundsTree(index.vertices.data + range.FirstVertex, index.nodes,
                                 index.triangles.data + range.FirstTriangle, range.TriangleCount))
      return false;
    range.NodeCount = index.nodes.size - range.FirstNode;
  }
  return true;
}

void QueryPolygonDetailTriangles(const DetailPolygonRange& range, const TileDetailIndex& index,
                                 const Float3& boxMin, const Float3& boxMax, DetailTriangleVisitor& visitor) {
  VisitBatch batch(index, range, visitor);
  if (range.NodeCount == 0) {
    // Without a tree no box test is made, so the visitor can receive triangles that miss the box.
    for (int32_t t = 0; t < range.TriangleCount; ++t) batch.Add(range.FirstTriangle + t);
    batch.Flush();
    return;
  }
  const DetailIndexNode* nodes = index.nodes.data + range.FirstNode;
  int32_t i = 0;
  while (i < range.NodeCount) {
    const DetailIndexNode& node = nodes[i];
    const bool overlaps = boxMin.x <= node.Max[0] && node.Min[0] <= boxMax.x && boxMin.z <= node.Max[2] &&
                          node.Min[2] <= boxMax.z;
    const bool leaf = node.Triangle >= 0;
    if (leaf && overlaps) batch.Add(range.FirstTriangle + node.Triangle);
    // A missed inner node jumps by its subtree size less one: -12 at node 0 leads to node 12. That
    // is the subtree's last leaf, whose box lies inside the missed one, so it fails as well and
    // the walk moves on past the subtree.
    i = overlaps || leaf ? i + 1 : i - node.Triangle;
  }
  batch.Flush();
}

MinMaxBox PolygonBoundsFromDetail(const TileDetailIndex& index, int32_t polygon) {
  const DetailPolygonRange& range = index.ranges[polygon];
  // An empty vertex range returns this inverted box unchanged. Otherwise the result is relative to
  // the tile's centre, like the stored vertices.
  MinMaxBox box{{kCarvingLarge, kCarvingLarge, kCarvingLarge}, {kCarvingLowBound, kCarvingLowBound, kCarvingLowBound}};
  for (int32_t k = 0; k < range.VertexCount; ++k) {
    const Float3& v = index.vertices[range.FirstVertex + k];
    box.minimum = {std::fmin(box.minimum.x, v.x), std::fmin(box.minimum.y, v.y), std::fmin(box.minimum.z, v.z)};
    box.maximum = {std::fmax(box.maximum.x, v.x), std::fmax(box.maximum.y, v.y), std::fmax(box.maximum.z, v.z)};
  }
  return box;
}
