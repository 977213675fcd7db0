/*
 * Turns a view frustum into corner points and derives spheres, polygons and point lists from them.
 * The order of the device table carries through: corner i and corner i + 4 lie on one side edge,
 * which the slice interpolation and the face table rely on. One plane clipper serves both polygon
 * routines; it writes to fixed arrays without a bound of its own, so its callers check for room
 * first and drop a polygon that would not fit. No state outlives a call.
 */
#include "render/geometry/bounds/frustum_clipping.h"

#include <cmath>

#include "render/geometry/bounds/bounds_math.h"

namespace {
// Depth runs from -1 on the near face to 1 on the far face, so the matrix given to
// CalculateFrustumCorners has to invert a projection with that range.
constexpr float kDeviceCorners[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                        {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
// The six faces of a frustum or slice, each around the face with one orientation.
constexpr int kFaces[6][4] = {{0, 1, 2, 3}, {7, 6, 5, 4}, {0, 3, 7, 4}, {1, 5, 6, 2}, {4, 5, 1, 0}, {6, 7, 3, 2}};

constexpr int kSliceVertices = 256;
constexpr int kSlicePolygons = 128;
constexpr int kProjectedVertices = 128;

// The full product with the divide by w; the origin when w is (nearly) zero.
Float3 Project(const Matrix44& m, const Float3& p) {
  const float x = m.m[0] * p.x + m.m[4] * p.y + m.m[8] * p.z + m.m[12];
  const float y = m.m[1] * p.x + m.m[5] * p.y + m.m[9] * p.z + m.m[13];
  const float z = m.m[2] * p.x + m.m[6] * p.y + m.m[10] * p.z + m.m[14];
  const float w = m.m[3] * p.x + m.m[7] * p.y + m.m[11] * p.z + m.m[15];
  if (std::fabs(w) <= kProjectEpsilon) return {0, 0, 0};
  const float inverse = 1.0f / w;
  return {x * inverse, y * inverse, z * inverse};
}

// Weighting both ends gives exactly a at t = 0 and exactly b at t = 1 for finite points, so a
// slice from 0 to 1 reproduces the frustum's corners.
Float3 Lerp(const Float3& a, const Float3& b, float t) { return b * t + a * (1.0f - t); }

// A 4x4 determinant of four rows, through the matrix's own (double precision) expansion.
double DeterminantOfRows(const float rows[4][4]) {
  Matrix44 matrix;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) matrix.Get(r, c) = rows[r][c];
  }
  return matrix.Determinant();
}
}  // namespace

void CalculateFrustumCorners(const Matrix44& inverseViewProjection, Float3 corners[8]) {
  for (int i = 0; i < 8; ++i) {
    corners[i] = Project(inverseViewProjection, {kDeviceCorners[i][0], kDeviceCorners[i][1], kDeviceCorners[i][2]});
  }
}

void InterpolateFrustumCorners(const Float3 corners[8], float t0, float t1, Float3 out[8]) {
  for (int i = 0; i < 4; ++i) {
    // Both corners are copied before either output is written, so out may be the same array as
    // corners.
    const Float3 nearCorner = corners[i];
    const Float3 farCorner = corners[4 + i];
    out[i] = Lerp(nearCorner, farCorner, t0);
    out[4 + i] = Lerp(nearCorner, farCorner, t1);
  }
}

// Each point satisfies |p|^2 - 2(c.p) + k = 0 with k = |c|^2 - r^2, which is linear in c and k.
// The points (1,0,0), (-1,0,0), (0,1,0), (0,0,1) all have s = 1, so the dx, dy and dz rows hold
// two equal columns and the centre is 0; the c determinant is minus the a determinant, so r^2 = 0
// + 1. The points must not share a plane, as the a determinant is then 0.
void CircumscribedSphere(const Float3 points[4], Float3* center, float* radius) {
  float a[4][4], dx[4][4], dy[4][4], dz[4][4], c[4][4];
  for (int i = 0; i < 4; ++i) {
    const Float3& p = points[i];
    const float s = p.x * p.x + p.y * p.y + p.z * p.z;
    const float rowA[4] = {p.x, p.y, p.z, 1};
    const float rowX[4] = {s, p.y, p.z, 1};
    const float rowY[4] = {s, p.x, p.z, 1};
    const float rowZ[4] = {s, p.x, p.y, 1};
    const float rowC[4] = {s, p.x, p.y, p.z};
    for (int k = 0; k < 4; ++k) {
      a[i][k] = rowA[k];
      dx[i][k] = rowX[k];
      dy[i][k] = rowY[k];
      dz[i][k] = rowZ[k];
      c[i][k] = rowC[k];
    }
  }
  const double determinant = DeterminantOfRows(a);
  const double half = 0.5 / determinant;
  const Float3 middle = {static_cast<float>(DeterminantOfRows(dx) * half),
                         static_cast<float>(-DeterminantOfRows(dy) * half),
                         static_cast<float>(DeterminantOfRows(dz) * half)};
  *center = middle;
  // Rounding can push a tiny squared radius below 0; the clamp on the next line keeps the root
  // from becoming NaN.
  const double squared = double{middle.SqrMagnitude()} - DeterminantOfRows(c) / determinant;
  *radius = static_cast<float>(std::sqrt(squared > 0.0 ? squared : 0.0));
}

