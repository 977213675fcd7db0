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
  double area = 0;          // total of the triangles' signed areas
  int negativeTriangles = 0;
};

Result Tessellate(const std::vector<std::vector<Record>>& contours, int rule = TESS_WINDING_NONZERO) {
  Result r;
  TESStesselator* tess = tessNewTess(nullptr);
  EXPECT_NE(tess, nullptr);
  for (const auto& c : contours) tessAddContour(tess, 2, c.data(), sizeof(Record), static_cast<int>(c.size()));
  r.ok = tessTesselate(tess, rule, TESS_POLYGONS, 3, 2, nullptr);
  const TESSreal* v = tessGetVertices(tess);
  for (int i = 0; i < tessGetVertexCount(tess); ++i) {
    r.vertices.push_back({v[2 * i], v[2 * i + 1]});
    r.inputIndices.push_back(tessGetVertexIndices(tess)[i]);
  }
  const TESSindex* e = tessGetElements(tess);
  r.elements.assign(e, e + tessGetElementCount(tess) * 3);
  for (size_t t = 0; t + 2 < r.elements.size(); t += 3) {
    const auto& a = r.vertices[r.elements[t]];
    const auto& b = r.vertices[r.elements[t + 1]];
    const auto& c = r.vertices[r.elements[t + 2]];
    const double twice = (double{b.first} - a.first) * (double{c.second} - a.second) -
                         (double{b.second} - a.second) * (double{c.first} - a.first);
    r.area += twice / 2;
    if (twice < 0) ++r.negativeTriangles;
  }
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
    std::set<std::pair<float, float>> set(r.vertices.begin(), r.vertices.end());
    EXPECT_EQ(set, (std::set<std::pair<float, float>>{{0, 0}, {4, 0}, {4, 3}, {0, 3}}));
    for (TESSindex index : r.inputIndices) EXPECT_TRUE(index >= 0 && index < 4);
  }
}

TEST(Tess, OppositeWoundInnerSquareIsAHoleAndSameWoundFillsIt) {
  const Result hole = Tessellate({Square(0, 0, 10, 10, true), Square(3, 3, 7, 7, false)});
  EXPECT_EQ(hole.vertices.size(), 8u);
  EXPECT_EQ(hole.elements.size(), 8u * 3);
  EXPECT_DOUBLE_EQ(hole.area, 100.0 - 16.0);
  EXPECT_EQ(hole.negativeTriangles, 0);

  const Result filled = Tessellate({Square(0, 0, 10, 10, true), Square(3, 3, 7, 7, true)});
  EXPECT_DOUBLE_EQ(filled.area, 100.0);
  EXPECT_EQ(filled.negativeTriangles, 0);
  // The odd rule makes the same-wound inner square a hole again.
  EXPECT_DOUBLE_EQ(Tessellate({Square(0, 0, 10, 10, true), Square(3, 3, 7, 7, true)}, TESS_WINDING_ODD).area, 84.0);
}

TEST(Tess, CrossingEdgesGetAVertexAtTheCrossing) {
  // A bow tie: the two edges cross at (2, 2).
  const std::vector<Record> bow = {{0, 0, {}}, {4, 4, {}}, {4, 0, {}}, {0, 4, {}}};
  const Result r = Tessellate({bow});
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.elements.size(), 6u);
  EXPECT_DOUBLE_EQ(r.area, 8.0);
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
  EXPECT_EQ(tessTesselate(tess, TESS_WINDING_NONZERO, TESS_POLYGONS, 4, 2, nullptr), 0);  // only triangles
  EXPECT_EQ(tessGetElementCount(tess), 0);
  // The contours were consumed: a second run has nothing to do.
  EXPECT_EQ(tessTesselate(tess, TESS_WINDING_NONZERO, TESS_POLYGONS, 3, 2, nullptr), 1);
  EXPECT_EQ(tessGetElementCount(tess), 0);
  tessDeleteTess(tess);
  EXPECT_EQ(tessGetElementCount(nullptr), 0);
}
