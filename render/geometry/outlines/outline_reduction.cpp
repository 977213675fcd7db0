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
float ChordCross(const OutlineVertex& p, const OutlineVertex& c, const OutlineVertex& q) {
  return Cross(q.x - p.x, q.y - p.y, c.x - p.x, c.y - p.y);
}

// The per-vertex steps, given the vertex and its neighbours: the vector forms below and the reduction's
// linked ring both call them.
void ComputeTurn(const OutlineVertex& p, OutlineVertex& c, const OutlineVertex& q) {
  const float t = ChordCross(p, c, q);
  const bool notch = t > 0 || (t == 0 && (p.y != q.y ? p.y < q.y : q.x < p.x));
  c.turn = notch ? 1 : -1;
}

void ComputeReflexCost(const OutlineVertex& p, OutlineVertex& c, const OutlineVertex& q) {
  const float t = ChordCross(p, c, q);
  if (t > 0 || AlmostEqualUlps(t, 0, 10)) {
    c.removalCost = t;  // twice the area the bridge adds
    c.pushDistance = 0;
  } else {
    MarkNotRemovable(c);
  }
}

void ComputeConvexCost(const OutlineVertex& pp, const OutlineVertex& p, OutlineVertex& c, const OutlineVertex& q,
                       const OutlineVertex& qq) {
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
  const float k = ChordCross(p, c, q);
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

// Whether the segment a-b crosses the edge u-w (an edge that shares an end with it never does).
bool EdgeCrossesSegment(const OutlineVertex& u, const OutlineVertex& w, float ax, float ay, float bx, float by) {
  if ((u.x == ax && u.y == ay) || (w.x == bx && w.y == by) || (u.x == bx && u.y == by) || (w.x == ax && w.y == ay)) {
    return false;
  }
  const float den = (bx - ax) * (w.y - u.y) - (by - ay) * (w.x - u.x);
  if (std::fabs(den) < kCrossingEpsilon) return false;
  const float s = ((ay - u.y) * (w.x - u.x) - (ax - u.x) * (w.y - u.y)) / den;
  const float r = ((ay - u.y) * (bx - ax) - (ax - u.x) * (by - ay)) / den;
  return s >= 0 && s <= 1 && r >= 0 && r <= 1;
}

// Where a bulge's neighbours go when it is removed.
struct PushedNeighbours {
  float px, py, qx, qy;
};
PushedNeighbours PushNeighbours(const OutlineVertex& p, const OutlineVertex& c, const OutlineVertex& q) {
  const float e = c.pushDistance;
  return {p.x + e * p.normalX, p.y + e * p.normalY, q.x + e * q.normalX, q.y + e * q.normalY};
}

// Whether any of the three edges a push makes (pp to the pushed p, between the pushed pair, the
// pushed q to qq) crosses the outline, by the given segment test.
template <class SegmentTest>
bool PushCrosses(SegmentTest crosses, const OutlineVertex& pp, const PushedNeighbours& pushed, const OutlineVertex& qq) {
  return crosses(pp.x, pp.y, pushed.px, pushed.py) || crosses(pushed.px, pushed.py, pushed.qx, pushed.qy) ||
         crosses(pushed.qx, pushed.qy, qq.x, qq.y);
}

// What a removal does to c's neighbours: a bulge's move to their pushed places (pushed non-null),
// and both take its cost.
void ApplyRemoval(OutlineVertex& p, const OutlineVertex& c, OutlineVertex& q, const PushedNeighbours* pushed) {
  if (pushed != nullptr) {
    p.x = pushed->px;
    p.y = pushed->py;
    q.x = pushed->qx;
    q.y = pushed->qy;
  }
  p.accumulatedCost += c.removalCost;
  q.accumulatedCost += c.removalCost;
}

}  // namespace

void ComputeOutlineVertexTurn(std::vector<OutlineVertex>& vertices, int32_t i) {
  const int32_t n = static_cast<int32_t>(vertices.size());
  if (n < 3) return;
  ComputeTurn(vertices[WrapIndex(i - 1, n)], vertices[WrapIndex(i, n)], vertices[WrapIndex(i + 1, n)]);
}

void ComputeReflexRemovalCost(std::vector<OutlineVertex>& vertices, int32_t i) {
  const int32_t n = static_cast<int32_t>(vertices.size());
  if (n < 3) return;
  ComputeReflexCost(vertices[WrapIndex(i - 1, n)], vertices[WrapIndex(i, n)], vertices[WrapIndex(i + 1, n)]);
}

