/*
 * Keeps navigation tiles in a hashed grid, reads their geometry in place from the blobs handed in,
 * and joins their polygons into a graph of links. AddTile checks a blob, takes a tile record,
 * links the polygons inside it, joins its borders with the surrounding tiles in both directions
 * and then has the point links reconnected; RemoveTile undoes this and changes the record's salt
 * so that old references stop resolving. Links sit in one shared pool and are chained by index,
 * with -1 as the end. Lookups split a reference into tile, salt and polygon index, while box
 * queries walk the grid and pass polygons to a visitor in batches. Init has to succeed before the
 * first AddTile.
 */
#include "navigation/core/navigation_mesh.h"

#include <cmath>
#include <cstring>
#include <new>

#include "navigation/core/navigation_constants.h"
#include "navigation/core/navigation_geometry.h"
#include "navigation/core/navigation_memory.h"
#include "navigation/core/navigation_pool.h"

namespace {

// Must stay a power of two: the bucket mask is this count minus one, 1024 giving 0x3FF.
constexpr int32_t kBucketCount = 1024;
// Tile indices have 28 bits in a reference.
constexpr int64_t kMaxTileRecords = int64_t{1} << 28;
constexpr int64_t kMaxLinkRecords = int64_t{1} << 30;
// Room for one edge before thinning. Once 64 samples are held, further detail vertices of that
// edge are ignored.
constexpr int32_t kEdgeSampleCapacity = 64;
// Samples left per edge after thinning; it also sizes the stack buffers of LinkTileBorder.
constexpr int32_t kBorderSamples = 16;

// Salts start at 1 and RemoveTile skips 0 when it raises them, so a reference to a tile differs
// from the null reference 0 by its salt alone.
void InitTileRecord(NavigationTile& tile) { tile.Salt = 1; }
void InitLinkRecord(NavigationLink&) {}

// The along-edge axis of a side (x = 0, z = 2), -1 for the diagonal sides that are never joined.
int32_t AlongEdgeAxis(int32_t side) {
  // Side 0 faces +x, so its border has a constant x and runs along z; side 2 faces +z and its
  // border runs along x. Opposite sides share an axis.
  switch (side) {
    case 0:
    case 4:
      return 2;
    case 2:
    case 6:
      return 0;
    default:
      return -1;
  }
}

// T is the horizontal distance from the edge's first vertex as a fraction of the edge length, 0 at
// the start and 1 at the end.
struct EdgeSample {
  float T;
  float P[3];
};

// The edge polyline of a polygon edge: its two vertices and the polygon's detail vertices that lie
// on it, ordered along the edge, thinned to at most max points. Returns the point count.
int32_t SampleEdge(const NavigationTile& tile, int32_t polygonIndex, int32_t edge, int32_t max, float* out) {
  const NavigationPolygon& polygon = tile.Polys[polygonIndex];
  const float* va = tile.Vertices + 3 * polygon.Vertices[edge];
  const float* vb = tile.Vertices + 3 * polygon.Vertices[(edge + 1) % polygon.VertexCount];
  const float dx = vb[0] - va[0], dz = vb[2] - va[2];
  const float length = std::sqrt(dx * dx + dz * dz);
  // An edge without horizontal length gets k = 0 instead of a division by zero, and every u
  // computed from it is then 0.
  const float k = length > 0.0f ? 1.0f / length : 0.0f;
  EdgeSample samples[kEdgeSampleCapacity];
  int32_t count = 2;
  samples[0] = {0.0f, {va[0], va[1], va[2]}};
  samples[1] = {1.0f, {vb[0], vb[1], vb[2]}};
  // Detail records exist for the first DetailRecordCount polygons; a polygon beyond them is
  // sampled by its two end vertices alone.
  if (polygonIndex < tile.Header->DetailRecordCount) {
    const NavigationDetailRecord& detail = tile.DetailMeshes[polygonIndex];
    for (uint32_t i = 0; i < detail.VertexCount; ++i) {
      const float* d = tile.DetailVerts + 3 * (static_cast<size_t>(detail.FirstVertex) + i);
      float t;
      if (DistancePointSegmentSquared2D(d, va, vb, t) >= EdgeSampleDistanceSq) continue;
      const float ex = d[0] - va[0], ez = d[2] - va[2];
      const float u = std::sqrt(ex * ex + ez * ez) * k;
      // Written as a negated range so that a NaN u is dropped as well. The limits keep out detail
      // vertices that coincide with the ends, which are already in the list.
      if (!(u >= NavigationEpsilon && u <= EdgeSampleMaxT) || count == kEdgeSampleCapacity) continue;
      // Before the entries of equal parameter.
      int32_t at = 0;
      while (at < count && samples[at].T < u) ++at;
      // Shifting the tail up keeps the list sorted by T at every step, so the end vertex stays
      // last.
      for (int32_t j = count; j > at; --j) samples[j] = samples[j - 1];
      samples[at] = {u, {d[0], d[1], d[2]}};
      ++count;
    }
  }
  // Each round drops the inner sample that lies closest to the segment between its two neighbours,
  // so the shape suffers least. With points at 0, 1, 2, 3 along the edge and heights 0, 0, 1, 0,
  // the second has a squared distance of 0.2 and the third of 1, so the second goes. The ends are
  // not candidates, which holds as long as max is at least 2.
  while (count > max) {
    int32_t removed = 1;
    float smallest = 0.0f;
    for (int32_t j = 1; j + 1 < count; ++j) {
      float t;
      const float distance = DistancePointSegmentSquared(samples[j].P, samples[j - 1].P, samples[j + 1].P, t);
      if (j == 1 || distance < smallest) {
        smallest = distance;
        removed = j;
      }
    }
    for (int32_t j = removed; j + 1 < count; ++j) samples[j] = samples[j + 1];
    --count;
  }
  for (int32_t i = 0; i < count; ++i) std::memcpy(out + 3 * i, samples[i].P, sizeof(samples[i].P));
  return count;
}

// U is a position on the x or z axis, not a fraction of the edge, so samples from two different
// tiles can be compared directly.
struct HeightSample {
  float U;
  float Y;
};

// (along-edge coordinate, height) pairs in ascending order of the coordinate.
int32_t ProjectEdgeSamples(int32_t side, const float* points, int32_t count, HeightSample* out) {
  const int32_t axis = AlongEdgeAxis(side);
  for (int32_t i = 0; i < count; ++i) {
    out[i] = axis < 0 ? HeightSample{0.0f, 0.0f} : HeightSample{points[3 * i + axis], points[3 * i + 1]};
  }
  // The samples are already ordered along their edge, so an edge that runs down the axis needs
  // just a reversal, not a sort. Facing edges of two tiles often run in opposite directions, and
  // the overlap test needs both ascending.
  if (count > 1 && !(out[count - 1].U > out[0].U)) {
    for (int32_t i = 0, j = count - 1; i < j; ++i, --j) {
      const HeightSample swap = out[i];
      out[i] = out[j];
      out[j] = swap;
    }
  }
  return count;
}

// Whether two sampled border edges run along each other: some pair of their segments overlaps along
// the edge (each range shrunk by tol at its ends) and the two fitted height lines cross there or come
// within the height tolerance at one end of the overlap.
bool EdgeSampleRangesOverlap(const HeightSample* q, int32_t qCount, const HeightSample* s, int32_t sCount, float tol,
                             float tolH) {
  if (sCount < 2) return false;
  // Squared once here, so that the height differences below can be compared without taking their
  // absolute value.
  const float limit = (tolH * JoinHeightFactor) * (tolH * JoinHeightFactor);
  for (int32_t a = 0; a + 1 < qCount; ++a) {
    for (int32_t b = 0; b + 1 < sCount; ++b) {
      // Shrinking both ranges rejects edges that merely touch at a corner. With tol 0.1 the ranges
      // 0..1 and 1..2 give lo = 1.1 and hi = 0.9, so there is no overlap; 0..1 and 0.5..2 give
      // 0.6..0.9.
      const float lo = std::fmax(q[a].U + tol, s[b].U + tol);
      const float hi = std::fmin(q[a + 1].U - tol, s[b + 1].U - tol);
      if (!(lo <= hi)) continue;
      const float qSpan = q[a + 1].U - q[a].U, sSpan = s[b + 1].U - s[b].U;
      // Guards the two divisions below against segments of zero length along the axis.
      if (!(qSpan > 0.0f) || !(sSpan > 0.0f)) continue;
      // Each segment becomes a line, height = slope * U + base, so that both heights can be
      // evaluated at the same two positions, lo and hi.
      const float qSlope = (q[a + 1].Y - q[a].Y) / qSpan, sSlope = (s[b + 1].Y - s[b].Y) / sSpan;
      const float qBase = q[a].Y - qSlope * q[a].U, sBase = s[b].Y - sSlope * s[b].U;
      const float dLo = (sSlope * lo + sBase) - (qSlope * lo + qBase);
      const float dHi = (sSlope * hi + sBase) - (qSlope * hi + qBase);
      // Opposite signs mean the lines cross inside the overlap: differences of -0.5 and 0.5 match
      // even when both exceed the limit.
      if (dLo * dHi < 0.0f || limit >= dLo * dLo || limit >= dHi * dHi) return true;
    }
  }
  return false;
}

// UMin and UMax bound the stretch the two edges share, on the along-edge axis; LinkTileBorder
// turns them into fractions of its own edge.
struct BorderMatch {
  NavigationPolygonRef Ref;
  float UMin;
  float UMax;
};

// Float to a 16-bit tree coordinate; values outside (and NaN) saturate instead of overflowing.
uint32_t QuantiseTreeCoordinate(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 65535.0f) return 65535;
  return static_cast<uint32_t>(value);
}

