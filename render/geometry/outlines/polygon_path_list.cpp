/*
 * Fills and edits a polygon's point paths from fixed shapes, caller arrays or an installed sprite
 * query, and measures point-to-segment distance. The query is one process-wide atomic pointer
 * shared by all lists; until it is set, sprite outlines fail and leave the list empty.
 */
#include "render/geometry/outlines/polygon_path_list.h"

#include <atomic>
#include <cmath>

#include "foundation/reporting/report.h"
#include "render/geometry/outlines/outline.h"

namespace {
std::atomic<SpriteOutlinePathsQuery> gSpriteOutlinePaths{nullptr};
}  // namespace

void SetSpriteOutlinePathsQuery(SpriteOutlinePathsQuery query) { gSpriteOutlinePaths.store(query); }

void PolygonPathList::SetDefaultSquare() {
  paths_.assign(1, std::vector<Float2>{});
  paths_[0].reserve(4);
  paths_[0] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
}

void PolygonPathList::SetPathCount(size_t count) { paths_.resize(count); }

bool PolygonPathList::SetPath(int32_t index, const Float2* points, size_t count) {
  if (index == 0 && paths_.empty()) paths_.resize(1);
  if (index < 0 || static_cast<size_t>(index) >= paths_.size()) {
    ENGINE_ERROR("The path index %d is out of range (the shape has %zu paths)", index, paths_.size());
    return false;
  }
  // points must not lie inside the path being replaced, as assign forbids a range from its own
  // vector.
  paths_[static_cast<size_t>(index)].assign(points, points + count);
  return true;
}

void PolygonPathList::SetSinglePath(const Float2* points, size_t count) {
  paths_.resize(1);
  // The new vector is complete before the old one is replaced, so points may come from path 0
  // itself.
  paths_[0] = std::vector<Float2>(points, points + count);
}

void PolygonPathList::SetRegularPolygonPath(int32_t count, Float2 radius, Float2 center) {
  paths_.clear();
  paths_.resize(1);
  // A count of zero or less leaves one empty path, not an empty list.
  if (count <= 0) return;
  std::vector<Float2>& path = paths_[0];
  path.reserve(static_cast<size_t>(count));
  const float step = kCircleTurn / static_cast<float>(count);
  float angle = 0;
  for (int32_t i = 0; i < count; ++i) {
    // Starts at the top (y up) and runs clockwise: count 4, radius (1, 1), centre (0, 0) gives
    // about (0, 1), (1, 0), (0, -1), (-1, 0).
    path.push_back({std::sin(angle) * radius.x + center.x, std::cos(angle) * radius.y + center.y});
    angle += step;
  }
}

bool PolygonPathList::SetPathsFromSpriteOutline(const void* sprite, Float2 offset, float detail,
                                                uint8_t alphaTolerance, bool holeDetection) {
  paths_.clear();
  // Loaded once, so the null test and the call use the same pointer.
  const SpriteOutlinePathsQuery query = gSpriteOutlinePaths.load();
  if (query == nullptr || !query(sprite, detail, alphaTolerance, holeDetection, *this, 0)) return false;
  if (offset.x != 0 || offset.y != 0) {
    for (std::vector<Float2>& path : paths_) {
      for (Float2& p : path) {
        p.x += offset.x;
        p.y += offset.y;
      }
    }
  }
  return true;
}

void PolygonPathList::ReplaceNonFinitePoints() {
  for (std::vector<Float2>& path : paths_) {
    for (Float2& p : path) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) p = {0, 0};
    }
  }
}

float DistancePointSegment2D(Float2 point, Float2 a, Float2 b) {
  float dx = b.x - a.x, dy = b.y - a.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (length > kNormalEpsilon) {
    dx /= length;
    dy /= length;
  }
  // Direction is unit length here, so t is a distance along the segment, clamped to its ends. For
  // a = (0, 0), b = (10, 0), point (13, 4) gives t = 13, cut to 10, and distance 5.
  float t = (point.x - a.x) * dx + (point.y - a.y) * dy;
  if (t < 0) t = 0;
  if (t > length) t = length;
  const float ex = a.x + dx * t - point.x, ey = a.y + dy * t - point.y;
  return std::sqrt(ex * ex + ey * ey);
}
