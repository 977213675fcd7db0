#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "render/geometry/outlines/outline_reduction.h"
#include "render/geometry/outlines/tests/outline_test_support.h"

namespace {

// A regular polygon; clockwise (with y up) gives negative area, the orientation of a hole.
Outline RegularPolygon(int n, float radius, bool clockwise, int32_t sign) {
  std::vector<std::pair<float, float>> points;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n * (clockwise ? -1 : 1);
    points.push_back({static_cast<float>(100 + radius * std::cos(a)), static_cast<float>(100 + radius * std::sin(a))});
  }
  return MakeOutline(points, sign);
}

}  // namespace

TEST(OutlineReduction, AlmostEqualUlps) {
  const float one = 1.0f;
  const float tenUp = std::nextafter(std::nextafter(one, 2.0f), 2.0f);
  struct Case {
    float a, b;
    bool equal;
  } cases[] = {
      {one, tenUp, true},
      {0.0f, -0.0f, true},  // signs differ: ==
      {1e-45f, -1e-45f, false},
      {0.0f, 1e-44f, true},  // 7 denormal steps
      {0.0f, 1e-43f, false},
      {-1.0f, std::nextafter(-1.0f, -2.0f), true},
  };
  for (const Case& c : cases) EXPECT_EQ(AlmostEqualUlps(c.a, c.b, 10), c.equal) << c.a << " " << c.b;
  float x = one;
  for (int i = 0; i < 10; ++i) x = std::nextafter(x, 2.0f);
  EXPECT_TRUE(AlmostEqualUlps(one, x, 10));
  EXPECT_FALSE(AlmostEqualUlps(one, std::nextafter(x, 2.0f), 10));
}

TEST(OutlineReduction, TargetCounts) {
  // Four vertices are never reduced; an outer square clipped to its own bounds stays as it was.
  Outline square = MakeOutline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, kOutlineSignOuter);
  ReduceOutline(square, 1.0f);
  ASSERT_EQ(square.vertices.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(square.vertices[i].x, square.savedVertices[i].x);
    EXPECT_EQ(square.vertices[i].y, square.savedVertices[i].y);
  }
  struct Case {
    float reduction;
    size_t expected;
  } cases[] = {{0.0f, 39}, {-3.0f, 39}, {0.5f, 19}, {1.0f, 4}, {7.0f, 4}};
  for (const Case& c : cases) {
    Outline hole = RegularPolygon(40, 50, true, kOutlineSignHole);
    ReduceOutline(hole, c.reduction);
    EXPECT_EQ(hole.vertices.size(), c.expected) << c.reduction;
    // Every reduction starts again from the traced vertices.
    ReduceOutline(hole, c.reduction);
    EXPECT_EQ(hole.vertices.size(), c.expected) << c.reduction;
  }
}

TEST(OutlineReduction, ReducedStarsCoverTheTracedOutline) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> radius(15.0f, 50.0f);
  for (int shape = 0; shape < 40; ++shape) {
    const int n = 12 + shape * 3;
    std::vector<std::pair<float, float>> points;
    for (int i = 0; i < n; ++i) {
      const double a = 2 * M_PI * i / n;
      const float r = radius(random);
      points.push_back({static_cast<float>(100 + r * std::cos(a)), static_cast<float>(100 + r * std::sin(a))});
    }
    for (float reduction : {0.3f, 0.7f, 1.0f}) {
      Outline star = MakeOutline(points, kOutlineSignOuter, 200, 200);
      ASSERT_GT(ShoelaceArea(star.savedVertices), 0);
      ReduceOutline(star, reduction);
      ASSERT_GE(star.vertices.size(), 3u);
      for (const OutlineVertex& v : star.savedVertices) {
        EXPECT_TRUE(InsideOrOn(star.vertices, v.x, v.y, 1e-3)) << "shape " << shape << " at " << reduction;
      }
      for (const OutlineVertex& v : star.vertices) {
        EXPECT_TRUE(v.x >= star.minX && v.x <= star.maxX && v.y >= star.minY && v.y <= star.maxY);
      }
    }
  }
}