float ClampFloat(float value, float low, float high) {
  if (!(value >= low)) return low;  // NaN too
  return value > high ? high : value;
}

// Tile indices at a grid position, in chain order.
int32_t CollectTileIndicesAt(const NavigationMesh& mesh, int64_t x, int64_t y, int32_t* out, int32_t max) {
  // The coordinates come in as 64 bits so that a position one step past the int32 range is refused
  // here instead of wrapping round to the far side of the grid.
  if (mesh.Buckets == nullptr || x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return 0;
  const int32_t tx = static_cast<int32_t>(x), ty = static_cast<int32_t>(y);
  int32_t count = 0;
  for (int32_t i = mesh.Buckets[NavigationTileBucket(tx, ty, static_cast<uint32_t>(mesh.BucketMask))];
       i != -1 && count < max; i = mesh.Tiles[i].Next) {
    const NavigationTile& tile = mesh.Tiles[i];
    // A bucket can also hold tiles of other positions, so the position is compared again. The
    // surface is not: tiles of every surface at this position are returned, and callers that care
    // must filter.
    if (tile.Header != nullptr && tile.Header->TileX == tx && tile.Header->TileY == ty) out[count++] = i;
  }
  return count;
}

int32_t CollectTileIndicesOnSide(const NavigationMesh& mesh, int32_t x, int32_t y, int32_t side, int32_t* out,
                                 int32_t max) {
  int32_t dx, dy;
  NavigationSideOffset(side, dx, dy);
  // Widened before the addition: x = 2147483647 on side 0 becomes 2147483648, which finds nothing,
  // where a 32-bit sum would overflow.
  return CollectTileIndicesAt(mesh, static_cast<int64_t>(x) + dx, static_cast<int64_t>(y) + dy, out, max);
}

}  // namespace

// Sides go round the tile in eighths of a turn starting at +x, so the opposite side is four steps
// away. Side 2 is (0, 1), and (2 - 4) & 7 = 6 is (0, -1). The mask keeps any side value inside the
// tables.
void NavigationSideOffset(int32_t side, int32_t& dx, int32_t& dy) {
  static constexpr int32_t kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
  static constexpr int32_t kDy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
  dx = kDx[side & 7];
  dy = kDy[side & 7];
}

// The object is built by placement new in memory from the allocation hook, so it has to be
// released with Delete, not with the delete operator. The mesh returned is empty and still needs
// Init.
NavigationMesh* NavigationMesh::Create() {
  void* block = NavigationAllocate(sizeof(NavigationMesh));
  if (block == nullptr) return nullptr;
  auto* mesh = new (block) NavigationMesh;
  mesh->Construct();
  return mesh;
}

// The order matters: Destroy returns the blocks the mesh points to, and the block of the mesh
// itself goes last.
void NavigationMesh::Delete(NavigationMesh* mesh) {
  if (mesh == nullptr) return;
  mesh->Destroy();
  mesh->~NavigationMesh();
  NavigationFree(mesh);
}

