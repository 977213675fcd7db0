/*
 * Hashes uniform x/z cells into chains of items to answer rectangle queries, and separately keeps
 * a short sorted list of walls near a point. The grid works in rounds: Initialise allocates the
 * tables, Clear empties them and sets the cell size, InsertItem enters ids and CollectItems reads
 * them back. Items link by 16-bit index, so emptying only resets the bucket heads and the used
 * count. Inserts also widen a rectangle of occupied cells, to which queries are clamped.
 */
#include "navigation/crowd/neighbour_grid.h"

#include <cmath>
#include <cstring>

#include "navigation/core/navigation_geometry.h"
#include "navigation/core/navigation_memory.h"
#include "navigation/crowd/navigation_crowd_constants.h"

namespace {

constexpr int32_t kWallQueryPolygons = 16;
constexpr int32_t kWallQuerySegments = 18;

// The bounds start inverted, so the first insert sets all four. On an empty grid a query clamps x0
// to 65535 and x1 to -65535 and returns 0 before it reads a bucket.
void ResetBounds(NeighbourHashGrid& grid) {
  grid.MinCellX = 65535;
  grid.MinCellZ = 65535;
  grid.MaxCellX = -65535;
  grid.MaxCellZ = -65535;
}

// Floors rather than truncates, so -0.5 falls in cell -1 instead of sharing cell 0 with 0.5. NaN
// fails the first comparison and lands on -32768.
int32_t FloorCell(float value) {
  const float f = std::floor(value);
  // Outside the int16 cell range everything lands on the edge cells.
  if (!(f > -32768.0f)) return -32768;
  if (f > 32767.0f) return 32767;
  return static_cast<int32_t>(f);
}

}  // namespace

NeighbourHashGrid* NeighbourHashGrid::Create() {
  auto* grid = static_cast<NeighbourHashGrid*>(NavigationAllocate(sizeof(NeighbourHashGrid)));
  if (grid == nullptr) return nullptr;
  std::memset(grid, 0, sizeof(*grid));
  ResetBounds(*grid);
  return grid;
}

void NeighbourHashGrid::Destroy(NeighbourHashGrid* grid) {
  if (grid == nullptr) return;
  NavigationFree(grid->Buckets);
  NavigationFree(grid->Items);
  NavigationFree(grid);
}

bool NeighbourHashGrid::Initialise(int32_t poolSize) {
  if (poolSize > kNeighbourGridMaxItems) poolSize = kNeighbourGridMaxItems;
  if (poolSize < 1) poolSize = 1;
  // NeighbourGridBucket masks with the count minus one, so the count must be a power of two: a
  // pool of 100 gets 128 buckets.
  int32_t buckets = 1;
  while (buckets < poolSize) buckets <<= 1;
  auto* items = static_cast<NeighbourGridItem*>(NavigationAllocate(sizeof(NeighbourGridItem) * poolSize));
  auto* table = static_cast<uint16_t*>(NavigationAllocate(sizeof(uint16_t) * buckets));
  // The old tables are freed only once both allocations have succeeded, so a failure leaves the
  // grid as it was.
  if (items == nullptr || table == nullptr) {
    NavigationFree(items);
    NavigationFree(table);
    return false;
  }
  NavigationFree(Items);
  NavigationFree(Buckets);
  Items = items;
  Buckets = table;
  PoolSize = poolSize;
  BucketCount = buckets;
  std::memset(Buckets, 0xFF, sizeof(uint16_t) * buckets);
  ResetBounds(*this);
  ItemsUsed = 0;
  InverseCellSizeX = kCrowdPHigher;
  InverseCellSizeZ = kCrowdPHigher;
  return true;
}

// Neither cell size may be zero. The size changes only while emptying, since stored cells mean
// nothing under another size. With size 2, x = 5 becomes 2.5 and lies in cell 2.
void NeighbourHashGrid::Clear(float cellSizeX, float cellSizeZ) {
  std::memset(Buckets, 0xFF, sizeof(uint16_t) * static_cast<size_t>(BucketCount));
  InverseCellSizeX = 1.0f / cellSizeX;
  InverseCellSizeZ = 1.0f / cellSizeZ;
  ResetBounds(*this);
  ItemsUsed = 0;
}

