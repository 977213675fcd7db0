// Probe-set interpolation on tiny sets: the octree's trilinear cell weights and corner choice, the
// virtual probes of the pair table, the grid's refusal, anchor rule and shell search (its face
// ranges and its end), the scattered nearest probes, and the ranking and merging across sets.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>

#include "gi/data/gi_data_constants.h"
#include "gi/runtime/platform/gi_report.h"
#include "gi/tests/data/probe_set_fixture.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

using gi_probe_sets::OctreeEntry;
using gi_probe_sets::ProbeSet;

constexpr uint16_t kNone = 0xFFFF;

// One node whose eight children are cells over corners 10 + k (probe count 20).
std::vector<OctreeEntry> OneNode() {
  std::vector<OctreeEntry> entries;
  for (int m = 0; m < 8; ++m) entries.push_back({{10, 11, 12, 13, 14, 15, 16, 17}, kNone, 0});
  return entries;
}

float Trilinear(int corner, const float (&x)[3]) {
  float w = 1.0f;
  for (int a = 0; a < 3; ++a) w *= ((corner >> a) & 1) ? x[a] : 1.0f - x[a];
  return w;
}

float WeightOf(const GiProbeWeight* list, int32_t count, int32_t probe) {
  float sum = 0.0f;
  for (int32_t i = 0; i < count; ++i) sum += list[i].probeIndex == probe ? list[i].weight : 0.0f;
  return sum;
}

TEST(ProbeOctreeTest, AllPairsVisibleGiveTheTrilinearWeightsOfTheCell) {
  ProbeSet set;
  gi_probe_sets::MakeOctree(set, {1, 2, 3}, 2.0f, 20, OneNode(), {});
  const uint8_t radii[8] = {};
  gi_probe_sets::AddOctreeRecords(set, 0x0FFFFFFF, radii);
  set.Finish();
  ASSERT_TRUE(set.owner.flags & kGiShOwnerOctree);
  // Child 0 of the root spans [0, 1) of the 2-unit cube: the local coordinate is the offset.
  const float position[4] = {1.0f + 0.3f, 2.0f + 0.5f, 3.0f + 0.7f, 1.0f};
  const float local[3] = {0.3f, 0.5f, 0.7f};
  GiProbeWeight list[8];
  int32_t count = 0;
  float distance = -1.0f;
  ASSERT_TRUE(ComputeProbeWeights(position, set.owner, list, 8, &count, &distance));
  ASSERT_EQ(count, 8);
  EXPECT_EQ(distance, 0.0f);
  float sum = 0.0f;
  for (int32_t i = 0; i < count; ++i) {
    EXPECT_EQ(list[i].setIndex, -1);
    EXPECT_NEAR(list[i].weight, Trilinear(list[i].probeIndex - 10, local), 1e-5f) << list[i].probeIndex;
    if (i > 0) { EXPECT_GE(list[i - 1].weight, list[i].weight) << "merged in descending order"; }
    sum += list[i].weight;
  }
  EXPECT_NEAR(sum, 1.0f, 1e-5f);
}

TEST(ProbeOctreeTest, CornersThatSeeNoOtherLeaveOnlyTheChosenCorner) {
  struct Case {
    const char* name;
    uint8_t radii[8];
    int32_t probe;
  };
  // Local (0.3, 0.5, 0.7): corner 4 (0, 0, 1) is nearest; corner 7 is farther but its radius covers.
  const Case cases[] = {
      {"no radius reaches: the nearest corner", {0, 0, 0, 0, 0, 0, 0, 0}, 14},
      {"a covering corner wins over a nearer one", {0, 0, 0, 0, 0, 0, 0, 128}, 17},
  };
  for (const Case& c : cases) {
    ProbeSet set;
    gi_probe_sets::MakeOctree(set, {0, 0, 0}, 2.0f, 20, OneNode(), {});
    gi_probe_sets::AddOctreeRecords(set, 0, c.radii);
    set.Finish();
    const float position[4] = {0.3f, 0.5f, 0.7f, 1.0f};
    GiProbeWeight list[8];
    int32_t count = 0;
    float distance = 0.0f;
    ASSERT_TRUE(ComputeProbeWeights(position, set.owner, list, 8, &count, &distance)) << c.name;
    ASSERT_EQ(count, 1) << c.name;
    EXPECT_EQ(list[0].probeIndex, c.probe) << c.name;
    EXPECT_FLOAT_EQ(list[0].weight, 1.0f) << c.name;
  }
}

