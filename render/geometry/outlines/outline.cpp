/*
 * Geometry that outline tracing and reduction share: a tolerant float comparison, bounding boxes
 * clamped to the image, and outward vertex normals. Bounds and normals are stored results, not
 * live ones: moving or removing vertices leaves them as they were until the matching function is
 * called again. Reduction relies on this, as it clips against bounds taken before any vertex went.
 */
#include "render/geometry/outlines/outline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/geometry/outlines/collinear_vertices.h"

bool AlmostEqualUlps(float a, float b, int32_t maxUlps) {
  // Bit distance means nothing across the sign, so only +0 and -0 match here; a tiny negative
  // value is not near 0 at any maxUlps.
  if (std::signbit(a) != std::signbit(b)) return a == b;
  int32_t ia, ib;
  std::memcpy(&ia, &a, sizeof ia);
  std::memcpy(&ib, &b, sizeof ib);
  // Same sign: the bit patterns order like the values (reversed for negatives, which does not
  // change the distance).
  const int64_t difference = int64_t{ia} - int64_t{ib};
  return (difference < 0 ? -difference : difference) <= maxUlps;
}

void ComputeOutlineBounds(Outline& outline) {
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  if (!outline.vertices.empty()) {
    minX = maxX = outline.vertices[0].x;
    minY = maxY = outline.vertices[0].y;
    for (const OutlineVertex& v : outline.vertices) {
      minX = std::min(minX, v.x);
      maxX = std::max(maxX, v.x);
      minY = std::min(minY, v.y);
      maxY = std::max(maxY, v.y);
    }
  }
  // Offset vertices can lie outside the image: with a width of 64, x from -1.5 to 65 is stored as
  // 0 to 64.
  const auto clamp = [](float value, int32_t size) {
    if (value < 0) return 0.0f;
    if (value > static_cast<float>(size)) return static_cast<float>(size);
    return value;
  };
  outline.minX = clamp(minX, outline.imageWidth);
  outline.maxX = clamp(maxX, outline.imageWidth);
  outline.minY = clamp(minY, outline.imageHeight);
  outline.maxY = clamp(maxY, outline.imageHeight);
}

void SetOutlineGridSize(Outline& outline, int32_t width, int32_t height) {
  outline.imageWidth = width;
  outline.imageHeight = height;
  ComputeOutlineBounds(outline);
}

bool GetOutlineSetBounds(const std::vector<Outline>& outlines, float* x, float* y, float* width, float* height) {
  if (outlines.empty()) return false;
  // Starts from a real box, since starting from zeros would stretch the union to the origin.
  float minX = outlines[0].minX, minY = outlines[0].minY, maxX = outlines[0].maxX, maxY = outlines[0].maxY;
  for (const Outline& o : outlines) {
    minX = std::min(minX, o.minX);
    minY = std::min(minY, o.minY);
    maxX = std::max(maxX, o.maxX);
    maxY = std::max(maxY, o.maxY);
  }
  *x = minX;
  *y = minY;
  *width = maxX - minX;
  *height = maxY - minY;
  return true;
}

Outline CopyOutlineSimplified(const std::vector<Outline>& outlines, size_t index) {
  Outline copy = outlines[index];
  RemoveCollinearVertices(copy.vertices, IsPointNearSegment);
  return copy;
}

void ComputeOutlineVertexNormal(std::vector<OutlineVertex>& vertices, int32_t i) {
  const int32_t n = static_cast<int32_t>(vertices.size());
  if (n < 3) return;
  ComputeOutlineVertexNormal(vertices[WrapIndex(i - 1, n)], vertices[WrapIndex(i, n)], vertices[WrapIndex(i + 1, n)]);
}

void ComputeOutlineVertexNormal(const OutlineVertex& p, OutlineVertex& c, const OutlineVertex& q) {
  const auto edgeNormal = [](const OutlineVertex& from, const OutlineVertex& to, float* nx, float* ny) {
    const float dx = to.x - from.x, dy = to.y - from.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length > kNormalEpsilon) {
      *nx = dy / length;
      *ny = -dx / length;
    } else {
      *nx = *ny = 0;
    }
  };
  // At a top-left corner the edge coming up gives (-1, 0) and the edge going right gives (0, -1);
  // the sum normalises to about (-0.71, -0.71).
  float ax, ay, bx, by;
  edgeNormal(p, c, &ax, &ay);
  edgeNormal(c, q, &bx, &by);
  const float sx = ax + bx, sy = ay + by;
  const float length = std::sqrt(sx * sx + sy * sy);
  // The two edges of a spike cancel out, and a zero normal then keeps offsets from moving the
  // vertex.
  if (length > kNormalEpsilon) {
    c.normalX = sx / length;
    c.normalY = sy / length;
  } else {
    c.normalX = c.normalY = 0;
  }
}
