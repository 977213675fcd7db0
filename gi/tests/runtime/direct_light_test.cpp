// Light records, lists and filters, and the direct-light kernels against scalar double references
// written here from the formulas (falloff table, cosine, cone table, polygon irradiance by numeric
// integration and the analytic square form factor).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "gi/runtime/kernels/direct_light_kernels.h"
#include "gi/runtime/lights/gi_light_records.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

struct alignas(16) Chunk {
  uint8_t bytes[16];
};

// A list built from sources, with its records.
struct BuiltList {
  explicit BuiltList(std::vector<GiLightSource> lights, std::vector<const uint8_t*> visibility = {})
      : sources(std::move(lights)), visibilityTable(std::move(visibility)) {
    for (const GiLightSource& s : sources) pointers.push_back(&s);
    listMemory.resize(GiLightListBytes(static_cast<int32_t>(sources.size())) / 16 + 1);
    BuildLightLists(listMemory.data(), pointers.data(), static_cast<int32_t>(pointers.size()), nullptr);
    records.resize(sources.size() * sizeof(GiTwoAxisSpotLightRecord) / 16 + 1);
    visibilityTable.resize(sources.size(), nullptr);
    BuildLightRecords(*list(), records[0].bytes, visibilityTable.data());
  }
  GiLightList* list() { return reinterpret_cast<GiLightList*>(listMemory.data()); }

  std::vector<GiLightSource> sources;
  std::vector<const uint8_t*> visibilityTable;
  std::vector<const GiLightSource*> pointers;
  std::vector<Chunk> listMemory;
  std::vector<Chunk> records;
};

// A destination list for the filters.
struct FilteredList {
  explicit FilteredList(const GiLightList& source) {
    memory.resize(GiLightListBytes(source.totalCount) / 16 + 1);
    GiLayoutLightListLike(memory.data(), source);
  }
  GiLightList* list() { return reinterpret_cast<GiLightList*>(memory.data()); }
  std::vector<Chunk> memory;
};

GiLightSource PointLight(float x, float y, float z, float range) {
  GiLightSource s;
  s.kind = kGiLightPoint;
  s.position[0] = x;
  s.position[1] = y;
  s.position[2] = z;
  s.range = range;
  s.colour[0] = 1.0f;
  s.colour[1] = 0.5f;
  s.colour[2] = 0.25f;
  for (int i = 0; i < 16; ++i) s.falloff[i] = static_cast<float>(i) / 15.0f;
  return s;
}

// The falloff formula in double: x = max(eps, d - start) / (end - start), t = clamp(K2/(x^2+K1), 0, K3).
double ReferenceFalloff(const float (&curve)[16], double start, double end, double distance) {
  const double scale = start < end ? 1.0 / (end - start) : 1.0;
  const double x = std::max(1.0e-6, distance - start) * scale;
  const double t = std::clamp(0.9375 / (x * x + 0.0625), 0.0, 15.0);
  const int i = static_cast<int>(t);
  const double a = curve[i];
  const double b = i < 15 ? curve[i + 1] : 0.0;
  return a + (b - a) * (t - i);
}

struct Sample {
  double p[3];
  double n[3];
};

double ReferencePoint(const GiLightSource& s, const Sample& q) {
  double d[3], r2 = 0.0, nd = 0.0;
  for (int i = 0; i < 3; ++i) {
    d[i] = s.position[i] - q.p[i];
    r2 += d[i] * d[i];
    nd += q.n[i] * d[i];
  }
  const double distance = std::sqrt(r2);
  return std::max(0.0, nd / distance) * ReferenceFalloff(s.falloff, s.rangeStart, s.range, distance);
}

// Irradiance factor of a rectangle by midpoint integration of cos_s cos_l / (pi r^2), cos_s clamped:
// the part below the tangent plane adds nothing.
double ReferenceRectangle(const GiLightSource& s, const Sample& q, int steps = 600) {
  double sum = 0.0;
  const double a = s.width * 0.5, b = s.height * 0.5;
  const double cell = (2 * a / steps) * (2 * b / steps);
  for (int i = 0; i < steps; ++i) {
    for (int j = 0; j < steps; ++j) {
      const double u = -a + (i + 0.5) * 2 * a / steps, v = -b + (j + 0.5) * 2 * b / steps;
      double d[3], r2 = 0, cs = 0, cl = 0;
      for (int k = 0; k < 3; ++k) {
        d[k] = s.position[k] + u * s.axes[0][k] + v * s.axes[1][k] - q.p[k];
        r2 += d[k] * d[k];
      }
      for (int k = 0; k < 3; ++k) {
        cs += q.n[k] * d[k];
        cl -= s.direction[k] * d[k];
      }
      const double r = std::sqrt(r2);
      cs = std::max(0.0, cs / r);
      cl = std::max(0.0, cl / r);
      sum += cs * cl / (M_PI * r2) * cell;
    }
  }
  return sum;
}