TEST(ProbeOctreeTest, DescentRecordsTheDeepestCellAndItsLevel) {
  // Root child 7 links one node on; that node's child 0 is a cell of level 3.
  std::vector<OctreeEntry> entries = OneNode();
  entries[7] = {{10, 11, 12, 13, 14, 15, 16, 17}, 1, 0};
  for (int m = 0; m < 8; ++m) entries.push_back({{0, 1, 2, 3, 4, 5, 6, 7}, kNone, m == 0 ? uint16_t{3} : kNone});
  ProbeSet set;
  gi_probe_sets::MakeOctree(set, {0, 0, 0}, 4.0f, 20, entries, {});
  const float origin[4] = {0, 0, 0, 1};
  struct Case {
    float position[4];
    int32_t node, child, level;
    float local[3];
  };
  const Case cases[] = {
      // (0.6, 0.55, 0.65) of the cube: root child 7 at (0.2, 0.1, 0.3), then child 0 of node 1.
      {{2.4f, 2.2f, 2.6f, 1}, 1, 0, 3, {0.4f, 0.2f, 0.6f}},
      // Child 1 of node 1 is no cell: the root's child stays the result.
      {{3.6f, 2.2f, 2.2f, 1}, 0, 7, 0, {0.8f, 0.1f, 0.1f}},
  };
  for (const Case& c : cases) {
    const GiOctreeCell cell =
        DescendProbeOctree(origin, c.position, 4.0f, static_cast<const uint8_t*>(set.object.slots[2].blob));
    EXPECT_EQ(cell.node, c.node);
    EXPECT_EQ(cell.child, c.child);
    EXPECT_EQ(cell.level, c.level);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(cell.local[a], c.local[a], 1e-5f) << a;
  }
}

TEST(ProbeOctreeTest, VirtualProbesPassHalfTheirWeightToEachProbeOfTheirPair) {
  // Four real probes; virtual 4 = (0, 1), virtual 5 = (4, 2): 5 gives 2 a half, 0 and 1 a quarter.
  ProbeSet set;
  gi_probe_sets::MakeOctree(set, {0, 0, 0}, 1.0f, 4, OneNode(), {0, 1, 4, 2});
  const uint8_t* octree = static_cast<const uint8_t*>(set.object.slots[2].blob);
  GiProbeWeight list[4];
  int32_t count = 0;
  EXPECT_FLOAT_EQ(AddProbeWeight(octree, 4, 5, 1.0f, list, 4, &count), 1.0f);
  ASSERT_EQ(count, 3);
  // The second probe of a pair comes first.
  EXPECT_EQ(list[0].probeIndex, 2);
  EXPECT_FLOAT_EQ(list[0].weight, 0.5f);
  EXPECT_EQ(list[1].probeIndex, 1);
  EXPECT_FLOAT_EQ(list[1].weight, 0.25f);
  EXPECT_EQ(list[2].probeIndex, 0);
  EXPECT_FLOAT_EQ(list[2].weight, 0.25f);
  // Again into the same list: the entries grow; into a list of two, probe 0's quarter is lost.
  EXPECT_FLOAT_EQ(AddProbeWeight(octree, 4, 5, 1.0f, list, 4, &count), 1.0f);
  EXPECT_FLOAT_EQ(WeightOf(list, count, 2), 1.0f);
  GiProbeWeight small[2];
  int32_t smallCount = 0;
  EXPECT_FLOAT_EQ(AddProbeWeight(octree, 4, 5, 1.0f, small, 2, &smallCount), 0.75f);
  EXPECT_EQ(smallCount, 2);
}

// --- Grid ---------------------------------------------------------------------------------------------

// The world position of grid coordinate g (g = u n - 0.5 per axis) in a box of size 4 from 0.
void GridPosition(const float (&g)[3], const int32_t (&n)[3], float out[4]) {
  for (int a = 0; a < 3; ++a) out[a] = (g[a] + 0.5f) / static_cast<float>(n[a]) * 4.0f;
  out[3] = 1.0f;
}

// The weights of a 4 x 4 x 4 grid set (box of size 4) at grid coordinate g.
struct GridQuery {
  GiProbeWeight list[8];
  int32_t count = 0;
  float distance = -1.0f;
  float position[4];
  bool ok;
  GridQuery(const ProbeSet& set, const float (&g)[3]) {
    GridPosition(g, {4, 4, 4}, position);
    ok = ComputeProbeWeights(position, set.owner, list, 8, &count, &distance);
  }
};

