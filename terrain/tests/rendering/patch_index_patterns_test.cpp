/*
 * Checks the sixteen index patterns of a 16 x 16 cell patch, first as triangle lists and then as
 * cached strips. ListOf fetches a mask's triangles, SignedArea2 and Contains measure them in the
 * (x, z) plane, and Canonical makes triangles from two sources comparable. The list tests
 * establish shape, cover and stitching, so the strip test need only show that each strip holds its
 * list's triangles. The strips are cached between calls, and that test releases them when done.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "foundation/memory/memory_manager.h"
#include "render/geometry/meshes/strips/triangle_strips.h"
#include "terrain/rendering/patch_index_patterns.h"

namespace {

using Triangle = std::array<uint32_t, 3>;

std::vector<Triangle> ListOf(int32_t mask) {
  int32_t count = 0;
  uint32_t* list = BuildPatchTriangleList(mask, &count);
  std::vector<Triangle> triangles;
  for (int32_t i = 0; i + 2 < count; i += 3) triangles.push_back({list[i], list[i + 1], list[i + 2]});
  // The caller owns the list, so it is freed here once copied.
  FreeTagged(list, 14);
  return triangles;
}

// Twice the signed area in the (x, z) plane.
double SignedArea2(const Triangle& t) {
  // A vertex index is x * 17 + z: 37 is x = 37 / 17 = 2, z = 37 % 17 = 3. The division must stay
  // in integers.
  const double ax = t[0] / 17, az = t[0] % 17, bx = t[1] / 17, bz = t[1] % 17, cx = t[2] / 17, cz = t[2] % 17;
  return (bx - ax) * (cz - az) - (bz - az) * (cx - ax);
}

bool Contains(const Triangle& t, double px, double pz) {
  double sign = 0;
  for (int i = 0; i < 3; ++i) {
    const double ax = t[i] / 17, az = t[i] % 17, bx = t[(i + 1) % 3] / 17, bz = t[(i + 1) % 3] % 17;
    const double cross = (bx - ax) * (pz - az) - (bz - az) * (px - ax);
    // A point on an edge line counts as outside, so sample points must avoid all edges.
    if (cross == 0) return false;
    if (sign == 0) sign = cross;
    if ((cross > 0) != (sign > 0)) return false;
  }
  return true;
}

// The triangle rotated to start at its smallest index, winding kept.
Triangle Canonical(Triangle t) {
  while (t[0] > t[1] || t[0] > t[2]) t = {t[1], t[2], t[0]};
  // (5, 9, 2) turns into (9, 2, 5) and then (2, 5, 9), while the reversed (5, 2, 9) becomes (2, 9,
  // 5) and stays different.
  return t;
}

TEST(PatchIndexPatterns, FullMaskIsThePlainGridAndTheStitchedMaskDropsThirtyTwoTriangles) {
  EXPECT_EQ(ListOf(15).size() * 3, 1536u);
  // The full grid has 16 * 16 * 2 = 512 triangles. Dropping the 8 odd vertices on each of the four
  // edges costs one triangle apiece, 512 - 32 = 480.
  EXPECT_EQ(ListOf(0).size(), 480u);
  // Mask 15: every cell split along its (x, z)-(x+1, z+1) diagonal.
  std::vector<Triangle> expected;
  for (uint32_t z = 0; z < 16; ++z) {
    for (uint32_t x = 0; x < 16; ++x) {
      expected.push_back(Canonical({x * 17 + z, x * 17 + z + 1, (x + 1) * 17 + z + 1}));
      expected.push_back(Canonical({x * 17 + z, (x + 1) * 17 + z + 1, (x + 1) * 17 + z}));
    }
  }
  std::vector<Triangle> got;
  for (const Triangle& t : ListOf(15)) got.push_back(Canonical(t));
  // Sorted because the order of triangles in the list does not matter here.
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
}

TEST(PatchIndexPatterns, EveryMaskCoversEachCellOnceWithOneWindingAndStitchesItsClearEdges) {
  // Sample points off every grid line and diagonal of the patterns.
  const double offsets[][2] = {{0.13, 0.31}, {0.71, 0.23}, {0.29, 0.83}, {0.87, 0.61}, {0.52, 0.47}};
  for (int32_t mask = 0; mask < 16; ++mask) {
    const std::vector<Triangle> triangles = ListOf(mask);
    double area = 0;
    for (const Triangle& t : triangles) {
      const double a = SignedArea2(t);
      EXPECT_LT(a, 0) << "mask " << mask << " has a triangle of the other winding or a degenerate one";
      area -= a / 2;
    }
    // Doubled areas are whole numbers, so the sum is exact.
    EXPECT_DOUBLE_EQ(area, 256.0) << mask;
    for (int x = 0; x < 16; ++x) {
      for (int z = 0; z < 16; ++z) {
        for (const auto& o : offsets) {
          int covering = 0;
          // Total area alone would miss an overlap that makes up for a gap; here a gap counts 0
          // and an overlap 2.
          for (const Triangle& t : triangles) covering += Contains(t, x + o[0], z + o[1]) ? 1 : 0;
          ASSERT_EQ(covering, 1) << "mask " << mask << " cell " << x << "," << z;
        }
      }
    }
    // Clear bit: only even vertices on that edge (bit 0 x = 0, 1 x = 16, 2 z = 16, 3 z = 0).
    for (const Triangle& t : triangles) {
      for (uint32_t v : t) {
        const uint32_t vx = v / 17, vz = v % 17;
        if ((mask & 1) == 0 && vx == 0) { EXPECT_EQ(vz % 2, 0u) << mask; }
        if ((mask & 2) == 0 && vx == 16) { EXPECT_EQ(vz % 2, 0u) << mask; }
        if ((mask & 4) == 0 && vz == 16) { EXPECT_EQ(vx % 2, 0u) << mask; }
        if ((mask & 8) == 0 && vz == 0) { EXPECT_EQ(vx % 2, 0u) << mask; }
      }
    }
  }
}

TEST(PatchIndexPatterns, StripsAreBuiltOnceHoldTheListsTrianglesAndUseTheLowFourBits) {
  int32_t count3 = 0, count19 = 0, again = 0;
  const uint16_t* strip3 = GetPatchIndexStrip(3, &count3);
  const uint16_t* strip19 = GetPatchIndexStrip(19, &count19);
  const uint16_t* strip3Again = GetPatchIndexStrip(3, &again);
  ASSERT_NE(strip3, nullptr);
  // 19 is 16 + 3, so its low four bits are 3 and the same cached pointer must come back.
  EXPECT_EQ(strip19, strip3);
  EXPECT_EQ(strip3Again, strip3);
  EXPECT_EQ(count19, count3);
  for (int32_t mask = 0; mask < 16; ++mask) {
    int32_t count = 0;
    const uint16_t* strip = GetPatchIndexStrip(mask, &count);
    ASSERT_NE(strip, nullptr);
    // A strip of n indices yields at most n - 2 triangles, so 3 * n entries always suffice.
    std::vector<uint32_t> expanded(static_cast<size_t>(count) * 3);
    const uint32_t* end = StripToTriangles32(strip, static_cast<size_t>(count), expanded.data());
    std::vector<Triangle> fromStrip, fromList;
    for (const uint32_t* p = expanded.data(); p + 2 < end; p += 3) fromStrip.push_back(Canonical({p[0], p[1], p[2]}));
    for (const Triangle& t : ListOf(mask)) fromList.push_back(Canonical(t));
    std::sort(fromStrip.begin(), fromStrip.end());
    std::sort(fromList.begin(), fromList.end());
    EXPECT_EQ(fromStrip, fromList) << mask;
  }
  // Pointers fetched earlier are dead after this; the next request must build afresh.
  ReleasePatchIndexStrips();
  int32_t rebuilt = 0;
  EXPECT_NE(GetPatchIndexStrip(15, &rebuilt), nullptr);
  ReleasePatchIndexStrips();
}

}  // namespace
