/*
 * Turns outlines into one indexed mesh: each outline, stripped of collinear vertices, becomes a
 * contour of a single libtess2 tessellator, and the triangles it returns are indexed afresh by a
 * welder that appends to the caller's vertex list. That list must start empty, because the welder
 * finds only vertices it appended itself. Snapping comes last, after welding.
 */
#include "render/geometry/outlines/outline_triangulation.h"

#include <cmath>
#include <unordered_map>

#include "foundation/reporting/report.h"
#include "platform/tess/tess.h"
#include "render/geometry/outlines/collinear_vertices.h"

namespace {

// Welds positions within kWeldEpsilon on both axes to the earliest such vertex, as a search from
// the first vertex would, without searching: positions are bucketed by cells of the tolerance, and
// a match can only lie in the eight neighbouring cells or its own.
class VertexWelder {
 public:
  explicit VertexWelder(std::vector<Float2>& vertices) : vertices_(vertices) {}

  // The index of the welded vertex, appending it when new.
  size_t Find(float x, float y) {
    const int64_t cx = Cell(x), cy = Cell(y);
    size_t best = SIZE_MAX;
    // A match does not end the search, since another cell may hold a lower index. With tolerance e
    // and equal y, x = 0.9e lies in cell 0 and x = 1.8e in cell 1, yet they weld.
    for (int64_t dy = -1; dy <= 1; ++dy) {
      for (int64_t dx = -1; dx <= 1; ++dx) {
        const auto found = cells_.find(Key(cx + dx, cy + dy));
        if (found == cells_.end()) continue;
        for (size_t index : found->second) {
          if (index >= best) break;  // each cell's list is ascending
          const Float2& v = vertices_[index];
          if (std::fabs(x - v.x) <= kWeldEpsilon && std::fabs(y - v.y) <= kWeldEpsilon) best = index;
        }
      }
    }
    if (best != SIZE_MAX) return best;
    const size_t index = vertices_.size();
    vertices_.push_back({x, y});
    cells_[Key(cx, cy)].push_back(index);
    return index;
  }

 private:
  static int64_t Cell(float value) {
    const double cell = std::floor(static_cast<double>(value) / kWeldEpsilon);
    // Converting a double beyond the int64_t range is undefined, hence the clamp; staying well
    // below 2^63 also keeps the steps of one cell in Find from overflowing.
    constexpr double kLimit = 4.0e18;
    return static_cast<int64_t>(cell < -kLimit ? -kLimit : (cell > kLimit ? kLimit : cell));
  }
  // Cells may share a key: their indices then share one list, still ascending, and the distance
  // test in Find rejects false matches.
  static uint64_t Key(int64_t x, int64_t y) {
    return static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(y) + 0x7F4A7C159E3779B9ull);
  }

  std::vector<Float2>& vertices_;
  std::unordered_map<uint64_t, std::vector<size_t>> cells_;
};

}  // namespace

bool TriangulateOutlines(const std::vector<Outline>& outlines, std::vector<Float2>& outVertices,
                         std::vector<uint16_t>& outIndices, bool roundToPixels) {
  if (outlines.empty()) return true;
  outVertices.clear();
  outIndices.clear();
  TESStesselator* tess = tessNewTess(nullptr);
  if (tess == nullptr) {
    ENGINE_ERROR("The outlines cannot be triangulated: no tessellator could be made");
    return false;
  }
  std::vector<OutlineVertex> copy;
  for (const Outline& outline : outlines) {
    copy = outline.vertices;
    RemoveCollinearVertices(copy, IsPointNearSegment);
    if (!copy.empty()) {
      // The stride skips the other fields, so x and y must come first in OutlineVertex.
      tessAddContour(tess, 2, copy.data(), static_cast<int>(sizeof(OutlineVertex)), static_cast<int>(copy.size()));
    }
  }
  tessTesselate(tess, TESS_WINDING_NONZERO, TESS_POLYGONS, 3, 2, nullptr);
  const int elementCount = tessGetElementCount(tess);
  const TESSindex* elements = tessGetElements(tess);
  const TESSreal* vertices = tessGetVertices(tess);
  VertexWelder welder(outVertices);
  bool ok = true;
  outIndices.reserve(static_cast<size_t>(elementCount) * 3);
  for (int e = 0; e < elementCount && ok; ++e) {
    for (int k = 0; k < 3; ++k) {
      const TESSindex corner = elements[e * 3 + k];
      const size_t index = welder.Find(vertices[corner * 2], vertices[corner * 2 + 1]);
      // Stored indices end at 65534. The vertex refused here is already appended, so the failure
      // branch clears both outputs.
      if (index >= kMaxTriangulatedVertices) {
        ok = false;
        break;
      }
      outIndices.push_back(static_cast<uint16_t>(index));
    }
  }
  // Elements and vertices point into the tessellator's memory, so it can go only after the loop.
  tessDeleteTess(tess);
  if (!ok) {
    ENGINE_ERROR("The outlines give more than %zu distinct vertices, more than 16-bit indices can name; no mesh made",
                 kMaxTriangulatedVertices);
    outVertices.clear();
    outIndices.clear();
    return false;
  }
  if (roundToPixels) {
    for (Float2& v : outVertices) {
      // Halves round up: 2.5 gives 3, -2.5 gives -2. Vertices meeting on one pixel keep separate
      // indices.
      v.x = std::floor(v.x + 0.5f);
      v.y = std::floor(v.y + 0.5f);
    }
  }
  return true;
}