// Four samples in a block (structure of arrays).
struct Block {
  explicit Block(const std::vector<Sample>& samples, uint32_t index = 0) : first(index) {
    for (int i = 0; i < 4; ++i) {
      x[i] = float(samples[i].p[0]);
      y[i] = float(samples[i].p[1]);
      z[i] = float(samples[i].p[2]);
      nx[i] = float(samples[i].n[0]);
      ny[i] = float(samples[i].n[1]);
      nz[i] = float(samples[i].n[2]);
    }
    block = {};
    BindSampleLanes(block, x, y, z, nx, ny, nz);
    block.sampleIndex = &first;
    group = {};
    BindSampleLanes(group, x, y, z, nx, ny, nz);
    group.elementIndex = &first;
    group.groupIndex = &first;
  }
  alignas(16) float x[4], y[4], z[4], nx[4], ny[4], nz[4];
  uint32_t first;
  GiSampleBlock4 block;
  GiSampleGroup4 group;
};

const std::vector<Sample> kFourSamples = {
    {{0, 0, 0}, {0, 1, 0}},                  // under the light: cosine 1
    {{1, 0, 0}, {0, 1, 0}},                  // aside
    {{0, 0, 0.5}, {0, -1, 0}},               // facing away: negative cosine
    {{0.3, 0.1, -0.2}, {0.6, 0.8, 0}},       // tilted
};

TEST(GiLightRecords, FalloffTableScaleAndLookup) {
  GiFalloffTable table;
  float curve[16];
  for (int i = 0; i < 16; ++i) curve[i] = float(i * i) / 225.0f;
  // With start >= end the scale is K in every lane; otherwise K / (end - start).
  BuildFalloffTable(table, curve, 3.0f, 3.0f);
  for (float lane : table.entries[17]) EXPECT_EQ(lane, kGiFalloffScaleK);
  BuildFalloffTable(table, curve, 5.0f, 2.0f);
  for (float lane : table.entries[17]) EXPECT_EQ(lane, kGiFalloffScaleK);
  BuildFalloffTable(table, curve, 1.0f, 5.0f);
  for (float lane : table.entries[17]) EXPECT_FLOAT_EQ(lane, 0.25f);
  EXPECT_EQ(table.entries[15][0], curve[15]);
  EXPECT_EQ(table.entries[15][1], 0.0f);
  EXPECT_EQ(table.entries[3][1], curve[4]);

  const float from[4] = {1, 1, 1, 1};
  const float to[4] = {1.0f, 1.7f, 3.2f, 5.5f};
  float out[4];
  LookupFalloffCurve(table, from, to, out);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], ReferenceFalloff(curve, 1.0, 5.0, to[i]), 1e-5) << i;
}

TEST(GiLightRecords, ListsSkipAndGroupByKind) {
  std::vector<GiLightSource> sources(5);
  const uint32_t kinds[5] = {kGiLightPoint, kGiLightDirectional, kGiLightPoint, kGiLightRectangle, kGiLightSpot};
  for (int i = 0; i < 5; ++i) {
    sources[i].kind = kinds[i];
    sources[i].flag = uint8_t(1u << i);
  }
  std::vector<const GiLightSource*> pointers;
  for (const GiLightSource& s : sources) pointers.push_back(&s);
  std::vector<Chunk> memory(GiLightListBytes(5) / 16 + 1);
  auto* list = reinterpret_cast<GiLightList*>(memory.data());

  const uint32_t allSkipped[5] = {1, 1, 1, 1, 1};
  uint8_t* end = BuildLightLists(memory.data(), pointers.data(), 5, allSkipped);
  EXPECT_LE(end, reinterpret_cast<uint8_t*>(memory.data()) + GiLightListBytes(5));
  EXPECT_EQ(list->totalCount, 0);
  for (const GiLightKindList& kind : list->kinds) EXPECT_EQ(kind.count, 0);
  EXPECT_EQ(list->empty, kGiLightListEmpty);
  EXPECT_EQ(list->kindFlags, 0u);

  const uint32_t skipSecondPoint[5] = {0, 0, 1, 0, 0};
  BuildLightLists(memory.data(), pointers.data(), 5, skipSecondPoint);
  EXPECT_EQ(list->totalCount, 4);
  EXPECT_EQ(list->kinds[kGiLightPoint].count, 1);
  EXPECT_EQ(list->kinds[kGiLightPoint].indices[0], 0);
  EXPECT_EQ(list->kinds[kGiLightRectangle].indices[0], 3);
  EXPECT_EQ(list->kinds[kGiLightSpot].records[0], &sources[4]);
  EXPECT_EQ(list->kindFlags, 0x1Bu);
  EXPECT_EQ(list->empty, 0);
}