// Tries the sphere on the far diagonal, then the one on the near edge 0-3, then the sphere through
// all four points. Near half-size 1 at z = 1 and far half-size 2 at z = 2: the far centre has
// squared radius 8 and the near corners are at 3, so the first fits. With the faces at z = 10 and
// 20 the near corners are at 102, and the last case gives z = 15.3 and squared radius 30.09. Four
// corners stand for eight when the slice is symmetric about its axis.
void CalculateSliceBoundingSphere(const Float3 corners[8], Float3* center, float* radius) {
  const Float3 p0 = corners[0], p1 = corners[3], p2 = corners[5], p3 = corners[7];
  Float3 middle = (p2 + p3) * 0.5f;
  float squared = (p2 - middle).SqrMagnitude();
  if (squared >= (p0 - middle).SqrMagnitude() && squared >= (p1 - middle).SqrMagnitude()) {
    *center = middle;
    *radius = std::sqrt(squared);
    return;
  }
  middle = (p0 + p1) * 0.5f;
  squared = (p0 - middle).SqrMagnitude();
  if (squared >= (p2 - middle).SqrMagnitude() && squared >= (p3 - middle).SqrMagnitude()) {
    *center = middle;
    *radius = std::sqrt(squared);
    return;
  }
  const Float3 points[4] = {p0, p1, p2, p3};
  CircumscribedSphere(points, center, radius);
}

// The base is a square of half-size distance / divisor across local +z: distance 10 and divisor 2
// give corners at (+-5, +-5, 10). The divisor must not be 0.
void CalculateSpotPyramidPoints(float distance, float divisor, const Matrix44& matrix, Float3 out[5]) {
  out[0] = matrix.GetTranslation();
  const float h = distance / divisor;
  const Float3 local[4] = {{-h, -h, distance}, {h, -h, distance}, {h, h, distance}, {-h, h, distance}};
  for (int i = 0; i < 4; ++i) out[1 + i] = matrix.MultiplyPoint3(local[i]);
}

// Keeping y >= 0 of the triangle (0,-1), (2,1), (-2,1) emits the crossing (1,0), then (2,1),
// (-2,1) and the crossing (-1,0); the two crossings also go to the cap.
bool ClipPolygonByPlane(uint8_t count, const Float3* vertices, const Plane& plane, uint8_t* outCount,
                        Float3* outVertices, uint8_t* capCount, Float3* capVertices) {
  *outCount = 0;
  if (count < 3) return false;
  bool outside[256];
  for (int i = 0; i < count; ++i) outside[i] = Dot(plane.normal, vertices[i]) + plane.distance < 0.0f;
  int emitted = 0;
  auto crossing = [&](int from, int to) {
    Float3 point;
    if (!IntersectSegmentPlane(vertices[from], vertices[to], plane, &point)) return;
    outVertices[emitted++] = point;
    // The cap count is not reset here, unlike outCount, so the caller zeroes it and can gather the
    // crossings of several polygons in one list.
    if (capCount != nullptr && capVertices != nullptr) capVertices[(*capCount)++] = point;
  };
  for (int i = 0; i < count; ++i) {
    const int next = i + 1 < count ? i + 1 : 0;
    if (!outside[i] && !outside[next]) {
      outVertices[emitted++] = vertices[next];
    } else if (!outside[i]) {
      crossing(i, next);
    } else if (!outside[next]) {
      crossing(i, next);
      outVertices[emitted++] = vertices[next];
    }
  }
  *outCount = static_cast<uint8_t>(emitted);
  return emitted > 0;
}