// Sets the empty state without freeing anything, so it is for a fresh object or for the end of
// Destroy. Calling it on a mesh in use would lose its tables.
void NavigationMesh::Construct() {
  BucketCount = kBucketCount;
  BucketMask = kBucketCount - 1;
  Buckets = nullptr;
  FreeTile = -1;
  TileCapacity = 0;
  Tiles = nullptr;
  TileCount = 0;
  FreeLink = -1;
  LinkCapacity = 0;
  Links = nullptr;
  FreePointLink = -1;
  PointLinkCapacity = 0;
  PointLinks = nullptr;
  ActivePointLinks = -1;
  PointLinkVersion = 1;
  // Bounds start inverted, so the first tile sets all four and a query on them before that covers
  // no position.
  MinTileX = MinTileY = INT32_MAX;
  MaxTileX = MaxTileY = INT32_MIN;
  Params = NavigationMeshSettings{};
}

void NavigationMesh::Destroy() {
  // Runs over the capacity, not TileCount, because tiles in use can sit anywhere in the table; a
  // null Header marks a free record. Links are not taken apart one by one, since their whole pool
  // is freed below.
  for (int32_t i = 0; i < TileCapacity; ++i) {
    NavigationTile& tile = Tiles[i];
    if (tile.Header == nullptr) continue;
    if ((tile.Flags & kNavigationTileOwnsData) != 0) NavigationFree(tile.Data);
    NavigationFree(tile.LinkHeads);
  }
  NavigationFree(Buckets);
  NavigationFree(PointLinks);
  NavigationFree(Links);
  NavigationFree(Tiles);
  // Back to the empty state, so the mesh can be given to Init again and a second Destroy finds
  // nothing to free.
  Construct();
}

// A non-null Buckets marks the mesh as initialised, so a second Init is refused until Destroy.
// When the allocation fails Buckets stays null, and Init can be tried again.
NavigationStatus NavigationMesh::Init(const NavigationMeshSettings& params) {
  if (Buckets != nullptr) return kNavigationFailure | kNavigationInvalidParam;
  Params = params;
  Buckets = static_cast<int32_t*>(NavigationAllocate(sizeof(int32_t) * kBucketCount));
  if (Buckets == nullptr) return kNavigationFailure | kNavigationOutOfMemory;
  for (int32_t i = 0; i < kBucketCount; ++i) Buckets[i] = -1;
  return kNavigationSuccess;
}

// Every check and both allocations come before the tile enters its bucket, so a failed call leaves
// the graph as it was and the blob with the caller. On success the mesh frees the blob later if
// flags has kNavigationTileOwnsData; otherwise the caller must keep it alive and in place until
// the tile is removed, because the tile's pointers lead into it.
NavigationStatus NavigationMesh::AddTile(uint8_t* data, int32_t dataSize, int32_t flags, int32_t surfaceId,
                                         NavigationPolygonRef* outRef) {
  // The mesh points its records into the blob, so it must be aligned for them.
  if (Buckets == nullptr || data == nullptr || reinterpret_cast<uintptr_t>(data) % 4 != 0)
    return kNavigationFailure | kNavigationInvalidParam;
  // Has to come before any header field is read, as a shorter block does not hold a whole header.
  if (dataSize < static_cast<int32_t>(sizeof(NavigationTileHeader))) return kNavigationFailure;
  const auto* header = reinterpret_cast<const NavigationTileHeader*>(data);
  if (header->Magic != kNavigationTileMagic) return kNavigationFailure | kNavigationWrongMagic;
  if (header->Version != kNavigationTileVersion) return kNavigationFailure | kNavigationWrongVersion;
  // One tile per surface and position: a second one is refused, and replacing a tile means
  // removing the old one first. Tiles of different surfaces may share a position.
  if (FindTile(surfaceId, header->TileX, header->TileY) != nullptr) return kNavigationFailure;
  // The size that follows from the header's own counts must equal dataSize exactly; too many bytes
  // are refused just like too few. The section offsets used below come from this layout.
  const NavigationTileLayout layout = ComputeNavigationTileLayout(*header);
  if (!layout.Valid || layout.TotalSize != static_cast<uint64_t>(dataSize)) return kNavigationFailure;
  if (!ValidateNavigationTileData(data, layout)) return kNavigationFailure;

  // Tiles starts out null with a capacity of 0 and this call supplies the table, so references
  // into it are taken after the call.
  const int32_t index = TakeNavigationPoolRecord(Tiles, TileCapacity, FreeTile, kMaxTileRecords, InitTileRecord);
  if (index < 0) return kNavigationFailure | kNavigationOutOfMemory;
  auto* linkHeads = static_cast<int32_t*>(
      NavigationAllocate(sizeof(int32_t) * static_cast<size_t>(header->PolygonCount > 0 ? header->PolygonCount : 1)));
  if (linkHeads == nullptr) {
    // Puts the record back at the front of the free list. The salt stays, since no reference to
    // this tile has been handed out.
    Tiles[index].Next = FreeTile;
    FreeTile = index;
    return kNavigationFailure | kNavigationOutOfMemory;
  }

  NavigationTile& tile = Tiles[index];
  const uint32_t bucket = NavigationTileBucket(header->TileX, header->TileY, static_cast<uint32_t>(BucketMask));
  tile.Next = Buckets[bucket];
  Buckets[bucket] = index;
  tile.SurfaceId = surfaceId;
  tile.Header = header;
  tile.LinkHeads = linkHeads;
  tile.Vertices = reinterpret_cast<const float*>(data + layout.Vertices);
  tile.Polys = reinterpret_cast<const NavigationPolygon*>(data + layout.Polygons);
  tile.DetailMeshes = reinterpret_cast<const NavigationDetailRecord*>(data + layout.DetailRecords);
  tile.DetailVerts = reinterpret_cast<const float*>(data + layout.DetailVertices);
  tile.DetailTris = reinterpret_cast<const NavigationDetailTriangle*>(data + layout.DetailTriangles);
  tile.TreeNodes =
      header->TreeNodeCount > 0 ? reinterpret_cast<const NavigationTreeNode*>(data + layout.TreeNodes) : nullptr;
  tile.Data = data;
  tile.DataSize = dataSize;
  tile.Flags = flags;

  // Must run before the border step: it resets each list head of the tile to -1, which would drop
  // border links added earlier.
  LinkTileInterior(index);
  const int32_t x = header->TileX, y = header->TileY;
  int32_t neighbours[kNavigationMaxTilesAtPosition];
  // Each neighbour is joined twice because LinkTileBorder works one way. A neighbour on side 0
  // sees this tile on its side (0 - 4) & 7 = 4.
  for (int32_t side = 0; side < 8; ++side) {
    const int32_t count = CollectTileIndicesOnSide(*this, x, y, side, neighbours, kNavigationMaxTilesAtPosition);
    for (int32_t i = 0; i < count; ++i) {
      LinkTileBorder(index, neighbours[i], side);
      LinkTileBorder(neighbours[i], index, (side - 4) & 7);
    }
  }
  // The bounds widen before the point links look for polygons: their box query is clamped to the
  // bounds and would not see this tile otherwise.
  ++TileCount;
  if (x < MinTileX) MinTileX = x;
  if (y < MinTileY) MinTileY = y;
  if (x > MaxTileX) MaxTileX = x;
  if (y > MaxTileY) MaxTileY = y;
  ReconnectPointLinks();

  if (outRef != nullptr) *outRef = RefOfTile(&Tiles[index]);
  return kNavigationSuccess;
}

