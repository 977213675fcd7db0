/*
 * Caches one plane per grid cell and dominant direction in a hash map keyed by a 64-bit hash. Find
 * and Insert build the key with the same function, so they meet only when position, direction and
 * cell size lead to the same cell and direction code. The constructor reserves two keys as the
 * map's empty and deleted markers before any entry is stored.
 */
#include "foundation/containers/spatial_plane_cache.h"

#include <cmath>
#include <cstring>

#include "foundation/hashes/murmur_hash.h"

namespace {

// The reserved keys are those of cells nothing real reaches.
constexpr float kEmptyKeyCoordinate = 1.0e9f;
constexpr float kDeletedKeyCoordinate = -1.0e9f;

int32_t FloorToCell(double value) {
  double cell = std::floor(value);
  // NaN fails both range comparisons below and would reach the cast, whose result is undefined for
  // NaN and for values out of range.
  if (std::isnan(cell)) return 0;
  if (cell <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  if (cell >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(cell);
}

// The component with the largest magnitude decides, and ties go to x, then y. For example (0, -3,
// 2) gives 3, and a zero vector gives 1.
uint32_t DirectionCode(const Float3& d) {
  float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
  if (ax >= ay && ax >= az) return d.x > kSpatialDirectionThreshold ? 0 : 1;
  if (ay >= az) return d.y > kSpatialDirectionThreshold ? 2 : 3;
  return d.z > kSpatialDirectionThreshold ? 4 : 5;
}

uint64_t ReservedKey(float coordinate) {
  Float3 p = {coordinate, coordinate, coordinate};
  return ComputeCellDirectionKey(p, p, kSpatialDefaultCellSize);
}

}  // namespace

// Rounding down keeps the cells on both sides of zero apart: at size 1, (-0.5, 3, 2.9) lies in
// cell (-1, 1, 2).
SpatialCell CellOfPosition(const Float3& position, float cellSize) {
  double size = cellSize;
  return {FloorToCell(position.x / size), FloorToCell(position.y / (size * kSpatialCellHeightFactor)),
          FloorToCell(position.z / size)};
}

uint64_t ComputeCellDirectionKey(const Float3& position, const Float3& direction, float cellSize) {
  SpatialCell cell = CellOfPosition(position, cellSize);
  uint8_t bytes[12];  // little-endian words, as the key is defined
  for (int i = 0; i < 3; ++i) {
    uint32_t word = static_cast<uint32_t>((&cell.x)[i]);
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<uint8_t>(word >> (8 * b));
  }
  uint64_t hash = MurmurHash64A(bytes, sizeof bytes, kSpatialCellHashSeed);
  return hash ^ DirectionCode(direction);
}

SpatialPlaneCache::SpatialPlaneCache() : map_(0, kMemoryTag) {
  map_.SetEmptyKey({ReservedKey(kEmptyKeyCoordinate), {}});
  map_.SetDeletedKey({ReservedKey(kDeletedKeyCoordinate), {}});
}

void SpatialPlaneCache::Reset() { map_.Clear(); }

// The cell size is not stored: position 3 at size 1 and 6 at size 2 share an x cell, so one cache
// needs one size throughout. On a miss the outputs are left untouched.
bool SpatialPlaneCache::Find(const Float3& position, const Float3& direction, Float3& point, Float3& normal,
                             uint32_t& valueA, uint32_t& valueB, float cellSize) const {
  auto found = map_.Find(ComputeCellDirectionKey(position, direction, cellSize));
  if (found == map_.end()) return false;
  const SpatialPlane& plane = found->value;
  point = plane.point;
  normal = plane.normal;
  valueA = plane.valueA;
  valueB = plane.valueB;
  return true;
}

bool SpatialPlaneCache::Insert(const Float3& position, const Float3& direction, const Float3& point,
                               const Float3& normal, uint32_t valueA, uint32_t valueB, float cellSize) {
  SpatialPlane plane = {point, normal, valueA, valueB};
  auto inserted = map_.Insert(ComputeCellDirectionKey(position, direction, cellSize), plane);
  if (inserted.first == map_.end()) return false;
  if (!inserted.second) inserted.first->value = plane;
  return true;
}
