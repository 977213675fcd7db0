// Triangle strips: expansion with the winding rule, the rank sort that links adjacency, and strips
// built from triangle lists (worked examples, failure on a non-manifold edge, and grids whose strip
// must give back exactly the input triangles with their winding).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "render/geometry/meshes/strips/stripifier.h"
#include "render/geometry/meshes/strips/triangle_strips.h"

namespace {

// Copies the strip out before freeing the converter's storage, which is released by hand. It also
// checks on each call, failed ones included, that the capacity equals the size, so no spare room
// is left allocated.
std::vector<uint32_t> Strip(const std::vector<uint32_t>& triangles, bool* converted = nullptr) {
  TempWordVector out;
  out.tag = kMemoryTagDefault;
  const bool ok = ConvertTrianglesToStrip(triangles.data(), triangles.size(), out);
  if (converted != nullptr) *converted = ok;
  std::vector<uint32_t> result(out.begin(), out.end());
  EXPECT_EQ(out.Capacity(), out.size);
  out.FreeStorage();
  return result;
}

// A triangle with its smallest corner first, which keeps its winding.
std::array<uint32_t, 3> Canonical(uint32_t a, uint32_t b, uint32_t c) {
  // Only rotations are used, so opposite windings stay different: (2, 0, 1) becomes (0, 1, 2), but
  // (2, 1, 0) becomes (0, 2, 1).
  if (b < a && b < c) return {b, c, a};
  if (c < a && c < b) return {c, a, b};
  return {a, b, c};
}

TEST(TriangleStrips, ExpansionSkipsDegenerateWindowsAndTurnsOddOnes) {
  struct Case {
    std::vector<uint16_t> strip;
    std::vector<uint16_t> triangles;
  };
  // Whether a window is turned depends on its position in the strip, and skipped windows count. In
  // 1 2 3 3 4 5 6, windows 1 and 2 are degenerate, window 3 is odd and gives 4 3 5, and window 4
  // gives 4 5 6.
  const Case cases[] = {
      {{0, 1, 2, 3}, {0, 1, 2, 2, 1, 3}},
      {{0, 1, 1, 2, 3}, {1, 2, 3}},
      {{0, 1}, {}},
      {{4, 5, 6, 7, 8, 9, 9}, {4, 5, 6, 6, 5, 7, 6, 7, 8, 8, 7, 9}},
      {{1, 2, 3, 3, 4, 5, 6}, {1, 2, 3, 4, 3, 5, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CountStripTriangles(c.strip.data(), c.strip.size()), c.triangles.size() / 3);
    std::vector<uint16_t> out16(c.triangles.size() + 3);
    EXPECT_EQ(StripToTriangles16(c.strip.data(), c.strip.size(), out16.data()) - out16.data(),
              static_cast<ptrdiff_t>(c.triangles.size()));
    out16.resize(c.triangles.size());
    EXPECT_EQ(out16, c.triangles);
    // This variant gets room for one triangle per window, the most a strip can yield, even if
    // degenerate windows make the result shorter. The condition keeps the unsigned subtraction
    // from wrapping for strips under three indices.
    std::vector<uint16_t> roomy(c.strip.size() > 2 ? 3 * (c.strip.size() - 2) : 0);
    roomy.resize(static_cast<size_t>(StripToTrianglesWithRoom16(c.strip.data(), c.strip.size(), roomy.data()) -
                                     roomy.data()));
    EXPECT_EQ(roomy, c.triangles);
    DynamicArray<uint32_t> out32;
    out32.tag = kMemoryTagDefault;
    // The value already in the array shows that the triangles are appended behind it rather than
    // written over it.
    ASSERT_NE(out32.PushBack(77), nullptr);
    ASSERT_TRUE(AppendStripAsTriangles32(c.strip.data(), c.strip.size(), out32));
    std::vector<uint32_t> expected{77};
    expected.insert(expected.end(), c.triangles.begin(), c.triangles.end());
    EXPECT_EQ(std::vector<uint32_t>(out32.begin(), out32.end()), expected);
    out32.FreeStorage();
  }
}

// Neither expansion is compared with a written list here; the two must agree with each other. The
// fixed seed makes a failure repeatable.
TEST(TriangleStrips, TheBlockwiseExpansionAgreesOnLongStripsWithAndWithoutRepeats) {
  std::mt19937 random(3);
  for (uint32_t repeatEvery : {0u, 5u, 97u, 300u}) {
    // Lengths 64 to 67 give 62 to 65 windows, so the counts just around 64 are covered, along with
    // the shortest strip that has a triangle.
    for (size_t length : {3u, 64u, 65u, 66u, 67u, 130u, 1001u}) {
      std::vector<uint16_t> strip(length);
      for (size_t i = 0; i < length; ++i) {
        strip[i] = static_cast<uint16_t>(random() % 60000);
        // Copying the previous index makes the windows that contain both degenerate. A period of 0
        // plants no repeats.
        if (repeatEvery != 0 && i > 0 && i % repeatEvery == 0) strip[i] = strip[i - 1];
      }
      std::vector<uint16_t> plain(3 * length), roomy(3 * (length - 2));
      plain.resize(static_cast<size_t>(StripToTriangles16(strip.data(), length, plain.data()) - plain.data()));
      roomy.resize(static_cast<size_t>(StripToTrianglesWithRoom16(strip.data(), length, roomy.data()) - roomy.data()));
      EXPECT_EQ(roomy, plain) << length << " " << repeatEvery;
    }
  }
}

TEST(TriangleStrips, QuadsBecomeTwoTrianglesEachAtEveryCount) {
  for (size_t quadCount : {0u, 1u, 3u, 4u, 5u, 9u, 33u}) {
    std::vector<uint16_t> quads(4 * quadCount);
    // The values are all different, so a misplaced corner shows: the first quad 1 4 7 10 must
    // become 1 4 7 and 1 7 10.
    for (size_t i = 0; i < quads.size(); ++i) quads[i] = static_cast<uint16_t>(i * 3 + 1);
    std::vector<uint16_t> expected;
    for (size_t t = 0; t < quadCount; ++t) {
      const uint16_t* q = quads.data() + 4 * t;
      expected.insert(expected.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
    }
    // The additional element keeps the vector from being empty when there are no quads.
    std::vector<uint16_t> out(6 * quadCount + 1);
    out.resize(static_cast<size_t>(QuadsToTriangles16(quads.data(), quadCount, out.data()) - out.data()));
    EXPECT_EQ(out, expected) << quadCount;
  }
}

TEST(TriangleStrips, WorkedExamplesAndANonManifoldEdge) {
  EXPECT_EQ(Strip({0, 1, 2}), (std::vector<uint32_t>{2, 0, 1}));
  // Read back, window 0 of the strip is 3 2 1, a rotation of 2 1 3. Window 1 is odd, so 2 1 0
  // turns into 1 2 0, a rotation of 0 1 2.
  EXPECT_EQ(Strip({0, 1, 2, 2, 1, 3}), (std::vector<uint32_t>{3, 2, 1, 0}));
  bool converted = true;
  // All three triangles share the edge between 0 and 1. Conversion then fails with an empty
  // result, as it does for an empty list.
  EXPECT_TRUE(Strip({0, 1, 2, 1, 0, 3, 0, 1, 4}, &converted).empty());
  EXPECT_FALSE(converted);
  EXPECT_TRUE(Strip({}, &converted).empty());
  EXPECT_FALSE(converted);
  // A trailing index is ignored.
  EXPECT_EQ(Strip({0, 1, 2, 2, 1, 3, 9}), (std::vector<uint32_t>{3, 2, 1, 0}));
}

TEST(TriangleStrips, GridStripsGiveBackEveryTriangleWithItsWinding) {
  for (uint32_t size : {2u, 5u, 17u, 65u}) {
    SCOPED_TRACE(size);
    std::vector<uint32_t> triangles;
    std::set<std::array<uint32_t, 3>> expected;
    for (uint32_t y = 0; y + 1 < size; ++y) {
      for (uint32_t x = 0; x + 1 < size; ++x) {
        // The corners a and b lie in one row, c and d below them in the next. Both ways of cutting
        // the cell wind in the same direction, so a triangle that comes back turned is a real
        // difference.
        const uint32_t a = y * size + x, b = a + 1, c = a + size, d = c + 1;
        // Alternate the diagonal so that strips must turn.
        const uint32_t quad[6] = {a, c, b, b, c, d};
        const uint32_t other[6] = {a, c, d, a, d, b};
        const uint32_t* t = ((x + y) & 1) != 0 ? other : quad;
        triangles.insert(triangles.end(), t, t + 6);
        expected.insert(Canonical(t[0], t[1], t[2]));
        expected.insert(Canonical(t[3], t[4], t[5]));
      }
    }
    const std::vector<uint32_t> strip = Strip(triangles);
    ASSERT_GE(strip.size(), 3u);
    // The largest grid has 65 * 65 = 4225 vertices, so its indices fit in 16 bits.
    std::vector<uint16_t> strip16(strip.begin(), strip.end());
    std::vector<uint16_t> out(3 * strip16.size());
    out.resize(static_cast<size_t>(StripToTriangles16(strip16.data(), strip16.size(), out.data()) - out.data()));
    std::set<std::array<uint32_t, 3>> got;
    for (size_t i = 0; i < out.size(); i += 3) got.insert(Canonical(out[i], out[i + 1], out[i + 2]));
    // A set hides repeats, so equality only shows that the right triangles occur; the count after
    // it catches one emitted twice.
    EXPECT_EQ(got, expected);
    EXPECT_EQ(out.size() / 3, expected.size());  // no triangle twice
  }
}

// Sorting by the minor key and then by the major one on the same sorter gives an order by major,
// then minor. This works only if the second sort starts from the first one's ranks and keeps ties
// in that order.
TEST(TriangleStrips, RankSortIsStableAndChainsSignedAndUnsignedKeys) {
  std::mt19937 random(7);
  const uint32_t n = 5000;
  std::vector<uint32_t> minor(n), major(n);
  for (uint32_t i = 0; i < n; ++i) {
    minor[i] = random() % 300;
    // Negative keys are stored as their unsigned bit patterns, where -1 would come after 1000. The
    // true passed to the second Sort makes it order them as signed numbers.
    major[i] = static_cast<uint32_t>(static_cast<int32_t>(random() % 2001) - 1000);  // negatives too
  }
  RadixRankSorter sorter;
  ASSERT_TRUE(sorter.Sort(minor.data(), n, false));
  ASSERT_TRUE(sorter.Sort(major.data(), n, true));
  std::vector<uint32_t> expected(n);
  for (uint32_t i = 0; i < n; ++i) expected[i] = i;
  std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
    if (major[a] != major[b]) return static_cast<int32_t>(major[a]) < static_cast<int32_t>(major[b]);
    return minor[a] < minor[b];
  });
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sorter.GetRanks()));
  // Keys already in order leave the ranks alone.
  std::vector<uint32_t> constant(n, 4);
  ASSERT_TRUE(sorter.Sort(constant.data(), n, false));
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sorter.GetRanks()));
}

}  // namespace