// May move the pool, so pointers and references into Links must not be held across it. A negative
// result means that no record could be had.
int32_t NavigationMesh::TakeLink() {
  return TakeNavigationPoolRecord(Links, LinkCapacity, FreeLink, kMaxLinkRecords, InitLinkRecord);
}

// Overwrites Next with the free chain, so the link must already be out of its polygon's list and
// its successor read by then.
void NavigationMesh::ReturnLink(int32_t index) {
  Links[index].Next = FreeLink;
  FreeLink = index;
}

void NavigationMesh::LinkTileInterior(int32_t tileIndex) {
  const NavigationTile& tile = Tiles[tileIndex];
  const NavigationPolygonRef base = RefOfTile(&tile);
  for (int32_t i = 0; i < tile.Header->PolygonCount; ++i) {
    tile.LinkHeads[i] = -1;
    const NavigationPolygon& polygon = tile.Polys[i];
    // Links are pushed at the front of the list, so going from the last edge to the first leaves
    // the list in ascending edge order.
    for (int32_t edge = polygon.VertexCount - 1; edge >= 0; --edge) {
      const uint16_t neighbour = polygon.Neighbours[edge];
      // Neighbours are stored one higher than their index so that 0 can mean none: a value of 5
      // leads to polygon 4. Border edges carry a flag instead and are left to LinkTileBorder.
      if (neighbour == 0 || (neighbour & kNavigationBorderEdge) != 0) continue;
      const int32_t link = TakeLink();
      if (link < 0) continue;
      Links[link] = {
          base | (neighbour - 1u), tile.LinkHeads[i], static_cast<uint8_t>(edge), kNavigationLinkNoSide, 0, 0};
      tile.LinkHeads[i] = link;
    }
  }
}

// Adds links from border edges of one tile to polygons of the other, and none back. A side of -1
// takes the border edges of every side; any other value takes those of that side alone. Tiles of
// different surfaces are not joined.
void NavigationMesh::LinkTileBorder(int32_t tileIndex, int32_t targetIndex, int32_t side) {
  // Indices, not references to records: taking a link may move the link pool (the tile table stays).
  const NavigationTile& tile = Tiles[tileIndex];
  const NavigationTile& target = Tiles[targetIndex];
  if (tile.Header == nullptr || target.Header == nullptr || tile.SurfaceId != target.SurfaceId) return;
  const NavigationPolygonRef targetBase = RefOfTile(&target);
  const float tolH = Params.StepHeight * MidFraction;
  float samples[3 * kBorderSamples];
  float targetSamples[3 * kBorderSamples];
  HeightSample q[kBorderSamples];
  HeightSample s[kBorderSamples];
  for (int32_t i = 0; i < tile.Header->PolygonCount; ++i) {
    const NavigationPolygon& polygon = tile.Polys[i];
    for (int32_t n = 0; n < polygon.VertexCount; ++n) {
      const uint16_t w = polygon.Neighbours[n];
      // The low byte of a border edge's value is the side of the tile it lies on.
      if ((w & kNavigationBorderEdge) == 0 || (side != -1 && side != (w & 0xFF))) continue;
      const int32_t edgeSide = w & 0xFF;
      const int32_t targetSide = (edgeSide - 4) & 7;
      const int32_t axis = AlongEdgeAxis(targetSide);
      if (axis < 0) continue;  // diagonal sides are never joined
      const int32_t sampleCount = SampleEdge(tile, i, n, kBorderSamples, samples);
      // MatchBorderPolygons: the target's border polygons on the facing side whose border line lies
      // within the tolerance and whose sampled edge runs along this one.
      const int32_t qCount = ProjectEdgeSamples(targetSide, samples, sampleCount, q);
      // The coordinate across the border, read from the first sample: x when the edge runs along
      // z, z when it runs along x. Both edges must agree on it within BorderTolerance.
      const float fixed = axis == 2 ? samples[0] : samples[2];
      BorderMatch matches[kNavigationMaxBorderLinks];
      int32_t matchCount = 0;
      // With fewer than two samples there is no segment to compare, so the search is skipped and
      // the edge gets no links.
      for (int32_t j = 0; j < target.Header->PolygonCount && qCount >= 2; ++j) {
        const NavigationPolygon& candidate = target.Polys[j];
        for (int32_t e = 0; e < candidate.VertexCount; ++e) {
          // An exact comparison: the edge must carry the border flag and the facing side, with no
          // other bits.
          if (candidate.Neighbours[e] != (kNavigationBorderEdge | targetSide)) continue;
          const float* first = target.Vertices + 3 * candidate.Vertices[e];
          if (std::fabs(fixed - (axis == 2 ? first[0] : first[2])) > BorderTolerance) continue;
          const int32_t targetCount = SampleEdge(target, j, e, kBorderSamples, targetSamples);
          const int32_t sCount = ProjectEdgeSamples(targetSide, targetSamples, targetCount, s);
          if (sCount == 0) continue;
          if (EdgeSampleRangesOverlap(q, qCount, s, sCount, BorderTolerance, tolH)) {
            // Matches beyond kNavigationMaxBorderLinks are left out. The shared stretch runs from
            // the larger start to the smaller end, so 0..4 against 3..7 gives 3..4. The break then
            // keeps a target polygon from being linked twice from this edge.
            if (matchCount < kNavigationMaxBorderLinks)
              matches[matchCount++] = {targetBase | static_cast<uint32_t>(j), std::fmax(q[0].U, s[0].U),
                                       std::fmin(q[qCount - 1].U, s[sCount - 1].U)};
            break;
          }
        }
      }
      const float* va = tile.Vertices + 3 * polygon.Vertices[n];
      const float* vb = tile.Vertices + 3 * polygon.Vertices[(n + 1) % polygon.VertexCount];
      // Signed, because the edge may run down the axis. From 10 to 6 the span is -4, and a shared
      // stretch of 6..8 gives t0 = 1 and t1 = 0.5, which are swapped to 0.5..1.
      const float span = vb[axis] - va[axis];
      for (int32_t m = 0; m < matchCount; ++m) {
        const int32_t link = TakeLink();
        if (link < 0) continue;
        float t0 = span != 0.0f ? (matches[m].UMin - va[axis]) / span : 0.0f;
        // An edge without extent on this axis has nothing to divide by and is given the whole
        // range 0..1.
        float t1 = span != 0.0f ? (matches[m].UMax - va[axis]) / span : 1.0f;
        if (t0 > t1) {
          const float swap = t0;
          t0 = t1;
          t1 = swap;
        }
        // Clamped before the conversion to a byte, since converting a float outside the target's
        // range is undefined. The conversion itself cuts off the fraction.
        t0 = ClampFloat(t0, 0.0f, 1.0f);
        t1 = ClampFloat(t1, 0.0f, 1.0f);
        Links[link] = {matches[m].Ref,
                       tile.LinkHeads[i],
                       static_cast<uint8_t>(n),
                       static_cast<uint8_t>(edgeSide),
                       static_cast<uint8_t>(t0 * PortalRangeToByte),
                       static_cast<uint8_t>(t1 * PortalRangeToByte)};
        tile.LinkHeads[i] = link;
      }
    }
  }
}

