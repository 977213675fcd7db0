// The walk through a probe set's cells on a box of probes cut into tetrahedra with hull cells, the
// restart of a stale cached cell, the stop where two cells send the walk back and forth, and the
// stop at a neighbour that names no cell.
#include <gtest/gtest.h>

#include <cmath>

#include "render/lighting/probes/probe_cell_builder.h"
#include "render/lighting/probes/probe_tetrahedralization.h"
#include "serialization/transfers/array_transfers.h"

namespace {

// A box [0, 2] x [0, 1] x [0, 1] of 3 x 2 x 2 probes: 12 tetrahedra and their hull cells.
class ProbeWalkTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(BuildProbeGrid(record, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 3, 2, 2)); }
  void TearDown() override {
    record.positions.FreeStorage();
    record.tetrahedralization.tetrahedra.FreeStorage();
    record.tetrahedralization.hullRays.FreeStorage();
  }
  int32_t CellCount() const { return static_cast<int32_t>(record.tetrahedralization.tetrahedra.size); }
  const ProbeTetrahedron& Cell(int32_t i) const { return record.tetrahedralization.tetrahedra.data[i]; }

  ProbeSetRecord record;
};

// A coefficient that is linear in the position, as each probe holds it.
float LinearCoefficient(int k, const Float3& p) { return 0.5f * k + (k + 1) * p.x - 0.25f * k * p.y + 2.0f * p.z; }

TEST_F(ProbeWalkTest, InnerPointsGiveConvexWeightsThatReproduceLinearCoefficients) {
  EXPECT_EQ(CellCount(), 12 + 20);  // 10 boundary squares, two triangles each
  const Float3 points[] = {{0.1f, 0.2f, 0.3f}, {1.9f, 0.9f, 0.1f}, {1.0f, 0.5f, 0.5f}, {0.7f, 0.05f, 0.95f},
                           {1.5f, 0.5f, 0.25f}};
  int32_t cell = 0;
  for (const Float3& q : points) {
    SCOPED_TRACE(q.x);
    float w[4];
    float hull = 0.0f;
    ProbeTetrahedralization::FindCell(record, q, &cell, w, &hull);
    ASSERT_GE(cell, 0);
    ASSERT_LT(cell, 12);  // an inner cell
    EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0f, 1e-5f);
    for (float weight : w) EXPECT_GE(weight, 0.0f);
    for (int k = 0; k < 27; ++k) {
      float blended = 0.0f;
      for (int i = 0; i < 4; ++i) blended += w[i] * LinearCoefficient(k, record.positions.data[Cell(cell).probes[i]]);
      EXPECT_NEAR(blended, LinearCoefficient(k, q), 1e-4f * (1.0f + std::fabs(LinearCoefficient(k, q))));
    }
  }
}

TEST_F(ProbeWalkTest, ACachedCellBeyondTheCountRestartsAtTheFirstCell) {
  // A point of cell 0: its corners' centre.
  Float3 centre{0.0f, 0.0f, 0.0f};
  for (int i = 0; i < 4; ++i) centre = centre + record.positions.data[Cell(0).probes[i]] * 0.25f;
  float w[4];
  float hull = 0.0f;
  int32_t cell = 1000;
  EXPECT_EQ(ProbeTetrahedralization::FindCell(record, centre, &cell, w, &hull), 1);
  EXPECT_EQ(cell, 0);
  cell = -5;
  EXPECT_EQ(ProbeTetrahedralization::FindCell(record, centre, &cell, w, &hull), 1);
  EXPECT_EQ(cell, 0);
}

TEST_F(ProbeWalkTest, PointsOutsideTheHullEndInAHullCell) {
  const Float3 points[] = {{0.5f, 0.5f, -1.0f}, {1.5f, 3.0f, 0.5f}, {-2.0f, 0.3f, 0.6f}, {2.5f, 1.5f, 1.5f}};
  for (const Float3& q : points) {
    SCOPED_TRACE(q.x + 10 * q.y);
    float w[4];
    float hull = 0.0f;
    int32_t cell = 0;
    ProbeTetrahedralization::FindCell(record, q, &cell, w, &hull);
    ASSERT_GE(cell, 12);
    EXPECT_LT(Cell(cell).probes[3], 0);
    EXPECT_EQ(w[3], 0.0f);
    for (int i = 0; i < 3; ++i) EXPECT_GE(w[i], -1e-5f);
    EXPECT_NEAR(w[0] + w[1] + w[2], 1.0f, 1e-4f);
    EXPECT_GT(hull, 0.0f);  // the face moved out to the point
  }
}

// Ten cells of which two send the walk to each other: the walk stops where it would come back to
// the cell of two steps before, not after ten steps.
TEST(ProbeWalk, TwoCellsSendingTheWalkBackAndForthStopAfterTheRevisit) {
  ProbeSetRecord record;
  const Float3 corners[4] = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
  for (const Float3& corner : corners) record.positions.PushBack(corner);
  ASSERT_TRUE(ResizeArrayElements(record.tetrahedralization.tetrahedra, 10, kMemoryTagDefault));
  for (int32_t i = 0; i < 10; ++i) {
    ProbeTetrahedron& cell = record.tetrahedralization.tetrahedra.data[i];
    cell = ProbeTetrahedron{{0, 1, 2, 3}, {i, i, i, i}, {}};
    cell.matrix.Get(0, 0) = -1.0f;  // w0 = -(x - vertex 3): always the smallest for x > 0
  }
  record.tetrahedralization.tetrahedra.data[0].neighbours[0] = 1;
  record.tetrahedralization.tetrahedra.data[1].neighbours[0] = 0;
  ASSERT_TRUE(ResizeArrayElements(record.tetrahedralization.hullRays, 4, kMemoryTagDefault));
  float w[4];
  float hull = 0.0f;
  int32_t cell = 0;
  EXPECT_EQ(ProbeTetrahedralization::FindCell(record, {1.0f, 0.0f, 1.0f}, &cell, w, &hull), 3);
  EXPECT_EQ(cell, 0);
  EXPECT_EQ(w[0], -1.0f);
  // A neighbour that names no cell stops the walk where it is.
  record.tetrahedralization.tetrahedra.data[0].neighbours[0] = 99;
  cell = 0;
  EXPECT_EQ(ProbeTetrahedralization::FindCell(record, {1.0f, 0.0f, 1.0f}, &cell, w, &hull), 1);
  EXPECT_EQ(cell, 0);
  record.positions.FreeStorage();
  record.tetrahedralization.tetrahedra.FreeStorage();
  record.tetrahedralization.hullRays.FreeStorage();
}

TEST(ProbeWalk, BarycentricWeightsInEachProjectionPlane) {
  struct Case {
    Float3 a, b, c;
  };
  // Triangles facing mostly along x, y and z.
  const Case cases[] = {{{0, 0, 0}, {0.1f, 1, 0}, {0, 0, 1}}, {{0, 0, 0}, {1, 0.1f, 0}, {0, 0, 1}},
                        {{0, 0, 0}, {1, 0, 0.1f}, {0, 1, 0}}};
  for (const Case& c : cases) {
    const float expected[3] = {0.2f, 0.3f, 0.5f};
    const Float3 point = c.a * expected[0] + c.b * expected[1] + c.c * expected[2];
    float w[3];
    ComputeTriangleBarycentric(c.a, c.b, c.c, point, w);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(w[i], expected[i], 1e-5f);
  }
}

}  // namespace