TEST(GiLightRecords, BuildRecordsWithoutOutputAndSharedVisibility) {
  BuiltList built({PointLight(0, 2, 0, 4)});
  const auto* record = static_cast<const GiPointLightRecord*>(built.list()->kinds[kGiLightPoint].records[0]);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->header.kind, uint32_t{kGiLightPoint});
  EXPECT_EQ(record->visibility, GiAllVisibleBlock());
  EXPECT_EQ(record->visibilityMask, 0u);
  EXPECT_FLOAT_EQ(record->rangeSquared[2], 16.0f);

  // A null output only counts: the end is the size of the two records; the kind entries become null.
  std::vector<GiLightSource> sources = {PointLight(0, 0, 0, 1), PointLight(1, 0, 0, 1)};
  sources[1].kind = kGiLightSpot;
  std::vector<const GiLightSource*> pointers = {&sources[0], &sources[1]};
  std::vector<Chunk> memory(GiLightListBytes(2) / 16 + 1);
  auto* list = reinterpret_cast<GiLightList*>(memory.data());
  BuildLightLists(memory.data(), pointers.data(), 2, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(BuildLightRecords(*list, nullptr, nullptr)),
            sizeof(GiPointLightRecord) + sizeof(GiSpotLightRecord));
  EXPECT_EQ(list->kinds[kGiLightPoint].records[0], nullptr);
  EXPECT_EQ(list->kinds[kGiLightSpot].records[0], nullptr);

  // Equal records hash equally; another visibility changes the hash.
  BuiltList again({PointLight(0, 2, 0, 4)});
  EXPECT_EQ(HashLightList(7, *built.list(), 64), HashLightList(7, *again.list(), 64));
  alignas(16) static const uint8_t dark[16] = {};
  BuiltList shadowed({PointLight(0, 2, 0, 4)}, {dark});
  EXPECT_NE(HashLightList(7, *built.list(), 64), HashLightList(7, *shadowed.list(), 64));
}

TEST(GiLightFilters, RangeCountsAndEmptyByte) {
  // Box [0,1]^3: a light on its face at distance 0, one 1.5 off with range 1.5 (on the sphere), one
  // out of range.
  BuiltList built({PointLight(1, 0.5f, 0.5f, 0.1f), PointLight(-1.5f, 0.5f, 0.5f, 1.5f), PointLight(4, 4, 4, 1)});
  const GiLightQueryRegion region = {{0, 0, 0, 0}, {1, 1, 1, 0}, {-1, -1, -1, 0}, {1, 1, 1, 0}};
  FilteredList out(*built.list());
  FilterKind1Range(*out.list(), *built.list(), region);
  EXPECT_EQ(out.list()->kinds[kGiLightPoint].count, 2);
  EXPECT_EQ(out.list()->kinds[kGiLightPoint].indices[0], 0);
  EXPECT_EQ(out.list()->kinds[kGiLightPoint].indices[1], 1);
  EXPECT_EQ(out.list()->totalCount, 2);
  EXPECT_EQ(out.list()->empty, 0);

  // Every light rejected: the count and totalCount fall by three, the empty byte stays.
  const GiLightQueryRegion far = {{10, 10, 10, 0}, {11, 11, 11, 0}, {-1, -1, -1, 0}, {1, 1, 1, 0}};
  FilteredList none(*built.list());
  FilterKind1BoundsRange(*none.list(), *built.list(), far);
  EXPECT_EQ(none.list()->kinds[kGiLightPoint].count, 0);
  EXPECT_EQ(none.list()->totalCount, 0);
  EXPECT_EQ(none.list()->empty, kGiLightListEmpty);
}

TEST(GiLightFilters, DirectionalFacingClearsOnlyItsBit) {
  GiLightSource down;
  down.kind = kGiLightDirectional;
  down.direction[1] = -1.0f;  // travels down: lights upward-facing normals
  BuiltList built({down});
  FilteredList up(*built.list());
  const GiLightQueryRegion upward = {{0, 0, 0, 0}, {1, 1, 1, 0}, {0, 0.5f, 0, 0}, {0, 1, 0, 0}};
  FilterKind2Facing(*up.list(), *built.list(), upward);
  EXPECT_EQ(up.list()->kinds[kGiLightDirectional].count, 1);
  EXPECT_EQ(up.list()->empty, kGiLightListEmpty & ~kGiLightListNoDirectional);
  FilteredList facingDown(*built.list());
  const GiLightQueryRegion downward = {{0, 0, 0, 0}, {1, 1, 1, 0}, {0, -1, 0, 0}, {0, -0.5f, 0, 0}};
  FilterKind2Facing(*facingDown.list(), *built.list(), downward);
  EXPECT_EQ(facingDown.list()->kinds[kGiLightDirectional].count, 0);
  EXPECT_EQ(facingDown.list()->empty, kGiLightListEmpty);
}