// Hands the blob back through outData when the mesh does not own it; an owned blob is freed and
// null with size 0 is reported. Either output may be null. The reference may also name one of the
// tile's polygons, because just its tile and salt are looked at.
NavigationStatus NavigationMesh::RemoveTile(NavigationPolygonRef tileRef, uint8_t** outData, int32_t* outDataSize) {
  const NavigationTile* found = TileFromRef(tileRef);
  if (tileRef == 0 || found == nullptr || found->Header == nullptr) return kNavigationFailure | kNavigationInvalidParam;
  const int32_t index = static_cast<int32_t>(NavigationRefTile(tileRef));
  NavigationTile& tile = Tiles[index];
  const uint32_t bucket =
      NavigationTileBucket(tile.Header->TileX, tile.Header->TileY, static_cast<uint32_t>(BucketMask));
  // Walks the slots that hold the indices rather than the records, so the same assignment unlinks
  // the first tile of a bucket and a later one.
  for (int32_t* at = &Buckets[bucket]; *at != -1; at = &Tiles[*at].Next) {
    if (*at == index) {
      *at = tile.Next;
      break;
    }
  }
  // These three steps need the tile's header, salt and link heads intact, so they come before the
  // blob and the heads are freed. The first drops the tile's own links with their counterparts,
  // the second the links that neighbours hold without a counterpart, and the third deals with the
  // point links.
  DisconnectTileLinks(index);
  RemoveBorderLinksTo(index);
  DisconnectPointLinksFromTile(index);
  uint8_t* data = tile.Data;
  int32_t dataSize = tile.DataSize;
  if ((tile.Flags & kNavigationTileOwnsData) != 0) {
    NavigationFree(tile.Data);
    data = nullptr;
    dataSize = 0;
  }
  if (outData != nullptr) *outData = data;
  if (outDataSize != nullptr) *outDataSize = dataSize;
  NavigationFree(tile.LinkHeads);
  // The new salt makes TileFromRef reject references to the removed tile. After 65535 the masked
  // value is 0 and 1 is used instead.
  const uint32_t salt = (tile.Salt + 1) & 0xFFFFu;
  tile = NavigationTile{};
  tile.Salt = salt == 0 ? 1 : salt;
  tile.Next = FreeTile;
  FreeTile = index;
  // The tile bounds are not narrowed. They limit the search area of box queries and may cover
  // positions that hold no tile.
  --TileCount;
  return kNavigationSuccess;
}

void NavigationMesh::DisconnectTileLinks(int32_t tileIndex) {
  const NavigationPolygonRef base = RefOfTile(&Tiles[tileIndex]);
  const int32_t polygonCount = Tiles[tileIndex].Header->PolygonCount;
  for (int32_t i = 0; i < polygonCount; ++i) {
    const NavigationPolygonRef polygonRef = base | static_cast<uint32_t>(i);
    // The list is detached before it is walked: a polygon that a corrupt blob names as its own
    // neighbour would otherwise have RemoveLink take a link out of this very walk and free it twice.
    int32_t link = Tiles[tileIndex].LinkHeads[i];
    Tiles[tileIndex].LinkHeads[i] = -1;
    while (link != -1) {
      // Read before the link is returned, because ReturnLink reuses Next for the free chain.
      const int32_t next = Links[link].Next;
      RemoveLink(Links[link].Ref, polygonRef);
      ReturnLink(link);
      link = next;
    }
  }
}