TEST(ProbeGridTest, ACapacityBelowEightIsRefusedWithOneReport) {
  ProbeSet set;
  gi_probe_sets::MakeGrid(set, 2, 2, 2, {0, 0, 0}, {4, 4, 4});
  ScopedReportCapture reports;
  const float position[4] = {2, 2, 2, 1};
  GiProbeWeight list[7];
  int32_t count = 0;
  float distance = 0.0f;
  EXPECT_FALSE(ComputeProbeWeights(position, set.owner, list, 7, &count, &distance));
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
  EXPECT_EQ(count, 0);
}

TEST(ProbeGridTest, PlainTrilinearWeightsSkipInvalidCorners) {
  ProbeSet set;
  gi_probe_sets::MakeGrid(set, 4, 4, 4, {0, 0, 0}, {4, 4, 4});
  set.ValidityByte((1 * 4 + 1) * 4 + 2) = 255;  // corner (2, 1, 1)
  const GridQuery q(set, {1.25f, 1.5f, 1.75f});
  ASSERT_TRUE(q.ok);
  ASSERT_EQ(q.count, 7);
  EXPECT_EQ(q.distance, 0.0f);
  const float f[3] = {0.25f, 0.5f, 0.75f};
  const float kept = 1.0f - Trilinear(1, f);  // corner 1 is (2, 1, 1)
  for (int k = 0; k < 8; ++k) {
    const int32_t probe = ((1 + ((k >> 2) & 1)) * 4 + 1 + ((k >> 1) & 1)) * 4 + 1 + (k & 1);
    EXPECT_NEAR(WeightOf(q.list, q.count, probe), k == 1 ? 0.0f : Trilinear(k, f) / kept, 1e-5f) << k;
  }
}

TEST(ProbeGridTest, TheAnchorOfAnAxisBelowTheFirstPointIsSearchedAtThatPointOnly) {
  // Masks see nothing but the point itself, so the weights name the anchor. g.x <= 0 keeps the
  // search at x = 0: (1, 1, 1), whose radius would cover the position, is not a candidate.
  ProbeSet set;
  gi_probe_sets::MakeGrid(set, 4, 4, 4, {0, 0, 0}, {4, 4, 4});
  gi_probe_sets::AddGridMasks(set, 1u << 13, 0);
  set.visibility.Data()[16 + 4 * 64 + (1 * 4 + 1) * 4 + 1] = 255;
  set.Finish();
  const GridQuery q(set, {-0.3f, 1.0f, 1.0f});
  ASSERT_TRUE(q.ok);
  ASSERT_EQ(q.count, 1);
  EXPECT_EQ(q.list[0].probeIndex, (1 * 4 + 1) * 4 + 0);
  // Not covered (radius 0) and its block not visible: the distance to the anchor (0.5, 1.5, 1.5).
  EXPECT_NEAR(q.distance, 0.3f, 1e-5f);
}

TEST(ProbeGridTest, ShellSearchEndsEmptyWhenEveryRunningBoundHasLeftTheGrid) {
  ProbeSet set;
  gi_probe_sets::MakeGrid(set, 4, 4, 4, {0, 0, 0}, {4, 4, 4});
  for (int32_t i = 0; i < 64; ++i) set.ValidityByte(i) = 255;
  const float g[3] = {0.2f, 1.2f, 1.2f};  // at (0.7, 1.7, 1.7)
  const GridQuery none(set, g);
  ASSERT_TRUE(none.ok);
  EXPECT_EQ(none.count, 0);
  // The far corner alone is valid: found in the last round that still has a face inside.
  set.ValidityByte(63) = 0;
  const GridQuery q(set, g);
  ASSERT_TRUE(q.ok);
  ASSERT_EQ(q.count, 1);
  EXPECT_EQ(q.list[0].probeIndex, 63);
  EXPECT_FLOAT_EQ(q.list[0].weight, 1.0f);
  EXPECT_NEAR(q.distance, std::sqrt(2.8f * 2.8f + 1.8f * 1.8f + 1.8f * 1.8f), 1e-4f);
}

