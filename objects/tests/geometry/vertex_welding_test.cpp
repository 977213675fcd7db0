/*
 * Checks welding of vertices that share a position, with and without attributes, on small
 * hand-made meshes. A call rewrites the vertices and indices in place, fills a remap from old to
 * new vertex, and returns true when something merged. False covers both a mesh without duplicates
 * and a refused one, so the refusal tests also count the reports. The Array wrapper ties a
 * DynamicArray's storage to a scope.
 */
#include "objects/geometry/vertex_welding.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/tests/report_capture.h"

// Equal coordinates as numbers (so -0 equals 0), for comparing vectors of positions.
bool operator==(const Float3& a, const Float3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

namespace {

template <class T>
struct Array {
  DynamicArray<T> array;
  explicit Array(const std::vector<T>& values = {}) {
    array.tag = kMemoryTagDefault;
    for (const T& value : values) array.PushBack(value);
  }
  // Runs also when a failed ASSERT leaves the test early.
  ~Array() { array.FreeStorage(); }
  std::vector<T> Values() const { return std::vector<T>(array.begin(), array.end()); }
};


// The remaining components are zero in every value made here, so a comparison turns on first and
// bits alone.
WeldAttributes Attributes(float first, uint32_t bits) { return WeldAttributes{{first, 0, 0, 0}, {bits, 0, 0, 0}}; }

TEST(VertexWelding, MergesEqualPositionsKeepingFirstOccurrencesInOrder) {
  Array<Float3> positions({{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {-0.0f, 0, -0.0f}});
  Array<uint16_t> indices({0, 1, 2, 2, 3, 4, 5, 4, 3});
  Array<uint16_t> remap;
  EXPECT_TRUE(WeldPositions(positions.array, indices.array, remap.array));
  // -0 equals 0 as a number, and the sign bit is masked out of the hash: the last vertex joins the first.
  EXPECT_EQ(positions.Values(), (std::vector<Float3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
  // One entry per old vertex: old 3 becomes 2 because old 2 was dropped before it.
  EXPECT_EQ(remap.Values(), (std::vector<uint16_t>{0, 1, 0, 2, 1, 0}));
  // Each index i became remap[i], so 4 turns into 1 and 3 into 2.
  EXPECT_EQ(indices.Values(), (std::vector<uint16_t>{0, 1, 0, 0, 2, 1, 0, 1, 2}));
}

TEST(VertexWelding, NoDuplicatesLeavesEveryArrayAsItWas) {
  // The last position is only 1e-7 from the first and still counts as different, while the equal
  // attributes separate nothing.
  Array<Float3> positions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1e-7f}});
  Array<WeldAttributes> attributes({Attributes(0, 1), Attributes(0, 1), Attributes(0, 1), Attributes(0, 1)});
  Array<uint16_t> indices({3, 2, 1, 0});
  Array<uint16_t> remap;
  EXPECT_FALSE(WeldVertices(positions.array, attributes.array, indices.array, remap.array));
  EXPECT_EQ(positions.array.size, 4u);
  EXPECT_EQ(attributes.array.size, 4u);
  EXPECT_EQ(indices.Values(), (std::vector<uint16_t>{3, 2, 1, 0}));
  EXPECT_EQ(remap.Values(), (std::vector<uint16_t>{0, 1, 2, 3}));
}

TEST(VertexWelding, AttributesMergeWithinTheToleranceAndWhenTheirBitsAgree) {
  struct Case {
    WeldAttributes second;
    bool merged;
  } cases[] = {
      {Attributes(0.5f, 7), true},
      {Attributes(0.5f + kWeldAttributeTolerance * 0.5f, 7), true},
      {Attributes(0.5f + kWeldAttributeTolerance * 4, 7), false},
      {Attributes(0.5f, 8), false},  // bit words compare exactly
  };
  for (const Case& c : cases) {
    // Equal positions leave the decision to the attributes.
    Array<Float3> positions({{2, 3, 4}, {2, 3, 4}});
    Array<WeldAttributes> attributes({Attributes(0.5f, 7), c.second});
    Array<uint16_t> indices({1, 0});
    Array<uint16_t> remap;
    EXPECT_EQ(WeldVertices(positions.array, attributes.array, indices.array, remap.array), c.merged);
    EXPECT_EQ(positions.array.size, c.merged ? 1u : 2u);
    EXPECT_EQ(attributes.array.size, c.merged ? 1u : 2u);
    EXPECT_EQ(indices.Values(), c.merged ? (std::vector<uint16_t>{0, 0}) : (std::vector<uint16_t>{1, 0}));
  }
}

TEST(VertexWelding, RefusesWhatSixteenBitIndicesCannotName) {
  ReportCapture reports;
  Array<Float3> positions;
  ASSERT_TRUE(positions.array.ReserveElements(kMaxWeldVertices + 1));
  // The <= pushes one vertex more than the limit. All positions are equal, so an accepted mesh
  // would shrink to one vertex, and the unchanged size below shows the refusal.
  for (size_t i = 0; i <= kMaxWeldVertices; ++i) positions.array.PushBack(Float3{0, 0, 0});
  Array<uint16_t> indices({0, 1, 2});
  Array<uint16_t> remap;
  EXPECT_FALSE(WeldPositions(positions.array, indices.array, remap.array));
  EXPECT_EQ(positions.array.size, kMaxWeldVertices + 1);
  EXPECT_EQ(indices.Values(), (std::vector<uint16_t>{0, 1, 2}));
  EXPECT_EQ(reports.Count(), 1u);

  // The largest mesh that fits still welds.
  positions.array.size = kMaxWeldVertices;
  EXPECT_TRUE(WeldPositions(positions.array, indices.array, remap.array));
  EXPECT_EQ(positions.array.size, 1u);
  EXPECT_EQ(indices.Values(), (std::vector<uint16_t>{0, 0, 0}));
}

TEST(VertexWelding, RefusesIndicesBeyondTheVerticesAndUnparallelAttributes) {
  ReportCapture reports;
  Array<Float3> positions({{0, 0, 0}, {0, 0, 0}});
  // Index 2 is one past the last of two vertices.
  Array<uint16_t> indices({0, 2});
  Array<uint16_t> remap;
  EXPECT_FALSE(WeldPositions(positions.array, indices.array, remap.array));
  EXPECT_EQ(positions.array.size, 2u);
  EXPECT_EQ(indices.Values(), (std::vector<uint16_t>{0, 2}));

  Array<WeldAttributes> attributes({Attributes(0, 0)});
  // With the index in range, the single attribute entry for two positions is what remains to be
  // refused.
  indices.array[1] = 1;
  EXPECT_FALSE(WeldVertices(positions.array, attributes.array, indices.array, remap.array));
  EXPECT_EQ(positions.array.size, 2u);
  EXPECT_EQ(reports.Count(), 2u);
}

}  // namespace
