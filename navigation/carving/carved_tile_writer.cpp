/*
 * Turns a carved polygon set into a finished tile blob. Vertices of carved pieces are first moved
 * onto the baked detail surface; after the set's clean-up, the baked detail triangles are clipped
 * to a piece and welded into a small mesh of its own. The writer then counts, allocates and fills,
 * copying or fanning detail for polygons that have no such mesh. Positions in the set are relative
 * to the tile centre, while the blob and the finished piece meshes are not, so the centre is added
 * on the way out.
 */
#include "navigation/carving/carved_tile_writer.h"

#include <cmath>
#include <cstring>
#include <new>

#include "navigation/carving/carving_constants.h"
#include "navigation/carving/obstacle_footprints.h"
#include "navigation/carving/point_weld_grid.h"
#include "navigation/core/navigation_geometry.h"
#include "navigation/core/navigation_memory.h"

namespace {

const float* F(const Float3& p) { return &p.x; }

// Lowers or raises one vertex onto the nearest visited detail triangle: the triangle containing it
// in x/z, else the nearest edge.
class HeightSnapVisitor final : public DetailTriangleVisitor {
 public:
  // Starting from the vertex's own height leaves it where it is when no triangle is visited.
  explicit HeightSnapVisitor(const Float3& p) : p_(p), bestHeight(p.y) {}
  // A containing triangle sets the distance to 0 and ends the search along edges; if several
  // contain the point, the last one visited gives the height. Edge distances are squared and
  // measured in x/z.
  void Visit(const TileDetailIndex& index, const DetailPolygonRange& range, const int32_t* triangles,
             int32_t count) override {
    for (int32_t i = 0; i < count; ++i) {
      const NavigationDetailTriangle& triangle = index.triangles[triangles[i]];
      const Float3& a = index.Vertex(range, triangle.Vertices[0]);
      const Float3& b = index.Vertex(range, triangle.Vertices[1]);
      const Float3& c = index.Vertex(range, triangle.Vertices[2]);
      float height = 0.0f;
      if (ClosestHeightOnTriangle(F(p_), F(a), F(b), F(c), height)) {
        bestHeight = height;
        bestDistance = 0.0f;
        continue;
      }
      if (!(bestDistance > kCarvingSmallTolerance)) continue;
      float tBest = kCarvingLarge, candidate = bestHeight;
      const Float3* edges[3][2] = {{&a, &b}, {&b, &c}, {&c, &a}};
      for (int e = 0; e < 3; ++e) {
        float t = 0.0f;
        const float distanceSq = DistancePointSegmentSquared2D(F(p_), F(*edges[e][0]), F(*edges[e][1]), t);
        if (distanceSq < (e == 0 ? kCarvingEdgeLimit : tBest)) {
          tBest = distanceSq;
          // Height is interpolated along the edge: from 2 to 4 with t 0.25 it is 2.5.
          candidate = edges[e][0]->y + t * (edges[e][1]->y - edges[e][0]->y);
        }
      }
      if (tBest < bestDistance) {
        bestHeight = candidate;
        bestDistance = tBest;
      }
    }
  }

 private:
  Float3 p_;

