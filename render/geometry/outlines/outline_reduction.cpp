#include "render/geometry/outlines/outline_reduction.h"

#include <algorithm>
#include <cmath>

#include "foundation/math/equation_solvers.h"

namespace {

float Cross(float ax, float ay, float bx, float by) { return ax * by - ay * bx; }

void MarkNotRemovable(OutlineVertex& v) {
  v.removalCost = -1;
  v.pushDistance = 0;
}

// Both roots positive: the smaller; otherwise the larger. NaN never wins.
bool ChooseRemovalRoot(float first, float second, float* choice) {
  if (std::isnan(first) || std::isnan(second)) return false;
  *choice = first > 0 && second > 0 ? std::min(first, second) : std::max(first, second);
  return *choice >= 0.0f;
}

// (q - p) x (c - p) for vertex c between p and q: positive when c lies on the covered side of pq.
float ChordCross(const std::vector<OutlineVertex>& vertices, int32_t i) {
  const int32_t n = static_cast<int32_t>(vertices.size());
  const OutlineVertex& p = vertices[WrapIndex(i - 1, n)];
  const OutlineVertex& c = vertices[WrapIndex(i, n)];
  const OutlineVertex& q = vertices[WrapIndex(i + 1, n)];
  return Cross(q.x - p.x, q.y - p.y, c.x - p.x, c.y - p.y);
}

}  // namespace

void ComputeOutlineVertexTurn(std::vector<OutlineVertex>& vertices, int32_t i) {
  const int32_t n = static_cast<int32_t>(vertices.size());
  if (n < 3) return;
  const OutlineVertex& p = vertices[WrapIndex(i - 1, n)];
  const OutlineVertex& q = vertices[WrapIndex(i + 1, n)];
  const float t = ChordCross(vertices, i);
  const bool notch = t > 0 || (t == 0 && (p.y != q.y ? p.y < q.y : q.x < p.x));
  vertices[WrapIndex(i, n)].turn = notch ? 1 : -1;
}

void ComputeReflexRemovalCost(std::vector<OutlineVertex>& vertices, int32_t i) {
  const int32_t n = static_cast<int32_t>(vertices.size());
  if (n < 3) return;
  OutlineVertex& c = vertices[WrapIndex(i, n)];
  const float t = ChordCross(vertices, i);
  if (t > 0 || AlmostEqualUlps(t, 0, 10)) {
    c.removalCost = t;  // twice the area the bridge adds
    c.pushDistance = 0;
  } else {
    MarkNotRemovable(c);
  }
}

void ComputeConvexRemovalCost(std::vector<OutlineVertex>& vertices, int32_t i) {
  const int32_t n = static_cast<int32_t>(vertices.size());
  if (n < 5) return;
  const OutlineVertex& pp = vertices[WrapIndex(i - 2, n)];
  const OutlineVertex& p = vertices[WrapIndex(i - 1, n)];
  OutlineVertex& c = vertices[WrapIndex(i, n)];
  const OutlineVertex& q = vertices[WrapIndex(i + 1, n)];
  const OutlineVertex& qq = vertices[WrapIndex(i + 2, n)];
  const float d = p.normalX * q.normalX + p.normalY * q.normalY;
  // Opposed, perpendicular or parallel neighbour normals cannot meet at a useful push.
  if (d < 0 || AlmostEqualUlps(d, 0, 10) || AlmostEqualUlps(d, 1, 10)) {
    MarkNotRemovable(c);
    return;
  }
  // c on the line through p + e nP and q + e nQ: a quadratic in e.
  const float a = Cross(p.normalX, p.normalY, q.normalX, q.normalY);
  const float b = Cross(q.normalX - p.normalX, q.normalY - p.normalY, c.x - p.x, c.y - p.y) -
                  Cross(q.x - p.x, q.y - p.y, p.normalX, p.normalY);
  const float k = ChordCross(vertices, i);
  float first = -1, second = -1;
  float e = 0;
  if (SolveQuadratic(a, b, k, &first, &second) == 0 || !ChooseRemovalRoot(first, second, &e)) {
    MarkNotRemovable(c);
    return;
  }
  const float px = p.x + e * p.normalX, py = p.y + e * p.normalY;
  const float qx = q.x + e * q.normalX, qy = q.y + e * q.normalY;
  c.removalCost = SignedTriangleArea2(pp.x, pp.y, px, py, p.x, p.y) + SignedTriangleArea2(px, py, c.x, c.y, p.x, p.y) +
                  SignedTriangleArea2(c.x, c.y, qx, qy, q.x, q.y) + SignedTriangleArea2(qx, qy, qq.x, qq.y, q.x, q.y);
  c.pushDistance = e;
}