TEST(ProbeGridTest, TheColumnXEqualsLowOfAYFaceIsNotExamined) {
  // Base block (0, 1, 1): the first round's x = L.x face lies outside (lo.x = -1), and the y face
  // y = 0 covers x from L.x + 1 only, so (0, 0, 1), the nearest valid point, is never examined; the
  // second round's x = 3 face finds (3, 1, 1).
  ProbeSet set;
  gi_probe_sets::MakeGrid(set, 4, 4, 4, {0, 0, 0}, {4, 4, 4});
  for (int32_t i = 0; i < 64; ++i) set.ValidityByte(i) = 255;
  set.ValidityByte((1 * 4 + 0) * 4 + 0) = 0;  // (0, 0, 1)
  set.ValidityByte((1 * 4 + 1) * 4 + 3) = 0;  // (3, 1, 1)
  const GridQuery q(set, {0.2f, 1.2f, 1.2f});
  ASSERT_TRUE(q.ok);
  ASSERT_EQ(q.count, 1);
  EXPECT_EQ(q.list[0].probeIndex, (1 * 4 + 1) * 4 + 3);
  const float far[3] = {3.5f - q.position[0], 1.5f - q.position[1], 1.5f - q.position[2]};
  EXPECT_NEAR(q.distance, std::sqrt(far[0] * far[0] + far[1] * far[1] + far[2] * far[2]), 1e-4f);
}

// --- Scattered ----------------------------------------------------------------------------------------

TEST(ProbeScatteredTest, NearestProbesOfTheClampedPositionWeighFallingWithDistance) {
  ProbeSet set;
  gi_probe_sets::MakeScattered(set, {0, 0, 0}, {4, 4, 4},
                               {0.5f, 0.5f, 0.5f, 3.5f, 3.5f, 3.5f, 1.0f, 0.5f, 0.5f, 0.5f, 2.0f, 0.5f});
  // Outside the box on -x: clamped to x = 0 before the distances are taken.
  const float position[4] = {-5.0f, 0.5f, 0.5f, 1.0f};
  GiProbeWeight list[3];
  int32_t count = 0;
  float distance = 1.0f;
  ASSERT_TRUE(ComputeProbeWeights(position, set.owner, list, 3, &count, &distance));
  EXPECT_EQ(distance, 0.0f);
  // Distances 0.5, 1.0, 1.58 (probe 1 at 5.5 is past the capacity); the radius is twice the spacing
  // (64 / 4)^(1/3), which is larger than the nearest distance.
  ASSERT_EQ(count, 3);
  const int32_t order[3] = {0, 2, 3};
  const float d[3] = {0.5f, 1.0f, std::sqrt(0.25f + 2.25f)};
  const float radius = 2.0f * std::cbrt(16.0f);
  float w[3], total = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float t = d[i] / radius;
    w[i] = (1.0f - t * t) * (1.0f - t * t);
    total += w[i];
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list[i].probeIndex, order[i]);
    EXPECT_NEAR(list[i].weight, w[i] / total, 1e-5f);
  }
  // Without valid probes: nothing and true; without positions: refused.
  for (int32_t i = 0; i < 4; ++i) set.ValidityByte(i) = 255;
  ASSERT_TRUE(ComputeProbeWeights(position, set.owner, list, 3, &count, &distance));
  EXPECT_EQ(count, 0);
  set.owner.probePositions = nullptr;
  ScopedReportCapture reports;
  EXPECT_FALSE(ComputeProbeWeights(position, set.owner, list, 3, &count, &distance));
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
}

// --- Across sets --------------------------------------------------------------------------------------