 public:
  float bestHeight;
  float bestDistance = kCarvingLarge;
};

// Cuts the visited detail triangles of a piece's source polygon by the piece's outline and welds the
// remains into the piece's own detail mesh.
class PieceDetailVisitor final : public DetailTriangleVisitor {
 public:
  // Everything but the plane count is borrowed: the buffers are reused from piece to piece, and
  // the weld grid must hold numbers of this record's vertices alone.
  PieceDetailVisitor(PieceDetail& record, PointWeldGrid& weld, const HullPlane* planes, int32_t planeCount,
                     CarvingArray<Float3>& polygon, CarvingArray<Float3>& scratch)
      : record_(record), weld_(weld), planes_(planes), planeCount_(planeCount), polygon_(polygon), scratch_(scratch) {}
  // A clipped triangle is an outline that is fanned from its first point: four points give 0 1 2
  // and 0 2 3. Corners are welded, so triangles that meet inside the piece share vertices.
  void Visit(const TileDetailIndex& index, const DetailPolygonRange& range, const int32_t* triangles,
             int32_t count) override {
    for (int32_t i = 0; i < count && !outOfMemory; ++i) {
      if (!ClipDetailTriangle(index, range, triangles[i], planes_, planeCount_, polygon_, scratch_)) {
        outOfMemory = true;
        return;
      }
      if (polygon_.size < 2) continue;
      const int32_t b = weld_.Weld(record_.vertices, polygon_[0]);
      int32_t c = weld_.Weld(record_.vertices, polygon_[1]);
      if (b == -1 || c == -1) {
        outOfMemory = true;
        return;
      }
      for (int32_t k = 2; k < polygon_.size; ++k) {
        const int32_t d = weld_.Weld(record_.vertices, polygon_[k]);
        if (d == -1) {
          outOfMemory = true;
          return;
        }
        // Welding can make corners coincide, and such a triangle has no area. Numbers above 0xFFFF
        // would wrap in the 16-bit indices; a record grown that large is refused by
        // WriteCarvedTile.
        if (b != c && c != d && b != d && d <= 0xFFFF && b <= 0xFFFF && c <= 0xFFFF) {
          if (!record_.indices.Push(static_cast<uint16_t>(b)) || !record_.indices.Push(static_cast<uint16_t>(c)) ||
              !record_.indices.Push(static_cast<uint16_t>(d))) {
            outOfMemory = true;
            return;
          }
        }
        c = d;
      }
    }
  }
  bool outOfMemory = false;

 private:
  PieceDetail& record_;
  PointWeldGrid& weld_;
  const HullPlane* planes_;
  int32_t planeCount_;
  CarvingArray<Float3>& polygon_;
  CarvingArray<Float3>& scratch_;
};

bool WithinTolerance(float a, float b, float bound) {
  return std::fmax(std::fabs(a - bound), std::fabs(b - bound)) < kCarvingTolerance;
}

bool HasBakedDetail(const TileBlobView& baked, int32_t source) {
  return source < baked.header->DetailRecordCount && baked.details[source].TriangleCount > 0;
}

// A copied polygon keeps its baked detail only while it has its source's vertices: the detail's
// triangles number the polygon's vertices first and its own after them, so a polygon whose clean-up
// dropped a vertex would have them point at the wrong ones (or past the end). Such a polygon, and
// every piece without a detail record, is fanned.
bool KeepsBakedDetail(const TileBlobView& baked, const CarvedPolygonSet& set, int32_t i) {
  const CarvedPolygon& polygon = set.polygons[i];
  const int32_t source = set.sources[i];
  return polygon.pieceFlag != 1 && HasBakedDetail(baked, source) &&
         baked.polygons[source].VertexCount == polygon.vertexCount;
}

}  // namespace

// Polygons without a record have null entries. The arrays are freed by hand before the record's
// memory, which is released without a destructor call.
void DestroyPieceDetail(PieceDetailList& records) {
  for (PieceDetail* record : records) {
    if (record == nullptr) continue;
    record->vertices.Free();
    record->indices.Free();
    NavigationFreeTemporary(record);
  }
  records.Free();
}

// Works on vertices rather than polygons, so a vertex shared by several pieces moves once and the
// surface stays joined. Vertices that no piece uses keep their baked height.
bool SnapPieceVertexHeights(CarvedPolygonSet& set, const TileDetailIndex& index) {
  CarvingArray<int32_t> owner;
  if (!owner.Resize(set.vertices.size)) return false;
  for (int32_t& o : owner) o = -1;
  for (int32_t p = 0; p < set.polygons.size; ++p) {
    const CarvedPolygon& polygon = set.polygons[p];
    if (polygon.pieceFlag != 1) continue;
    for (int32_t k = 0; k < polygon.vertexCount; ++k) owner[polygon.vertices[k]] = set.sources[p];
  }
  for (int32_t v = 0; v < set.vertices.size; ++v) {
    if (owner[v] == -1) continue;
    Float3& p = set.vertices[v];
    const Float3 boxMin = {p.x - kCarvingSimplifyFactor, p.y, p.z - kCarvingSimplifyFactor};
    const Float3 boxMax = {p.x + kCarvingSimplifyFactor, p.y, p.z + kCarvingSimplifyFactor};
    HeightSnapVisitor visitor(p);
    QueryPolygonDetailTriangles(index.ranges[owner[v]], index, boxMin, boxMax, visitor);
    p.y = visitor.bestHeight;
  }
  owner.Free();
  return true;
}

