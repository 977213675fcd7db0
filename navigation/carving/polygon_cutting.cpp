// Cutting one polygon by a footprint's outline: the part inside (with where each point came from),
// the triangles that fill the rest, and their merging back into convex polygons.
#include <cmath>
#include <cstring>

#include "navigation/carving/carved_polygon_set.h"
#include "navigation/core/navigation_geometry.h"

namespace {

// Views points as packed floats. IsConvexPolygon2D gets a whole array this way, so Float3 must
// stay x, y, z without padding.
const float* F(const Float3& p) { return &p.x; }

bool SamePoint(const Float3& a, const Float3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// -1: every point inside; 1: every point outside (cut emptied); 0: split, keeping the inside.
// outPoints and outCodes hold 2 * points.size entries, distances points.size.
int32_t ClassifyAndSplit(CarvingArray<Float3>& points, CarvingArray<uint8_t>& codes, CarvingArray<Float3>& outPoints,
                         CarvingArray<uint8_t>& outCodes, float* distances, const HullPlane& plane, uint8_t planeCode,
                         float tolerance) {
  const int32_t n = points.size;
  if (n <= 1) return -1;
  float largest = -INFINITY, smallest = INFINITY;
  for (int32_t i = 0; i < n; ++i) {
    float d = PlaneDistance(plane, points[i]);
    // Points within the tolerance count as lying on the plane, so no crossing is made right beside
    // an existing corner.
    if (std::fabs(d) < tolerance) d = 0.0f;
    distances[i] = d;
    largest = std::fmax(largest, d);
    smallest = std::fmin(smallest, d);
  }
  // A polygon that only touches the plane has largest or smallest equal to 0 and goes through the
  // split: the first case keeps every point, the second just the touching ones, which may be a
  // single point.
  if (largest < 0.0f) return -1;
  if (smallest > 0.0f) return 1;
  outPoints.Clear();
  outCodes.Clear();
  for (int32_t i = 0; i < n; ++i) {
    const int32_t previous = i == 0 ? n - 1 : i - 1;
    const float dp = distances[previous], dc = distances[i];
    const Float3& prev = points[previous];
    const Float3& cur = points[i];
    if (dc < 0.0f && dp > 0.0f) {
      // t is the weight of the outside point: with dp = 3 and dc = -1 it is 1 / 4, and 3 * 0.25 -
      // 1 * 0.75 = 0 puts the result on the plane. The other branch weighs its outside point
      // alike, so an edge gives the same cut point in either direction.
      const float t = -dc / (dp - dc);
      outPoints.Push(prev * t + cur * (1.0f - t));
      // A code names the edge that arrives at its point. Here that edge runs along the plane; in
      // the other branch the new point ends the inside part of the edge to cur and takes its code.
      outCodes.Push(planeCode);
    } else if (dc > 0.0f && dp < 0.0f) {
      const float t = -dp / (dc - dp);
      outPoints.Push(cur * t + prev * (1.0f - t));
      outCodes.Push(codes[i]);
    }
    if (dc <= 0.0f) {
      outPoints.Push(cur);
      outCodes.Push(dp > 0.0f && dc == 0.0f ? planeCode : codes[i]);
    }
  }
  return 0;
}

bool AddTriangle(CarvingArray<CarvedPiece>& pieces, const Float3& a, const Float3& b, const Float3& c) {
  // Skipping a degenerate triangle counts as success; false is left for a failed Push.
  if (IsDegenerateTriangle(F(a), F(b), F(c))) return true;
  CarvedPiece piece{};
  piece.points[0] = a;
  piece.points[1] = b;
  piece.points[2] = c;
  piece.count = 3;
  return pieces.Push(piece);
}

}  // namespace

bool ClipPolygonByFootprint(CarvingArray<Float3>& points, CarvingArray<uint8_t>& codes, const HullPlane* planes,
                            int32_t planeCount, float tolerance) {
  codes.Clear();
  if (!codes.Reserve(points.size)) return false;
  for (int32_t i = 0; i < points.size; ++i) codes.Push(static_cast<uint8_t>(i));
  CarvingArray<Float3> splitPoints;
  CarvingArray<uint8_t> splitCodes;
  CarvingArray<float> distances;
  bool ok = true;
  for (int32_t k = 0; k < planeCount && ok; ++k) {
    // ClassifyAndSplit does not check its pushes, so room for two entries per point is made before
    // each call; the arrays trade places below, and a split can add points.
    if (!splitPoints.Reserve(2 * points.size) || !splitCodes.Reserve(2 * points.size) ||
        !distances.Reserve(points.size)) {
      ok = false;
      break;
    }
    const int32_t result = ClassifyAndSplit(points, codes, splitPoints, splitCodes, distances.data, planes[k],
                                            static_cast<uint8_t>(kCutPlaneCode | (k & 0x7F)), tolerance);
    if (result == 1) {
      points.Clear();
      codes.Clear();
      break;
    }
    if (result == 0) {
      CarvingArray<Float3> p = points;
      points = splitPoints;
      splitPoints = p;
      CarvingArray<uint8_t> c = codes;
      codes = splitCodes;
      splitCodes = c;
    }
  }
  splitPoints.Free();
  splitCodes.Free();
  distances.Free();
  return ok;
}

bool FillRemainder(CarvingArray<CarvedPiece>& pieces, const Float3* polygon, int32_t n, const CarvingArray<Float3>& cut,
                   const CarvingArray<uint8_t>& codes, const HullPlane* planes, float tolerance) {
  const int32_t m = cut.size;
  uint8_t covered[kNavigationMaxPolygonVertices] = {};
  for (uint8_t code : codes)
    if (code < kCutPlaneCode && code < n) covered[code] = 1;
  auto next = [n](int32_t i) { return i + 1 == n ? 0 : i + 1; };
  auto previous = [n](int32_t i) { return i == 0 ? n - 1 : i - 1; };
  // The cut shrank to one point: a fan from it over the polygon's edges fills everything, and
  // AddTriangle drops the triangles that collapse at that point.
  if (m == 1) {
    for (int32_t i = 0; i < n; ++i)
      if (!covered[i] && !AddTriangle(pieces, cut[0], polygon[i], polygon[next(i)])) return false;
    return true;
  }
  CarvingArray<int32_t> firstLast;
  if (!firstLast.Resize(2 * m)) return false;
  int32_t* first = firstLast.data;
  int32_t* last = first + m;
  for (int32_t k = 0; k < 2 * m; ++k) first[k] = -1;
  bool ok = true;
  for (int32_t k = 0; k < m && ok; ++k) {
    if (codes[k] < kCutPlaneCode) continue;
    const int32_t prev = k == 0 ? m - 1 : k - 1;
    const HullPlane& plane = planes[codes[k] & 0x7F];
    int32_t g = -1;
    // Only a vertex more than the tolerance beyond the plane can be the apex; with none, nothing
    // is left to fill outside this edge.
    float farthest = tolerance;
    for (int32_t i = 0; i < n; ++i) {
      const float d = PlaneDistance(plane, polygon[i]);
      if (d > farthest) {
        farthest = d;
        g = i;
      }
    }
    if (g == -1) continue;
    // first[k] is the apex of the cut edge arriving at k, last[k] that of the edge leaving it; the
    // fans below close the gap between the two.
    first[k] = g;
    last[prev] = g;
    ok = AddTriangle(pieces, cut[k], cut[prev], polygon[g]);
  }
  // Example: the square (0,0), (4,0), (4,4), (0,4) cut at x = 2 leaves edge 1 to 2 uncovered. The
  // loop above adds (2,4), (2,0), (4,0); the forward walk from cut point (2,4) then adds (2,4),
  // (4,0), (4,4) and stops at the covered edge 2 to 3. Each added triangle covers its edge, so a
  // walk ends even when the other apex is -1.
  for (int32_t k = 0; k < m && ok; ++k) {
    if (first[k] != -1) {
      for (int32_t idx = first[k]; idx != last[k];) {
        const int32_t nxt = next(idx);
        if (covered[nxt]) break;
        if (IsDegenerateTriangle(F(cut[k]), F(polygon[idx]), F(polygon[nxt]))) break;
        if (!(ok = AddTriangle(pieces, cut[k], polygon[idx], polygon[nxt]))) break;
        covered[nxt] = 1;
        idx = nxt;
      }
    }
    if (last[k] != -1 && ok) {
      for (int32_t idx = last[k]; idx != first[k];) {
        const int32_t prv = previous(idx);
        if (covered[idx]) break;
        if (IsDegenerateTriangle(F(cut[k]), F(polygon[prv]), F(polygon[idx]))) break;
        if (!(ok = AddTriangle(pieces, cut[k], polygon[prv], polygon[idx]))) break;
        covered[idx] = 1;
        idx = prv;
      }
    }
  }
  firstLast.Free();
  return ok;
}

bool TryMergePair(const CarvedPiece& a, const CarvedPiece& b, CarvedPiece& merged) {
  const int32_t na = a.count, nb = b.count;
  // The two shared points count once, so a merge has at most 6 points: 4 + 4 - 2 passes, 4 + 5 - 2
  // = 7 does not.
  if (na <= 2 || nb <= 2 || na + nb - 2 >= 7) return false;
  for (int32_t i = 0; i < na; ++i) {
    const int32_t i1 = (i + 1) % na;
    for (int32_t j = 0; j < nb; ++j) {
      const int32_t j1 = (j + 1) % nb;
      if (!SamePoint(a.points[i], b.points[j1]) || !SamePoint(a.points[i1], b.points[j])) continue;
      const Float3& aBefore = a.points[(i + na - 1) % na];
      const Float3& aAfter = a.points[(i + 2) % na];
      const Float3& bAfter = b.points[(j + 2) % nb];
      const Float3& bBefore = b.points[(j + nb - 1) % nb];
      if (!(TriangleArea2D(F(aBefore), F(a.points[i]), F(bAfter)) > 0.0f) ||
          !(TriangleArea2D(F(a.points[i1]), F(aAfter), F(bBefore)) > 0.0f))
        return false;
      CarvedPiece result{};
      // Takes a from i1 round to the point before i, then b from j1, which equals a's point i, so
      // each shared point enters once.
      for (int32_t k = 0; k < na - 1; ++k) result.points[result.count++] = a.points[(i1 + k) % na];
      for (int32_t k = 0; k < nb - 1; ++k) result.points[result.count++] = b.points[(j1 + k) % nb];
      if (!IsConvexPolygon2D(F(result.points[0]), result.count)) return false;
      merged = result;
      return true;
    }
  }
  return false;
}

void MergePieces(CarvingArray<CarvedPiece>& pieces) {
  for (int32_t i = 0; i < pieces.size; ++i) {
    CarvedPiece current = pieces[i];
    // Going down from the end, a removal shifts only pieces already tried, so none is skipped.
    // Those are not tried again with the grown piece in this sweep.
    for (int32_t j = pieces.size - 1; j > i; --j) {
      CarvedPiece merged;
      if (!TryMergePair(current, pieces[j], merged)) continue;
      current = merged;
      std::memmove(static_cast<void*>(pieces.data + j), static_cast<const void*>(pieces.data + j + 1),
                   sizeof(CarvedPiece) * static_cast<size_t>(pieces.size - j - 1));
      --pieces.size;
    }
    pieces[i] = current;
  }
}
