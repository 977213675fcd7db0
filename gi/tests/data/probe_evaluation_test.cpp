// Batched probe evaluation: skipped and reused weight lists, the raw sums of a weightless list, the
// coefficient sets in float and byte form, the refusals (bad set or probe of a stored list, unknown
// output format) with the queries before them kept, the binary16 outputs of bright values, and the
// caller's floating-point control on every way out.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <limits>
#include <memory>

#include "gi/data/gi_data_constants.h"
#include "gi/data/probes/gi_probe_evaluation.h"
#include "gi/runtime/memory/gi_byte_order.h"
#include "gi/runtime/platform/gi_float_control.h"
#include "gi/runtime/platform/gi_report.h"
#include "gi/tests/data/probe_set_fixture.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

using gi_probe_sets::ProbeSet;

// A 2 x 2 x 2 grid set whose probe p has first-set coefficients 10 p + 3 c + j (three per channel).
class ProbeEvaluationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gi_probe_sets::MakeGrid(set, 2, 2, 2, {0, 0, 0}, {2, 2, 2});
    for (int p = 0; p < 8; ++p) {
      for (int c = 0; c < 3; ++c) {
        for (int j = 0; j < 3; ++j) coefficients[p][c][j] = static_cast<float>(10 * p + 3 * c + j);
      }
    }
    set.owner.firstCount = 3;
    set.owner.firstFloats = &coefficients[0][0][0];
  }
  template <typename T>
  GiProbeQuery Query(GiProbeWeight* weights, uint8_t found, T (&out)[4][3]) {
    GiProbeQuery q{};
    q.position[3] = 1.0f;
    q.red = out[0], q.green = out[1], q.blue = out[2], q.extra = out[3];
    q.weights = weights;
    q.outputFormat = kGiProbeOutputFloat;
    q.capacity = 8;
    q.foundCount = found;
    q.colourCount = 3;
    return q;
  }
  GiProbeEvaluationRequest Request(GiProbeQuery* queries, int32_t count) {
    GiProbeEvaluationRequest r{};
    r.owners = &set.owner;
    r.ownerCount = 1;
    r.queries = queries;
    r.queryCount = count;
    return r;
  }
  ProbeSet set;
  float coefficients[8][3][3];
};

// Counts its calls; gives probe 2 of its one set.
class CountingSource : public GiProbeSource {
 public:
  explicit CountingSource(const GiShOwner* owner) : owner_(owner) {}
  bool ComputeWeights(const GiProbeQuery&, GiProbeWeight* list, int32_t, int32_t* count) override {
    ++calls;
    flushingSeen = (_mm_getcsr() & (kGiMxcsrFlushToZero | kGiMxcsrDenormalsAreZero)) ==
                   (kGiMxcsrFlushToZero | kGiMxcsrDenormalsAreZero);
    list[0] = {0, 2, 1.0f};
    *count = 1;
    return answer;
  }
  const GiShOwner* GetOwner(int32_t setIndex) override { return setIndex == 0 ? owner_ : nullptr; }
  int calls = 0;
  bool answer = true;
  bool flushingSeen = false;

 private:
  const GiShOwner* owner_;
};

TEST_F(ProbeEvaluationTest, SkippedAndReusedListsAndRawSums) {
  float out[3][4][3];
  for (auto& query : out) {
    for (auto& channel : query) channel[0] = channel[1] = channel[2] = -7.0f;
  }
  GiProbeWeight stored[8] = {{0, 1, 0.25f}, {0, 3, 0.75f}};
  GiProbeWeight tiny[8] = {{0, 5, 5.0e-7f}};
  GiProbeQuery queries[3] = {Query(nullptr, 4, out[0]), Query(stored, 2, out[1]), Query(tiny, 1, out[2])};
  queries[0].stale = 1;
  CountingSource source(&set.owner);
  GiProbeEvaluationRequest request = Request(queries, 3);
  request.source = &source;
  int32_t elapsed = -5;
  ASSERT_TRUE(GiEvaluateProbes(&request, &elapsed));
  EXPECT_GE(elapsed, 0);
  EXPECT_EQ(source.calls, 0) << "neither stale nor recomputed: the stored lists stand";

  // The skipped query: outputs and fields as they were.
  EXPECT_EQ(out[0][0][0], -7.0f);
  EXPECT_EQ(queries[0].foundCount, 4);
  EXPECT_EQ(queries[0].stale, 1);
  // The stored list: 0.25 probe 1 + 0.75 probe 3, normalised by 1.
  for (int c = 0; c < 3; ++c) {
    for (int j = 0; j < 3; ++j) {
      EXPECT_FLOAT_EQ(out[1][c][j], 0.25f * coefficients[1][c][j] + 0.75f * coefficients[3][c][j]) << c << j;
      // At most the weight epsilon in all: the raw sum, not divided by the total.
      EXPECT_FLOAT_EQ(out[2][c][j], 5.0e-7f * coefficients[5][c][j]) << c << j;
    }
  }
  EXPECT_EQ(queries[1].foundCount, 2);

  // A stale query goes to the source, under flushed denormals; the stale byte is cleared.
  queries[1].stale = 1;
  ASSERT_TRUE(GiEvaluateProbes(&request, &elapsed));
  EXPECT_EQ(source.calls, 1);
  EXPECT_TRUE(source.flushingSeen);
  EXPECT_EQ(queries[1].stale, 0);
  EXPECT_EQ(queries[1].foundCount, 1);
  EXPECT_FLOAT_EQ(out[1][2][1], coefficients[2][2][1]);
}