// Gives carved pieces their own detail mesh by clipping the source polygon's detail triangles with
// the planes of the piece's edges. Entries are numbered like set.polygons, so the set must not
// change between this call and the write. On failure the records made so far stay in the list for
// DestroyPieceDetail.
bool BuildPieceDetail(PieceDetailList& records, const CarvedPolygonSet& set, const TileDetailIndex& index,
                      const Float3& centre, float weldTolerance) {
  if (!records.Resize(set.polygons.size)) return false;
  PointWeldGrid weld;
  CarvingArray<Float3> polygon, scratch;
  auto finish = [&](bool result) {
    weld.Destroy();
    polygon.Free();
    scratch.Free();
    return result;
  };
  if (!weld.Init(kSmallWeldHash, weldTolerance)) return finish(false);
  for (int32_t i = 0; i < set.polygons.size; ++i) {
    const CarvedPolygon& piece = set.polygons[i];
    const DetailPolygonRange& range = index.ranges[set.sources[i]];
    if (piece.pieceFlag != 1 || piece.vertexCount == range.VertexCount) continue;
    float outline[3 * kNavigationMaxPolygonVertices];
    Float3 boxMin = {kCarvingLarge, kCarvingLarge, kCarvingLarge};
    Float3 boxMax = {kCarvingLowBound, kCarvingLowBound, kCarvingLowBound};
    for (int32_t k = 0; k < piece.vertexCount; ++k) {
      const Float3& v = set.vertices[piece.vertices[k]];
      std::memcpy(outline + 3 * k, &v.x, sizeof(float) * 3);
      boxMin = {std::fmin(boxMin.x, v.x), std::fmin(boxMin.y, v.y), std::fmin(boxMin.z, v.z)};
      boxMax = {std::fmax(boxMax.x, v.x), std::fmax(boxMax.y, v.y), std::fmax(boxMax.z, v.z)};
    }
    HullPlane planes[kNavigationMaxPolygonVertices];
    EdgePlanesOfPolygon(planes, outline, piece.vertexCount);
    const float grow = weldTolerance * kCarvingPieceMarginFactor;
    boxMin = boxMin - Float3{grow, kCarvingK0, grow};
    boxMax = boxMax + Float3{grow, kCarvingK0, grow};
    void* block = NavigationAllocateTemporary(sizeof(PieceDetail));
    if (block == nullptr) return finish(false);
    PieceDetail* record = new (block) PieceDetail{};
    record->polygon = i;
    // Listed before the query can fail, so that a half-built record is still freed with the
    // others.
    records[i] = record;
    // The grid is shared by the pieces but holds vertex numbers of one record; without the reset a
    // weld could return numbers from the previous piece.
    weld.Reset();
    PieceDetailVisitor visitor(*record, weld, planes, piece.vertexCount, polygon, scratch);
    QueryPolygonDetailTriangles(range, index, boxMin, boxMax, visitor);
    if (visitor.outOfMemory) return finish(false);
    // Moved only after the query, since clipping and welding work relative to the centre.
    for (Float3& v : record->vertices) v = v + centre;
  }
  return finish(true);
}

