// Point welding over a uniform grid of cells hashed into a fixed table of buckets: a point within
// the tolerance of a point already held gets that point's number. The grid indexes a point list it
// does not own (the carved polygon set's vertices, a piece's detail vertices); PointWeldSet owns its
// points. Two hash shapes exist: the small table of footprint and piece-detail points and the large
// table of the carved polygon set's vertices.
#pragma once

#include <cstdint>

#include "foundation/math/vector_math.h"
#include "navigation/carving/carving_array.h"

struct PointWeldHash {
  int32_t bucketCount;  // a power of two
  uint32_t cellMask;    // the cell coordinates are truncated to these bits
  uint32_t multiplierX;
  uint32_t multiplierY;
  uint32_t multiplierZ;
};
// 64 buckets, 8-bit cells, bucket (cy + cx * 3 + cz * 31) & 63.
inline constexpr PointWeldHash kSmallWeldHash = {64, 0xFFu, 3u, 1u, 31u};
// 2,048 buckets, 16-bit cells, bucket (cx * 835 + cy * 65 + cz * 799) & 0x7FF.
inline constexpr PointWeldHash kVertexWeldHash = {2048, 0xFFFFu, 835u, 65u, 799u};

class PointWeldGrid {
 public:
  // False when the bucket table cannot be had.
  bool Init(const PointWeldHash& hash, float tolerance);
  void Destroy();
  // Forgets every point (the buckets are emptied; the point list is the owner's).
  void Reset();
  // Links points[number], just appended to the list, at the head of its bucket.
  bool Link(const CarvingArray<Float3>& points, int32_t number);
  // The number of the nearest point strictly within the tolerance (the first found among equals),
  // or -1.
  int32_t Find(const CarvingArray<Float3>& points, const Float3& p) const;
  // Find, else appends p to points and links it; -1 when memory runs out.
  int32_t Weld(CarvingArray<Float3>& points, const Float3& p);
  float Tolerance() const { return tolerance_; }

 private:
  int32_t Cell(float v) const;
  int32_t Bucket(int32_t cx, int32_t cy, int32_t cz) const;

  PointWeldHash hash_{};
  float tolerance_ = 0.0f;
  float cellSize_ = 1.0f;
  CarvingArray<int32_t> heads_;
  CarvingArray<int32_t> next_;  // parallel to the point list; -1 ends a chain
};

// A weld set that owns its points (the footprint cut points of one footprint).
struct PointWeldSet {
  PointWeldGrid grid;
  CarvingArray<Float3> points;

  bool Init(float tolerance) { return grid.Init(kSmallWeldHash, tolerance); }
  void Destroy() {
    grid.Destroy();
    points.Free();
  }
  void Clear() {
    grid.Reset();
    points.Clear();
  }
  int32_t Weld(const Float3& p) { return grid.Weld(points, p); }
};