// Every point a spot, frustum or two-axis spot light reaches lies in its bounds, and the culling of a
// box around it keeps the light.
TEST(GiLightFilters, CullingNeverDropsALitPoint) {
  std::vector<GiLightSource> sources(3, PointLight(0.5f, 1.0f, -0.25f, 3.0f));
  sources[0].kind = kGiLightSpot;
  sources[0].outerAngle = 0.9f;
  sources[0].innerAngle = 0.3f;
  sources[1].kind = kGiLightFrustum;
  sources[1].width = 0.8f;
  sources[1].height = 0.4f;
  sources[2].kind = kGiLightTwoAxisSpot;
  sources[2].lateralAngles[0] = 0.7f;
  sources[2].lateralAngles[1] = 0.3f;
  for (GiLightSource& s : sources) {
    s.direction[0] = 0.3f;
    s.direction[1] = -0.9f;
    s.direction[2] = 0.1f;
    s.falloff[0] = 0.2f;  // lit up to the range
  }
  BuiltList built(sources);
  std::mt19937 random(11);
  std::uniform_real_distribution<float> coordinate(-4.0f, 4.0f);
  int lit[3] = {};
  for (int trial = 0; trial < 4000; ++trial) {
    Sample q{{coordinate(random), coordinate(random), coordinate(random)}, {0, 0, 0}};
    // The normal straight at the light: the cosine is 1 wherever the light reaches.
    double length = 0;
    for (int i = 0; i < 3; ++i) length += (sources[0].position[i] - q.p[i]) * (sources[0].position[i] - q.p[i]);
    for (int i = 0; i < 3; ++i) q.n[i] = (sources[0].position[i] - q.p[i]) / std::sqrt(length);
    if (std::sqrt(length) > 3.0) continue;
    Block block({q, q, q, q});
    void (*kernels[3])(const GiLightList&, GiSampleBlock4&) = {AccumulateSpotLights4, AccumulateFrustumLights4,
                                                               AccumulateTwoAxisSpotLights4};
    const GiLightQueryRegion region = {{float(q.p[0]), float(q.p[1]), float(q.p[2]), 0},
                                       {float(q.p[0]), float(q.p[1]), float(q.p[2]), 0},
                                       {float(q.n[0]), float(q.n[1]), float(q.n[2]), 0},
                                       {float(q.n[0]), float(q.n[1]), float(q.n[2]), 0}};
    FilteredList culled(*built.list());
    CullLightList(*culled.list(), *built.list(), region);
    // The system-box and run culls run before the element cull in the pass: neither may drop a lit point.
    FilteredList systemCulled(*built.list());
    CullLightListToSystemBox(*systemCulled.list(), *built.list(), region);
    FilteredList runCulled(*built.list());
    CullLightListToRun(*runCulled.list(), *built.list(), region);
    const int kinds[3] = {kGiLightSpot, kGiLightFrustum, kGiLightTwoAxisSpot};
    for (int k = 0; k < 3; ++k) {
      std::memset(block.block.accumulators, 0, sizeof block.block.accumulators);
      kernels[k](*built.list(), block.block);
      if (block.block.accumulators[0][0] <= 0.0f) continue;
      ++lit[k];
      EXPECT_EQ(culled.list()->kinds[kinds[k]].count, 1) << "kind " << kinds[k] << " trial " << trial;
      EXPECT_EQ(systemCulled.list()->kinds[kinds[k]].count, 1) << "kind " << kinds[k] << " trial " << trial;
      EXPECT_EQ(runCulled.list()->kinds[kinds[k]].count, 1) << "kind " << kinds[k] << " trial " << trial;
    }
  }
  for (int k = 0; k < 3; ++k) EXPECT_GT(lit[k], 20) << k;
}

TEST(GiDirectLightKernels, PointLightMatchesReference) {
  const GiLightSource light = PointLight(0, 2, 0, 4);
  BuiltList built({light});
  Block block(kFourSamples);
  AccumulatePointLights4(*built.list(), block.block);
  // Right under the light the cosine is exactly 1: the sample gets the table's attenuation.
  EXPECT_NEAR(block.block.accumulators[0][0], ReferenceFalloff(light.falloff, 0, 4, 2.0), 1e-5);
  for (int i = 0; i < 4; ++i) {
    const double expected = ReferencePoint(light, kFourSamples[i]);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(block.block.accumulators[i][c], expected * light.colour[c], 1e-5) << i;
  }
  // The facing-away sample's negative cosine is clamped: nothing, not a subtraction.
  for (float lane : block.block.accumulators[2]) EXPECT_EQ(lane, 0.0f);

  // The averaging form: a quarter of the sum.
  AveragePointLights(*built.list(), block.group);
  double sum = 0.0;
  for (const Sample& q : kFourSamples) sum += 0.25 * ReferencePoint(light, q);
  EXPECT_NEAR(block.group.accumulator[0], sum, 1e-5);
  EXPECT_NEAR(block.group.accumulator[1], sum * 0.5, 1e-5);
}

TEST(GiDirectLightKernels, VisibilityBitsMaskSamples) {
  const GiLightSource light = PointLight(0, 2, 0, 4);
  // Samples 5..8: bits 5 and 7 of byte 0 and bit 0 of byte 1 (samples 0, 2 and 3 of the block).
  alignas(16) static const uint8_t partial[4] = {0xA0, 0x01, 0x00, 0x00};
  alignas(16) static const uint8_t none[4] = {0x00, 0x00, 0x00, 0x00};
  const std::vector<Sample> samples(4, Sample{{0, 0, 0}, {0, 1, 0}});
  BuiltList shadowed({light}, {none});
  Block dark(samples, 5);
  AccumulatePointLights4(*shadowed.list(), dark.block);
  for (const auto& accumulator : dark.block.accumulators) {
    for (float lane : accumulator) EXPECT_EQ(lane, 0.0f);
  }
  BuiltList masked({light}, {partial});
  Block some(samples, 5);
  AccumulatePointLights4(*masked.list(), some.block);
  const float lit = float(ReferencePoint(light, samples[0]));
  EXPECT_NEAR(some.block.accumulators[0][0], lit, 1e-5);
  EXPECT_EQ(some.block.accumulators[1][0], 0.0f);
  EXPECT_NEAR(some.block.accumulators[2][0], lit, 1e-5);
  EXPECT_NEAR(some.block.accumulators[3][0], lit, 1e-5);

  // Averaging: group 1 reads the high nibble of byte 0 (0xA: samples 1 and 3).
  Block group(samples, 1);
  AveragePointLights(*masked.list(), group.group);
  EXPECT_NEAR(group.group.accumulator[0], 0.5f * lit, 1e-5);
}