// Must choose between the three cases exactly as WriteCarvedDetail does, because the blob is sized
// from these totals and a difference would make that method write past its sections. A fanned
// polygon of 5 vertices counts 3 triangles and no vertices.
CarvedDetailCounts CountCarvedDetail(const CarvedPolygonSet& set, const PieceDetailList& records,
                                     const TileBlobView& baked) {
  CarvedDetailCounts counts{0, 0};
  for (int32_t i = 0; i < set.polygons.size; ++i) {
    const CarvedPolygon& polygon = set.polygons[i];
    const PieceDetail* record = i < records.size ? records[i] : nullptr;
    if (polygon.pieceFlag == 1 && record != nullptr) {
      counts.vertices += record->vertices.size;
      counts.triangles += record->indices.size / 3;
    } else if (!KeepsBakedDetail(baked, set, i)) {
      counts.triangles += polygon.vertexCount - 2;
    } else {
      const NavigationDetailRecord& detail = baked.details[set.sources[i]];
      counts.vertices += detail.VertexCount;
      counts.triangles += detail.TriangleCount;
    }
  }
  return counts;
}

// Marks edges without a neighbour by the tile side they lie on. The direction test expects an edge
// on the maximum x side to run towards smaller z: from (10, 0, 4) to (10, 0, 2) with boundsMax x
// 10 it gets side 0. Maximum z gives 2, minimum x 4 and minimum z 6. An unlinked edge inside the
// tile keeps 0.
void MarkTileBorderEdges(NavigationPolygon* polygons, int32_t polygonCount, const float* vertices,
                         const float* boundsMin, const float* boundsMax) {
  for (int32_t p = 0; p < polygonCount; ++p) {
    NavigationPolygon& polygon = polygons[p];
    for (int32_t k = 0; k < polygon.VertexCount; ++k) {
      if (polygon.Neighbours[k] != 0) continue;
      const float* a = vertices + 3 * polygon.Vertices[k];
      const float* b = vertices + 3 * polygon.Vertices[(k + 1) % polygon.VertexCount];
      uint16_t side = 0;
      if (b[2] - a[2] < 0.0f && WithinTolerance(a[0], b[0], boundsMax[0])) {
        side = kNavigationBorderEdge | 0u;
      } else if (b[0] - a[0] > 0.0f && WithinTolerance(a[2], b[2], boundsMax[2])) {
        side = kNavigationBorderEdge | 2u;
      } else if (b[2] - a[2] > 0.0f && WithinTolerance(a[0], b[0], boundsMin[0])) {
        side = kNavigationBorderEdge | 4u;
      } else if (b[0] - a[0] < 0.0f && WithinTolerance(a[2], b[2], boundsMin[2])) {
        side = kNavigationBorderEdge | 6u;
      }
      polygon.Neighbours[k] = side;
    }
  }
}

// Needs room for n - 2 triangles. The edge flags take a bit for a triangle edge that lies on the
// outline: 1 for the first edge, 4 for the second, 16 for the third. With n = 5 the triangles 0 1
// 2, 0 2 3 and 0 3 4 get 5, 4 and 20; a single triangle gets 21.
void FanDetailTriangles(NavigationDetailTriangle* out, int32_t n) {
  for (int32_t i = 2; i < n; ++i) {
    NavigationDetailTriangle& triangle = out[i - 2];
    triangle.Vertices[0] = 0;
    triangle.Vertices[1] = static_cast<uint16_t>(i - 1);
    triangle.Vertices[2] = static_cast<uint16_t>(i);
    triangle.EdgeFlags = static_cast<uint16_t>(4u | (i == 2 ? 1u : 0u) | (i == n - 1 ? 16u : 0u));
  }
}

// Bit k stands for the outline edge that starts at vertex k. A point at a corner has two bits, so
// two points lie on a common edge when their bits overlap.
uint32_t OutlineEdgeBits(const Float3& p, const Float3* outline, int32_t n) {
  uint32_t bits = 0;
  for (int32_t k = 0; k < n; ++k) {
    float t = 0.0f;
    if (DistancePointSegmentSquared2D(F(p), F(outline[k]), F(outline[(k + 1) % n]), t) < kCarvingOutlineDistanceSq)
      bits |= 1u << k;
  }
  return bits;
}