int32_t NeighbourHashGrid::CellX(float x) const { return FloorCell(x * InverseCellSizeX); }
int32_t NeighbourHashGrid::CellZ(float z) const { return FloorCell(z * InverseCellSizeZ); }

void NeighbourHashGrid::InsertItem(uint16_t id, float minX, float minZ, float maxX, float maxZ) {
  const int32_t x0 = CellX(minX), x1 = CellX(maxX), z0 = CellZ(minZ), z1 = CellZ(maxZ);
  if (x0 < MinCellX) MinCellX = x0;
  if (z0 < MinCellZ) MinCellZ = z0;
  if (x1 > MaxCellX) MaxCellX = x1;
  if (z1 > MaxCellZ) MaxCellZ = z1;
  for (int32_t z = z0; z <= z1; ++z)
    for (int32_t x = x0; x <= x1; ++x) {
      // A full pool drops the remaining cells without a report; the id can still be found through
      // the cells already entered.
      if (ItemsUsed >= PoolSize) return;
      const int32_t index = ItemsUsed++;
      NeighbourGridItem& item = Items[index];
      const uint32_t h = NeighbourGridBucket(x, z, BucketCount);
      item.Id = id;
      item.CellX = static_cast<int16_t>(x);
      item.CellZ = static_cast<int16_t>(z);
      item.Next = Buckets[h];
      Buckets[h] = static_cast<uint16_t>(index);
    }
}

int32_t NeighbourHashGrid::CollectItems(float minX, float minZ, float maxX, float maxZ, uint16_t* outIds,
                                        int32_t maximum) const {
  int32_t x0 = CellX(minX), x1 = CellX(maxX), z0 = CellZ(minZ), z1 = CellZ(maxZ);
  // Cells outside the occupied bounds hold nothing. Clamping shortens the spiral and also moves
  // its centre to the middle of what remains.
  if (x0 < MinCellX) x0 = MinCellX;
  if (z0 < MinCellZ) z0 = MinCellZ;
  if (x1 > MaxCellX) x1 = MaxCellX;
  if (z1 > MaxCellZ) z1 = MaxCellZ;
  if (x0 > x1 || z0 > z1 || maximum <= 0) return 0;
  int32_t n = 0;
  if (x0 == x1 && z0 == z1) {
    for (uint16_t i = Buckets[NeighbourGridBucket(x0, z0, BucketCount)]; i != kNeighbourGridEmpty; i = Items[i].Next) {
      const NeighbourGridItem& item = Items[i];
      if (item.CellX != x0 || item.CellZ != z0) continue;
      outIds[n++] = item.Id;
      if (n >= maximum) break;
    }
    return n;
  }
  // Ids already written, in a small open-addressed set on the stack: the same answer as searching
  // the output, without its quadratic cost when items cover several cells. Only when the output is
  // small enough for the set; otherwise the output is searched.
  constexpr int32_t kSeenSlots = 256;
  uint16_t seenIds[kSeenSlots];
  // With at most 128 ids in 256 places an empty place is always left, which is what ends the probe
  // loop for a new id.
  const bool useSet = maximum <= kSeenSlots / 2;
  if (useSet) std::memset(seenIds, 0xFF, sizeof(seenIds));
  auto alreadyListed = [&](uint16_t id, int32_t written) {
    if (!useSet) {
      for (int32_t k = 0; k < written; ++k)
        if (outIds[k] == id) return true;
      return false;
    }
    // 0xFFFF is never a stored id (ids are below 65,535), so it marks an empty place.
    for (uint32_t h = (id * 40503u) & (kSeenSlots - 1);; h = (h + 1) & (kSeenSlots - 1)) {
      if (seenIds[h] == id) return true;
      if (seenIds[h] == kNeighbourGridEmpty) {
        seenIds[h] = id;
        return false;
      }
    }
  };
  const int32_t cx = (x0 + x1) / 2, cz = (z0 + z1) / 2;
  // Odd sides let the square sit evenly around the centre cell and still reach both ends. For x
  // 0..3 and z 0..1 the centre is (1, 0), wx is 5 and wz is 3; the 25 steps cover x -1..3 and z
  // -2..2, and 8 of them are in range.
  const int32_t wx = (x1 - x0 + 1) | 1, wz = (z1 - z0 + 1) | 1;
  const int32_t side = wx > wz ? wx : wz;
  int32_t ox = 0, oz = 0, sx = 0, sz = -1;
  for (int32_t step = 0; step < side * side; ++step) {
    const int32_t x = cx + ox, z = cz + oz;
    if (x >= x0 && x <= x1 && z >= z0 && z <= z1) {
      const int16_t cellX = static_cast<int16_t>(x), cellZ = static_cast<int16_t>(z);
      for (uint16_t i = Buckets[NeighbourGridBucket(x, z, BucketCount)]; i != kNeighbourGridEmpty;
           i = Items[i].Next) {
        const NeighbourGridItem& item = Items[i];
        if (item.CellX != cellX || item.CellZ != cellZ) continue;
        if (alreadyListed(item.Id, n)) continue;
        outIds[n++] = item.Id;
        if (n >= maximum) return n;
      }
    }
    // Turns at the corners of the growing square: (0,0), (1,0), (1,1), (0,1), (-1,1), (-1,0),
    // (-1,-1), (0,-1), (1,-1), then (2,-1) starts the next ring.
    if (ox == oz || (ox < 0 && ox == -oz) || (ox > 0 && ox == 1 - oz)) {
      const int32_t t = sx;
      sx = -sz;
      sz = t;
    }
    ox += sx;
    oz += sz;
  }
  return n;
}