// A block of exactly GiVisibilityBlockBytes on the heap: the last group's two-byte read stays inside
// it (the sanitizer build would see a read past an unpadded block).
TEST(GiDirectLightKernels, VisibilityReadsStayInsidePaddedBlocks) {
  const GiLightSource light = PointLight(0, 2, 0, 4);
  const uint32_t samples = 8;
  std::vector<uint8_t> visibility(GiVisibilityBlockBytes(samples), 0);
  EXPECT_EQ(visibility.size(), 1u + kGiVisibilityPadding);
  visibility[0] = 0x50;  // samples 4 and 6
  BuiltList built({light}, {visibility.data()});
  Block block(std::vector<Sample>(4, Sample{{0, 0, 0}, {0, 1, 0}}), 4);
  AccumulatePointLights4(*built.list(), block.block);
  EXPECT_GT(block.block.accumulators[0][0], 0.0f);
  EXPECT_EQ(block.block.accumulators[1][0], 0.0f);
  EXPECT_GT(block.block.accumulators[2][0], 0.0f);
  EXPECT_EQ(block.block.accumulators[3][0], 0.0f);
}

TEST(GiDirectLightKernels, SpotConeAndDirectional) {
  GiLightSource spot = PointLight(0, 2, 0, 4);
  spot.kind = kGiLightSpot;
  spot.outerAngle = 0.5f;
  spot.innerAngle = 0.2f;
  BuiltList built({spot});
  // On the axis (inside the inner cone): the point light's value; far outside the cone: 0.
  const std::vector<Sample> samples = {{{0, 0, 0}, {0, 1, 0}}, {{3, 1.9, 0}, {-1, 0, 0}},
                                       {{0, 0, 0}, {0, 1, 0}}, {{0.1, 0.5, 0}, {0, 1, 0}}};
  Block block(samples);
  AccumulateSpotLights4(*built.list(), block.block);
  EXPECT_NEAR(block.block.accumulators[0][0], ReferencePoint(spot, samples[0]), 1e-5);
  EXPECT_EQ(block.block.accumulators[1][0], 0.0f);
  EXPECT_NEAR(block.block.accumulators[3][0], ReferencePoint(spot, samples[3]), 1e-5);

  GiLightSource sun;
  sun.kind = kGiLightDirectional;
  sun.direction[0] = 0.0f;
  sun.direction[1] = -1.0f;
  sun.colour[0] = 2.0f;
  BuiltList sunList({sun});
  Block up(kFourSamples);
  AverageDirectionalLights(*sunList.list(), up.group);
  const double expected = 0.25 * 2.0 * (1.0 + 1.0 + 0.0 + 0.8);
  EXPECT_NEAR(up.group.accumulator[0], expected, 1e-6);
}

// Where the processor runs two lights per step, a list of several lights must give exactly the
// bits of the same lights added one list at a time (a one-light list takes the one-light step):
// the lights' terms and their order of addition are the same. Odd counts leave a last single light;
// some lights have visibility bits.
TEST(GiDirectLightKernels, LightsInPairsGiveTheBitsOfLightsOneAtATime) {
  std::mt19937 random(23);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  alignas(16) static const uint8_t visibility[4] = {0x6B, 0xD2, 0x00, 0x00};
  std::vector<Sample> samples;
  for (int i = 0; i < 4; ++i) {
    const double n[3] = {0.3 * unit(random), 1.0, 0.3 * unit(random)};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    samples.push_back({{2.0 * unit(random), 0.1 * unit(random), 2.0 * unit(random)},
                       {n[0] / length, n[1] / length, n[2] / length}});
  }
  for (const uint32_t kind : {uint32_t{kGiLightSpot}, uint32_t{kGiLightPoint}}) {
    for (const int count : {2, 5, 8}) {
      std::vector<GiLightSource> lights;
      std::vector<const uint8_t*> masks;
      for (int l = 0; l < count; ++l) {
        GiLightSource s = PointLight(2 * unit(random), 1.5f + unit(random), 2 * unit(random), 3.0f + 2 * unit(random));
        s.kind = kind;
        s.direction[0] = 0.3f * unit(random);
        s.direction[2] = 0.3f * unit(random);
        s.colour[3] = 0.5f + unit(random);
        s.rangeStart = 0.2f;
        s.outerAngle = 0.9f;
        s.innerAngle = 0.3f;
        lights.push_back(s);
        masks.push_back(l % 3 == 1 ? visibility : nullptr);
      }
      BuiltList all(lights, masks);
      Block together(samples, 3), apart(samples, 3);
      for (int c = 0; c < 4; ++c) together.group.accumulator[c] = apart.group.accumulator[c] = 0.125f * c;
      const bool spot = kind == kGiLightSpot;
      (spot ? AccumulateSpotLights4 : AccumulatePointLights4)(*all.list(), together.block);
      (spot ? AverageSpotLights : AveragePointLights)(*all.list(), together.group);
      for (int l = 0; l < count; ++l) {
        BuiltList one({lights[l]}, {masks[l]});
        (spot ? AccumulateSpotLights4 : AccumulatePointLights4)(*one.list(), apart.block);
        (spot ? AverageSpotLights : AveragePointLights)(*one.list(), apart.group);
      }
      EXPECT_GT(together.group.accumulator[0], 0.0f) << kind << " " << count;
      EXPECT_EQ(std::memcmp(together.block.accumulators, apart.block.accumulators, sizeof apart.block.accumulators), 0)
          << kind << " " << count;
      EXPECT_EQ(std::memcmp(together.group.accumulator, apart.group.accumulator, sizeof apart.group.accumulator), 0)
          << kind << " " << count;
    }
  }
}

