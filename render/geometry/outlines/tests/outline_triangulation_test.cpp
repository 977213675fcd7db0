/*
 * Checks the triangulator by measuring its output instead of comparing exact triangle lists.
 * Outlines are built with a known winding, triangulated through one helper, and judged by vertex
 * count, index count, summed signed area and the number of negative triangles. That leaves the
 * tessellator free to choose its diagonals and vertex order. The remaining cases cover rounding,
 * empty input, welding of close vertices and the limit set by 16-bit indices.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "foundation/tests/report_capture.h"
#include "render/geometry/outlines/outline_triangulation.h"
#include "render/geometry/outlines/tests/outline_test_support.h"

namespace {

// The corners as listed have positive area. Reversing them makes the area negative, and the sign
// is chosen to agree with the order.
Outline Square(float x0, float y0, float x1, float y1, bool positive) {
  std::vector<std::pair<float, float>> p = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  if (!positive) std::reverse(p.begin(), p.end());
  return MakeOutline(p, positive ? kOutlineSignOuter : kOutlineSignHole);
}

struct Mesh {
  std::vector<Float2> vertices;
  std::vector<uint16_t> indices;
  double area = 0;
  int negative = 0;
};

Mesh Triangulate(const std::vector<Outline>& outlines, bool round = false) {
  Mesh m;
  EXPECT_TRUE(TriangulateOutlines(outlines, m.vertices, m.indices, round));
  // Areas are summed with their sign, so a flipped triangle lowers the total and is counted as
  // well. The bound t + 2 keeps an incomplete last triple from being read.
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    const Float2& a = m.vertices[m.indices[t]];
    const Float2& b = m.vertices[m.indices[t + 1]];
    const Float2& c = m.vertices[m.indices[t + 2]];
    const double twice = (double{b.x} - a.x) * (double{c.y} - a.y) - (double{b.y} - a.y) * (double{c.x} - a.x);
    m.area += twice / 2;
    if (twice < 0) ++m.negative;
  }
  return m;
}

// A set ignores vertex order and merges duplicates, so meshes that start at different corners
// still compare equal.
std::set<std::pair<float, float>> VertexSet(const Mesh& m) {
  std::set<std::pair<float, float>> s;
  for (const Float2& v : m.vertices) s.insert({v.x, v.y});
  return s;
}

}  // namespace

TEST(OutlineTriangulation, SquareAndCollinearVertices) {
  const Mesh square = Triangulate({Square(0, 0, 4, 4, true)});
  EXPECT_EQ(square.vertices.size(), 4u);
  EXPECT_EQ(square.indices.size(), 6u);
  EXPECT_EQ(square.area, 16.0);
  EXPECT_EQ(square.negative, 0);  // positive-area outlines give positive-area triangles
  // An extra vertex in the middle of a side is dropped before tessellation.
  const Mesh extra = Triangulate({MakeOutline({{0, 0}, {2, 0}, {4, 0}, {4, 4}, {0, 4}}, kOutlineSignOuter)});
  EXPECT_EQ(VertexSet(extra), VertexSet(square));
  EXPECT_EQ(extra.indices.size(), 6u);
}

TEST(OutlineTriangulation, HolesFollowTheWindingOfTheInnerOutline) {
  const Mesh ring = Triangulate({Square(0, 0, 10, 10, true), Square(3, 3, 7, 7, false)});
  EXPECT_EQ(ring.vertices.size(), 8u);
  // Eight corners around one hole need 8 + 2 - 2 = 8 triangles, and the area is 100 - 16 = 84.
  EXPECT_EQ(ring.indices.size(), 8u * 3);
  EXPECT_EQ(ring.area, 84.0);
  EXPECT_EQ(ring.negative, 0);
  // With equal windings the inner square is wound twice and stays filled. The area is 100 and not
  // 116, so the overlap is covered once.
  const Mesh filled = Triangulate({Square(0, 0, 10, 10, true), Square(3, 3, 7, 7, true)});
  EXPECT_EQ(filled.area, 100.0);
  EXPECT_EQ(filled.negative, 0);
}

TEST(OutlineTriangulation, RoundingAndEmptyInput) {
  const Mesh rounded = Triangulate({MakeOutline({{2.5f, -0.5f}, {6.2f, 0.0f}, {4.0f, 3.7f}}, kOutlineSignOuter)}, true);
  // Halves round upward: 2.5 becomes 3 and -0.5 becomes 0, where rounding away from zero would
  // give -1.
  EXPECT_EQ(VertexSet(rounded), (std::set<std::pair<float, float>>{{3, 0}, {6, 0}, {4, 4}}));

  std::vector<Float2> vertices = {{1, 2}};
  std::vector<uint16_t> indices = {7, 8};
  EXPECT_TRUE(TriangulateOutlines({}, vertices, indices, false));
  EXPECT_EQ(vertices.size(), 1u);
  EXPECT_EQ(indices.size(), 2u);
}

TEST(OutlineTriangulation, WeldingMatchesTheTolerance) {
  // Two squares side by side, the second's left edge off by less than the weld tolerance.
  const float d = kWeldEpsilon * 0.5f;
  // Two of the eight corners fall within the tolerance of their neighbours and merge, leaving six.
  const Mesh m = Triangulate({Square(0, 0, 1, 1, true), Square(1 + d, 0, 2, 1, true)});
  EXPECT_EQ(m.vertices.size(), 6u);
  // Farther apart than the tolerance they stay distinct.
  const float far = kWeldEpsilon * 4;
  const Mesh apart = Triangulate({Square(0, 0, 1, 1, true), Square(1 + far, 0, 2, 1, true)});
  EXPECT_EQ(apart.vertices.size(), 8u);
}

TEST(OutlineTriangulation, TooManyVerticesIsReportedAndGivesNothing) {
  // 17,000 separate squares: 68,000 distinct vertices.
  std::vector<Outline> squares;
  for (int i = 0; i < 17000; ++i) {
    // Unit squares on a pitch of 3 leave gaps of 2, so no corners weld and the count stays at four
    // per square.
    const float x = static_cast<float>(i % 200) * 3, y = static_cast<float>(i / 200) * 3;
    squares.push_back(Square(x, y, x + 1, y + 1, true));
  }
  // Filled beforehand to show that a failure empties both lists, whereas empty input above leaves
  // their sizes alone.
  std::vector<Float2> vertices = {{1, 2}};
  std::vector<uint16_t> indices = {1};
  ReportCapture capture;
  EXPECT_FALSE(TriangulateOutlines(squares, vertices, indices, false));
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_TRUE(vertices.empty());
  EXPECT_TRUE(indices.empty());
  // Below the limit the same kind of input works.
  squares.resize(16383);
  // 16,383 squares give 65,532 vertices, which 16-bit indices can address. The report count stays
  // at 1 because this call adds none.
  EXPECT_TRUE(TriangulateOutlines(squares, vertices, indices, false));
  EXPECT_EQ(vertices.size(), 65532u);
  EXPECT_EQ(capture.Count(), 1u);
}