TEST(OutlineReduction, NotchesAndBulges) {
  // A square with a notch in its top edge (y up): removing the notch vertex bridges it.
  Outline notched = MakeOutline({{0, 0}, {10, 0}, {10, 10}, {6, 10}, {5, 8}, {4, 10}, {0, 10}}, kOutlineSignHole);
  ReduceOutline(notched, 0.0f);
  ASSERT_EQ(notched.vertices.size(), 6u);
  for (const OutlineVertex& v : notched.vertices) EXPECT_FALSE(v.x == 5 && v.y == 8);
  // Perpendicular neighbour normals (the corners of a square next to its corner) never allow a push.
  std::vector<OutlineVertex> v = MakeOutline({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {-5, 5}}, kOutlineSignOuter).vertices;
  for (int32_t i = 0; i < 5; ++i) ComputeOutlineVertexNormal(v, i);
  v[1].normalX = 0;
  v[1].normalY = -1;
  v[3].normalX = 0;
  v[3].normalY = 1;
  ComputeConvexRemovalCost(v, 2);  // neighbours 1 and 3 have opposed normals
  EXPECT_EQ(v[2].removalCost, -1);
  v[3].normalX = 1;
  v[3].normalY = 0;
  ComputeConvexRemovalCost(v, 2);  // perpendicular
  EXPECT_EQ(v[2].removalCost, -1);
  v[1].normalX = 1;
  v[1].normalY = 0;
  ComputeConvexRemovalCost(v, 2);  // parallel
  EXPECT_EQ(v[2].removalCost, -1);
}

TEST(OutlineReduction, CrossingsAndSelection) {
  const std::vector<OutlineVertex> square = MakeOutline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, kOutlineSignHole).vertices;
  EXPECT_TRUE(SegmentCrossesOutline(square, 5, 5, 15, 5));
  EXPECT_FALSE(SegmentCrossesOutline(square, 2, 2, 8, 8));
  EXPECT_FALSE(SegmentCrossesOutline(square, 0, 0, 10, 10));  // shares ends with its edges
  EXPECT_FALSE(SegmentCrossesOutline(square, 2, 0, 8, 0));    // along an edge: parallel pairs never cross
  EXPECT_TRUE(SegmentCrossesOutline(square, -1, 0, 11, 0));   // touching the side edges' ends counts
  std::vector<OutlineVertex> v = square;
  for (OutlineVertex& x : v) x.removalCost = -1;
  EXPECT_EQ(SelectCheapestOutlineVertex(v), -1);
  v[1].removalCost = 2;
  v[3].removalCost = 1;
  v[3].accumulatedCost = 1;  // tie at 2: the lower index wins
  EXPECT_EQ(SelectCheapestOutlineVertex(v), 1);

  float x = 1, y = 2, w = 3, h = 4;
  EXPECT_FALSE(GetOutlineSetBounds({}, &x, &y, &w, &h));
  EXPECT_EQ(x, 1);
  EXPECT_EQ(h, 4);
  std::vector<Outline> set = {MakeOutline({{-5, 2}, {4, 2}, {4, 6}}, kOutlineSignOuter, 100, 100),
                              MakeOutline({{10, 20}, {200, 20}, {200, 30}}, kOutlineSignOuter, 100, 100)};
  ASSERT_TRUE(GetOutlineSetBounds(set, &x, &y, &w, &h));
  EXPECT_EQ(x, 0);    // clamped to the image
  EXPECT_EQ(y, 2);
  EXPECT_EQ(w, 100);  // clamped to the image width
  EXPECT_EQ(h, 28);
}