TEST(ProbeSetSelectionTest, OfTwoOctreeSetsOfEqualScoreTheLowerObjectAddressWins) {
  std::unique_ptr<ProbeSet[]> sets(new ProbeSet[2]);
  for (int i = 0; i < 2; ++i) gi_probe_sets::MakeOctree(sets[i], {0, 0, 0}, 2.0f, 20, OneNode(), {});
  const GiShObject* lower = &sets[0].object < &sets[1].object ? &sets[0].object : &sets[1].object;
  const float position[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  for (int order = 0; order < 2; ++order) {
    GiShOwner owners[2] = {sets[order].owner, sets[1 - order].owner};
    GiProbeWeight candidates[8];
    int32_t count = 0;
    ASSERT_TRUE(SelectProbeSets(position, owners, 2, candidates, 8, &count));
    ASSERT_EQ(count, 1) << "octree sets compete for one place";
    EXPECT_EQ(owners[candidates[0].setIndex].object, lower) << order;
    EXPECT_FLOAT_EQ(candidates[0].weight, 1.0f);
  }
}

TEST(ProbeSetSelectionTest, ACoveringSetDiscardsFartherSetsBeforeIt) {
  // Set 0: a grid of spacing 1 whose only valid probe is far away (the shell search, distance > 0);
  // set 1: scattered probes of spacing 4/3 (ranked after set 0, distance 0).
  std::unique_ptr<ProbeSet[]> sets(new ProbeSet[3]);
  gi_probe_sets::MakeGrid(sets[0], 4, 4, 4, {0, 0, 0}, {4, 4, 4});
  for (int32_t i = 0; i < 63; ++i) sets[0].ValidityByte(i) = 255;
  std::vector<float> xyz;
  for (int i = 0; i < 27; ++i) xyz.insert(xyz.end(), {0.5f + 1.5f * (i % 3), 0.5f + 1.5f * (i / 3 % 3), 0.5f + 1.5f * (i / 9)});
  gi_probe_sets::MakeScattered(sets[1], {0, 0, 0}, {4, 4, 4}, xyz);
  gi_probe_sets::MakeScattered(sets[2], {0, 0, 0}, {4, 4, 4}, xyz);
  const float position[4] = {1.0f, 1.1f, 1.2f, 1.0f};
  const GiShOwner owners[2] = {sets[0].owner, sets[1].owner};

  GiProbeWeight candidates[8];
  int32_t candidateCount = 0;
  ASSERT_TRUE(SelectProbeSets(position, owners, 2, candidates, 8, &candidateCount));
  ASSERT_EQ(candidateCount, 2);
  ASSERT_EQ(candidates[0].setIndex, 0);
  GiProbeWeight list[16];
  int32_t count = 0;
  ASSERT_TRUE(GiGetProbeWeights(position, owners, 2, list, 16, &count));
  ASSERT_GT(count, 0);
  float sum = 0.0f;
  for (int32_t i = 0; i < count; ++i) {
    EXPECT_EQ(list[i].setIndex, 1);
    if (i > 0) { EXPECT_LE(list[i - 1].weight, list[i].weight) << "ascending"; }
    sum += list[i].weight;
  }
  EXPECT_NEAR(sum, candidates[1].weight, 1e-5f);

  // Two sets that both cover: both contribute, and the combined weights sum to 1.
  const GiShOwner covering[2] = {sets[1].owner, sets[2].owner};
  ASSERT_TRUE(GiGetProbeWeights(position, covering, 2, list, 16, &count));
  sum = 0.0f;
  bool seen[2] = {false, false};
  for (int32_t i = 0; i < count; ++i) {
    seen[list[i].setIndex] = true;
    sum += list[i].weight;
  }
  EXPECT_TRUE(seen[0] && seen[1]);
  EXPECT_NEAR(sum, 1.0f, 1e-5f);
}

TEST(ProbeSetSelectionTest, TheFullListDropsItsLargestEntries) {
  std::unique_ptr<ProbeSet[]> sets(new ProbeSet[1]);
  gi_probe_sets::MakeGrid(sets[0], 2, 2, 2, {0, 0, 0}, {4, 4, 4});
  const float position[4] = {1.4f, 1.8f, 2.2f, 1.0f};
  GiProbeWeight all[8], three[3];
  int32_t allCount = 0, threeCount = 0;
  ASSERT_TRUE(GiGetProbeWeights(position, &sets[0].owner, 1, all, 8, &allCount));
  ASSERT_TRUE(GiGetProbeWeights(position, &sets[0].owner, 1, three, 3, &threeCount));
  ASSERT_EQ(allCount, 8);
  ASSERT_EQ(threeCount, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(three[i].probeIndex, all[i].probeIndex);
    EXPECT_FLOAT_EQ(three[i].weight, all[i].weight);
  }
}

TEST(ProbeSetSelectionTest, ThePublicEntryChecksItsArguments) {
  std::unique_ptr<ProbeSet[]> sets(new ProbeSet[1]);
  gi_probe_sets::MakeGrid(sets[0], 2, 2, 2, {0, 0, 0}, {4, 4, 4});
  GiShOwner empty;
  const float position[4] = {1, 1, 1, 1};
  GiProbeWeight list[8];
  int32_t count = 0;
  struct Case {
    const char* name;
    const GiShOwner* owners;
    GiProbeWeight* list;
    int32_t capacity;
  };
  const Case cases[] = {{"null owners", nullptr, list, 8},
                        {"null list", &sets[0].owner, nullptr, 8},
                        {"zero capacity", &sets[0].owner, list, 0},
                        {"an owner without data", &empty, list, 8}};
  for (const Case& c : cases) {
    ScopedReportCapture reports;
    EXPECT_FALSE(GiGetProbeWeights(position, c.owners, 1, c.list, c.capacity, &count)) << c.name;
    EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u) << c.name;
  }
}

}  // namespace