TEST(GiDirectLightKernels, RectangleIrradiance) {
  // A square of half-size a at height h facing the sample: the analytic square form factor.
  for (const float a : {0.5f, 1.0f, 3.0f}) {
    const float h = 2.0f;
    GiLightSource square;
    square.kind = kGiLightRectangle;
    square.position[1] = h;
    square.direction[1] = -1.0f;
    square.width = square.height = 2 * a;
    square.colour[0] = 1.0f;
    BuiltList built({square});
    const std::vector<Sample> samples(4, Sample{{0, 0, 0}, {0, 1, 0}});
    Block block(samples);
    AccumulateRectangleLights4(*built.list(), block.block);
    const double x = a / h;
    // Four corner rectangles of 1/(2 pi) [2 X/sqrt(1+X^2) atan(X/sqrt(1+X^2))]; 1 as a grows.
    const double analytic = 4.0 / M_PI * (x / std::sqrt(1 + x * x)) * std::atan(x / std::sqrt(1 + x * x));
    EXPECT_NEAR(block.block.accumulators[0][0], analytic, 1e-3) << a;
  }

  // A vertical rectangle cut by the sample's tangent plane (y = 0): only its upper half counts; one
  // wholly below, and a sample on the light's plane, get nothing.
  GiLightSource wall;
  wall.kind = kGiLightRectangle;
  wall.position[2] = 2.0f;
  wall.direction[1] = 0.0f;
  wall.direction[2] = -1.0f;
  wall.axes[0][0] = 1.0f;
  wall.axes[1][0] = 0.0f;
  wall.axes[1][1] = 1.0f;
  wall.axes[1][2] = 0.0f;
  wall.width = 2.0f;
  wall.height = 2.0f;
  wall.colour[0] = 1.0f;
  GiLightSource below = wall;
  below.position[1] = -1.5f;
  BuiltList built({wall, below});
  const std::vector<Sample> samples = {{{0, 0, 0}, {0, 1, 0}}, {{0.5, 0, 0.5}, {0, 1, 0}},
                                       {{0, 0, 2}, {0, 0, -1}}, {{0.2, -0.6, 0}, {0, 0.6, 0.8}}};
  Block block(samples);
  // Only the first light: the second's list entry is removed for this half of the check.
  built.list()->kinds[kGiLightRectangle].count = 1;
  AccumulateRectangleLights4(*built.list(), block.block);
  EXPECT_NEAR(block.block.accumulators[0][0], ReferenceRectangle(wall, samples[0]), 1e-3);
  EXPECT_NEAR(block.block.accumulators[1][0], ReferenceRectangle(wall, samples[1]), 1e-3);
  EXPECT_EQ(block.block.accumulators[2][0], 0.0f);
  EXPECT_NEAR(block.block.accumulators[3][0], ReferenceRectangle(wall, samples[3]), 1e-3);
  EXPECT_GT(block.block.accumulators[0][0], 0.01f);

  const float p[3] = {0, 0, 0}, n[3] = {0, 1, 0};
  const auto* low = static_cast<const GiRectangleLightRecord*>(built.list()->kinds[kGiLightRectangle].records[1]);
  EXPECT_EQ(GiRectangleFormFactor(*low, p, n), 0.0f);
}

TEST(GiDirectLightKernels, OtherKindsLeaveAccumulatorsAlone) {
  GiLightSource spot = PointLight(0, 3, 0, 5);
  spot.kind = kGiLightSpot;
  GiLightSource rectangle = PointLight(0, 2, 0, 5);
  rectangle.kind = kGiLightRectangle;
  rectangle.direction[1] = -1.0f;
  const GiLightSource point = PointLight(0, 2, 0, 4);
  BuiltList built({spot, rectangle, point});
  Block block(kFourSamples);
  for (auto& accumulator : block.block.accumulators) accumulator[3] = 7.0f;
  AccumulateFrustumLights4(*built.list(), block.block);
  AccumulateTwoAxisSpotLights4(*built.list(), block.block);
  for (const auto& accumulator : block.block.accumulators) {
    EXPECT_EQ(accumulator[0], 0.0f);
    EXPECT_EQ(accumulator[3], 7.0f);
  }
  AccumulatePointLights4(*built.list(), block.block);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(block.block.accumulators[i][0], ReferencePoint(point, kFourSamples[i]), 1e-5);
    EXPECT_EQ(block.block.accumulators[i][3], 7.0f);
  }
}

