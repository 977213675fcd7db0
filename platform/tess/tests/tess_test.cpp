/*
 * Feeds outlines of known shape to the tessellator and checks what comes back: areas, winding,
 * vertex origins, convexity and error results. The helpers build contours as records wider than a
 * point, and one of them runs a whole triangle tessellation and copies the results into plain
 * vectors, so those tests compare values after the tessellator is gone. The polygon tests drive
 * the calls directly, because they need rows of eight indices or two runs on one tessellator.
 * Expected areas are worked out by hand, and coverage is checked against an independent crossing
 * count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "platform/tess/tess.h"

namespace {

// A record of the outline vertex's size, with x and y first: the layer must step by the stride.
struct Record {
  float x, y;
  float rest[6];
};

// Corners run counter-clockwise with y up, starting at (x0, y0). The reversed list encloses the
// same region with negative area, which is how the tests make holes and opposite windings.
std::vector<Record> Square(float x0, float y0, float x1, float y1, bool counterClockwise) {
  std::vector<Record> v = {{x0, y0, {}}, {x1, y0, {}}, {x1, y1, {}}, {x0, y1, {}}};
  if (!counterClockwise) std::reverse(v.begin(), v.end());
  return v;
}

struct Result {
  int ok = 0;
  std::vector<std::pair<float, float>> vertices;
  std::vector<TESSindex> inputIndices;
  std::vector<TESSindex> elements;
  // Signed, so a triangle wound the wrong way lowers the total instead of hiding in it.
  double area = 0;          // total of the triangles' signed areas
  int negativeTriangles = 0;
};

// Runs one tessellator from creation to deletion with triangles as elements and two coordinates
// per vertex. A failed run reports zero vertices and elements, so the result then has ok 0 and
// empty lists.
Result Tessellate(const std::vector<std::vector<Record>>& contours, int rule = TESS_WINDING_NONZERO) {
  Result r;
  TESStesselator* tess = tessNewTess(nullptr);
  EXPECT_NE(tess, nullptr);
  for (const auto& c : contours) tessAddContour(tess, 2, c.data(), sizeof(Record), static_cast<int>(c.size()));
  r.ok = tessTesselate(tess, rule, TESS_POLYGONS, 3, 2, nullptr);
  const TESSreal* v = tessGetVertices(tess);
  for (int i = 0; i < tessGetVertexCount(tess); ++i) {
    // Vertices are packed as x, y pairs because vertexSize is 2, so vertex i starts at v[2 * i].
    r.vertices.push_back({v[2 * i], v[2 * i + 1]});
    r.inputIndices.push_back(tessGetVertexIndices(tess)[i]);
  }
  const TESSindex* e = tessGetElements(tess);
  r.elements.assign(e, e + tessGetElementCount(tess) * 3);
  // Written as t + 2 < size so that an empty list ends the loop at once; size() - 2 would wrap
  // around in unsigned arithmetic.
  for (size_t t = 0; t + 2 < r.elements.size(); t += 3) {
    const auto& a = r.vertices[r.elements[t]];
    const auto& b = r.vertices[r.elements[t + 1]];
    const auto& c = r.vertices[r.elements[t + 2]];
    // The cross product of two edges is twice the signed area. For (0, 0), (4, 0), (4, 3) it is 4
    // * 3 - 0 * 4 = 12, so the triangle adds 6. One operand of each difference is widened first,
    // so the subtraction is done in double.
    const double twice = (double{b.first} - a.first) * (double{c.second} - a.second) -
                         (double{b.second} - a.second) * (double{c.first} - a.first);
    r.area += twice / 2;
    if (twice < 0) ++r.negativeTriangles;
  }
  // Everything needed has been copied out by now; the vertex and element pointers must not be used
  // past this call.
  tessDeleteTess(tess);
  return r;
}

}  // namespace

TEST(Tess, SquareGivesTwoCounterClockwiseTrianglesOverFourVertices) {
  for (bool ccw : {true, false}) {
    const Result r = Tessellate({Square(0, 0, 4, 3, ccw)});
    EXPECT_EQ(r.ok, 1);
    ASSERT_EQ(r.vertices.size(), 4u);
    EXPECT_EQ(r.elements.size(), 6u);
    // Either orientation of the outline gives counter-clockwise (positive-area) triangles.
    EXPECT_EQ(r.negativeTriangles, 0) << ccw;
    EXPECT_DOUBLE_EQ(r.area, 12.0);
    // Compared as a set because the order of output vertices is not part of what is tested. With
    // the size check above, equality also proves that no corner is repeated.
    std::set<std::pair<float, float>> set(r.vertices.begin(), r.vertices.end());
    EXPECT_EQ(set, (std::set<std::pair<float, float>>{{0, 0}, {4, 0}, {4, 3}, {0, 3}}));
    // No edges cross here, so each vertex must name one of the four input points and none may be
    // TESS_UNDEF.
    for (TESSindex index : r.inputIndices) EXPECT_TRUE(index >= 0 && index < 4);
  }
}

TEST(Tess, OppositeWoundInnerSquareIsAHoleAndSameWoundFillsIt) {
  const Result hole = Tessellate({Square(0, 0, 10, 10, true), Square(3, 3, 7, 7, false)});
  EXPECT_EQ(hole.vertices.size(), 8u);
  // A region with n vertices and h holes splits into n + 2h - 2 triangles: 8 + 2 - 2 = 8.
  EXPECT_EQ(hole.elements.size(), 8u * 3);
  EXPECT_DOUBLE_EQ(hole.area, 100.0 - 16.0);
  EXPECT_EQ(hole.negativeTriangles, 0);

  // The inner region now has winding number 2, which is nonzero and so filled, but even, which
  // leaves it empty under the odd rule: 100 - 16 = 84.
  const Result filled = Tessellate({Square(0, 0, 10, 10, true), Square(3, 3, 7, 7, true)});
  EXPECT_DOUBLE_EQ(filled.area, 100.0);
  EXPECT_EQ(filled.negativeTriangles, 0);
  // The odd rule makes the same-wound inner square a hole again.
  EXPECT_DOUBLE_EQ(Tessellate({Square(0, 0, 10, 10, true), Square(3, 3, 7, 7, true)}, TESS_WINDING_ODD).area, 84.0);
}

TEST(Tess, CrossingEdgesGetAVertexAtTheCrossing) {
  // A bow tie: the two edges cross at (2, 2).
  const std::vector<Record> bow = {{0, 0, {}}, {4, 4, {}}, {4, 0, {}}, {0, 4, {}}};
  // The two lobes wind in opposite directions, +1 and -1, and the nonzero rule fills both. Each is
  // a triangle of base 4 and height 2, so the total is 4 + 4 = 8.
  const Result r = Tessellate({bow});
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.elements.size(), 6u);
  EXPECT_DOUBLE_EQ(r.area, 8.0);
  // Stays false when no vertex lies at (2, 2), so the final check covers both that the vertex
  // exists and that it names no input point.
  bool crossing = false;
  for (size_t i = 0; i < r.vertices.size(); ++i) {
    if (r.vertices[i] == std::make_pair(2.0f, 2.0f)) crossing = r.inputIndices[i] == TESS_UNDEF;
  }
  EXPECT_TRUE(crossing);
}

TEST(Tess, BadInputGivesNoElements) {
  std::vector<Record> square = Square(0, 0, 1, 1, true);
  square[2].x = std::numeric_limits<float>::infinity();
  EXPECT_EQ(Tessellate({square}).ok, 0);
  EXPECT_TRUE(Tessellate({square}).elements.empty());
  square[2].x = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(Tessellate({square}).ok, 0);

  TESStesselator* tess = tessNewTess(nullptr);
  const std::vector<Record> ok = Square(0, 0, 1, 1, true);
  tessAddContour(tess, 2, ok.data(), sizeof(Record), 4);
  EXPECT_EQ(tessTesselate(tess, TESS_WINDING_NONZERO, TESS_POLYGONS, 9, 2, nullptr), 0);  // at most 8 corners
  EXPECT_EQ(tessGetElementCount(tess), 0);
  // The contours were consumed: a second run has nothing to do.
  EXPECT_EQ(tessTesselate(tess, TESS_WINDING_NONZERO, TESS_POLYGONS, 3, 2, nullptr), 1);
  EXPECT_EQ(tessGetElementCount(tess), 0);
  tessDeleteTess(tess);
  // Asking a null tessellator for its element count is allowed and gives 0.
  EXPECT_EQ(tessGetElementCount(nullptr), 0);
}

namespace {

// The odd rule by a plain crossing count over every contour.
bool InsideOdd(const std::vector<std::vector<Record>>& contours, double x, double y) {
  bool inside = false;
  for (const auto& c : contours) {
    // j trails i by one and starts at the last point, which closes the contour. For an empty
    // contour size() - 1 wraps, but the loop body never runs.
    for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) {
      const double xi = c[i].x, yi = c[i].y, xj = c[j].x, yj = c[j].y;
      // Counts edges crossed by a ray going towards larger x. The strict test on both ends counts
      // a corner at height y for only one of two edges passing through it, and it skips horizontal
      // edges, so the division by yj - yi is never by zero.
      if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
  }
  return inside;
}

std::vector<Record> Path(std::initializer_list<std::pair<float, float>> points) {
  std::vector<Record> v;
  for (const auto& p : points) v.push_back({p.first, p.second, {}});
  return v;
}

}  // namespace

TEST(Tess, PolygonsAreConvexCounterClockwiseAndCoverTheOddRuleArea) {
  struct Case {
    const char* name;
    std::vector<std::vector<Record>> contours;
    double area;
  };
  // Areas follow the odd rule. The ring is 16 - 4 = 12; the overlapping squares lose their shared
  // unit square from both, 4 + 4 - 2 = 6; the comb is a 9 by 1 base plus five teeth of 1 by 2, 9 +
  // 10 = 19.
  const Case cases[] = {
      {"convex", {Path({{0, 0}, {4, 0}, {5, 2}, {4, 4}, {0, 4}, {-1, 2}})}, 20.0},
      {"concave L", {Path({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}})}, 3.0},
      {"ring", {Square(-2, -2, 2, 2, true), Square(-1, -1, 1, 1, true)}, 12.0},
      {"overlap", {Square(0, 0, 2, 2, true), Square(1, 1, 3, 3, false)}, 6.0},
      {"bow tie", {Path({{0, 0}, {4, 4}, {4, 0}, {0, 4}})}, 8.0},
      {"comb", {Path({{0, 0}, {9, 0}, {9, 3}, {8, 3}, {8, 1}, {7, 1}, {7, 3}, {6, 3}, {6, 1}, {5, 1}, {5, 3},
                      {4, 3}, {4, 1}, {3, 1}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}})}, 19.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TESStesselator* tess = tessNewTess(nullptr);
    for (const auto& contour : c.contours) {
      tessAddContour(tess, 2, contour.data(), sizeof(Record), static_cast<int>(contour.size()));
    }
    ASSERT_EQ(tessTesselate(tess, TESS_WINDING_ODD, TESS_POLYGONS, 8, 2, nullptr), 1);
    const TESSreal* v = tessGetVertices(tess);
    const TESSindex* e = tessGetElements(tess);
    const int n = tessGetElementCount(tess);
    ASSERT_GT(n, 0);
    std::vector<std::vector<std::pair<double, double>>> pieces;
    double area = 0;
    for (int i = 0; i < n; ++i) {
      std::vector<std::pair<double, double>> piece;
      // Each element fills a row of eight indices; a shorter polygon ends at the first TESS_UNDEF,
      // while a full one has no terminator, hence the bound on k.
      for (int k = 0; k < 8 && e[i * 8 + k] != TESS_UNDEF; ++k) {
        piece.push_back({v[2 * e[i * 8 + k]], v[2 * e[i * 8 + k] + 1]});
      }
      ASSERT_GE(piece.size(), 3u);
      ASSERT_LE(piece.size(), 8u);
      for (size_t k = 0; k < piece.size(); ++k) {
        const auto& a = piece[k];
        const auto& b = piece[(k + 1) % piece.size()];
        const auto& d = piece[(k + 2) % piece.size()];
        // Every three consecutive corners must turn left. Zero is refused too, so a corner lying
        // on a straight side fails the test.
        EXPECT_GT((b.first - a.first) * (d.second - a.second) - (b.second - a.second) * (d.first - a.first), 0.0);
        // Shoelace sum: each edge adds its signed share, and the shares of all pieces add up to
        // the covered area.
        area += (a.first * b.second - b.first * a.second) / 2;
      }
      pieces.push_back(piece);
    }
    EXPECT_NEAR(area, c.area, 1e-4);
    // At points off every edge, exactly the odd-rule inside is covered, and by one piece.
    for (double y = -2.937; y < 4.5; y += 0.3131) {
      for (double x = -2.913; x < 9.5; x += 0.2977) {
        // Matching area alone would miss a gap balanced by an overlap. Here a gap counts 0 and an
        // overlap 2 where 1 is expected.
        int covering = 0;
        for (const auto& piece : pieces) {
          bool in = true;
          // A point is inside a convex counter-clockwise piece when it lies to the left of every
          // edge, so this test leans on the convexity checks above.
          for (size_t k = 0; k < piece.size() && in; ++k) {
            const auto& a = piece[k];
            const auto& b = piece[(k + 1) % piece.size()];
            in = (b.first - a.first) * (y - a.second) - (b.second - a.second) * (x - a.first) > 0;
          }
          covering += in;
        }
        EXPECT_EQ(covering, InsideOdd(c.contours, x, y) ? 1 : 0) << x << ", " << y;
      }
    }
    tessDeleteTess(tess);
  }
}

TEST(Tess, TrianglesStayAsTheyWereBesidePolygons) {
  const std::vector<std::vector<Record>> ring = {Square(-2, -2, 2, 2, true), Square(-1, -1, 1, 1, true)};
  const Result triangles = Tessellate(ring, TESS_WINDING_ODD);
  EXPECT_EQ(triangles.ok, 1);
  EXPECT_EQ(triangles.elements.size(), 8u * 3u);
  EXPECT_EQ(triangles.negativeTriangles, 0);
  EXPECT_DOUBLE_EQ(triangles.area, 12.0);
  // A run with polygons in between leaves the next triangle run the same.
  TESStesselator* tess = tessNewTess(nullptr);
  for (const auto& c : ring) tessAddContour(tess, 2, c.data(), sizeof(Record), 4);
  ASSERT_EQ(tessTesselate(tess, TESS_WINDING_ODD, TESS_POLYGONS, 8, 2, nullptr), 1);
  // The ring gives 8 triangles, so fewer elements show that some were really joined.
  EXPECT_LT(tessGetElementCount(tess), 8);
  // The first run consumed the contours, so they are added again before the second.
  for (const auto& c : ring) tessAddContour(tess, 2, c.data(), sizeof(Record), 4);
  ASSERT_EQ(tessTesselate(tess, TESS_WINDING_ODD, TESS_POLYGONS, 3, 2, nullptr), 1);
  ASSERT_EQ(tessGetElementCount(tess), 8);
  const TESSindex* e = tessGetElements(tess);
  // Compares all 8 * 3 indices in order with those of a fresh tessellator, so state left over from
  // the polygon run would show up even if the area stayed right.
  EXPECT_EQ(std::vector<TESSindex>(e, e + 24), triangles.elements);
  tessDeleteTess(tess);
}