// The far centre keeps an agent's real position from counting as close to where the walls were
// gathered, so an empty cache does not pass for a fresh one.
void WallSegmentCache::Reset() {
  Centre[0] = Centre[1] = Centre[2] = kCrowdFarValue;
  Count = 0;
}

// Keeps Segments in order of rising distance. When the cache is full, a segment no nearer than the
// last is dropped and a nearer one pushes the last out.
void WallSegmentCache::InsertSegment(float distanceSq, const float* segment) {
  int32_t at;
  if (Count == 0) {
    at = 0;
  } else if (distanceSq >= Segments[Count - 1].DistanceSq) {
    if (Count >= kWallCacheSegments) return;
    at = Count;
  } else {
    at = 0;
    while (at < Count && Segments[at].DistanceSq < distanceSq) ++at;
    // With 8 stored and at = 2, keep is 5: entries 2 to 6 move to 3 to 7, over the old entry 7.
    const int32_t keep = (Count < kWallCacheSegments ? Count : kWallCacheSegments - 1) - at;
    if (keep > 0) std::memmove(&Segments[at + 1], &Segments[at], sizeof(WallSegment) * static_cast<size_t>(keep));
  }
  WallSegment& s = Segments[at];
  std::memcpy(s.Start, segment, sizeof(float) * 3);
  std::memcpy(s.End, segment + 3, sizeof(float) * 3);
  s.DistanceSq = distanceSq;
  Count = Count + 1 < kWallCacheSegments ? Count + 1 : kWallCacheSegments;
}

void WallSegmentCache::Update(NavigationPolygonRef firstPolygon, const float* position, float range,
                              NavigationQuery& query, const PolygonFilter& filter) {
  if (firstPolygon == 0) {
    Reset();
    return;
  }
  std::memcpy(Centre, position, sizeof(Centre));
  Count = 0;
  NavigationPolygonRef polygons[kWallQueryPolygons];
  int32_t polygonCount = 0;
  query.CollectNearbyPolygons(firstPolygon, position, range, filter, polygons, nullptr, &polygonCount,
                              kWallQueryPolygons);
  float segments[kWallQuerySegments * 6];
  NavigationPolygonRef neighbours[kWallQuerySegments];
  const float rangeSq = range * range;
  for (int32_t p = 0; p < polygonCount; ++p) {
    int32_t segmentCount = 0;
    query.CollectPolygonWalls(polygons[p], filter, segments, neighbours, &segmentCount, kWallQuerySegments);
    for (int32_t s = 0; s < segmentCount; ++s) {
      const NavigationPolygonRef neighbour = neighbours[s];
      // An edge is open only if it has a neighbour that the filter passes; an edge to a blocked
      // polygon stays a wall.
      if (neighbour != 0 && filter.Passes(query.Mesh->GetPolygonFlags(neighbour))) continue;
      float t;
      const float* segment = segments + s * 6;
      const float distanceSq = DistancePointSegmentSquared2D(Centre, segment, segment + 3, t);
      if (distanceSq > rangeSq) continue;
      InsertSegment(distanceSq, segment);
    }
  }
}