void CalculateClippedPolygonsProjectedBounds(const Float3* vertices, const uint8_t* counts, uint8_t polygonCount,
                                             const Plane& plane, const Matrix44& matrix, MinMaxBox* box) {
  Float3 clipped[kProjectedVertices];
  Float3 unusedCaps[kProjectedVertices];
  int used = 0;
  int read = 0;
  for (int p = 0; p < polygonCount; ++p) {
    const uint8_t count = counts[p];
    // A clipped convex polygon gains at most one vertex; what would not fit is not projected.
    if (used + count + 1 <= kProjectedVertices) {
      uint8_t outCount = 0;
      uint8_t capCount = 0;
      ClipPolygonByPlane(count, vertices + read, plane, &outCount, clipped + used, &capCount, unusedCaps);
      used += outCount;
    }
    // Advances past a skipped polygon too, because the vertices of the polygons are packed end to
    // end.
    read += count;
  }
  for (int i = 0; i < used; ++i) box->Encapsulate(Project(matrix, clipped[i]));
  // An empty box that gained no point stays empty, since +infinity and -infinity pass the clamps
  // unchanged. A box at x 3 to 5 ends with minimum 3 above maximum 1. z is not clamped.
  box->minimum.x = std::fmax(box->minimum.x, -1.0f);
  box->minimum.y = std::fmax(box->minimum.y, -1.0f);
  box->maximum.x = std::fmin(box->maximum.x, 1.0f);
  box->maximum.y = std::fmin(box->maximum.y, 1.0f);
}

bool ClipAndExtrudeFrustumSlice(const Float3 corners[8], const Float3& direction, const MinMaxBox& box,
                                DynamicArray<Float3>& points) {
  Float3 buffers[2][kSliceVertices];
  uint8_t counts[2][kSlicePolygons];
  Float3 caps[kSliceVertices];
  int polygonCount = 6;
  int current = 0;
  for (int f = 0; f < 6; ++f) {
    counts[0][f] = 4;
    for (int v = 0; v < 4; ++v) buffers[0][f * 4 + v] = corners[kFaces[f][v]];
  }
  const Plane planes[6] = {{{0, 1, 0}, -box.minimum.y}, {{0, -1, 0}, box.maximum.y}, {{1, 0, 0}, -box.minimum.x},
                           {{-1, 0, 0}, box.maximum.x}, {{0, 0, 1}, -box.minimum.z}, {{0, 0, -1}, box.maximum.z}};
  int vertexTotal = 0;
  // Each pass reads one buffer and writes the other, since a clipped polygon can be longer than
  // its source.
  for (int k = 0; k < 6 && polygonCount > 0; ++k) {
    const int next = 1 - current;
    int read = 0;
    int written = 0;
    int kept = 0;
    uint8_t capCount = 0;
    for (int p = 0; p < polygonCount; ++p) {
      const uint8_t count = counts[current][p];
      // A clip adds at most one vertex to the polygon and two crossings to the cap.
      if (written + count + 1 <= kSliceVertices && capCount + 2 <= 255 && kept < kSlicePolygons) {
        uint8_t outCount = 0;
        if (ClipPolygonByPlane(count, buffers[current] + read, planes[k], &outCount, buffers[next] + written,
                               &capCount, caps)) {
          counts[next][kept++] = outCount;
          written += outCount;
        }
      }
      read += count;
    }
    // The cap closes the hole the plane cut. Without caps, a box lying wholly inside the slice
    // would lose all six faces and give no points. The last plane needs none: nothing cuts it
    // afterwards, and its crossings are already vertices of the clipped polygons.
    if (k < 5 && capCount > 0 && kept < kSlicePolygons && written + capCount <= kSliceVertices) {
      for (int i = 0; i < capCount; ++i) buffers[next][written + i] = caps[i];
      counts[next][kept++] = capCount;
      written += capCount;
    }
    polygonCount = kept;
    vertexTotal = written;
    current = next;
  }
  if (polygonCount == 0) return true;
  if (!points.ReserveElements(points.size + static_cast<size_t>(vertexTotal) * 2)) return false;
  const Float3 back = -direction;
  int read = 0;
  for (int p = 0; p < polygonCount; ++p) {
    for (int v = 0; v < counts[current][p]; ++v) {
      const Float3& vertex = buffers[current][read + v];
      if (points.PushBack(vertex) == nullptr) return false;
      Float3 exit;
      // A vertex whose ray reports no exit is appended alone, so the list need not alternate
      // strictly between vertex and exit.
      if (IntersectRayMinMaxBox(vertex, back, box, &exit) && points.PushBack(exit) == nullptr) return false;
    }
    read += counts[current][p];
  }
  return true;
}