// Writes one detail record per polygon, in polygon order, taking the running totals as the first
// vertex and first triangle. Both totals must grow by just what was written, or later records
// point at the wrong data.
void WriteCarvedDetail(uint8_t* blob, const NavigationTileLayout& layout, const CarvedPolygonSet& set,
                       const PieceDetailList& records, const TileBlobView& baked, const Float3& centre) {
  auto* details = reinterpret_cast<NavigationDetailRecord*>(blob + layout.DetailRecords);
  auto* detailVertices = reinterpret_cast<float*>(blob + layout.DetailVertices);
  auto* triangles = reinterpret_cast<NavigationDetailTriangle*>(blob + layout.DetailTriangles);
  uint32_t vertexTotal = 0, triangleTotal = 0;
  for (int32_t i = 0; i < set.polygons.size; ++i) {
    const CarvedPolygon& polygon = set.polygons[i];
    const PieceDetail* record = i < records.size ? records[i] : nullptr;
    NavigationDetailRecord& detail = details[i];
    if (polygon.pieceFlag == 1 && record != nullptr) {
      const int32_t triangleCount = record->indices.size / 3;
      detail = {vertexTotal, triangleTotal, static_cast<uint16_t>(record->vertices.size),
                static_cast<uint16_t>(triangleCount)};
      Float3 outline[kNavigationMaxPolygonVertices];
      // The record's vertices already include the centre, so the outline has to as well.
      for (int32_t k = 0; k < polygon.vertexCount; ++k) outline[k] = set.vertices[polygon.vertices[k]] + centre;
      uint32_t bits[3];
      for (int32_t t = 0; t < triangleCount; ++t) {
        NavigationDetailTriangle& triangle = triangles[triangleTotal + t];
        for (int c = 0; c < 3; ++c) {
          const uint16_t v = record->indices[3 * t + c];
          // Triangle numbers below the polygon's vertex count mean its own vertices, so detail
          // vertex 0 of a piece with 5 vertices is written as 5.
          triangle.Vertices[c] = static_cast<uint16_t>(polygon.vertexCount + v);
          bits[c] = OutlineEdgeBits(record->vertices[v], outline, polygon.vertexCount);
        }
        // Corner bits 1, 3 and 2 share an outline edge on the first and second sides but not on
        // the third, which gives 1 + 4 = 5.
        triangle.EdgeFlags = static_cast<uint16_t>(((bits[0] & bits[1]) != 0 ? 1u : 0u) |
                                                   ((bits[1] & bits[2]) != 0 ? 4u : 0u) |
                                                   ((bits[2] & bits[0]) != 0 ? 16u : 0u));
      }
      if (record->vertices.size > 0)
        std::memcpy(detailVertices + 3 * vertexTotal, record->vertices.data,
                    sizeof(float) * 3 * static_cast<size_t>(record->vertices.size));
      vertexTotal += static_cast<uint32_t>(record->vertices.size);
      triangleTotal += static_cast<uint32_t>(triangleCount);
    } else if (!KeepsBakedDetail(baked, set, i)) {
      // A copied polygon without usable baked detail is fanned as well, so that every record has
      // triangles.
      detail = {0, triangleTotal, 0, static_cast<uint16_t>(polygon.vertexCount - 2)};
      FanDetailTriangles(triangles + triangleTotal, polygon.vertexCount);
      triangleTotal += static_cast<uint32_t>(polygon.vertexCount - 2);
    } else {
      const NavigationDetailRecord& source = baked.details[set.sources[i]];
      detail = {vertexTotal, triangleTotal, source.VertexCount, source.TriangleCount};
      if (source.VertexCount > 0)
        std::memcpy(detailVertices + 3 * vertexTotal, baked.detailVertices + 3 * source.FirstVertex,
                    kNavigationVertexSize * source.VertexCount);
      // Copied unchanged, because the numbers count within the polygon and its vertex count still
      // equals the source's.
      std::memcpy(triangles + triangleTotal, baked.detailTriangles + source.FirstTriangle,
                  sizeof(NavigationDetailTriangle) * source.TriangleCount);
      vertexTotal += source.VertexCount;
      triangleTotal += source.TriangleCount;
    }
  }
}