// Border matching is not symmetric (an edge keeps at most four neighbours, and the tolerances are
// applied from each side), so a neighbour may hold a link to this tile that this tile has no link
// back for. Such a link would outlive the tile and, once its record is reused, lead into another
// tile; every border link of the neighbours that leads here goes with the tile.
void NavigationMesh::RemoveBorderLinksTo(int32_t tileIndex) {
  const NavigationTile& tile = Tiles[tileIndex];
  const NavigationPolygonRef base = RefOfTile(&tile);
  int32_t neighbours[kNavigationMaxTilesAtPosition];
  // Even sides only, as LinkTileBorder creates no links across the diagonal ones.
  for (int32_t side = 0; side < 8; side += 2) {
    const int32_t count = CollectTileIndicesOnSide(*this, tile.Header->TileX, tile.Header->TileY, side, neighbours,
                                                   kNavigationMaxTilesAtPosition);
    for (int32_t n = 0; n < count; ++n) {
      const NavigationTile& neighbour = Tiles[neighbours[n]];
      if (neighbour.SurfaceId != tile.SurfaceId) continue;
      // The mask clears the low 16 bits, where the polygon index sits, so a link to any polygon of
      // the tile equals base. Restricting the removal to border links leaves those without a side
      // alone.
      for (int32_t i = 0; i < neighbour.Header->PolygonCount; ++i)
        RemoveMatchingLinks(&neighbour.LinkHeads[i], ~uint64_t{0xFFFF}, base, true);
    }
  }
}

void NavigationMesh::RemoveMatchingLinks(int32_t* head, NavigationPolygonRef mask, NavigationPolygonRef value,
                                         bool borderOnly) {
  // The variable at points to the slot that holds the current index. After a removal the slot
  // already names the next link, so it is examined again without advancing and matches in a row
  // are all caught.
  for (int32_t* at = head; *at != -1;) {
    const int32_t link = *at;
    if ((Links[link].Ref & mask) == value && (!borderOnly || Links[link].Side != kNavigationLinkNoSide)) {
      *at = Links[link].Next;
      ReturnLink(link);
    } else {
      at = &Links[link].Next;
    }
  }
}

// Returns the slot itself, so that a caller can replace the first link. The list starts in the
// point link's own record or in the tile's head array, depending on the kind of reference; null
// means the reference no longer resolves.
int32_t* NavigationMesh::LinkHeadOf(NavigationPolygonRef ref) {
  if (NavigationRefKind(ref) == kNavigationRefKindPointLink) {
    NavigationPointLink* link = LivePointLink(ref);
    return link != nullptr ? &link->FirstLink : nullptr;
  }
  const NavigationTile* tile;
  const NavigationPolygon* polygon;
  if (NavigationFailed(ResolvePolygonRef(ref, &tile, &polygon))) return nullptr;
  return &tile->LinkHeads[NavigationRefIndex(ref)];
}

// Takes out the first link that leads to the target and stops there. A source that is gone or
// holds no such link is no error, which lets DisconnectTileLinks call this for one-way links too.
void NavigationMesh::RemoveLink(NavigationPolygonRef from, NavigationPolygonRef to) {
  int32_t* at = LinkHeadOf(from);
  if (at == nullptr) return;
  for (; *at != -1; at = &Links[*at].Next) {
    const int32_t link = *at;
    if (Links[link].Ref != to) continue;
    *at = Links[link].Next;
    // For a point link, Edge tells which of its two ends the link belongs to. Clearing PolyRef
    // records that this end is no longer attached to a polygon; the bound of 2 keeps the index
    // inside End.
    if (NavigationRefKind(from) == kNavigationRefKindPointLink && Links[link].Edge < 2)
      PointLinks[NavigationRefIndex(from)].End[Links[link].Edge].PolyRef = 0;
    ReturnLink(link);
    return;
  }
}

// Grid x comes from world x and grid y from world z. Rounding down matters for negative positions:
// with a tile size of 32, -1 belongs to tile -1, while plain truncation would put it in tile 0.
// The clamp comes first so that huge values and NaN stay convertible to an integer.
void NavigationMesh::TileCoordinatesAt(const float* pos, int32_t& outX, int32_t& outY) const {
  outX = static_cast<int32_t>(std::floor(ClampFloat(pos[0] / Params.TileSize, TileCoordMin, TileCoordMax)));
  outY = static_cast<int32_t>(std::floor(ClampFloat(pos[2] / Params.TileSize, TileCoordMin, TileCoordMax)));
}

const NavigationTile* NavigationMesh::FindTile(int32_t surfaceId, int32_t x, int32_t y) const {
  if (Buckets == nullptr) return nullptr;
  for (int32_t i = Buckets[NavigationTileBucket(x, y, static_cast<uint32_t>(BucketMask))]; i != -1; i = Tiles[i].Next) {
    const NavigationTile& tile = Tiles[i];
    if (tile.Header != nullptr && tile.Header->TileX == x && tile.Header->TileY == y && tile.SurfaceId == surfaceId)
      return &tile;
  }
  return nullptr;
}

// The result is capped at kNavigationMaxTilesAtPosition however large max is. The pointers lead
// into the tile table, so do not keep them across a change to the mesh.
int32_t NavigationMesh::CollectTilesAt(int32_t x, int32_t y, const NavigationTile** out, int32_t max) const {
  int32_t indices[kNavigationMaxTilesAtPosition];
  const int32_t count = CollectTileIndicesAt(*this, x, y, indices,
                                             max < kNavigationMaxTilesAtPosition ? max : kNavigationMaxTilesAtPosition);
  for (int32_t i = 0; i < count; ++i) out[i] = &Tiles[indices[i]];
  return count;
}

int32_t NavigationMesh::CollectTilesOnSide(int32_t x, int32_t y, int32_t side, const NavigationTile** out,
                                           int32_t max) const {
  int32_t indices[kNavigationMaxTilesAtPosition];
  const int32_t count = CollectTileIndicesOnSide(
      *this, x, y, side, indices, max < kNavigationMaxTilesAtPosition ? max : kNavigationMaxTilesAtPosition);
  for (int32_t i = 0; i < count; ++i) out[i] = &Tiles[indices[i]];
  return count;
}

// Gives 0 when there is no such tile, because RefOfTile turns null into 0.
NavigationPolygonRef NavigationMesh::FindTileRef(int32_t surfaceId, int32_t x, int32_t y) const {
  return RefOfTile(FindTile(surfaceId, x, y));
}

// Any index within the capacity gives a record, including free ones, so a caller that iterates
// must check Header before using it.
const NavigationTile* NavigationMesh::GetTile(int32_t index) const {
  return index >= 0 && index < TileCapacity ? &Tiles[index] : nullptr;
}

// The index is the distance from the start of the table, so the argument must be a record in Tiles
// and not a copy. Polygon references are made by putting the polygon index into the low bits of
// this value.
NavigationPolygonRef NavigationMesh::RefOfTile(const NavigationTile* tile) const {
  if (tile == nullptr) return 0;
  return EncodeNavigationRef(tile->Salt, static_cast<uint32_t>(tile - Tiles), kNavigationRefKindGround, 0);
}

