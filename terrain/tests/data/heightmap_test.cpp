/*
 * Exercises the heightmap through its public calls: samples are written as normalised floats,
 * stored as 16-bit integers, and then read back as heights, normals, patch errors, patch bounds
 * and patch vertices. Input rectangles run along x first, while the stored array runs along z
 * first, so much of the data is asymmetric in x and z to expose a swap. Expected values come from
 * closed formulas, from a slow reference computation or from a second map written another way. The
 * physics tests put a recording module in place before creating their map, then look at what
 * reached it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "terrain/data/heightmap.h"
#include "terrain/tests/data/terrain_test_support.h"

namespace {

// The stored sample value that stands for a normalised height of 1. A world height is therefore
// sample * size.y / K, and the tests divide by K to get a chosen integer into the map.
constexpr float K = 32766.0f;

// Writes every sample of the map from a function of (x, z) giving the stored sample value.
template <class Height>
void FillSamples(Heightmap& map, Height height) {
  // Taken as the side along z too, so this serves square maps only. The buffer is filled with x
  // running fastest, which is the order WriteHeightRect reads. The division by K is undone by the
  // write's scaling and rounding, so the integer from the function is what gets stored.
  const int32_t n = map.GetResolutionX();
  std::vector<float> values(static_cast<size_t>(n) * n);
  for (int32_t z = 0; z < n; ++z) {
    for (int32_t x = 0; x < n; ++x) values[static_cast<size_t>(z) * n + x] = static_cast<float>(height(x, z)) / K;
  }
  // The last argument false has patch errors computed within the write. A failed ASSERT here
  // leaves only this helper, and the calling test carries on.
  ASSERT_TRUE(map.WriteHeightRect(0, 0, n, n, values.data(), false));
}

// Reads the stored integer without going through any height scaling. Storage keeps the z samples
// of one x together: in a 33 map, (2, 3) is at 2 * 33 + 3 = 69.
int16_t Sample(const Heightmap& map, int32_t x, int32_t z) {
  return map.GetHeights().data[static_cast<size_t>(x) * map.GetResolutionZ() + z];
}

TEST(HeightmapResolution, RequestsRoundToWholePatchGrids) {
  const struct {
    int32_t request;
    // Results have the form 16 * 2^k + 1: whole patches of 16 steps, plus the closing sample. 34
    // goes down to 33 while 500 goes up to 513, so it is not a plain round-up. Requests of 0 and 1
    // end at the lower limit 33, and a huge one at 8193.
    int32_t resolution;
  } cases[] = {{500, 513}, {1, 33}, {34, 33}, {0, 33}, {257, 257}, {513, 513}, {4097, 4097}, {1 << 30, 8193}};
  for (const auto& c : cases) EXPECT_EQ(Heightmap::AdjustResolution(c.request), c.resolution) << c.request;
}

TEST(HeightmapResolution, SetResolutionZeroesEverySampleAndSizesThePatchArrays) {
  Heightmap map(nullptr);
  map.SetResolution(33);
  // 33 samples are 32 steps, so 2 x 2 patches at level 0 and one at level 1. That makes 4 + 1 = 5
  // errors and, with a minimum and a maximum per patch, 10 bounds. The coarser level is stored
  // after the finer one, hence index 4.
  EXPECT_EQ(map.GetLevels(), 1);
  EXPECT_EQ(map.GetPatchErrors().size, 5u);
  EXPECT_EQ(map.GetPatchHeightBounds().size, 10u);
  EXPECT_EQ(map.GetPatchIndex(0, 0, 1), 4);
  FillSamples(map, [](int32_t x, int32_t z) { return 100 + x + 3 * z; });
  map.SetResolution(33);  // the same resolution again
  ASSERT_EQ(map.GetHeights().size, 33u * 33u);
  for (int16_t s : map.GetHeights()) ASSERT_EQ(s, 0);
  map.SetResolution(65);
  EXPECT_EQ(map.GetPatchErrors().size, 16u + 4u + 1u);
  // Level 1 of a 65 map starts after the 16 finest patches and has two patches a side, so (1, 1)
  // is at 16 + 1 * 2 + 1 = 19.
  EXPECT_EQ(map.GetPatchIndex(1, 1, 1), 16 + 3);
}

TEST(HeightmapWrites, ValuesRoundClampAndReadBackNormalised) {
  Heightmap map(nullptr);
  map.SetResolution(33);
  const float in[4] = {1.0f, -0.2f, 0.5f, 7.0f};  // (2, 3), (3, 3), (2, 4), (3, 4)
  ASSERT_TRUE(map.WriteHeightRect(2, 3, 2, 2, in, false));
  // Neither value can be converted to an integer meaningfully. The write still succeeds and stores
  // 0 for both.
  const float bad[2] = {std::nanf(""), -INFINITY};
  ASSERT_TRUE(map.WriteHeightRect(5, 5, 2, 1, bad, false));
  EXPECT_EQ(Sample(map, 5, 5), 0);
  EXPECT_EQ(Sample(map, 6, 5), 0);
  EXPECT_TRUE(std::isnan(map.HeightAt(std::nanf(""), 0.5f))) << "a NaN coordinate gives NaN, never a wild read";
  EXPECT_EQ(Sample(map, 2, 3), 32766);
  EXPECT_EQ(Sample(map, 3, 3), 0);
  EXPECT_EQ(Sample(map, 2, 4), 16383) << "0.5 * K + 0.5 = 16383.5 truncates";
  EXPECT_EQ(Sample(map, 3, 4), 32766);
  float out[4] = {};
  map.ReadHeightRect(2, 3, 2, 2, out);
  EXPECT_FLOAT_EQ(out[0], 32766.0f / K);
  EXPECT_FLOAT_EQ(out[1], 0.0f);
  // Reading back gives the stored step, 16383 / K, and not the 0.5 that was written.
  EXPECT_FLOAT_EQ(out[2], 16383.0f / K);
}

TEST(HeightmapWrites, ARectanglePastTheGridIsClippedAndLeavesTheNextColumnAlone) {
  Heightmap map(nullptr);
  map.SetResolution(33);
  std::vector<float> in(2 * 5, 0.25f);  // columns 3 and 4, rows 30 to 34
  ASSERT_TRUE(map.WriteHeightRect(3, 30, 2, 5, in.data(), false));
  // 0.25 * K is 8191.5, and the added 0.5 makes it exactly 8192.
  EXPECT_EQ(Sample(map, 3, 32), 8192);
  EXPECT_EQ(Sample(map, 4, 30), 8192);
  EXPECT_EQ(Sample(map, 4, 0), 0) << "rows 33 and 34 of column 3 must not land in column 4";
  EXPECT_EQ(Sample(map, 4, 1), 0);
  // Column 4 overruns in the same way as column 3: without clipping, its rows 33 and 34 would be
  // the first two samples of column 5.
  EXPECT_EQ(Sample(map, 5, 0), 0);
  EXPECT_EQ(Sample(map, 5, 1), 0);
  ReportCapture reports;
  EXPECT_FALSE(map.WriteHeightRect(40, 0, 2, 2, in.data(), false)) << "wholly outside";
  EXPECT_FALSE(map.WriteHeightRect(0, 0, 0, 2, in.data(), false));
  // Both refused calls, one wholly outside and one of zero width, return false and leave one
  // report apiece.
  EXPECT_EQ(reports.Count(), 2u);
}

// Adds nothing to the base fixture. It groups the tests that set the global physics module
// interface.
class HeightmapPhysics : public TerrainTest {};

TEST_F(HeightmapPhysics, AWriteReachesTheHeightFieldInItsLayoutAndRefreshesEachColliderOnce) {
  // Declared ahead of the map, so it is destroyed after the map and outlives the height field made
  // through it.
  RecordingPhysics physics;
  SetPhysics3DModuleInterface(&physics);
  Heightmap map(nullptr);
  map.SetResolution(33);
  map.SetThickness(2.5f);
  ASSERT_NE(map.GetHeightField(), nullptr);
  // Setting the resolution, setting the thickness and asking for the field have together made a
  // single field, and it already carries the new thickness.
  ASSERT_EQ(physics.created.size(), 1u);
  EXPECT_EQ(physics.created[0].nbRows, 33u);
  EXPECT_EQ(physics.created[0].nbColumns, 33u);
  EXPECT_EQ(physics.created[0].format, PxHeightFieldFormat::eS16_TM);
  EXPECT_EQ(physics.created[0].sampleStride, 4u);
  // The field receives the thickness negated.
  EXPECT_FLOAT_EQ(physics.created[0].thickness, -2.5f);
  // A zero sample still has bit 23 set. The height occupies the low 16 bits of the same 32-bit
  // word, so later checks OR the two together.
  EXPECT_EQ(physics.createdWords[0][0], 0x800000u);

  CountingCollider* first = NewCollider();
  CountingCollider* second = NewCollider();
  first->LinkInto(*map.GetColliderList());
  second->LinkInto(*map.GetColliderList());
  // Three samples along x (rows) by two along z (columns) at x = 2, z = 5: value x * 100 + z.
  float in[6];
  for (int j = 0; j < 2; ++j) {
    // The input runs along x first, but the field expects z first, so the write has to transpose
    // it. The sample at x = 4, z = 5 has value 405: it goes in as in[2] and must come out as
    // words[4].
    for (int i = 0; i < 3; ++i) in[j * 3 + i] = static_cast<float>((2 + i) * 100 + (5 + j)) / K;
  }
  ASSERT_TRUE(map.WriteHeightRect(2, 5, 3, 2, in, false));
  ASSERT_EQ(physics.modifications.size(), 1u);
  const RecordedModification& m = physics.modifications[0];
  // The field's columns are the map's z and its rows are the map's x, so the start column is 5 and
  // the start row 2.
  EXPECT_EQ(m.startColumn, 5);
  EXPECT_EQ(m.startRow, 2);
  EXPECT_EQ(m.nbRows, 3u);
  EXPECT_EQ(m.nbColumns, 2u);
  EXPECT_EQ(m.format, PxHeightFieldFormat::eS16_TM);
  EXPECT_EQ(m.stride, 4u);
  EXPECT_FLOAT_EQ(m.thickness, -2.5f);
  EXPECT_EQ(m.flags, 0u);
  EXPECT_FALSE(m.shrinkBounds);
  ASSERT_EQ(m.words.size(), 6u);
  for (uint32_t r = 0; r < 3; ++r) {
    for (uint32_t c = 0; c < 2; ++c) {
      EXPECT_EQ(m.words[r * 2 + c], ((2 + r) * 100 + (5 + c)) | 0x800000u) << "ordered x then z: " << r << "," << c;
    }
  }
  // Linking a collider did not count as a rebuild, and six changed samples cause one rebuild, not
  // six.
  EXPECT_EQ(first->rebuilds, 1);
  EXPECT_EQ(second->rebuilds, 1);

  // The same thickness again makes nothing; another one makes the field anew and refreshes.
  map.SetThickness(2.5f);
  EXPECT_EQ(physics.created.size(), 1u);
  EXPECT_EQ(first->rebuilds, 1);
  map.SetThickness(1.0f);
  ASSERT_EQ(physics.created.size(), 2u);
  EXPECT_FLOAT_EQ(physics.created[1].thickness, -1.0f);
  // Sample (2, 5) was written as 205 after the first field was made. Finding it here shows that
  // the second field was not built from the zeroes the first one started with.
  EXPECT_EQ(physics.createdWords[1][2 * 33 + 5], 205u | 0x800000u) << "made from the current samples";
  EXPECT_EQ(first->rebuilds, 2);
  EXPECT_EQ(second->rebuilds, 2);
}

TEST_F(HeightmapPhysics, WithoutAPhysicsModuleNoFieldIsMade) {
  // Cleared before the map exists, so no step of its setup can find a module.
  SetPhysics3DModuleInterface(nullptr);
  Heightmap map(nullptr);
  map.SetResolution(33);
  EXPECT_EQ(map.GetHeightField(), nullptr);
  const float one = 0.5f;
  // With no field to pass the change to, the write must still store its sample and succeed.
  EXPECT_TRUE(map.WriteHeightRect(0, 0, 1, 1, &one, false));
}

TEST(HeightmapInterpolation, AnAsymmetricPlaneIsReproducedAndTheDiagonalIsShared) {
  Heightmap map(nullptr);
  map.SetResolution(33);
  map.SetSize(Float3{64.0f, 10.0f, 32.0f});
  // The unequal slopes make a swap of u and v visible. The highest sample is 1000 * 32 = 32000,
  // below K, so clamping does not bend the plane.
  FillSamples(map, [](int32_t x, int32_t z) { return 300 * x + 700 * z; });
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int k = 0; k < 200; ++k) {
    const float u = unit(random);
    const float v = unit(random);
    // u and v span 32 steps whatever the world size along x and z, so only size.y enters. For u =
    // 0.5 and v = 0.25 the sample is 4800 + 5600 = 10400, which gives a height of about 3.174.
    const double expected = (300.0 * u * 32.0 + 700.0 * v * 32.0) * 10.0 / K;
    ASSERT_NEAR(map.HeightAt(u, v), expected, 1e-3) << u << ", " << v;
  }
  // A cell that is no plane: on its diagonal both triangles give the line from (x, z) to (x+1, z+1).
  Heightmap bumpy(nullptr);
  bumpy.SetResolution(33);
  FillSamples(bumpy, [](int32_t x, int32_t z) { return (x * 7919 + z * 104729) % 20000; });
  for (float t : {0.0f, 0.25f, 0.5f, 0.75f}) {
    // The same fraction t is added along both axes, which keeps the point on the diagonal of cell
    // (5, 9).
    const float u = (5.0f + t) / 32.0f;
    const float v = (9.0f + t) / 32.0f;
    const double h00 = bumpy.HeightAtSample(5, 9);
    const double h11 = bumpy.HeightAtSample(6, 10);
    EXPECT_NEAR(bumpy.HeightAt(u, v), h00 + (h11 - h00) * t, 1e-4) << t;
    // Just either side of the diagonal the two triangles meet it.
    EXPECT_NEAR(bumpy.HeightAt(u + 1e-5f, v), bumpy.HeightAt(u, v + 1e-5f), 2e-3) << t;
  }
}

TEST(HeightmapNormals, FlatIsUpAndASlopeLeansAgainstItsRise) {
  Heightmap map(nullptr);
  map.SetResolution(33);
  map.SetSize(Float3{32.0f, 100.0f, 64.0f});  // one world unit per step along x, two along z
  // A map with no samples written is flat. The last pair is the far corner, where no cell begins,
  // and it must give the same exact normal as an interior point.
  for (auto [u, v] : {std::pair{0.0f, 0.0f}, std::pair{0.5f, 0.3f}, std::pair{1.0f, 1.0f}}) {
    const Float3 n = map.NormalAt(u, v);
    EXPECT_FLOAT_EQ(n.x, 0.0f);
    EXPECT_FLOAT_EQ(n.y, 1.0f);
    EXPECT_FLOAT_EQ(n.z, 0.0f);
  }
  // Rising 327.66 sample units (1 world unit) per step along +x: slope 1, normal (-1, 1, 0) / sqrt 2.
  FillSamples(map, [](int32_t x, int32_t) { return static_cast<int32_t>(std::lround(327.66 * x)); });
  // Samples are rounded to integers, so the slope is only nearly 1 and the tolerances below are
  // wider than float error.
  const Float3 n = map.ComputeSampleNormal(10, 10);
  EXPECT_LT(n.x, 0.0f);
  EXPECT_NEAR(n.x, -std::sqrt(0.5f), 1e-3f);
  EXPECT_NEAR(n.y, std::sqrt(0.5f), 1e-3f);
  EXPECT_NEAR(n.z, 0.0f, 1e-6f);
  EXPECT_NEAR(map.GetSlopeAngle(0.5f, 0.5f), 45.0f, 0.1f);
}

TEST(HeightmapNeighbours, SamplesPastAnEdgeComeFromTheTerrainBeyondIt) {
  Heightmap centre(nullptr);
  centre.SetResolution(257);
  Heightmap nearX(nullptr);
  nearX.SetResolution(513);
  Heightmap farX(nullptr);
  farX.SetResolution(257);
  Heightmap nearZ(nullptr);
  nearZ.SetResolution(257);
  Heightmap farZ(nullptr);
  farZ.SetResolution(257);
  // Each neighbour's samples tell where they are: x * 40 + z / 10 + a per-terrain offset.
  auto mark = [](Heightmap& map, int32_t offset) {
    // The offset differs per terrain, so a sample taken from the wrong neighbour does not match.
    // The modulo keeps values within the stored range: nearX at (511, 100) holds 1 + 20450 % 20000
    // = 451.
    FillSamples(map, [offset](int32_t x, int32_t z) { return offset + (x * 40 + z / 10) % 20000; });
  };
  mark(nearX, 1);
  mark(farX, 2);
  mark(nearZ, 3);
  mark(farZ, 4);
  // The aggregate order is far z, far x, near z, near x. Terrains meeting at an edge share its
  // samples, so one step past the edge is the neighbour's second column or row: 1 on the far
  // sides, resolution - 2 on the near ones.
  const TerrainNeighbours neighbours{&farZ, &farX, &nearZ, &nearX};
  const struct {
    int32_t x, z;
    const Heightmap* from;
    int32_t fromX, fromZ;
  } cases[] = {
      {-1, 100, &nearX, 511, 100},  // near x: the neighbour's resolution 513 gives column 511
      {257, 40, &farX, 1, 40},
      {30, -1, &nearZ, 30, 255},
      {30, 257, &farZ, 30, 1},
      {20, 20, &centre, 20, 20},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(centre.GetHeightAcrossNeighbours(c.x, c.z, neighbours), c.from->HeightAtSample(c.fromX, c.fromZ))
        << c.x << ", " << c.z;
  }
  const TerrainNeighbours none{nullptr, nullptr, nullptr, nullptr};
  // With no neighbour at x = -1, the read falls back to the centre's own edge column.
  EXPECT_FLOAT_EQ(centre.GetHeightAcrossNeighbours(-1, 5, none), centre.HeightAtSample(0, 5)) << "clamped";
  // A flat centre beside a raised near-x terrain leans away from it at its edge.
  EXPECT_GT(centre.ComputeNormalAcrossNeighbours(0, 100, neighbours).x, 0.0f);
  EXPECT_FLOAT_EQ(centre.ComputeNormalAcrossNeighbours(0, 100, none).x, 0.0f);
}

// Terrains side by side cut from one height field (their edge samples shared): the normal at a
// vertex they share is the same from every one of them, also where four terrains meet and the
// samples round the corner come from the terrain diagonally across.
TEST(HeightmapNeighbours, TerrainsMeetingAtACornerAgreeOnItsNormal) {
  constexpr int32_t n = 33;
  // Uneven, so that a sample read from the wrong terrain changes the normal.
  const auto field = [](int32_t gx, int32_t gz) {
    // Values lie between 4000 and 12999, so none is clamped when stored, and the sums stay far
    // inside 32 bits.
    return 4000 + static_cast<int32_t>((gx * 7919 + gz * 104729 + gx * gz * 31) % 9000);
  };
  Heightmap maps[2][2] = {{Heightmap(nullptr), Heightmap(nullptr)}, {Heightmap(nullptr), Heightmap(nullptr)}};
  for (int32_t j = 0; j < 2; ++j) {
    for (int32_t i = 0; i < 2; ++i) {
      Heightmap& map = maps[j][i];
      map.SetResolution(n);
      ASSERT_EQ(map.GetResolutionX(), n);
      // Terrains are n - 1 samples apart, not n, so the last column of one and the first of the
      // next are the same field samples: both are gx = 32.
      FillSamples(map, [&](int32_t x, int32_t z) { return field(i * (n - 1) + x, j * (n - 1) + z); });
    }
  }
  // maps[j][i]: i along x, j along z.
  const auto neighboursOf = [&](int32_t i, int32_t j, bool four) {
    const auto at = [&](int32_t a, int32_t b) -> const Heightmap* {
      if (a < 0 || a > 1 || b < 0 || b > 1) return nullptr;
      if (!four && b != 0) return nullptr;  // two terrains: the bottom row only
      return &maps[b][a];
    };
    // The four edge neighbours follow the aggregate order, and the diagonal ones are set by name.
    // A position outside the 2 x 2 block gives null, which stands for no terrain there.
    TerrainNeighbours result{at(i, j + 1), at(i + 1, j), at(i, j - 1), at(i - 1, j)};
    result.farXFarZ = at(i + 1, j + 1);
    result.farXNearZ = at(i + 1, j - 1);
    result.nearXFarZ = at(i - 1, j + 1);
    result.nearXNearZ = at(i - 1, j - 1);
    return result;
  };
  // Two terrains along x: the shared edge's ends and middle; four: the corner they all share.
  const struct {
    bool four;
    int32_t terrains;
    int32_t z;  // of the two terrains' vertex
  } cases[] = {{false, 2, 0}, {false, 2, n / 2}, {false, 2, n - 1}, {true, 4, 0}};
  // In the two-terrain cases at z = 0 and z = 32 nothing lies beyond the end of the shared edge,
  // and both terrains must still reach the same normal from what they have.
  for (const auto& c : cases) {
    std::vector<Float3> normals;
    for (int32_t t = 0; t < c.terrains; ++t) {
      const int32_t i = t % 2, j = t / 2;
      // The shared vertex in this terrain's own samples.
      const int32_t x = i == 0 ? n - 1 : 0;
      // With four terrains the shared corner is the last row of the lower pair and the first row
      // of the upper pair, so the case's own z is used only for two terrains.
      const int32_t z = c.four ? (j == 0 ? n - 1 : 0) : c.z;
      normals.push_back(maps[j][i].ComputeNormalAcrossNeighbours(x, z, neighboursOf(i, j, c.four)));
    }
    for (size_t t = 1; t < normals.size(); ++t) {
      EXPECT_NEAR(normals[t].x, normals[0].x, 1e-5f) << c.terrains << " terrains at " << c.z << ", terrain " << t;
      EXPECT_NEAR(normals[t].y, normals[0].y, 1e-5f) << c.terrains << " terrains at " << c.z << ", terrain " << t;
      EXPECT_NEAR(normals[t].z, normals[0].z, 1e-5f) << c.terrains << " terrains at " << c.z << ", terrain " << t;
    }
  }
}

// The largest deviation of a patch's samples from the bilinear surface of its coarse cells, in
// double precision, straight from the definition.
double ReferencePatchError(const Heightmap& map, int32_t px, int32_t pz, int32_t level) {
  // At level 0 the cells are one sample wide, so each sample is a vertex and nothing can deviate.
  if (level == 0) return 0.0;
  const int32_t d = 1 << level;
  const int32_t x0 = px * 16 * d;
  const int32_t z0 = pz * 16 * d;
  double largest = 0.0;
  for (int32_t x = x0; x <= x0 + 16 * d; ++x) {
    for (int32_t z = z0; z <= z0 + 16 * d; ++z) {
      // The loops include the patch's closing row and column. There the division gives 16, which
      // is not a cell, so cell 15 is used with a fraction of 1. With d = 2 and an offset of 32,
      // the cell starts at 30 and the surface reads the sample at 32, never past the patch.
      const int32_t cx = std::min((x - x0) / d, 15);
      const int32_t cz = std::min((z - z0) / d, 15);
      const int32_t ax = x0 + cx * d;
      const int32_t az = z0 + cz * d;
      const double tx = static_cast<double>(x - ax) / d;
      const double tz = static_cast<double>(z - az) / d;
      const double surface = Sample(map, ax, az) * (1 - tx) * (1 - tz) + Sample(map, ax + d, az) * tx * (1 - tz) +
                             Sample(map, ax, az + d) * (1 - tx) * tz + Sample(map, ax + d, az + d) * tx * tz;
      largest = std::max(largest, std::fabs(surface - Sample(map, x, z)));
    }
  }
  // Returned in normalised height, like the map's own patch errors, without the world height.
  return largest / K;
}

TEST(HeightmapPatches, ErrorsAndBoundsFollowTheSamples) {
  Heightmap map(nullptr);
  map.SetResolution(65);  // two levels above the finest
  FillSamples(map, [](int32_t, int32_t) { return 1200; });
  for (int32_t i = 0; i < map.GetPatchCount(); ++i) {
    EXPECT_EQ(map.GetPatchErrors().data[i], 0.0f);
    // Bounds are stored as minimum and maximum side by side, at 2 * i and 2 * i + 1. On a flat map
    // they are equal.
    EXPECT_EQ(map.GetPatchHeightBounds().data[2 * i], map.GetPatchHeightBounds().data[2 * i + 1]);
  }
  // One raised sample at an odd position.
  const float raised = 5000.0f / K;
  ASSERT_TRUE(map.WriteHeightRect(17, 9, 1, 1, &raised, false));
  for (int32_t level = 0; level <= 2; ++level) {
    const int32_t span = 16 << level;
    for (int32_t pz = 0; pz < (4 >> level); ++pz) {
      for (int32_t px = 0; px < (4 >> level); ++px) {
        // Both ends count, because neighbouring patches share their border samples. At level 0, x
        // = 17 lies only in 16 to 32 and z = 9 only in 0 to 16, so just patch (1, 0) holds the
        // sample.
        const bool holds = px * span <= 17 && 17 <= (px + 1) * span && pz * span <= 9 && 9 <= (pz + 1) * span;
        const int32_t index = map.GetPatchIndex(px, pz, level);
        const float error = map.GetPatchErrors().data[index];
        // The holding patch at level 0 has the sample as a vertex, so its error stays 0. At levels
        // 1 and 2 the odd position falls between vertices that are all 1200, so the error is 3800
        // / K, about 0.116.
        EXPECT_EQ(error > 0.0f, holds && level > 0) << level << ": " << px << ", " << pz;
        EXPECT_NEAR(error, ReferencePatchError(map, px, pz, level), 1e-6);
        EXPECT_FLOAT_EQ(map.GetPatchHeightBounds().data[2 * index + 1], holds ? raised : 1200.0f / K);
        EXPECT_FLOAT_EQ(map.GetPatchHeightBounds().data[2 * index], 1200.0f / K);
      }
    }
  }
}

TEST(HeightmapPatches, ErrorsMatchTheReferenceOnARoughMap) {
  Heightmap map(nullptr);
  map.SetResolution(129);
  // A fixed seed keeps the map the same from run to run.
  std::mt19937 random(3);
  std::uniform_int_distribution<int32_t> height(0, 30000);
  FillSamples(map, [&](int32_t, int32_t) { return height(random); });
  for (int32_t level = 0; level <= map.GetLevels(); ++level) {
    for (int32_t p = 0; p < (8 >> level); ++p) {
      const int32_t px = p;
      // Walks the diagonal on which px and pz differ, as (0, 7) and (1, 6) at level 0, so swapped
      // patch coordinates would read another patch.
      const int32_t pz = (8 >> level) - 1 - p;
      EXPECT_NEAR(map.ComputePatchError(px, pz, level), ReferencePatchError(map, px, pz, level), 1e-6);
      EXPECT_NEAR(map.GetPatchError(px, pz, level), map.ComputePatchError(px, pz, level), 1e-7);
    }
  }
}

TEST(HeightmapPatches, DeferredWritesListEachTouchedPatchOnceFinestFirst) {
  Heightmap map(nullptr);
  map.SetResolution(33);
  Heightmap direct(nullptr);
  direct.SetResolution(33);
  // A sample on the last row and on the border between the two level-0 columns of patches: the
  // patches ending on row 32 are touched, on both sides of x = 16.
  const float value = 0.3f;
  // The last argument true postpones the patch errors. The second map takes the same write with
  // immediate errors and supplies the expected values.
  ASSERT_TRUE(map.WriteHeightRect(16, 32, 1, 1, &value, true));
  ASSERT_TRUE(direct.WriteHeightRect(16, 32, 1, 1, &value, false));
  EXPECT_EQ(map.GetPatchErrors().data[3], kPatchErrorNotComputed);
  EXPECT_FLOAT_EQ(map.GetPatchHeightBounds().data[2 * 3 + 1], direct.GetPatchHeightBounds().data[2 * 3 + 1])
      << "bounds are brought up to date at once";
  DynamicArray<int32_t> refreshed;
  refreshed.tag = kMemoryTagDefault;
  map.RecomputeStalePatchErrors(refreshed);
  ASSERT_EQ(refreshed.size, 3u);
  EXPECT_EQ(refreshed[0], 2);  // level 0, (0, 1)
  EXPECT_EQ(refreshed[1], 3);  // level 0, (1, 1)
  EXPECT_EQ(refreshed[2], 4);  // level 1
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(map.GetPatchErrors().data[i], direct.GetPatchErrors().data[i]) << i;
  // The written sample is itself a level-1 vertex, but its neighbours are not. At x = 15 the
  // surface is halfway between 0 and 9830 while the sample is 0, an error of about 0.15.
  EXPECT_GT(map.GetPatchErrors().data[4], 0.0f);
  map.RecomputeStalePatchErrors(refreshed);
  // Nothing is stale any more, and the list holds only what this call refreshed: the three earlier
  // entries are gone.
  EXPECT_EQ(refreshed.size, 0u);
  refreshed.FreeStorage();
}

TEST(HeightmapPatches, PatchVerticesRunAlongZWithinEachXRow) {
  Heightmap map(nullptr);
  map.SetResolution(65);
  map.SetSize(Float3{128.0f, 50.0f, 64.0f});
  FillSamples(map, [](int32_t x, int32_t z) { return 10 * x + 300 * z; });
  std::vector<float> positions(kPatchVertexCount * 4, -1.0f);  // a stride of four floats
  std::vector<float> normals(kPatchVertexCount * 3);
  std::vector<float> uvs(kPatchVertexCount * 2);
  const TerrainNeighbours none{nullptr, nullptr, nullptr, nullptr};
  // Each stream is a pointer with a stride in bytes, so 16 leaves one float unused after each
  // position. Patch (1, 0) at level 1 covers samples 32 to 64 along x and 0 to 32 along z.
  map.FillPatchVertices({positions.data(), 16}, {normals.data(), 12}, {uvs.data(), 8}, 1, 0, 1, none);
  for (int32_t r : {0, 3, 16}) {
    for (int32_t c : {0, 7, 16}) {
      const int32_t vertex = r * 17 + c;
      // The patch starts 16 vertices along x, and a vertex is two samples at level 1. Row 3 is
      // sample 38, which at 2 world units a step is x = 76.
      const int32_t x = (16 + r) * 2;
      const int32_t z = c * 2;
      EXPECT_FLOAT_EQ(positions[vertex * 4 + 0], x * 2.0f);
      EXPECT_FLOAT_EQ(positions[vertex * 4 + 1], (10.0f * x + 300.0f * z) * 50.0f / K);
      EXPECT_FLOAT_EQ(positions[vertex * 4 + 2], z * 1.0f);
      EXPECT_EQ(positions[vertex * 4 + 3], -1.0f) << "the stride's gap is left alone";
      EXPECT_FLOAT_EQ(uvs[vertex * 2], x / 64.0f);
      EXPECT_FLOAT_EQ(uvs[vertex * 2 + 1], z / 64.0f);
      EXPECT_LT(normals[vertex * 3 + 2], 0.0f) << "the map rises along z";
    }
  }
  const AABB box = map.GetPatchBounds(1, 0, 1);
  EXPECT_FLOAT_EQ(box.center.x, 96.0f);
  EXPECT_FLOAT_EQ(box.extent.x, 32.0f);
  EXPECT_FLOAT_EQ(box.center.z, 16.0f);
  // The map rises along both axes, so the lowest sample is at the patch corner (32, 0) and the
  // highest at (64, 32). The extent is half the size, hence centre minus and plus extent.
  EXPECT_NEAR(box.center.y - box.extent.y, (10.0f * 32) * 50.0f / K, 1e-4f);
  EXPECT_NEAR(box.center.y + box.extent.y, (10.0f * 64 + 300.0f * 32) * 50.0f / K, 1e-4f);
}

TEST(HeightmapPatches, PatchFillsAgreeWithSampleReadsInsideAndAtTheEdges) {
  // Patches away from the edges read their columns directly; every patch of every level must give
  // what the clamped per-sample reads give.
  Heightmap map(nullptr);
  map.SetResolution(129);
  map.SetSize(Float3{300.0f, 80.0f, 200.0f});
  FillSamples(map, [](int32_t x, int32_t z) { return (x * 37 + z * z * 3 + x * z) % 30000; });
  const TerrainNeighbours none{nullptr, nullptr, nullptr, nullptr};
  std::vector<Float3> positions(kPatchVertexCount);
  std::vector<Float3> normals(kPatchVertexCount);
  std::vector<float> uvs(kPatchVertexCount * 2);
  for (int32_t level = 0; level <= map.GetLevels(); ++level) {
    const int32_t side = 1 << (map.GetLevels() - level);
    const int32_t step = 1 << level;
    for (int32_t pz = 0; pz < side; ++pz) {
      for (int32_t px = 0; px < side; ++px) {
        map.FillPatchVertices({positions.data(), 12}, {normals.data(), 12}, {uvs.data(), 8}, px, pz, level, none);
        // 7 shares no factor with 17, so the stride moves through all rows and columns of the
        // patch, borders included, without checking every vertex.
        for (int32_t vertex = 0; vertex < kPatchVertexCount; vertex += 7) {
          // The quotient by 17 is the row along x and the remainder is the position along z.
          // Vertex 35 of patch (1, 0) at level 1 is row 2, position 1, so sample (36, 2).
          const int32_t x = (px * 16 + vertex / 17) * step;
          const int32_t z = (pz * 16 + vertex % 17) * step;
          const Float3 normal = map.ComputeNormalAcrossNeighbours(x, z, none);
          // Compared for exact equality, not within a tolerance: the direct column reads must do
          // arithmetic that gives the same floats as the per-sample path, so even a reordered sum
          // could fail here.
          ASSERT_EQ(positions[vertex].y, map.HeightAtSample(x, z)) << level << " " << px << " " << pz;
          ASSERT_EQ(positions[vertex].x, x * (300.0f / 128));
          ASSERT_EQ(normals[vertex].x, normal.x) << level << " " << px << " " << pz << " " << vertex;
          ASSERT_EQ(normals[vertex].z, normal.z);
          ASSERT_EQ(uvs[vertex * 2 + 1], z / 128.0f);
        }
      }
    }
  }
}

}  // namespace
