/*
 * Exercises helper code of the data layer, comparing results with values worked out by hand or
 * with a defining property, such as inverse times matrix. The tests share no mutable state; the
 * local helpers only build inputs. Where errors or memory use matter, a scoped capture or counting
 * allocator is created before the calls it watches. Its counts add up through the test, so an
 * inserted failing call shifts the later totals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>

#include "gi/data/gi_blob_writer.h"
#include "gi/data/gi_cube_face.h"
#include "gi/data/gi_cube_map_request.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_data_queries.h"
#include "gi/data/gi_key_array.h"
#include "gi/data/gi_light_falloff_table.h"
#include "gi/data/gi_matrix_ops.h"
#include "gi/data/gi_nonlinear_l1.h"
#include "gi/data/gi_qxrd_group_cursor.h"
#include "gi/data/gi_solve_contexts.h"
#include "gi/data/gi_value_tests.h"
#include "gi/runtime/scheduler/gi_task.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

void PutWord(const GiBlob& blob, size_t offset, uint32_t value) { std::memcpy(blob.Data() + offset, &value, 4); }

// A QXRD blob of n = 3 entries, e = 2 first-table entries and the group boundaries given.
struct RdFixture {
  GiBlob blob;
  // Members are initialised in declaration order, so bounds can build on direct: 32 + 16 + 16 =
  // 64, then 64 + 32 = 96. Both offsets are tied to the counts 3 and 2 handed to WriteRdBlob.
  size_t direct = 32 + 2 * 8 + 8 * 2;
  size_t bounds = direct + 8 * 4;
  // Group g covers the entries from boundary g up to, but not including, boundary g + 1, so five
  // boundaries make four groups. The values are stored over the finished blob, 4 bytes apart; an
  // empty list stores nothing.
  explicit RdFixture(std::initializer_list<uint32_t> boundaries)
      : blob(WriteRdBlob({3, static_cast<uint32_t>(boundaries.size()), 2}, false)) {
    size_t at = bounds;
    for (uint32_t b : boundaries) PutWord(blob, at, b), at += 4;
  }
};

TEST(QxrdGroupCursor, VisitsMarkedGroupsWithEntriesAndConsumesTheirMarks) {
  // Groups 0..3: [0, 2) unmarked, [2, 2) marked but empty, [2, 5) marked by NaN, [5, 7) marked.
  RdFixture rd({0, 2, 2, 5, 7});
  // A marker counts as set when it is negative or NaN. NaN fails every ordered comparison, so a
  // plain marker < 0 test would pass over group 2.
  float markers[4] = {1.0f, -1.0f, kNaN, -0.5f};
  QxrdGroupCursor cursor;
  // Initialize already moves to the first marked group with entries and clears its mark. A loop
  // that called Next before using the cursor would lose group 2.
  EXPECT_EQ(cursor.Initialize(rd.blob.Data(), markers), &cursor);
  EXPECT_EQ(cursor.directEntries, rd.blob.Data() + rd.direct);
  EXPECT_EQ(cursor.boundaries, rd.blob.Data() + rd.bounds);
  EXPECT_EQ(cursor.groupCount, 4);
  EXPECT_EQ(cursor.firstBoundary, 0u);
  EXPECT_EQ(cursor.group, 2);
  EXPECT_EQ(markers[2], 0.0f);
  EXPECT_EQ(markers[1], -1.0f);  // empty: skipped, mark kept
  EXPECT_TRUE(cursor.Next());
  EXPECT_EQ(cursor.group, 3);
  EXPECT_EQ(markers[3], 0.0f);
  // After the last marked group: false, and no marker changes.
  EXPECT_FALSE(cursor.Next());
  EXPECT_FALSE(cursor.Next());
  const float after[4] = {1.0f, -1.0f, 0.0f, 0.0f};
  // Compared as bytes, so consumed marks must be +0.0; a negative zero would fail here.
  EXPECT_EQ(std::memcmp(markers, after, sizeof after), 0);

  // No marked group at all: the cursor ends at once; no boundaries means no group.
  float none[4] = {0.0f, 0.0f, 2.0f, 1.0f};
  // The cursor had already run out, so Initialize has to rewind it. With nothing to stop at, it
  // rests on 4, the group count.
  EXPECT_FALSE(cursor.Initialize(rd.blob.Data(), none)->Next());
  EXPECT_EQ(cursor.group, 4);
  RdFixture empty(std::initializer_list<uint32_t>{});
  // Zero boundaries give 0 - 1 = -1, so code that loops up to groupCount must treat it as signed.
  EXPECT_EQ(cursor.Initialize(empty.blob.Data(), none)->groupCount, -1);
}

TEST(GiKeyArray, StorageReserveAndRelease) {
  ScopedCountingAllocator memory;
  ScopedReportCapture reports;
  GiKeyArray keys;
  for (int64_t count : {0, -3}) {
    // Made-up non-null pointers that must not be dereferenced. They let the null checks prove that
    // Allocate wrote all three fields.
    keys.begin = keys.end = keys.capacityEnd = reinterpret_cast<GiHashKey*>(16);
    EXPECT_TRUE(keys.Allocate(count));
    EXPECT_EQ(keys.begin, nullptr);
    EXPECT_EQ(keys.end, nullptr);
    EXPECT_EQ(keys.capacityEnd, nullptr);
  }
  EXPECT_TRUE(memory.allocator.allocations.empty());

  ASSERT_TRUE(keys.Reserve(3));
  ASSERT_EQ(memory.allocator.allocations.size(), 1u);
  // Three keys of 16 bytes each.
  EXPECT_EQ(memory.allocator.allocations[0].size, 48u);
  EXPECT_EQ(memory.allocator.allocations[0].alignment, 8u);
  GiHashKey key;
  for (uint8_t i = 0; i < 3; ++i) {
    key.bytes[0] = i;
    ASSERT_TRUE(keys.PushBack(key));
  }
  // The capacity itself allocates nothing; too many or fewer than held are refused.
  EXPECT_TRUE(keys.Reserve(3));
  EXPECT_FALSE(keys.Reserve(2));
  EXPECT_FALSE(keys.Reserve(100000001));
  EXPECT_EQ(memory.allocator.allocations.size(), 1u);
  // A failed allocation leaves the array as it was, with one report.
  memory.allocator.failNext = 1;
  EXPECT_FALSE(keys.Reserve(10));
  // The capture has been open since the start, so a total of 1 also shows that the two refused
  // sizes above reported no error.
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
  EXPECT_EQ(keys.Size(), 3u);
  EXPECT_EQ(keys.Capacity(), 3u);
  // Growing keeps the keys in order.
  ASSERT_TRUE(keys.Reserve(8));
  EXPECT_EQ(keys.Capacity(), 8u);
  for (uint8_t i = 0; i < 3; ++i) EXPECT_EQ(keys.begin[i].bytes[0], i);
  keys.Release();
  EXPECT_EQ(keys.begin, nullptr);
  // The array grew from 3 to 8 keys on the way, so no live allocation means the earlier block was
  // given back too.
  EXPECT_EQ(memory.allocator.Live(), 0u);
}

Matrix44 Translation(float x, float y, float z) {
  Matrix44 m;
  m.SetIdentity();
  m.m[12] = x, m.m[13] = y, m.m[14] = z;
  return m;
}

TEST(GiMatrixOps, ContainmentIsStrictAndIgnoresTheFourthComponent) {
  // Points shifted by (1, 0, 0): the first lands exactly on the radius 2, the second inside.
  const float xs[4] = {1.0f, 0.0f, -4.0f, 0.0f}, ys[4] = {0.0f, 1.0f, 0.0f, 0.0f}, zs[4] = {0.0f, 0.0f, 0.0f, 1.5f};
  // Point i is (xs[i], ys[i], zs[i]). The shift gives (2, 0, 0), (1, 1, 0), (-3, 0, 0) and (1, 0,
  // 1.5), with squared distances 4, 2, 9 and 3.25 against a squared radius of 4.
  Matrix44 m = Translation(1.0f, 0.0f, 0.0f);
  m.m[15] = 7.0f;  // the transformed w plays no part
  float out[4];
  EXPECT_EQ(PointsInsideSphere(2.0f, out, xs, ys, zs, m), out);
  const float sphere[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  EXPECT_EQ(std::memcmp(out, sphere, sizeof out), 0);
  // Box of size (4, 2, 4): x in (-2, 2), y in (-1, 1) strictly; the first two points lie on faces.
  const float size[3] = {4.0f, 2.0f, 4.0f};
  EXPECT_EQ(PointsInsideBox(size, out, xs, ys, zs, m), out);
  const float box[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  EXPECT_EQ(std::memcmp(out, box, sizeof out), 0);

  // 3.0e38 is finite but its square overflows a float, so the check cannot rely on a float squared
  // length. The infinity sits in the fourth lane because here, unlike in the containment tests,
  // that lane counts.
  const float finite[4] = {1.0f, -2.0f, 0.0f, 3.0e38f}, infinite[4] = {0.0f, 0.0f, 0.0f, kInf},
              nan[4] = {kNaN, 0.0f, 0.0f, 0.0f};
  EXPECT_TRUE(IsFiniteVector(finite));
  EXPECT_FALSE(IsFiniteVector(infinite));
  EXPECT_FALSE(IsFiniteVector(nan));
}

TEST(GiMatrixOps, InverseTimesMatrixIsTheIdentity) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> entry(-0.5f, 0.5f);
  for (int n = 0; n < 1000; ++n) {
    Matrix44 m;
    // Indices 0, 5, 10 and 15 are the diagonal, raised to about 1.5 to 2.5. The other three
    // entries of a row add up to at most 1.5 in magnitude, which keeps the matrices invertible.
    for (int i = 0; i < 16; ++i) m.m[i] = entry(random) + (i % 5 == 0 ? 2.0f : 0.0f);
    // InvertMatrix4 works in place, so m must survive separately for the product.
    Matrix44 inverse = m;
    InvertMatrix4(inverse);
    Matrix44 product;
    MultiplyMatrices44(inverse, m, product);
    for (int i = 0; i < 16; ++i) {
      ASSERT_NEAR(product.m[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-5f) << "matrix " << n << " element " << i;
    }
  }
}

TEST(EvaluateChannelNonLinear, ConstantAndFullyDirectionalLight) {
  const float normals[][4] = {{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0.6f, 0.8f, 0, 0}};
  // Element 0 is the constant part c0, elements 1 to 3 the vector L. With L zero the result must
  // be c0 for each normal, which also rules out a NaN from normalising a zero vector.
  const float constant[4] = {0.75f, 0.0f, 0.0f, 0.0f};
  for (const auto& n : normals) EXPECT_FLOAT_EQ(EvaluateChannelNonLinear(constant, n), 0.75f);
  // |L| = c0: zero facing away, c0 (2 + kPowerFactor) facing along L.
  const float full[4] = {0.5f, 0.0f, 0.3f, 0.4f};
  // L = (0, 0.3, 0.4) has length 0.5, the same as c0, and unit direction (0, 0.6, 0.8).
  const float away[4] = {0.0f, -0.6f, -0.8f, 0.0f}, along[4] = {0.0f, 0.6f, 0.8f, 0.0f};
  EXPECT_NEAR(EvaluateChannelNonLinear(full, away), 0.0f, 1e-6f);
  EXPECT_NEAR(EvaluateChannelNonLinear(full, along), 0.5f * (2.0f + kPowerFactor), 1e-5f);
  // Below kMinChannelDc the result is exactly 0, however strong L is. Without such a limit the
  // ratio of |L| to c0 could grow without bound.
  const float dark[4] = {kMinChannelDc * 0.5f, 1.0f, 0.0f, 0.0f};
  EXPECT_EQ(EvaluateChannelNonLinear(dark, along), 0.0f);
  // RGB: each channel, a negative one raised to 0, and 1 in the fourth lane.
  const float strong[4] = {0.1f, 0.0f, 0.0f, 0.3f};  // r = 3: negative away from L
  float out[4];
  EvaluateRgbNonLinear(constant, full, strong, away, out);
  EXPECT_FLOAT_EQ(out[0], 0.75f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_EQ(out[2], 0.0f);
  EXPECT_EQ(out[3], 1.0f);
  // The single-channel function does not clamp: the input that gave out[2] = 0 above is negative
  // here, so direct callers must expect that.
  EXPECT_LT(EvaluateChannelNonLinear(strong, away), 0.0f);
}

TEST(CubeFaceCoordinates, FacesAndTexelCoordinates) {
  struct Row {
    float direction[4];
    int32_t face;
    float u, v;
  };
  const int32_t size = 8;
  // The component of largest magnitude picks the face, in the order +x, -x, +y, -y, +z, -z. The
  // other two are divided by that magnitude and mapped from [-1, 1] to [0, size]. For (0.5, -2,
  // 0.5), u = (0.25 + 1) * 4 = 5 and v = (-0.25 + 1) * 4 = 3. A tie can give u = 8, the size
  // itself, which is not yet a valid texel index.
  const Row rows[] = {
      {{1, 0, 0, 0}, 0, 4.0f, 4.0f},
      {{-1, 0.5f, 0.25f, 0}, 1, (0.25f + 1) * 4, (-0.5f + 1) * 4},
      {{0.5f, 1, 0.25f, 0}, 2, (0.5f + 1) * 4, (0.25f + 1) * 4},
      {{0.5f, -2, 0.5f, 0}, 3, (0.25f + 1) * 4, (-0.25f + 1) * 4},
      {{0.5f, 0.25f, 1, 0}, 4, (0.5f + 1) * 4, (-0.25f + 1) * 4},
      {{0, 0, -1, 0}, 5, 4.0f, 4.0f},
      {{0.5f, 0.25f, -1, 0}, 5, (-0.5f + 1) * 4, (-0.25f + 1) * 4},
      {{1, 1, 0, 0}, 2, 8.0f, 4.0f},   // x and y tie: y
      {{1, 0, -1, 0}, 5, 0.0f, 4.0f},  // x and z tie: z
  };
  for (const Row& row : rows) {
    // No row expects -1, so an output left unwritten fails.
    int32_t face = -1;
    float u = -1, v = -1;
    CubeFaceCoordinates(row.direction, size, &face, &u, &v);
    EXPECT_EQ(face, row.face) << row.direction[0] << " " << row.direction[1] << " " << row.direction[2];
    EXPECT_FLOAT_EQ(u, row.u) << "face " << row.face;
    EXPECT_FLOAT_EQ(v, row.v) << "face " << row.face;
  }
}

TEST(GiValueTests, PowersOfTwoAndAlignment) {
  // Zero passes, as with the usual value & (value - 1) test, so a caller that needs a real power
  // of two must rule it out first.
  EXPECT_TRUE(IsPowerOfTwo64(0));
  EXPECT_TRUE(IsPowerOfTwo64(1));
  EXPECT_TRUE(IsPowerOfTwo64(uint64_t{1} << 63));
  EXPECT_FALSE(IsPowerOfTwo64(6));
  EXPECT_FALSE(IsPowerOfTwo64(~uint64_t{0}));
  EXPECT_TRUE(IsAlignedValue(0x1000, 4));
  EXPECT_FALSE(IsAlignedValue(0x1002, 4));
  EXPECT_TRUE(IsAlignedValue(0x1002, 2));
}

TEST(GiSolveContexts, DefaultsAndTheInverseScaleCopy) {
  ProbeSetUpdateContext probe;
  // The non-zero fill exposes missing assignments; on zeroed memory the null and 0 checks would
  // pass by themselves.
  std::memset(&probe, 0xA5, sizeof probe);
  // Initialisation leaves this field alone, so its filled value is kept for the byte comparison
  // below. Callers have to set it themselves.
  const float untouched = probe.byteOutputScale;
  EXPECT_EQ(InitProbeSetUpdateContext(&probe), &probe);
  EXPECT_EQ(probe.probeSet, nullptr);
  EXPECT_EQ(probe.byteOutput, nullptr);
  EXPECT_EQ(probe.changeAccumulators, nullptr);
  EXPECT_EQ(probe.coefficientCount, 4);
  EXPECT_EQ(std::memcmp(&probe.byteOutputScale, &untouched, 4), 0);
  EXPECT_EQ(probe.updateThreshold, kNoThreshold);
  EXPECT_EQ(probe.changeEpsilon, kChangeEpsilonDefault);

  LightmapSolveContext lightmap;
  std::memset(&lightmap, 0xA5, sizeof lightmap);
  InitLightmapSolveContext(&lightmap);
  EXPECT_EQ(lightmap.system, nullptr);
  EXPECT_EQ(lightmap.outputFormat, 0u);
  EXPECT_EQ(lightmap.redFirst, 0);
  EXPECT_EQ(lightmap.kernelScale, 1.0f);
  // Looking past the first element shows that the clearing does not stop there.
  EXPECT_EQ(lightmap.kernelWords[1], 0u);
  EXPECT_EQ(lightmap.updateThreshold, kNoThreshold);
  EXPECT_EQ(lightmap.changeEpsilon, kChangeEpsilonDefault);
  EXPECT_EQ(lightmap.outputs[3], nullptr);
  EXPECT_EQ(lightmap.changeAccumulators, nullptr);

  CubeMapSolveContext cube;
  std::memset(&cube, 0xA5, sizeof cube);
  InitCubeMapSolveContext(&cube);
  EXPECT_EQ(cube.alternativeInput, nullptr);
  EXPECT_EQ(cube.outputScale, 1.0f);
  EXPECT_EQ(cube.faces[5], nullptr);
  EXPECT_EQ(cube.changeEpsilon, kChangeEpsilonDefault);
  EXPECT_EQ(cube.flags, 0u);

  LightmapSourceDesc source;
  std::memset(&source, 0xA5, sizeof source);
  InitLightmapSourceDesc(&source);
  EXPECT_EQ(source.texels, nullptr);
  EXPECT_EQ(source.intensityScale, kGiDefaultIntensityScale);
  EXPECT_EQ(source.format, 0u);
  EXPECT_EQ(source.filterWeightLimit, 0.0f);
  const uint32_t texel = 0;
  // Format 5 and limit 0.5 differ from the 6 and 2 preset in copy, so an overwritten field would
  // show. The scale 4 has an exact inverse, 0.25, which allows EXPECT_EQ.
  source = {&texel, {7, 8}, 64, 1, 4.0f, 5, 0.5f};
  LightmapSourceDesc copy{};
  copy.format = 6;
  copy.filterWeightLimit = 2.0f;
  EXPECT_EQ(CopyLightmapSourceWithInverseScale(&copy, source), &copy);
  EXPECT_EQ(copy.texels, &texel);
  EXPECT_EQ(copy.words[1], 8u);
  EXPECT_EQ(copy.rowPitch, 64);
  EXPECT_EQ(copy.redFirst, 1);
  EXPECT_EQ(copy.intensityScale, 0.25f);
  EXPECT_EQ(copy.format, 6u);  // the last two fields are not copied
  EXPECT_EQ(copy.filterWeightLimit, 2.0f);

  CubeMapUpdateRequest request;
  std::memset(&request, 0xA5, sizeof request);
  EXPECT_EQ(request.Reset(), &request);
  EXPECT_EQ(request.scObject, nullptr);
  EXPECT_EQ(request.outputScale, 1.0f);
  EXPECT_EQ(request.buildHalfLevel, 0);
  EXPECT_EQ(request.faces[5], nullptr);
  EXPECT_EQ(request.emissiveScale[3], 0.0f);
  EXPECT_EQ(request.extraInputCount, 0u);
  EXPECT_EQ(request.transparencyBytes, nullptr);

  GiLightFalloffTable table;
  table.Construct();
  EXPECT_EQ(table.values[0], 0.0f);
  EXPECT_EQ(table.values[1], 0.0f);
  // The defaults land in reverse order: values[i] takes entry 14 - i, checked at i = 2 and i = 14.
  EXPECT_EQ(table.values[2], kGiFalloffDefaults[12]);
  EXPECT_EQ(table.values[14], kGiFalloffDefaults[0]);
  EXPECT_EQ(table.values[15], 1.0f);
}

// Key(1) holds bytes 1 to 16 and Key(2) bytes 2 to 17, so different seeds give different keys. The
// cast wraps past 255.
GiHashKey Key(uint8_t seed) {
  GiHashKey key;
  for (int i = 0; i < 16; ++i) key.bytes[i] = uint8_t(seed + i);
  return key;
}

TEST(GiDataQueries, ClusterTableAndCubeWorkSizes) {
  ScopedReportCapture reports;
  GiClusterBlobDescription clusters;
  clusters.width = 2;
  clusters.height = 2;
  clusters.entryCount = 1;
  clusters.clusters = {{1, 1, 1, 3, 0}, {1, 1, 1, 3, 0}};
  clusters.keys = {Key(1), Key(2), Key(3)};
  clusters.values = {1, 1, 1};
  clusters.secondValues = {1, 1, 1};
  GiWrittenObject<GiSgObject, 3> sg;
  WriteSgHeader(&sg.object, Key(9), 2, 2, 1, false);
  sg.Attach(0, WriteClusterBlob(kGiDataKindSg, clusters, false), kGiDataKindSg);
  EXPECT_EQ(GiSgGetClusterTableSize(&sg.object), 16 * 2 + 4);

  GiWrittenObject<GiScObject, 2> sc;
  // Edge 8 is halved to 4 texels a side, which makes 6 * 16 = 96 texels. The expected size is 1536
  // + 32 + 80 = 1648.
  WriteScHeader(&sc.object, Key(8), 8, 5, false);
  sc.Attach(0, WriteClusterBlob(kGiDataKindSc, clusters, false), kGiDataKindSc);
  // Six faces of 4 x 4 texels, 3 keys (24 bytes up to 32), 16 x 5.
  EXPECT_EQ(GiScGetCubeWorkSize(&sc.object), 16 * 96 + 32 + 80);
  // Without the QXSC blob only the faces count, at least one texel.
  GiWrittenObject<GiScObject, 2> si;
  // An edge of 1 would halve to 0, so each face is raised to one texel: 6 * 16 = 96 bytes.
  WriteScHeader(&si.object, Key(7), 1, 5, false);
  si.Attach(1, WriteQxsiBlob({}, false), kGiDataKindSi);
  EXPECT_EQ(GiScGetCubeWorkSize(&si.object), 96);
  EXPECT_TRUE(ScopedReportCapture::Calls().empty());

  EXPECT_EQ(GiSgGetClusterTableSize(nullptr), -1);
  EXPECT_EQ(GiScGetCubeWorkSize(nullptr), -1);
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 2u);
  // A stored edge too large for a 32-bit size is refused, not wrapped.
  sc.object.a = 0x7FFFFFFF;
  // Half that edge is about 2^30; squared and multiplied by 96 it passes 2^66. Even 64-bit
  // integers would wrap, so the limit must be applied before the full product is formed.
  EXPECT_EQ(GiScGetCubeWorkSize(&sc.object), -1);
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 3u);

  uint32_t flag = 0;
  EXPECT_TRUE(GiSetUpdateFlag(&flag));
  EXPECT_EQ(flag, 1u);
  EXPECT_FALSE(GiSetUpdateFlag(nullptr));
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 4u);
}

TEST(GiSupportOpsTest, ATaskIsReadyOnlyWhenItsSourceSaysSoAndItsWordIsSet) {
  struct Source : GiTaskSource {
    bool ready = false;
    int asked = 0;
    bool IsReadyForTask() override {
      ++asked;
      return ready;
    }
  } source;
  EXPECT_FALSE(GiTaskIsSourceReady(&source, 1));
  source.ready = true;
  EXPECT_TRUE(GiTaskIsSourceReady(&source, 1));
  EXPECT_FALSE(GiTaskIsSourceReady(&source, 0));
  EXPECT_FALSE(GiTaskIsSourceReady(nullptr, 1));
  // Three calls had a source, including the one with word 0, so the source is asked before the
  // word can decide. An IsReadyForTask with side effects would run even then.
  EXPECT_EQ(source.asked, 3);
}

}  // namespace
