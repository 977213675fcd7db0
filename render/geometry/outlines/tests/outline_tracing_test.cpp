#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>

#include "render/geometry/outlines/outline_reduction.h"
#include "render/geometry/outlines/outline_tracing.h"
#include "render/geometry/outlines/tests/outline_test_support.h"

namespace {

// RGBA pixels, opaque where the predicate holds.
template <typename Opaque>
std::vector<uint8_t> Image(int32_t width, int32_t height, Opaque opaque) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      if (opaque(x, y)) pixels[(static_cast<size_t>(y) * width + x) * 4 + 3] = 255;
    }
  }
  return pixels;
}

OutlineSet Trace(const std::vector<uint8_t>& pixels, int32_t width, int32_t height, bool keepHoles,
                 float reduction = 0.0f, float offset = 0.0f) {
  OutlineSet set;
  TraceOutlines(set, pixels.data(), width, height, reduction, 0, keepHoles, 0, offset);
  return set;
}

// A ring of thickness 3 around a 10 x 10 hole.
bool Ring(int32_t x, int32_t y) { return !(x >= 3 && x < 13 && y >= 3 && y < 13); }

}  // namespace

TEST(OutlineTracing, SmallShapes) {
  struct Case {
    const char* name;
    bool (*opaque)(int32_t, int32_t);
    size_t outlines;
  } cases[] = {
      {"transparent", [](int32_t, int32_t) { return false; }, 0},
      {"one pixel (area 1)", [](int32_t x, int32_t y) { return x == 3 && y == 4; }, 0},
      {"2 x 2 block", [](int32_t x, int32_t y) { return x >= 2 && x < 4 && y >= 5 && y < 7; }, 1},
  };
  for (const Case& c : cases) {
    const OutlineSet set = Trace(Image(8, 8, c.opaque), 8, 8, true);
    ASSERT_EQ(set.outlines.size(), c.outlines) << c.name;
    if (c.outlines == 1) {
      EXPECT_EQ(set.outlines[0].sign, kOutlineSignOuter);
      EXPECT_EQ(set.outlines[0].area, 4.0f);
      EXPECT_EQ(ShoelaceArea(set.outlines[0].vertices), 4.0);  // offset 0: the pixel square itself
    }
  }
}

TEST(OutlineTracing, OuterBoundariesTraceClockwiseOnScreenWithPositiveArea) {
  const std::vector<uint8_t> block = Image(2, 2, [](int32_t, int32_t) { return true; });
  OutlineSet set;
  BuildPointGrid(set.referenceGrid, block.data(), 2, 2, 0, 0);
  BuildPointGrid(set.workingGrid, block.data(), 2, 2, 0, 0);
  std::vector<OutlineVertex> path;
  int32_t sign = 0;
  float area = 0;
  ASSERT_TRUE(FindNextOutline(set, path, &sign, &area));
  // The trace itself runs right along the top row first: no reversal was needed.
  const float expected[8][2] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
  ASSERT_EQ(path.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(path[i].x, expected[i][0]);
    EXPECT_EQ(path[i].y, expected[i][1]);
  }
  EXPECT_EQ(area, 4.0f);
  EXPECT_EQ(sign, kOutlineSignOuter);
  EXPECT_FALSE(FindNextOutline(set, path, &sign, &area));  // the block is gone from the working grid
}

TEST(OutlineTracing, RingHasAnOuterOutlineAndAHole) {
  const std::vector<uint8_t> ring = Image(16, 16, Ring);
  const OutlineSet outer = Trace(ring, 16, 16, false);
  ASSERT_EQ(outer.outlines.size(), 1u);
  EXPECT_EQ(outer.outlines[0].sign, kOutlineSignOuter);

  const OutlineSet both = Trace(ring, 16, 16, true, 0.0f, 1.0f);
  ASSERT_EQ(both.outlines.size(), 2u);
  EXPECT_EQ(both.outlines[0].sign, kOutlineSignOuter);
  EXPECT_GT(ShoelaceArea(both.outlines[0].savedVertices), 0);
  EXPECT_EQ(both.outlines[1].sign, kOutlineSignHole);
  EXPECT_LT(ShoelaceArea(both.outlines[1].savedVertices), 0);
  // The hole is traced on the points strictly inside it: 9 x 9 points, an area of 8 x 8.
  EXPECT_EQ(both.outlines[1].area, 64.0f);
  for (const Outline& o : both.outlines) {
    for (const OutlineVertex& v : o.vertices) {
      EXPECT_EQ(v.x, std::floor(v.x));
      EXPECT_EQ(v.y, std::floor(v.y));
    }
  }
  // Pushed out by one pixel and clamped to the image, the outer outline covers the whole image.
  EXPECT_EQ(ShoelaceArea(both.outlines[0].vertices), 256.0);
}