int32_t SelectCheapestOutlineVertex(const std::vector<OutlineVertex>& vertices) {
  int32_t best = -1;
  float bestCost = 0;
  for (size_t i = 0; i < vertices.size(); ++i) {
    const OutlineVertex& v = vertices[i];
    if (!(v.removalCost >= 0)) continue;
    const float cost = v.accumulatedCost + v.removalCost;
    if (best < 0 || cost < bestCost) {
      best = static_cast<int32_t>(i);
      bestCost = cost;
    }
  }
  return best;
}

bool SegmentCrossesOutline(const std::vector<OutlineVertex>& vertices, float ax, float ay, float bx, float by) {
  const size_t n = vertices.size();
  for (size_t i = 0; i < n; ++i) {
    const OutlineVertex& u = vertices[i];
    const OutlineVertex& w = vertices[i + 1 == n ? 0 : i + 1];
    if ((u.x == ax && u.y == ay) || (w.x == bx && w.y == by) || (u.x == bx && u.y == by) || (w.x == ax && w.y == ay)) {
      continue;
    }
    const float den = (bx - ax) * (w.y - u.y) - (by - ay) * (w.x - u.x);
    if (std::fabs(den) < kCrossingEpsilon) continue;
    const float s = ((ay - u.y) * (w.x - u.x) - (ax - u.x) * (w.y - u.y)) / den;
    const float r = ((ay - u.y) * (bx - ax) - (ax - u.x) * (by - ay)) / den;
    if (s >= 0 && s <= 1 && r >= 0 && r <= 1) return true;
  }
  return false;
}

bool RemoveCheapestOutlineVertex(Outline& outline) {
  std::vector<OutlineVertex>& v = outline.vertices;
  const int32_t n = static_cast<int32_t>(v.size());
  if (n < 5) return false;
  for (int32_t attempt = 0; attempt <= n; ++attempt) {
    const int32_t i = SelectCheapestOutlineVertex(v);
    if (i < 0) return false;
    OutlineVertex& c = v[i];
    OutlineVertex& p = v[WrapIndex(i - 1, n)];
    OutlineVertex& q = v[WrapIndex(i + 1, n)];
    if (c.turn == 1) {
      if (SegmentCrossesOutline(v, p.x, p.y, q.x, q.y)) {
        c.removalCost = -1;
        continue;
      }
      p.accumulatedCost += c.removalCost;
      q.accumulatedCost += c.removalCost;
      outline.dirtyIndices.push_back(i);
      outline.dirtyIndices.push_back(WrapIndex(i + 1, n));
    } else {
      const float e = c.pushDistance;
      const float px = p.x + e * p.normalX, py = p.y + e * p.normalY;
      const float qx = q.x + e * q.normalX, qy = q.y + e * q.normalY;
      const OutlineVertex& pp = v[WrapIndex(i - 2, n)];
      const OutlineVertex& qq = v[WrapIndex(i + 2, n)];
      const bool first = SegmentCrossesOutline(v, pp.x, pp.y, px, py);
      const bool middle = SegmentCrossesOutline(v, px, py, qx, qy);
      const bool last = SegmentCrossesOutline(v, qx, qy, qq.x, qq.y);
      if (first || middle || last) {
        c.removalCost = -1;
        continue;
      }
      p.x = px;
      p.y = py;
      q.x = qx;
      q.y = qy;
      p.accumulatedCost += c.removalCost;
      q.accumulatedCost += c.removalCost;
      for (int32_t offset : {-2, -1, 1, 2}) outline.dirtyIndices.push_back(WrapIndex(i + offset, n));
    }
    v.erase(v.begin() + i);
    for (int32_t& index : outline.dirtyIndices) {
      if (index > i) --index;
    }
    return true;
  }
  return false;
}