TEST(OutlineReduction, ClippingKeepsOuterOutlinesInTheirBounds) {
  Outline o = MakeOutline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, kOutlineSignOuter);
  // A diamond whose corners stick out of the bounds on every side.
  o.vertices = MakeOutline({{-3, 5}, {5, -3}, {13, 5}, {5, 13}}, kOutlineSignOuter).vertices;
  ClipOutlineToBounds(o);
  EXPECT_NEAR(ShoelaceArea(o.vertices), 100.0 - 4 * 2.0, 1e-4);  // the square less four corner triangles
  for (const OutlineVertex& v : o.vertices) {
    EXPECT_TRUE(v.x >= 0 && v.x <= 10 && v.y >= 0 && v.y <= 10);
    EXPECT_EQ(v.turn, 0);  // emitted vertices carry only positions
  }
}

// The reduction against the public steps run one removal at a time over the vector (every vertex
// scanned for the cheapest, every edge tested for crossings): the same vertices survive, in the same
// order and at the same places, on noisy stars with notches, a hole and a self-touching comb.
TEST(OutlineReduction, MatchesTheStepByStepReduction) {
  const auto stepByStep = [](Outline o, float reduction) {
    o.vertices = o.savedVertices;
    o.dirtyIndices.clear();
    const int32_t n = static_cast<int32_t>(o.vertices.size());
    const int32_t target = std::max(static_cast<int32_t>((1.0f - reduction) * static_cast<float>(n)), 5);
    for (int32_t i = 0; i < n; ++i) o.dirtyIndices.push_back(i);
    int32_t count;
    do {
      count = static_cast<int32_t>(o.vertices.size());
      for (int32_t index : o.dirtyIndices) {
        ComputeOutlineVertexNormal(o.vertices, index);
        ComputeOutlineVertexTurn(o.vertices, index);
      }
      for (int32_t index : o.dirtyIndices) {
        if (o.vertices[WrapIndex(index, count)].turn <= 0) {
          ComputeConvexRemovalCost(o.vertices, index);
        } else {
          ComputeReflexRemovalCost(o.vertices, index);
        }
      }
      o.dirtyIndices.clear();
      if (!RemoveCheapestOutlineVertex(o)) break;
    } while (count > target);
    if (o.sign == kOutlineSignOuter) ClipOutlineToBounds(o);
    return o.vertices;
  };
  std::vector<Outline> shapes;
  std::mt19937 random(11);
  for (int shape = 0; shape < 6; ++shape) {
    const int n = 60 + shape * 70;
    std::uniform_real_distribution<float> radius(shape % 2 ? 20.0f : 45.0f, 50.0f);
    std::vector<std::pair<float, float>> points;
    for (int i = 0; i < n; ++i) {
      const double a = 2 * M_PI * i / n * (shape == 5 ? -1 : 1);
      const float r = radius(random);
      points.push_back({static_cast<float>(100 + r * std::cos(a)), static_cast<float>(100 + r * std::sin(a))});
    }
    shapes.push_back(MakeOutline(points, shape == 5 ? kOutlineSignHole : kOutlineSignOuter, 200, 200));
  }
  // Teeth a unit apart: bridges and pushes that would cross a neighbouring tooth are refused.
  std::vector<std::pair<float, float>> comb = {{0, 0}, {80, 0}};
  for (int tooth = 19; tooth >= 0; --tooth) {
    comb.push_back({tooth * 4.0f + 3, 30});
    comb.push_back({tooth * 4.0f + 2, 30});
    comb.push_back({tooth * 4.0f + 2, 5});
    comb.push_back({tooth * 4.0f + 1, 5});
  }
  shapes.push_back(MakeOutline(comb, kOutlineSignOuter, 100, 100));
  for (size_t s = 0; s < shapes.size(); ++s) {
    for (float reduction : {0.2f, 0.6f, 0.95f}) {
      const std::vector<OutlineVertex> expected = stepByStep(shapes[s], reduction);
      Outline reduced = shapes[s];
      ReduceOutline(reduced, reduction);
      ASSERT_EQ(reduced.vertices.size(), expected.size()) << "shape " << s << " at " << reduction;
      for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(reduced.vertices[i].x, expected[i].x) << "shape " << s << " vertex " << i;
        EXPECT_EQ(reduced.vertices[i].y, expected[i].y) << "shape " << s << " vertex " << i;
      }
    }
  }
}