TEST(OutlineTracing, SmallHolesAndTheAutomaticAmount) {
  // A 32 x 32 image (a quarter is 256) with a hole of side s pixels, traced on the (s - 1)^2 points
  // strictly inside it: an area of (s - 2)^2.
  const auto withHole = [](int32_t side) {
    return Image(32, 32, [side](int32_t x, int32_t y) { return !(x >= 4 && x < 4 + side && y >= 4 && y < 4 + side); });
  };
  struct Case {
    int32_t side;
    float reduction;
    size_t outlines;
  } cases[] = {
      {9, -1.0f, 1},   // hole area 49 < 256: dropped under the automatic amount
      {9, 0.0f, 2},    // kept with a given amount
      {18, -1.0f, 2},  // hole area exactly 256 (a quarter): kept
  };
  for (const Case& c : cases) {
    const OutlineSet set = Trace(withHole(c.side), 32, 32, true, c.reduction, 1.0f);
    EXPECT_EQ(set.outlines.size(), c.outlines) << c.side << " " << c.reduction;
  }
  OutlineSet none;
  EXPECT_EQ(AutomaticReduction(none, kAutoReductionScale, 0), 0.0f);
}

TEST(OutlineTracing, DilationGrowsByManhattanDistance) {
  std::vector<uint8_t> mask(25, 0);
  mask[12] = 1;
  ASSERT_TRUE(DilateMask(mask, 5, 5, 1));
  const std::vector<uint8_t> cross = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(mask, cross);
  EXPECT_FALSE(DilateMask(mask, 0, 5, 1));
}

TEST(OutlineTracing, SubdivideRunKeepsCornersWithoutDeepRecursion) {
  // Points on a curve where every split lands next to the end of its run: a recursive split would
  // nest once per point.
  std::vector<OutlineVertex> path;
  for (int i = 0; i <= 100; ++i) {
    OutlineVertex v{};
    v.x = static_cast<float>(i);
    v.y = static_cast<float>(i) * i * 0.5f;
    path.push_back(v);
  }
  std::vector<int32_t> keep;
  SubdivideRun(path, keep, 0, 100);
  ASSERT_FALSE(keep.empty());
  EXPECT_EQ(keep.back(), 100);
  for (size_t i = 1; i < keep.size(); ++i) EXPECT_LT(keep[i - 1], keep[i]);
  // A straight run keeps its end only.
  for (OutlineVertex& v : path) v.y = v.x * 2;
  keep.clear();
  SubdivideRun(path, keep, 0, 100);
  EXPECT_EQ(keep, std::vector<int32_t>{100});
}

namespace {

struct LargeTrace {
  size_t outlines = 0;
  size_t savedVertices = 0;
  double area = 0;
};

void* TraceLargeTriangle(void* out) {
  constexpr int32_t kSize = 2048;
  // Opaque below the diagonal: its edge is a staircase of one-pixel steps.
  const std::vector<uint8_t> pixels = Image(kSize, kSize, [](int32_t x, int32_t y) { return x <= y / 2; });
  OutlineSet set;
  TraceOutlines(set, pixels.data(), kSize, kSize, 0.0f, 0, true, 0, 1.0f);
  auto* result = static_cast<LargeTrace*>(out);
  result->outlines = set.outlines.size();
  if (!set.outlines.empty()) {
    result->savedVertices = set.outlines[0].savedVertices.size();
    result->area = set.outlines[0].area;
  }
  return nullptr;
}

}  // namespace

TEST(OutlineTracing, LargeStaircaseTracesOnASmallStack) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 64 * 1024), 0);
  pthread_t thread;
  LargeTrace result;
  ASSERT_EQ(pthread_create(&thread, &attributes, TraceLargeTriangle, &result), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(result.outlines, 1u);
  // The staircase is kept as its straight line: a triangle of about 1024 x 2048 / 2 pixels.
  EXPECT_LE(result.savedVertices, 8u);
  EXPECT_NEAR(result.area, 1024.0 * 2048.0 / 2, 2048.0);
}