void ReduceOutline(Outline& outline, float reduction) {
  outline.vertices = outline.savedVertices;
  outline.dirtyIndices.clear();
  const int32_t n = static_cast<int32_t>(outline.vertices.size());
  const float amount = std::clamp(reduction, 0.0f, 1.0f);
  int32_t target = static_cast<int32_t>((1.0f - amount) * static_cast<float>(n));
  if (n >= 5) {
    target = std::max(target, 5);
    for (int32_t i = 0; i < n; ++i) outline.dirtyIndices.push_back(i);
    int32_t count;
    do {
      count = static_cast<int32_t>(outline.vertices.size());
      for (int32_t index : outline.dirtyIndices) {
        ComputeOutlineVertexNormal(outline.vertices, index);
        ComputeOutlineVertexTurn(outline.vertices, index);
      }
      for (int32_t index : outline.dirtyIndices) {
        if (outline.vertices[WrapIndex(index, count)].turn <= 0) {
          ComputeConvexRemovalCost(outline.vertices, index);
        } else {
          ComputeReflexRemovalCost(outline.vertices, index);
        }
      }
      outline.dirtyIndices.clear();
      if (!RemoveCheapestOutlineVertex(outline)) break;
    } while (count > target);
  }
  if (outline.sign == kOutlineSignOuter) ClipOutlineToBounds(outline);
}

namespace {

enum class ClipSide { kMinX, kMaxX, kMinY, kMaxY };

bool IsInside(const OutlineVertex& v, ClipSide side, float bound) {
  switch (side) {
    case ClipSide::kMinX: return v.x >= bound;
    case ClipSide::kMaxX: return v.x <= bound;
    case ClipSide::kMinY: return v.y >= bound;
    case ClipSide::kMaxY: return v.y <= bound;
  }
  return true;
}

OutlineVertex Crossing(const OutlineVertex& cur, const OutlineVertex& next, const OutlineVertex& inside, ClipSide side,
                       float bound) {
  const float m = (cur.y - next.y) / (cur.x - next.x);
  OutlineVertex out{};
  if (side == ClipSide::kMinY || side == ClipSide::kMaxY) {
    out.y = bound;
    out.x = std::isinf(m) || std::isnan(m) ? inside.x : (bound - (inside.y - inside.x * m)) / m;
  } else {
    out.x = bound;
    out.y = m * bound + (inside.y - inside.x * m);
  }
  return out;
}

}  // namespace

void ClipOutlineToBounds(Outline& outline) {
  const struct {
    ClipSide side;
    float bound;
  } sides[4] = {{ClipSide::kMinX, outline.minX},
                {ClipSide::kMaxX, outline.maxX},
                {ClipSide::kMinY, outline.minY},
                {ClipSide::kMaxY, outline.maxY}};
  std::vector<OutlineVertex> output;
  for (const auto& s : sides) {
    const std::vector<OutlineVertex>& input = outline.vertices;
    output.clear();
    const size_t n = input.size();
    for (size_t i = 0; i < n; ++i) {
      const OutlineVertex& cur = input[i];
      const OutlineVertex& next = input[i + 1 == n ? 0 : i + 1];
      const bool curIn = IsInside(cur, s.side, s.bound);
      const bool nextIn = IsInside(next, s.side, s.bound);
      OutlineVertex plain{};
      plain.x = next.x;
      plain.y = next.y;
      if (curIn && nextIn) {
        output.push_back(plain);
      } else if (curIn) {
        output.push_back(Crossing(cur, next, cur, s.side, s.bound));
      } else if (nextIn) {
        output.push_back(Crossing(cur, next, next, s.side, s.bound));
        output.push_back(plain);
      }
    }
    outline.vertices.swap(output);
  }
}