// A differing salt means the record was released after the reference was made. Whether the record
// is in use now is not checked here; callers test Header.
const NavigationTile* NavigationMesh::TileFromRef(NavigationPolygonRef ref) const {
  if (ref == 0) return nullptr;
  const uint32_t index = NavigationRefTile(ref);
  if (index >= static_cast<uint32_t>(TileCapacity) || Tiles[index].Salt != NavigationRefSalt(ref)) return nullptr;
  return &Tiles[index];
}

// On failure the outputs are left unwritten, so they may be read only after success.
NavigationStatus NavigationMesh::ResolvePolygonRef(NavigationPolygonRef ref, const NavigationTile** outTile,
                                                   const NavigationPolygon** outPoly) const {
  if (ref == 0) return kNavigationFailure;
  // A point link reference succeeds with both outputs null and without a check that the link still
  // exists. Callers that use the outputs must sort out this kind first.
  if (NavigationRefKind(ref) == kNavigationRefKindPointLink) {
    *outTile = nullptr;
    *outPoly = nullptr;
    return kNavigationSuccess;
  }
  const NavigationTile* tile = TileFromRef(ref);
  if (tile == nullptr || tile->Header == nullptr ||
      NavigationRefIndex(ref) >= static_cast<uint32_t>(tile->Header->PolygonCount))
    return kNavigationFailure | kNavigationInvalidParam;
  *outTile = tile;
  *outPoly = &tile->Polys[NavigationRefIndex(ref)];
  return kNavigationSuccess;
}

// Skips the salt, header and index checks, so the reference must be a ground reference already
// known to be live. A stale one would silently give whatever tile now uses the record.
void NavigationMesh::ResolvePolygonRefUnchecked(NavigationPolygonRef ref, const NavigationTile** outTile,
                                                const NavigationPolygon** outPoly) const {
  const NavigationTile* tile = &Tiles[NavigationRefTile(ref)];
  *outTile = tile;
  *outPoly = &tile->Polys[NavigationRefIndex(ref)];
}

bool NavigationMesh::IsLivePolygonRef(NavigationPolygonRef ref) const {
  // Point links need their own lookup, because ResolvePolygonRef reports success for that kind
  // even when the link is gone.
  if (ref != 0 && NavigationRefKind(ref) == kNavigationRefKindPointLink) return GetPointLink(ref) != nullptr;
  const NavigationTile* tile;
  const NavigationPolygon* polygon;
  return !NavigationFailed(ResolvePolygonRef(ref, &tile, &polygon));
}

// A reference that does not resolve and a polygon without links both leave the head at -1, so the
// result does not tell the two apart.
const NavigationLink* NavigationMesh::GetFirstLink(NavigationPolygonRef ref) const {
  int32_t head = -1;
  if (NavigationRefKind(ref) == kNavigationRefKindPointLink) {
    const NavigationPointLink* link = GetPointLink(ref);
    if (link != nullptr) head = link->FirstLink;
  } else {
    const NavigationTile* tile;
    const NavigationPolygon* polygon;
    if (!NavigationFailed(ResolvePolygonRef(ref, &tile, &polygon))) head = tile->LinkHeads[NavigationRefIndex(ref)];
  }
  return GetLink(head);
}

void NavigationMesh::GetPolygonFlagsAndArea(NavigationPolygonRef ref, uint32_t* outFlags, uint8_t* outArea) const {
  // Cleared before the lookup, so a dead reference reads as flags 0 and area 0. GetPolygonFlags
  // and GetPolygonArea depend on this, as they pass in uninitialised variables.
  if (outFlags != nullptr) *outFlags = 0;
  if (outArea != nullptr) *outArea = 0;
  uint32_t flags = 0;
  uint8_t area = 0;
  if (NavigationRefKind(ref) == kNavigationRefKindPointLink) {
    const NavigationPointLink* link = GetPointLink(ref);
    if (link == nullptr) return;
    flags = link->Flags;
    area = link->Area;
  } else {
    const NavigationTile* tile;
    const NavigationPolygon* polygon;
    if (NavigationFailed(ResolvePolygonRef(ref, &tile, &polygon))) return;
    flags = polygon->Flags;
    area = polygon->Area;
  }
  if (outFlags != nullptr) *outFlags = flags;
  if (outArea != nullptr) *outArea = area;
}

uint32_t NavigationMesh::GetPolygonFlags(NavigationPolygonRef ref) const {
  uint32_t flags;
  GetPolygonFlagsAndArea(ref, &flags, nullptr);
  return flags;
}

uint8_t NavigationMesh::GetPolygonArea(NavigationPolygonRef ref) const {
  uint8_t area;
  GetPolygonFlagsAndArea(ref, nullptr, &area);
  return area;
}

// Returns the vertex count, or 0 for a point link or a reference that does not resolve. outVerts
// needs three floats per vertex and outNeighbours perEdge entries per edge; either may be null.
int32_t NavigationMesh::GetPolyVerticesAndNeighbours(NavigationPolygonRef ref, float* outVerts,
                                                     NavigationPolygonRef* outNeighbours, int32_t perEdge) const {
  if (NavigationRefKind(ref) == kNavigationRefKindPointLink) return 0;
  const NavigationTile* tile;
  const NavigationPolygon* polygon;
  if (NavigationFailed(ResolvePolygonRef(ref, &tile, &polygon))) return 0;
  const int32_t count = polygon->VertexCount;
  if (outVerts != nullptr)
    for (int32_t i = 0; i < count; ++i) std::memcpy(outVerts + 3 * i, tile->Vertices + 3 * polygon->Vertices[i], 12);
  if (outNeighbours != nullptr && perEdge > 0) {
    // A zero marks a free slot, so the table has to be cleared before the search for free slots
    // below.
    for (int32_t i = 0; i < count * perEdge; ++i) outNeighbours[i] = 0;
    for (int32_t link = tile->LinkHeads[NavigationRefIndex(ref)]; link != -1; link = Links[link].Next) {
      const NavigationLink& record = Links[link];
      if (NavigationRefKind(record.Ref) == kNavigationRefKindPointLink || record.Edge >= count) continue;
      // Each edge owns a row of perEdge slots: with perEdge 4, edge 2 fills slots 8 to 11.
      // Neighbours that find their row full are left out.
      NavigationPolygonRef* row = outNeighbours + record.Edge * perEdge;
      for (int32_t slot = 0; slot < perEdge; ++slot) {
        if (row[slot] == 0) {
          row[slot] = record.Ref;
          break;
        }
      }
    }
  }
  return count;
}