TEST(GiLightFilters, FrustumPlanesRejectBoxesOutside) {
  GiLightSource light = PointLight(0, 2, 0, 4);
  light.kind = kGiLightFrustum;
  light.width = 0.5f;
  light.height = 0.25f;
  BuiltList built({light});
  // Inside the bounds box of the range but beside the frustum (x 1.5 at depth 2 is tan 0.75), or
  // behind the light: rejected; a box around the axis: kept.
  const GiLightQueryRegion beside = {{1.5f, 0, -0.1f, 0}, {1.7f, 0.1f, 0.1f, 0}, {-1, -1, -1, 0}, {1, 1, 1, 0}};
  const GiLightQueryRegion behind = {{-0.1f, 2.5f, -0.1f, 0}, {0.1f, 3.0f, 0.1f, 0}, {-1, -1, -1, 0}, {1, 1, 1, 0}};
  const GiLightQueryRegion below = {{-0.1f, 0, -0.1f, 0}, {0.1f, 0.1f, 0.1f, 0}, {-1, -1, -1, 0}, {1, 1, 1, 0}};
  const GiLightQueryRegion* regions[3] = {&beside, &behind, &below};
  const int kept[3] = {0, 0, 1};
  for (int i = 0; i < 3; ++i) {
    FilteredList planes(*built.list());
    FilterKind4Planes(*planes.list(), *built.list(), *regions[i]);
    FilteredList near(*built.list());
    FilterKind4BoundsNearPlanes(*near.list(), *built.list(), *regions[i]);
    FilteredList bounds(*built.list());
    FilterKind4Bounds(*bounds.list(), *built.list(), *regions[i]);
    EXPECT_EQ(near.list()->kinds[kGiLightFrustum].count, kept[i]) << i;
    EXPECT_EQ(bounds.list()->kinds[kGiLightFrustum].count, 1) << i;
    if (i != 1) {
      EXPECT_EQ(planes.list()->kinds[kGiLightFrustum].count, kept[i]) << i;
    }
  }
}

TEST(GiDirectLightKernels, FrustumInsideOnly) {
  GiLightSource light = PointLight(0, 2, 0, 4);
  light.kind = kGiLightFrustum;
  light.width = 0.5f;   // tan of the half-angle across
  light.height = 0.25f;
  BuiltList built({light});
  // Along the axis at distance 2: inside; 0.8 aside (tan 0.4 > 0.25 up, but across is x): x 0.8 at
  // depth 2 is tan 0.4 < 0.5, inside; z 0.8 is tan 0.4 > 0.25, outside; behind the light, outside.
  const std::vector<Sample> samples = {{{0, 0, 0}, {0, 1, 0}}, {{0.8, 0, 0}, {0, 1, 0}},
                                       {{0, 0, 0.8}, {0, 1, 0}}, {{0, 3, 0}, {0, -1, 0}}};
  Block block(samples);
  AccumulateFrustumLights4(*built.list(), block.block);
  EXPECT_NEAR(block.block.accumulators[0][0], ReferenceFalloff(light.falloff, 0, 4, 2.0), 1e-5);
  EXPECT_GT(block.block.accumulators[1][0], 0.0f);
  EXPECT_EQ(block.block.accumulators[2][0], 0.0f);
  EXPECT_EQ(block.block.accumulators[3][0], 0.0f);
}

TEST(GiLightRecords, CountedWordBufferAndDirectionalAccumulation) {
  ScopedCountingAllocator scope;
  uint32_t* buffer = nullptr;
  uint32_t capacity = 0;
  ASSERT_TRUE(EnsureCountedWordBuffer(&buffer, &capacity, 8));
  EXPECT_EQ(capacity, 8u);
  uint32_t* kept = buffer;
  EXPECT_TRUE(EnsureCountedWordBuffer(&buffer, &capacity, 4));
  EXPECT_EQ(buffer, kept);
  scope.allocator.failNext = 1;
  EXPECT_FALSE(EnsureCountedWordBuffer(&buffer, &capacity, 16));
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(capacity, 0u);
  ASSERT_TRUE(EnsureCountedWordBuffer(&buffer, &capacity, 16));
  GiFreeCountedArray(buffer, __FILE__, __LINE__, "test");

  GiLightSource sun;
  sun.kind = kGiLightDirectional;
  sun.direction[1] = -1.0f;
  sun.colour[0] = 1.0f;
  BuiltList built({sun});
  GiDirectionalSample sample = {{{0, 1, 0, 0}, {1, 0, 0, 0}, {0, -1, 0, 0}}, 0};
  float accumulators[4][4] = {};
  AccumulateDirectionalLights(*built.list(), sample, accumulators);
  EXPECT_EQ(accumulators[0][0], 1.0f);
  EXPECT_EQ(accumulators[1][0], 0.0f);
  EXPECT_EQ(accumulators[2][0], 0.0f);
  EXPECT_EQ(accumulators[3][0], 1.0f);
}

}  // namespace

