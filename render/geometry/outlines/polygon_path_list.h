// The closed 2D point paths that describe a polygon shape (a polygon collider's shape, a regular
// polygon standing in for a circle, a sprite's traced outline), and small 2D helpers used beside it.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "foundation/math/small_value_types.h"

// The total angle the steps of a regular polygon cover.
constexpr float kCircleTurn = 6.28318530717958647692f;

class PolygonPathList;

// What the sprite side answers for a sprite's outline paths (in the sprite's units); a negative
// dilation takes the sprite's own setting. Absent (null) until sprites install it: the list then
// stays empty.
using SpriteOutlinePathsQuery = bool (*)(const void* sprite, float detail, uint8_t alphaTolerance, bool holeDetection,
                                         PolygonPathList& paths, int32_t dilation);
void SetSpriteOutlinePathsQuery(SpriteOutlinePathsQuery query);

class PolygonPathList {
 public:
  // A new list holds the default square.
  PolygonPathList() { SetDefaultSquare(); }

  // One path: (-1, -1), (-1, 1), (1, 1), (1, -1).
  void SetDefaultSquare();
  // New paths are empty; surplus ones are released.
  void SetPathCount(size_t count);
  size_t GetPathCount() const { return paths_.size(); }
  const std::vector<Float2>& GetPath(size_t index) const { return paths_[index]; }
  // Index 0 on an empty list creates the first path; an index outside the list is reported and
  // changes nothing (false).
  bool SetPath(int32_t index, const Float2* points, size_t count);
  void SetSinglePath(const Float2* points, size_t count);
  // count points: (sin a * radius.x + center.x, cos a * radius.y + center.y), a from 0 in steps of
  // kCircleTurn / count.
  void SetRegularPolygonPath(int32_t count, Float2 radius, Float2 center);
  // The sprite's traced outline paths, moved by offset. False (the list empty) without them.
  bool SetPathsFromSpriteOutline(const void* sprite, Float2 offset, float detail, uint8_t alphaTolerance,
                                 bool holeDetection);
  // Every point with an infinite or NaN coordinate becomes (0, 0).
  void ReplaceNonFinitePoints();

 private:
  std::vector<std::vector<Float2>> paths_;
};

// The distance from point to the segment [a, b] (to a for a zero-length segment).
float DistancePointSegment2D(Float2 point, Float2 a, Float2 b);
inline float FloorToFloat(float x) { return std::floor(x); }