TEST_F(ProbeEvaluationTest, ByteSetsDecodeAgainstTheirChannelScaleAndTheSecondSetIsCutToTheCount) {
  // Probe 4 in byte form (three bytes per channel) and a second float set of four coefficients.
  uint8_t bytes[8][3][3] = {};
  const uint8_t probeBytes[3][3] = {{200, 128, 255}, {100, 0, 64}, {255, 200, 128}};
  std::memcpy(bytes[4], probeBytes, sizeof probeBytes);
  float second[8][3][4] = {};
  for (int c = 0; c < 3; ++c) {
    for (int j = 0; j < 4; ++j) second[4][c][j] = 1.0f + c + 0.5f * j;
  }
  set.owner.firstFloats = nullptr;
  set.owner.firstBytes = &bytes[0][0][0];
  set.owner.firstByteScale = 3.0f;
  set.owner.secondCount = 4;
  set.owner.secondFloats = &second[0][0][0];
  set.owner.secondFloatScale = 0.5f;
  float out[4][3] = {};
  float sentinel[8];
  for (float& v : sentinel) v = -1.0f;
  GiProbeWeight stored[8] = {{0, 4, 1.0f}};
  GiProbeQuery query = Query(stored, 1, out);
  // The query asks for 3; the output beyond the third value is never touched.
  float wide[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
  query.red = wide;
  GiProbeEvaluationRequest request = Request(&query, 1);
  int32_t elapsed = 0;
  ASSERT_TRUE(GiEvaluateProbes(&request, &elapsed));
  float* channels[3] = {wide, out[1], out[2]};
  for (int c = 0; c < 3; ++c) {
    const float unit = probeBytes[c][0] / 255.0f;
    const float d = unit * unit * 3.0f;
    for (int j = 0; j < 3; ++j) {
      const float first = j == 0 ? d : (probeBytes[c][j] - 128.0f) * d / 127.0f;
      EXPECT_NEAR(channels[c][j], first + 0.5f * second[4][c][j], 1e-5f) << c << j;
    }
  }
  EXPECT_EQ(wide[3], -1.0f);
}

TEST_F(ProbeEvaluationTest, RefusalsReportOnceAndKeepTheQueriesBefore) {
  struct Case {
    const char* name;
    GiProbeWeight entry;
    int32_t format;
  };
  const Case cases[] = {
      {"set index past the owners", {1, 0, 1.0f}, kGiProbeOutputFloat},
      {"negative set index", {-1, 0, 1.0f}, kGiProbeOutputFloat},
      {"probe index past the set", {0, 8, 1.0f}, kGiProbeOutputFloat},
      {"negative probe index", {0, -1, 1.0f}, kGiProbeOutputFloat},
      {"output format 2", {0, 0, 1.0f}, 2},
  };
  for (const Case& c : cases) {
    float out[3][4][3] = {};
    GiProbeWeight good[8] = {{0, 6, 1.0f}};
    GiProbeWeight bad[8] = {c.entry};
    GiProbeQuery queries[3] = {Query(good, 1, out[0]), Query(good, 1, out[1]), Query(bad, 1, out[2])};
    queries[2].outputFormat = c.format;
    queries[2].red = nullptr;  // never written in a refused query
    GiProbeEvaluationRequest request = Request(queries, 3);
    const uint32_t before = _mm_getcsr();
    ScopedReportCapture reports;
    int32_t elapsed = -5;
    EXPECT_FALSE(GiEvaluateProbes(&request, &elapsed)) << c.name;
    EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u) << c.name;
    EXPECT_EQ(elapsed, -5) << c.name;
    EXPECT_EQ(_mm_getcsr(), before) << c.name;
    EXPECT_FLOAT_EQ(out[0][1][2], coefficients[6][1][2]) << c.name;
    EXPECT_FLOAT_EQ(out[1][0][0], coefficients[6][0][0]) << c.name;
  }
}

