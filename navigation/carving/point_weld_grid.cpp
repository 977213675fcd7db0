/*
 * Keeps the numbers of a caller's points in bucket chains: heads_ holds the number last linked to
 * a bucket, next_ the one linked before it. Init comes first, since it sizes heads_ and sets the
 * cell size that Cell divides by. Weld asks Find for a near point and otherwise appends and links;
 * both reach a chain through Cell and Bucket.
 */
#include "navigation/carving/point_weld_grid.h"

#include <cmath>

#include "navigation/carving/carving_constants.h"

namespace {

// Cells far outside any tile are clamped before the conversion, which would be undefined beyond the
// integer range; the weld stays correct because candidates are compared by their true distance.
constexpr float kCellLimit = 1.0e9f;

}  // namespace

bool PointWeldGrid::Init(const PointWeldHash& hash, float tolerance) {
  hash_ = hash;
  tolerance_ = tolerance;
  cellSize_ = tolerance * kCarvingCellFactor;
  // A zero or NaN tolerance would spoil the division in Cell; with a cell size of 1 it works, and
  // Find then matches nothing.
  if (!(cellSize_ > 0.0f)) cellSize_ = 1.0f;
  if (!heads_.Resize(hash.bucketCount)) return false;
  Reset();
  return true;
}

void PointWeldGrid::Destroy() {
  heads_.Free();
  next_.Free();
}

void PointWeldGrid::Reset() {
  for (int32_t& head : heads_) head = -1;
  next_.Clear();
}

int32_t PointWeldGrid::Cell(float v) const {
  float c = v / cellSize_;
  if (c < 0.0f) c -= kCarvingCellOffset;
  if (!(c > -kCellLimit)) c = -kCellLimit;  // also catches NaN
  if (c > kCellLimit) c = kCellLimit;
  return static_cast<int32_t>(c);
}

int32_t PointWeldGrid::Bucket(int32_t cx, int32_t cy, int32_t cz) const {
  const uint32_t x = static_cast<uint32_t>(cx) & hash_.cellMask, y = static_cast<uint32_t>(cy) & hash_.cellMask;
  const uint32_t z = static_cast<uint32_t>(cz) & hash_.cellMask;
  const uint32_t h = x * hash_.multiplierX + y * hash_.multiplierY + z * hash_.multiplierZ;
  // With kSmallWeldHash, cell (-1, 0, 0) masks to x = 255, and 255 * 3 = 765 lands in bucket 765 &
  // 63 = 61.
  return static_cast<int32_t>(h & static_cast<uint32_t>(hash_.bucketCount - 1));
}

bool PointWeldGrid::Link(const CarvingArray<Float3>& points, int32_t number) {
  while (next_.size <= number)
    if (!next_.Push(-1)) return false;
  const Float3& p = points[number];
  const int32_t bucket = Bucket(Cell(p.x), Cell(p.y), Cell(p.z));
  next_[number] = heads_[bucket];
  heads_[bucket] = number;
  return true;
}

int32_t PointWeldGrid::Find(const CarvingArray<Float3>& points, const Float3& p) const {
  const float t = tolerance_;
  const int32_t x0 = Cell(p.x - t), x1 = Cell(p.x + t), y0 = Cell(p.y - t), y1 = Cell(p.y + t);
  const int32_t z0 = Cell(p.z - t), z1 = Cell(p.z + t);
  float best = t * t;
  int32_t found = -1;
  for (int32_t cx = x0; cx <= x1; ++cx)
    for (int32_t cy = y0; cy <= y1; ++cy)
      for (int32_t cz = z0; cz <= z1; ++cz)
        for (int32_t i = heads_[Bucket(cx, cy, cz)]; i != -1; i = next_[i]) {
          const Float3 d = points[i] - p;
          const float distanceSq = Dot(d, d);
          // Different cells can share a bucket, so a chain may hold far points or be walked twice;
          // the strict test on the true distance makes both harmless.
          if (distanceSq < best) {
            best = distanceSq;
            found = i;
          }
        }
  return found;
}

int32_t PointWeldGrid::Weld(CarvingArray<Float3>& points, const Float3& p) {
  const int32_t found = Find(points, p);
  if (found != -1) return found;
  if (!points.Push(p)) return -1;
  if (!Link(points, points.size - 1)) {
    // Takes the point back, so that the list holds no point that Find cannot reach.
    --points.size;
    return -1;
  }
  return points.size - 1;
}