// The limits are tested before any memory is taken, and result is set ahead of each stage so that
// an early return already carries its reason. The blob belongs to the caller.
uint8_t* WriteCarvedTile(const Float3& centre, const CarvedPolygonSet& set, size_t* size,
                         const PieceDetailList& records, const TileBlobView& baked, CarvedTileWrite* result) {
  *size = 0;
  *result = CarvedTileWrite::kTooLarge;
  const int32_t vertexCount = set.vertices.size, polygonCount = set.polygons.size;
  if (set.TooLarge() || vertexCount > kCarvingMaxVertices || polygonCount > kCarvingMaxPolygons) return nullptr;
  // Detail counts are stored in 16 bits, and triangle numbers reach the polygon's vertex count
  // plus the last detail vertex, so room for the largest polygon is kept.
  for (int32_t i = 0; i < records.size; ++i)
    if (records[i] != nullptr && (records[i]->vertices.size + kNavigationMaxPolygonVertices > 0xFFFF ||
                                  records[i]->indices.size / 3 > 0xFFFF))
      return nullptr;
  const CarvedDetailCounts counts = CountCarvedDetail(set, records, baked);
  if (counts.vertices > INT32_MAX || counts.triangles > INT32_MAX) return nullptr;

  // Bounds and the other fields carry over from the baked header; the layout is computed from the
  // new counts, so these must be set first.
  NavigationTileHeader header = *baked.header;
  header.PolygonCount = polygonCount;
  header.VertexCount = vertexCount;
  header.DetailRecordCount = polygonCount;
  header.DetailVertexCount = static_cast<int32_t>(counts.vertices);
  header.DetailTriangleCount = static_cast<int32_t>(counts.triangles);
  header.TreeNodeCount = 0;
  const NavigationTileLayout layout = ComputeNavigationTileLayout(header);
  *result = CarvedTileWrite::kOutOfMemory;
  auto* blob = static_cast<uint8_t*>(NavigationAllocate(layout.TotalSize));
  if (blob == nullptr) return nullptr;
  std::memset(blob, 0, layout.TotalSize);

  auto* vertices = reinterpret_cast<float*>(blob + layout.Vertices);
  for (int32_t v = 0; v < vertexCount; ++v) {
    const Float3 p = set.vertices[v] + centre;
    std::memcpy(vertices + 3 * v, &p.x, sizeof(float) * 3);
  }
  auto* polygons = reinterpret_cast<NavigationPolygon*>(blob + layout.Polygons);
  for (int32_t i = 0; i < polygonCount; ++i) {
    const CarvedPolygon& source = set.polygons[i];
    NavigationPolygon& polygon = polygons[i];
    std::memcpy(polygon.Vertices, source.vertices, sizeof(polygon.Vertices));
    std::memcpy(polygon.Neighbours, source.neighbours, sizeof(polygon.Neighbours));
    polygon.VertexCount = source.vertexCount;
    // Taken through the source, so a piece keeps its baked area. The flag is one bit chosen by the
    // low five bits of the area: area 3 gives 8, and so does 35.
    polygon.Area = baked.polygons[set.sources[i]].Area;
    polygon.Flags = 1u << (polygon.Area & 31u);
  }
  // Comes after the links and vertices are in the blob, as it reads both and fills links that are
  // still 0.
  MarkTileBorderEdges(polygons, polygonCount, vertices, baked.header->BoundsMin, baked.header->BoundsMax);
  WriteCarvedDetail(blob, layout, set, records, baked, centre);
  std::memcpy(blob, &header, sizeof(header));
  *size = layout.TotalSize;
  *result = CarvedTileWrite::kWritten;
  return blob;
}