int gBegins = 0, gEnds = 0;
void CountBegin(uint32_t, const GiProfilingBlock*, const GiProfilingBlock*, uint32_t) { ++gBegins; }
void CountEnd(uint32_t) { ++gEnds; }

TEST_F(ProbeEvaluationTest, TheCallersFloatingPointControlComesBackOnEveryReturn) {
  // The profiling zone brackets the work from the state change on; the early refusals call no hook.
  GiProfilingHooks& hooks = GiGetProfilingHooks();
  const GiProfilingHooks savedHooks = hooks;
  hooks.beginEvent = &CountBegin;
  hooks.endEvent = &CountEnd;
  // Round toward zero and no flushing: a state the evaluation's own must not leak into.
  const uint32_t saved = _mm_getcsr();
  const uint32_t caller = (saved & ~(kGiMxcsrFlushToZero | kGiMxcsrDenormalsAreZero | 0x6000u)) | 0x6000u;
  _mm_setcsr(caller);
  float out[4][3] = {};
  GiProbeWeight list[8] = {};
  GiProbeQuery query = Query(list, 0, out);
  query.stale = 1;
  CountingSource source(&set.owner);
  struct Case {
    const char* name;
    bool nullRequest, nullQueries, noOwners, failingSource, expected;
  };
  const Case cases[] = {
      {"success", false, false, false, false, true},
      {"null request", true, false, false, false, false},
      {"null queries", false, true, false, false, false},
      {"neither owners nor source", false, false, true, false, false},
      {"failing weight search", false, false, false, true, false},
  };
  ScopedReportCapture reports;
  for (const Case& c : cases) {
    GiProbeEvaluationRequest request = Request(&query, 1);
    if (c.nullQueries) request.queries = nullptr;
    if (c.noOwners) request.owners = nullptr;
    if (c.failingSource) request.source = &source;
    source.answer = false;
    query.stale = 1;
    int32_t elapsed = 0;
    gBegins = gEnds = 0;
    EXPECT_EQ(GiEvaluateProbes(c.nullRequest ? nullptr : &request, &elapsed), c.expected) << c.name;
    EXPECT_EQ(_mm_getcsr(), caller) << c.name;
    const int zones = c.expected || c.failingSource ? 1 : 0;
    EXPECT_EQ(gBegins, zones) << c.name;
    EXPECT_EQ(gEnds, zones) << c.name;
  }
  _mm_setcsr(saved);
  hooks = savedHooks;
}

TEST_F(ProbeEvaluationTest, HalfOutputsOfBrightValuesStayNumbers) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float value;
    uint16_t half;
  };
  const Case cases[] = {{1e10f, 0x7BFF}, {65520.0f, 0x7BFF},  {1.0e5f, 0x7BFF}, {inf, 0x7C00}, {-inf, 0xFC00},
                        {nan, 0x7E00},   {-1e10f, 0xFBFF},    {1.5f, 0x3E00},   {65504.0f, 0x7BFF},
                        {0.1f, GiFloatToHalfValue(0.1f)}};
  for (const Case& c : cases) {
    for (auto& p : coefficients) {
      for (auto& channel : p) channel[0] = c.value;
    }
    uint16_t halves[4][3] = {};
    GiProbeWeight stored[8] = {{0, 7, 1.0f}};
    GiProbeQuery query = Query(stored, 1, halves);
    query.outputFormat = kGiProbeOutputHalf;
    query.colourCount = 1;
    GiProbeEvaluationRequest request = Request(&query, 1);
    int32_t elapsed = 0;
    ASSERT_TRUE(GiEvaluateProbes(&request, &elapsed)) << c.value;
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(halves[ch][0], c.half) << c.value;
  }
}

TEST_F(ProbeEvaluationTest, StaleQueriesOverTheOwnersGatherTheirWeights) {
  float out[4][3] = {};
  GiProbeWeight list[8];
  GiProbeQuery query = Query(list, 0, out);
  // Grid point (1, 0, 1) of the 2-unit box lies at (1.5, 0.5, 1.5): it alone weighs.
  query.position[0] = 1.5f, query.position[1] = 0.5f, query.position[2] = 1.5f;
  GiProbeEvaluationRequest request = Request(&query, 1);
  request.recompute = 1;
  int32_t elapsed = 0;
  ASSERT_TRUE(GiEvaluateProbes(&request, &elapsed));
  ASSERT_EQ(query.foundCount, 1);
  EXPECT_EQ(list[0].probeIndex, 5);
  EXPECT_FLOAT_EQ(out[2][2], coefficients[5][2][2]);
}

}  // namespace