TEST(GiLightFilters, NamedCullsKeepWhatTheLightReaches) {
  GiLightSource spot = PointLight(0, 2, 0, 4);
  spot.kind = kGiLightSpot;
  spot.outerAngle = 0.5f;
  spot.innerAngle = 0.25f;
  GiLightSource frustum = PointLight(0, 2, 0, 4);
  frustum.kind = kGiLightFrustum;
  frustum.width = 0.5f;
  frustum.height = 0.25f;
  BuiltList built({spot, frustum});
  // Below along the axis: lit; behind the light, beside it at its own height, beyond the range: not.
  struct Case {
    float min[4], max[4];
    int kept;
  };
  const Case cases[] = {{{-0.1f, 0, -0.1f, 0}, {0.1f, 0.1f, 0.1f, 0}, 1},
                        {{-0.1f, 2.5f, -0.1f, 0}, {0.1f, 3.0f, 0.1f, 0}, 0},
                        {{3.0f, 1.9f, -0.1f, 0}, {3.2f, 2.1f, 0.1f, 0}, 0},
                        {{-0.1f, -9.0f, -0.1f, 0}, {0.1f, -8.0f, 0.1f, 0}, 0}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const GiLightQueryRegion region = {{c.min[0], c.min[1], c.min[2], 0}, {c.max[0], c.max[1], c.max[2], 0},
                                       {-1, -1, -1, 0}, {1, 1, 1, 0}};
    FilteredList sphere(*built.list());
    CullSpotLightsBySphere(*sphere.list(), *built.list(), c.min, c.max);
    FilteredList byBox(*built.list());
    CullFrustumLightsByBox(*byBox.list(), *built.list(), region);
    EXPECT_EQ(sphere.list()->kinds[kGiLightSpot].count, c.kept) << i;
    EXPECT_EQ(sphere.list()->kinds[kGiLightFrustum].count, 0) << i;  // other kinds untouched
    EXPECT_EQ(byBox.list()->kinds[kGiLightFrustum].count, c.kept) << i;
  }
  // Facing: the same box below, lit from above, keeps the spot for normals facing up, not down.
  const GiLightQueryRegion up = {{-0.1f, 0, -0.1f, 0}, {0.1f, 0.1f, 0.1f, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}};
  const GiLightQueryRegion down = {{-0.1f, 0, -0.1f, 0}, {0.1f, 0.1f, 0.1f, 0}, {0, -1, 0, 0}, {0, -1, 0, 0}};
  FilteredList facingUp(*built.list());
  CullSpotLightsByBox(*facingUp.list(), *built.list(), up);
  FilteredList facingDown(*built.list());
  CullSpotLightsByBox(*facingDown.list(), *built.list(), down);
  EXPECT_EQ(facingUp.list()->kinds[kGiLightSpot].count, 1);
  EXPECT_EQ(facingDown.list()->kinds[kGiLightSpot].count, 0);
  // A built frustum light's own bounds enclose its frustum: kept. Bounds moved behind it: rejected.
  FilteredList own(*built.list());
  CullFrustumLights(*own.list(), *built.list());
  EXPECT_EQ(own.list()->kinds[kGiLightFrustum].count, 1);
  auto* record = static_cast<GiFrustumLightRecord*>(const_cast<void*>(built.list()->kinds[kGiLightFrustum].records[0]));
  record->boundsMin[1] = 2.5f;
  record->boundsMax[1] = 3.0f;
  FilteredList behind(*built.list());
  CullFrustumLights(*behind.list(), *built.list());
  EXPECT_EQ(behind.list()->kinds[kGiLightFrustum].count, 0);
  EXPECT_EQ(behind.list()->totalCount, built.list()->totalCount - 1);
}

TEST(GiLightFilters, TheSystemBoxCullDropsWhatCannotReachTheBoxAndKeepsTheUnboundedKinds) {
  std::vector<GiLightSource> sources(6, PointLight(0, 2, 0, 4));
  const int kinds[6] = {kGiLightSpot, kGiLightPoint, kGiLightDirectional,
                        kGiLightRectangle, kGiLightFrustum, kGiLightTwoAxisSpot};
  for (int k = 0; k < 6; ++k) {
    GiLightSource& s = sources[k];
    s.kind = kinds[k];
    s.direction[0] = 0;
    s.direction[1] = -1;
    s.direction[2] = 0;
    s.outerAngle = 0.5f;
    s.innerAngle = 0.25f;
    s.width = 0.5f;
    s.height = 0.25f;
    s.lateralAngles[0] = 0.5f;
    s.lateralAngles[1] = 0.25f;
  }
  BuiltList built(sources);
  struct Case {
    float min[4], max[4];
    bool reached;
  };
  // Below along the axis: every kind kept; far below, beyond the range: only the unbounded kinds.
  const Case cases[] = {{{-0.1f, 0, -0.1f, 0}, {0.1f, 0.1f, 0.1f, 0}, true},
                        {{-0.1f, -9.0f, -0.1f, 0}, {0.1f, -8.0f, 0.1f, 0}, false}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const GiLightQueryRegion box = {{c.min[0], c.min[1], c.min[2], 0}, {c.max[0], c.max[1], c.max[2], 0},
                                    {-1, -1, -1, 0}, {1, 1, 1, 0}};
    FilteredList culled(*built.list());
    CullLightListToSystemBox(*culled.list(), *built.list(), box);
    for (int k = 0; k < 6; ++k) {
      const bool unbounded = kinds[k] == kGiLightDirectional || kinds[k] == kGiLightRectangle;
      EXPECT_EQ(culled.list()->kinds[kinds[k]].count, c.reached || unbounded ? 1 : 0) << i << " kind " << kinds[k];
    }
    EXPECT_EQ(culled.list()->totalCount, c.reached ? 6 : 2) << i;
  }
}