NavigationStatus NavigationMesh::CollectPolygonsInBox(const float* centre, const float* halfExtents,
                                                      NavigationPolyVisitor& visitor) const {
  // A mesh without tiles is no error: the query succeeds and the visitor is not called.
  if (Buckets == nullptr || TileCount == 0) return kNavigationSuccess;
  const float boxMin[3] = {centre[0] - halfExtents[0], centre[1] - halfExtents[1], centre[2] - halfExtents[2]};
  const float boxMax[3] = {centre[0] + halfExtents[0], centre[1] + halfExtents[1], centre[2] + halfExtents[2]};
  int32_t x0, y0, x1, y1;
  TileCoordinatesAt(boxMin, x0, y0);
  TileCoordinatesAt(boxMax, x1, y1);
  // Cutting the range to the occupied bounds keeps a huge box cheap: tiles -100..100 against a
  // mesh of 0..3 leave 0..3. The counters have 64 bits so that stepping past a bound of INT32_MAX
  // cannot overflow.
  const int64_t lowX = x0 > MinTileX ? x0 : MinTileX, highX = x1 < MaxTileX ? x1 : MaxTileX;
  const int64_t lowY = y0 > MinTileY ? y0 : MinTileY, highY = y1 < MaxTileY ? y1 : MaxTileY;
  int32_t indices[kNavigationMaxTilesAtPosition];
  for (int64_t y = lowY; y <= highY; ++y) {
    for (int64_t x = lowX; x <= highX; ++x) {
      const int32_t count = CollectTileIndicesAt(*this, x, y, indices, kNavigationMaxTilesAtPosition);
      for (int32_t i = 0; i < count; ++i) CollectTilePolygonsInBox(Tiles[indices[i]], boxMin, boxMax, visitor);
    }
  }
  return kNavigationSuccess;
}

// Reports candidates by bounding box, not by exact shape, so a visitor that needs precision must
// test the polygons itself. Tiles with a tree are searched through it, the others polygon by
// polygon.
void NavigationMesh::CollectTilePolygonsInBox(const NavigationTile& tile, const float* boxMin, const float* boxMax,
                                              NavigationPolyVisitor& visitor) const {
  const NavigationPolygonRef base = RefOfTile(&tile);
  const NavigationPolygon* polys[kNavigationVisitBatch];
  NavigationPolygonRef refs[kNavigationVisitBatch];
  int32_t pending = 0;
  auto collect = [&](int32_t index) {
    // A full batch is delivered when the next polygon arrives. The two arrays are then reused, so
    // the visitor must copy what it wants to keep after Visit returns.
    if (pending == kNavigationVisitBatch) {
      visitor.Visit(&tile, polys, refs, pending);
      pending = 0;
    }
    polys[pending] = &tile.Polys[index];
    refs[pending] = base | static_cast<uint32_t>(index);
    ++pending;
  };
  const NavigationTileHeader& header = *tile.Header;
  if (tile.TreeNodes != nullptr) {
    uint32_t qMin[3], qMax[3];
    for (int32_t axis = 0; axis < 3; ++axis) {
      // Tree coordinates are relative to the tile's lower bound, so the box is first clamped to
      // the tile. Rounding then goes outwards, the minimum down to an even number and the maximum
      // up to an odd one. With a scale of 10 and an offset of 1.35, a minimum gives 13 and then
      // 12, a maximum 14 and then 15.
      const float low = ClampFloat(boxMin[axis], header.BoundsMin[axis], header.BoundsMax[axis]);
      const float high = ClampFloat(boxMax[axis], header.BoundsMin[axis], header.BoundsMax[axis]);
      qMin[axis] = QuantiseTreeCoordinate((low - header.BoundsMin[axis]) * header.TreeQuantScale) & 0xFFFEu;
      qMax[axis] = QuantiseTreeCoordinate((high - header.BoundsMin[axis]) * header.TreeQuantScale + 1.0f) | 1u;
    }
    int32_t cursor = 0;
    // Walks the node array without a stack. A leaf or an overlapping node moves on to the next
    // entry; an inner node that misses the box skips its subtree by the negated Index. At cursor 3
    // with Index -5, a miss continues at 8 and an overlap at 4.
    while (cursor < header.TreeNodeCount) {
      const NavigationTreeNode& node = tile.TreeNodes[cursor];
      bool overlap = true;
      for (int32_t axis = 0; axis < 3; ++axis)
        overlap = overlap && node.Min[axis] <= qMax[axis] && node.Max[axis] >= qMin[axis];
      const bool leaf = node.Index >= 0;
      if (leaf && overlap) collect(node.Index);
      // Validation keeps every escape inside the node array.
      cursor += (overlap || leaf) ? 1 : -node.Index;
    }
  } else {
    for (int32_t i = 0; i < header.PolygonCount; ++i) {
      const NavigationPolygon& polygon = tile.Polys[i];
      float low[3], high[3];
      // Without a tree the box of each polygon is built from its vertices, starting with the
      // first, and compared in world units without rounding. Boxes that just touch count as
      // overlapping.
      std::memcpy(low, tile.Vertices + 3 * polygon.Vertices[0], 12);
      std::memcpy(high, low, 12);
      for (int32_t k = 1; k < polygon.VertexCount; ++k) {
        const float* v = tile.Vertices + 3 * polygon.Vertices[k];
        for (int32_t axis = 0; axis < 3; ++axis) {
          low[axis] = std::fmin(low[axis], v[axis]);
          high[axis] = std::fmax(high[axis], v[axis]);
        }
      }
      bool overlap = true;
      for (int32_t axis = 0; axis < 3; ++axis)
        overlap = overlap && low[axis] <= boxMax[axis] && high[axis] >= boxMin[axis];
      if (overlap) collect(i);
    }
  }
  // Delivers the last batch, which may be full, since collect flushes just before adding another
  // entry.
  if (pending > 0) visitor.Visit(&tile, polys, refs, pending);
}