void ComputeConvexRemovalCost(std::vector<OutlineVertex>& vertices, int32_t i) {
  const int32_t n = static_cast<int32_t>(vertices.size());
  if (n < 5) return;
  ComputeConvexCost(vertices[WrapIndex(i - 2, n)], vertices[WrapIndex(i - 1, n)], vertices[WrapIndex(i, n)],
                    vertices[WrapIndex(i + 1, n)], vertices[WrapIndex(i + 2, n)]);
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
    if (EdgeCrossesSegment(vertices[i], vertices[i + 1 == n ? 0 : i + 1], ax, ay, bx, by)) return true;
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
      ApplyRemoval(p, c, q, nullptr);
      outline.dirtyIndices.push_back(i);
      outline.dirtyIndices.push_back(WrapIndex(i + 1, n));
    } else {
      const PushedNeighbours pushed = PushNeighbours(p, c, q);
      const OutlineVertex& pp = v[WrapIndex(i - 2, n)];
      const OutlineVertex& qq = v[WrapIndex(i + 2, n)];
      const auto crosses = [&v](float ax, float ay, float bx, float by) { return SegmentCrossesOutline(v, ax, ay, bx, by); };
      if (PushCrosses(crosses, pp, pushed, qq)) {
        c.removalCost = -1;
        continue;
      }
      ApplyRemoval(p, c, q, &pushed);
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

namespace {

// The reduction over a linked ring of the saved vertices, so that it costs n log n rather than n^2:
// removal unlinks in place, the cheapest vertex comes from a heap, and the crossing tests look only
// at the edges a grid finds near the segment. It removes the same vertices, in the same order, as
// the vector steps above: ties go to the vertex first in the outline (the lowest id, since removal
// keeps the order), and the grid only skips edges that cannot cross.
class ReductionRing {
 public:
  explicit ReductionRing(std::vector<OutlineVertex>& vertices)
      : v_(vertices), next_(vertices.size()), previous_(vertices.size()), alive_(vertices.size(), 1),
        stamp_(vertices.size(), 0), count_(static_cast<int32_t>(vertices.size())) {
    for (int32_t i = 0; i < count_; ++i) {
      next_[i] = i + 1 == count_ ? 0 : i + 1;
      previous_[i] = i == 0 ? count_ - 1 : i - 1;
    }
    SetUpGrid();
    for (int32_t i = 0; i < count_; ++i) InsertEdge(i);
  }

  // Recomputes the dirty vertices as the vector loop does (normals and turns first, then costs), and
  // queues every vertex whose cost may have changed.
  void Refresh(const std::vector<int32_t>& dirty, const std::vector<int32_t>& touched) {
    for (int32_t id : dirty) {
      ComputeOutlineVertexNormal(v_[previous_[id]], v_[id], v_[next_[id]]);
      ComputeTurn(v_[previous_[id]], v_[id], v_[next_[id]]);
    }
    for (int32_t id : dirty) {
      const int32_t p = previous_[id], q = next_[id];
      if (v_[id].turn <= 0) {
        if (count_ >= 5) ComputeConvexCost(v_[previous_[p]], v_[p], v_[id], v_[q], v_[next_[q]]);
      } else {
        ComputeReflexCost(v_[p], v_[id], v_[q]);
      }
    }
    for (int32_t id : touched) Queue(id);
  }

  // Removes the cheapest vertex that can go; dirty and touched receive the vertices to refresh.
  bool RemoveCheapest(std::vector<int32_t>& dirty, std::vector<int32_t>& touched) {
    dirty.clear();
    touched.clear();
    if (count_ < 5) return false;
    for (int32_t attempt = 0; attempt <= count_; ++attempt) {
      const int32_t i = PopCheapest();
      if (i < 0) return false;
      OutlineVertex& c = v_[i];
      const int32_t pi = previous_[i], qi = next_[i];
      OutlineVertex& p = v_[pi];
      OutlineVertex& q = v_[qi];
      if (c.turn == 1) {
        if (Crosses(p.x, p.y, q.x, q.y)) {
          c.removalCost = -1;
          continue;
        }
        ApplyRemoval(p, c, q, nullptr);
        // The vector step marks the vertex that takes the removed one's place, twice.
        dirty.assign({qi, qi});
        touched.assign({pi, qi});
      } else {
        const PushedNeighbours pushed = PushNeighbours(p, c, q);
        const int32_t ppi = previous_[pi], qqi = next_[qi];
        const OutlineVertex& pp = v_[ppi];
        const OutlineVertex& qq = v_[qqi];
        const auto crosses = [this](float ax, float ay, float bx, float by) { return Crosses(ax, ay, bx, by); };
        if (PushCrosses(crosses, pp, pushed, qq)) {
          c.removalCost = -1;
          continue;
        }
        ApplyRemoval(p, c, q, &pushed);
        dirty.assign({ppi, pi, qi, qqi});
        touched = dirty;
      }
      Unlink(i);
      // The edges that moved or now end elsewhere.
      InsertEdge(pi);
      if (c.turn != 1) {
        InsertEdge(previous_[pi]);
        InsertEdge(qi);
      }
      return true;
    }
    return false;
  }

  int32_t Count() const { return count_; }

  void Queue(int32_t id) {
    ++stamp_[id];
    const OutlineVertex& v = v_[id];
    if (!alive_[id] || !(v.removalCost >= 0)) return;
    heap_.push_back({v.accumulatedCost + v.removalCost, id, stamp_[id]});
    std::push_heap(heap_.begin(), heap_.end(), Later);
  }

  // The surviving vertices in outline order.
  void Collect(std::vector<OutlineVertex>& out) const {
    out.clear();
    for (size_t i = 0; i < v_.size(); ++i) {
      if (alive_[i]) out.push_back(v_[i]);
    }
  }

 private:
  struct Candidate {
    float cost;
    int32_t id;
    uint32_t stamp;
  };
  // Heap order: the cheapest first, the first in the outline on a tie; a NaN total sorts last.
  static bool Later(const Candidate& a, const Candidate& b) {
    const bool aNan = std::isnan(a.cost), bNan = std::isnan(b.cost);
    if (aNan != bNan) return aNan;
    if (!aNan && a.cost != b.cost) return a.cost > b.cost;
    return a.id > b.id;
  }

  int32_t PopCheapest() {
    while (!heap_.empty()) {
      std::pop_heap(heap_.begin(), heap_.end(), Later);
      const Candidate top = heap_.back();
      heap_.pop_back();
      if (top.stamp == stamp_[top.id] && alive_[top.id] && v_[top.id].removalCost >= 0) {
        ++stamp_[top.id];  // taken: a failed attempt leaves it unqueued until it is refreshed
        return top.id;
      }
    }
    return -1;
  }

  void Unlink(int32_t i) {
    const int32_t p = previous_[i], q = next_[i];
    next_[p] = q;
    previous_[q] = p;
    alive_[i] = 0;
    ++stamp_[i];
    ++edgeVersion_[i];
    --count_;
  }

  // ---- The edge grid: edge i runs from vertex i to the next. An edge is entered in the cells its
  // segment passes through (not its whole box: a long slanted edge would fill a square of cells), and
  // a query visits the cells its segment passes through, grown by a margin. Entries of an edge that
  // has since changed are skipped by version. Cells outside the grid fold onto its border, which
  // keeps every overlap (the fold is monotonic).
  void SetUpGrid() {
    double minX = 0, minY = 0, maxX = 0, maxY = 0, largest = 0;
    bool any = false;
    for (const OutlineVertex& v : v_) {
      if (!std::isfinite(v.x) || !std::isfinite(v.y)) continue;
      if (!any) {
        minX = maxX = v.x;
        minY = maxY = v.y;
        any = true;
      }
      minX = std::min<double>(minX, v.x), maxX = std::max<double>(maxX, v.x);
      minY = std::min<double>(minY, v.y), maxY = std::max<double>(maxY, v.y);
      largest = std::max({largest, std::fabs(double{v.x}), std::fabs(double{v.y})});
    }
    // About 16 cells per vertex: an outline is a curve, so most cells stay empty, and the ones it
    // crosses hold a few edges each.
    side_ = std::clamp(static_cast<int32_t>(4 * std::sqrt(static_cast<double>(count_))), 1, 2048);
    const double extent = std::max({maxX - minX, maxY - minY, 1.0});
    originX_ = minX;
    originY_ = minY;
    cellSize_ = extent / side_;
    // Far above the few units in the last place by which the crossing test's parameters may stray
    // past [0, 1], and far below a cell.
    margin_ = 1e-4 * (extent + largest);
    heads_.assign(static_cast<size_t>(side_) * side_, -1);
    entries_.clear();
    edgeVersion_.assign(v_.size(), 0);
    seen_.assign(v_.size(), 0);
  }

  int32_t Cell(double value, double origin) const {
    double f = (value - origin) / cellSize_;
    if (!(f > 0)) f = 0;  // also NaN
    const double last = side_ - 1;
    if (f > last) f = last;
    return static_cast<int32_t>(f);
  }

  // Every cell within margin of the segment a-b, column by column: in each column, the rows the
  // segment spans over the column's width (grown by the margin and a sliver for rounding).
  template <class Visit>
  bool ForCellsAlong(float ax, float ay, float bx, float by, double margin, Visit visit) {
    const double slack = margin + cellSize_ * 1e-3;
    const double xMin = std::min(ax, bx) - slack, xMax = std::max(ax, bx) + slack;
    const double dx = double{bx} - ax, dy = double{by} - ay;
    const int32_t first = Cell(xMin, originX_), last = Cell(xMax, originX_);
    for (int32_t column = first; column <= last; ++column) {
      double lo = xMin, hi = xMax;
      if (column > first) lo = std::max(lo, originX_ + column * cellSize_ - slack);
      if (column < last) hi = std::min(hi, originX_ + (column + 1) * cellSize_ + slack);
      double yLo = std::min(ay, by), yHi = std::max(ay, by);
      if (dx != 0 && std::isfinite(dx) && std::isfinite(dy)) {
        const double t0 = std::clamp((lo - ax) / dx, 0.0, 1.0), t1 = std::clamp((hi - ax) / dx, 0.0, 1.0);
        yLo = ay + std::min(t0, t1) * dy;
        yHi = ay + std::max(t0, t1) * dy;
        if (yLo > yHi) std::swap(yLo, yHi);
      }
      const int32_t top = Cell(yLo - slack, originY_), bottom = Cell(yHi + slack, originY_);
      for (int32_t row = top; row <= bottom; ++row) {
        if (visit(static_cast<size_t>(row) * side_ + column)) return true;
      }
    }
    return false;
  }

  void InsertEdge(int32_t i) {
    const uint32_t version = ++edgeVersion_[i];
    const OutlineVertex& u = v_[i];
    const OutlineVertex& w = v_[next_[i]];
    ForCellsAlong(u.x, u.y, w.x, w.y, 0.0, [&](size_t cell) {
      entries_.push_back({i, version, heads_[cell]});
      heads_[cell] = static_cast<int32_t>(entries_.size() - 1);
      return false;
    });
  }

  // The vector loop's test over the edges near the segment.
  bool Crosses(float ax, float ay, float bx, float by) {
    ++query_;
    return ForCellsAlong(ax, ay, bx, by, margin_, [&](size_t cell) {
      for (int32_t e = heads_[cell]; e >= 0; e = entries_[static_cast<size_t>(e)].next) {
        const EdgeEntry& entry = entries_[static_cast<size_t>(e)];
        if (entry.version != edgeVersion_[entry.edge] || seen_[entry.edge] == query_) continue;
        seen_[entry.edge] = query_;
        if (EdgeCrossesSegment(v_[entry.edge], v_[next_[entry.edge]], ax, ay, bx, by)) return true;
      }
      return false;
    });
  }

  struct EdgeEntry {
    int32_t edge;
    uint32_t version;
    int32_t next;  // the cell's previous entry, or -1
  };
  std::vector<OutlineVertex>& v_;
  std::vector<int32_t> next_, previous_;
  std::vector<uint8_t> alive_;
  std::vector<uint32_t> stamp_;
  std::vector<Candidate> heap_;
  int32_t count_;
  int32_t side_ = 1;
  double originX_ = 0, originY_ = 0, cellSize_ = 1, margin_ = 0;
  std::vector<int32_t> heads_;  // per cell, its latest entry or -1
  std::vector<EdgeEntry> entries_;
  std::vector<uint32_t> edgeVersion_, seen_;
  uint32_t query_ = 0;
};

}  // namespace

void ReduceOutline(Outline& outline, float reduction) {
  outline.vertices = outline.savedVertices;
  outline.dirtyIndices.clear();
  const int32_t n = static_cast<int32_t>(outline.vertices.size());
  const float amount = std::clamp(reduction, 0.0f, 1.0f);
  int32_t target = static_cast<int32_t>((1.0f - amount) * static_cast<float>(n));
  if (n >= 5) {
    target = std::max(target, 5);
    std::vector<OutlineVertex> work = outline.vertices;
    ReductionRing ring(work);
    std::vector<int32_t> dirty(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) dirty[static_cast<size_t>(i)] = i;
    std::vector<int32_t> touched = dirty;
    int32_t count;
    do {
      count = ring.Count();
      ring.Refresh(dirty, touched);
      if (!ring.RemoveCheapest(dirty, touched)) break;
    } while (count > target);
    ring.Collect(outline.vertices);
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
