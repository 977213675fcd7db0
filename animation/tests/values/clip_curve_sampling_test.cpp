// Sampling a clip's curves: dense frames interpolated and held at the ends, streamed segments
// evaluated from a per-player cache that only moves forward or rewinds, constants, and damaged
// streams read within their bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "animation/tests/blob_test_allocator.h"
#include "animation/tests/clip_curve_fixture.h"
#include "animation/values/clip_curve_sampling.h"
#include "foundation/tests/report_capture.h"

namespace {

float Cubic(const StreamKey& key, float d) { return ((key.c0 * d + key.c1) * d + key.c2) * d + key.c3; }

// Ten frames of two curves: curve 0 is 10·frame, curve 1 is −frame.
CurveDataLayout TenDenseFrames() {
  CurveDataLayout layout;
  layout.frames = 10;
  layout.denseCurves = 2;
  layout.sampleRate = 30;
  for (int f = 0; f < 10; ++f) {
    layout.samples.push_back(10.0f * f);
    layout.samples.push_back(-1.0f * f);
  }
  return layout;
}

TEST(ClipCurveSampling, DenseCurvesInterpolateNeighbourFramesAndHoldTheEnds) {
  CurveDataBlock data(TenDenseFrames());
  struct Case {
    float time;
    float curve0;
    float curve1;
  };
  const Case cases[] = {
      {0.05f, 15.0f, -1.5f},             // frames 1 and 2 at 0.5
      {1.0f, 90.0f, -9.0f},              // past the last frame: frame 9 exactly
      {0.3f, 90.0f, -9.0f},              // on the last frame
      {-1.0f / 60.0f, -5.0f, 0.5f},      // before the start: frames 0 and 1 extrapolated
      {-0.1f, 0.0f, 0.0f},               // a frame or more before: frame 0
  };
  float out[2];
  for (const Case& c : cases) {
    SampleDenseCurves(&data.curves->sampledCurves, c.time, out);
    EXPECT_NEAR(out[0], c.curve0, 1e-4f) << c.time;
    EXPECT_NEAR(out[1], c.curve1, 1e-5f) << c.time;
  }
  const float* frame0 = nullptr;
  const float* frame1 = nullptr;
  float fraction = 0;
  ASSERT_TRUE(FindDenseFrames(&data.curves->sampledCurves, 0.05f, &frame0, &frame1, &fraction));
  EXPECT_EQ(frame0, data.curves->sampledCurves.samples.Elements() + 2);
  EXPECT_EQ(frame1, data.curves->sampledCurves.samples.Elements() + 4);
  EXPECT_FLOAT_EQ(fraction, 0.5f);
  ASSERT_TRUE(FindDenseFrames(&data.curves->sampledCurves, 1.0f, &frame0, &frame1, &fraction));
  EXPECT_EQ(frame0, frame1);
  EXPECT_EQ(fraction, 0.0f);
  SampleDenseCurves(&data.curves->sampledCurves, 1.0f, out);
  EXPECT_EQ(out[0], 90.0f);
}

TEST(ClipCurveSampling, FourLaneAndRemainderInterpolationAgreeWithThePlainFormula) {
  std::vector<float> a(11), b(11), out(11);
  for (int k = 0; k < 11; ++k) {
    a[k] = 0.5f * k;
    b[k] = 3.0f - k;
  }
  LerpCurveFrames(a.data(), b.data(), 11, 0.25f, out.data());
  for (int k = 0; k < 11; ++k) EXPECT_EQ(out[k], a[k] + (b[k] - a[k]) * 0.25f) << k;
}

// Five streamed curves (one full group of four and one in the remainder) with keys in blocks at
// 0, 0.5 and 2 (the last one beyond every sampled time).
struct FiveStreamedCurves {
  StreamKey first[5] = {{0, 1, 2, 3, 4}, {1, 0, 0, 1, 0}, {2, -1, 0.5f, 0, 2}, {3, 0, 0, 0, 7}, {4, 2, -1, 1, -3}};
  StreamKey second[2] = {{1, 0, 1, 0, 5}, {4, 0, 0, -2, 1}};
  CurveDataLayout Layout() const {
    StreamWriter writer;
    writer.Block(0.0f, {first[0], first[1], first[2], first[3], first[4]});
    writer.Block(0.5f, {second[0], second[1]});
    writer.Block(2.0f, {});
    CurveDataLayout layout;
    layout.stream = writer.words;
    layout.streamedCurves = 5;
    return layout;
  }
};

TEST(ClipCurveSampling, StreamedSegmentsEvaluateTheirCubicFromTheirBlockTime) {
  FiveStreamedCurves fixture;
  CurveDataBlock data(fixture.Layout());
  TestBlobAllocator blobs;
  StreamedClipCache* cache = MakeStreamedClipCacheForAll(data.curves, blobs);
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->entryCount, 5u);
  EXPECT_EQ(cache->cacheTime, kEmptyCacheTime);
  float out[5];
  SampleStreamedCurves(data.curves, cache, 0.25f, out);
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(out[i], Cubic(fixture.first[i], 0.25f)) << i;

  SampleStreamedCurves(data.curves, cache, 1.0f, out);
  const uint32_t afterSecondBlock = cache->readPosition;
  EXPECT_EQ(afterSecondBlock, (8u + 5 * 20) + (8u + 2 * 20));
  EXPECT_FLOAT_EQ(out[0], Cubic(fixture.first[0], 1.0f));
  EXPECT_FLOAT_EQ(out[1], Cubic(fixture.second[0], 0.5f));
  EXPECT_FLOAT_EQ(out[4], Cubic(fixture.second[1], 0.5f));

  // The same time again reads nothing: a segment changed by hand stays as it is.
  cache->readPosition = 0;
  cache->segments[0].c3[0] = 100;
  SampleStreamedCurves(data.curves, cache, 1.0f, out);
  EXPECT_EQ(cache->readPosition, 0u);
  EXPECT_FLOAT_EQ(out[0], Cubic(fixture.first[0], 1.0f) + 100 - fixture.first[0].c3);

  // Backward rewinds to the first block and reads up to the new time.
  cache->readPosition = afterSecondBlock;
  SampleStreamedCurves(data.curves, cache, 0.4f, out);
  EXPECT_EQ(cache->readPosition, 8u + 5 * 20);
  EXPECT_FLOAT_EQ(cache->cacheTime, 0.4f);
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(out[i], Cubic(fixture.first[i], 0.4f)) << i;
  FreeStreamedClipCache(cache, blobs);
  FreeStreamedClipCache(nullptr, blobs);
  EXPECT_EQ(blobs.live, 0);
}

TEST(ClipCurveSampling, AClipSamplesStreamedThenDenseThenConstantValues) {
  FiveStreamedCurves fixture;
  CurveDataLayout layout = fixture.Layout();
  const CurveDataLayout dense = TenDenseFrames();
  layout.frames = dense.frames;
  layout.denseCurves = dense.denseCurves;
  layout.samples = dense.samples;
  layout.constants = {7.5f, -2.0f, 9.0f};
  CurveDataBlock data(layout);
  TestBlobAllocator blobs;
  auto* clip = static_cast<ClipBlob*>(blobs.Allocate(sizeof(ClipBlob), alignof(ClipBlob)));
  ASSERT_NE(clip, nullptr);
  clip->curveData.Set(data.curves);
  EXPECT_EQ(ClipBlob::GetCurveCount(clip), 10u);
  clip->curveData.Clear();
  EXPECT_EQ(ClipBlob::GetCurveCount(clip), 0u);
  blobs.Free(clip);

  CurveValueBuffer* buffer = MakeClipValueBuffer(data.curves, blobs);
  ASSERT_NE(buffer, nullptr);
  ASSERT_EQ(buffer->count, 10u);
  StreamedClipCache* all = MakeStreamedClipCacheForAll(data.curves, blobs);
  ASSERT_NE(all, nullptr);
  SampleClipCurves(data.curves, 0.05f, all, buffer);
  EXPECT_FLOAT_EQ(buffer->values[2], Cubic(fixture.first[2], 0.05f));
  EXPECT_FLOAT_EQ(buffer->values[5], 15.0f);
  EXPECT_FLOAT_EQ(buffer->values[6], -1.5f);
  EXPECT_EQ(buffer->values[7], 7.5f);
  EXPECT_EQ(buffer->values[9], 9.0f);

  // Constant counts by curve limit: S + D gives none, one more gives one, a limit below S + D none.
  struct Limit {
    uint32_t curveLimit;
    uint32_t constants;
  };
  for (const Limit& limit : {Limit{7, 0}, Limit{8, 1}, Limit{3, 0}, Limit{50, 3}}) {
    StreamedClipCache* cache = MakeStreamedClipCache(data.curves, limit.curveLimit, blobs);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->constantCount, limit.constants) << limit.curveLimit;
    FreeStreamedClipCache(cache, blobs);
  }
  FreeStreamedClipCache(all, blobs);
  FreeCurveValueBuffer(buffer, blobs);

  CurveValueBuffer* empty = MakeCurveValueBuffer(0, blobs);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->values, nullptr);
  FreeCurveValueBuffer(empty, blobs);
  FreeCurveValueBuffer(nullptr, blobs);
  EXPECT_EQ(blobs.live, 0);
}

TEST(ClipCurveSampling, RefusedMemoryMakesNoCacheOrBuffer) {
  FiveStreamedCurves fixture;
  CurveDataBlock data(fixture.Layout());
  for (int64_t failAt : {0, 1}) {
    ReportCapture reports;
    TestBlobAllocator refusing;
    refusing.failAt = failAt;
    EXPECT_EQ(MakeStreamedClipCacheForAll(data.curves, refusing), nullptr);
    EXPECT_EQ(MakeCurveValueBuffer(4, refusing), nullptr);
    EXPECT_EQ(refusing.live, 0);
    EXPECT_GE(reports.Count(), 2u);
  }
}

// The fixture puts each stream at the very end of its block: a read past it is a read outside it.
TEST(ClipCurveSampling, DamagedStreamsAreReadWithinTheirBytes) {
  StreamKey key{1, 0, 0, 1, 2};
  struct Case {
    const char* name;
    std::vector<uint32_t> stream;
    float expected1;  // curve 1 at time 3
  };
  std::vector<Case> cases;
  {
    StreamWriter noEnd;  // no block beyond the sampled time
    noEnd.Block(0, {key});
    noEnd.Block(1, {{0, 0, 0, 0, 5}});
    cases.push_back({"no terminating block", noEnd.words, Cubic(key, 3)});
  }
  {
    StreamWriter farCurve;  // curve S + 3: outside the cache's groups
    farCurve.Block(0, {key, {8, 1, 1, 1, 1}, {0xFFFFFFFFu, 1, 1, 1, 1}});
    cases.push_back({"key for curve S + 3", farCurve.words, Cubic(key, 3)});
  }
  {
    StreamWriter pastEnd;  // the second block claims three keys and holds one
    pastEnd.Block(0, {key});
    pastEnd.Block(1, {{1, 0, 0, 0, 9}});
    pastEnd.words[pastEnd.words.size() - 6] = 3;
    cases.push_back({"block past the stream", pastEnd.words, Cubic(key, 3)});
  }
  {
    StreamWriter cutHeader;  // a block header of one word
    cutHeader.Block(0, {key});
    cutHeader.Word(1.0f);
    cases.push_back({"cut block header", cutHeader.words, Cubic(key, 3)});
  }
  for (const Case& c : cases) {
    CurveDataLayout layout;
    layout.stream = c.stream;
    layout.streamedCurves = 5;
    CurveDataBlock data(layout);
    TestBlobAllocator blobs;
    StreamedClipCache* cache = MakeStreamedClipCacheForAll(data.curves, blobs);
    ASSERT_NE(cache, nullptr);
    float out[5];
    SampleStreamedCurves(data.curves, cache, 3.0f, out);
    EXPECT_FLOAT_EQ(out[1], c.expected1) << c.name;
    EXPECT_LE(cache->readPosition, 4 * c.stream.size()) << c.name;
    SampleStreamedCurves(data.curves, cache, 5.0f, out);
    FreeStreamedClipCache(cache, blobs);
  }
  // Dense samples fewer than frames × curves read as zeros.
  CurveDataLayout shortDense = TenDenseFrames();
  shortDense.samples.resize(7);
  CurveDataBlock data(shortDense);
  float out[2] = {1, 1};
  SampleDenseCurves(&data.curves->sampledCurves, 0.2f, out);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.0f);
}

TEST(ClipCurveSampling, DampedValuesMoveByTheirTimeConstant) {
  struct Case {
    float timeConstant;
    float deltaTime;
    float expected;
  };
  for (const Case& c : {Case{1, 1, 5}, Case{1, -1, 5}, Case{0, 0.1f, 10}, Case{-2, 0.1f, 10}, Case{3, 1, 2.5f}}) {
    DampedValue value{c.timeConstant, 0};
    DampedValue::Update(&value, 10, c.deltaTime);
    EXPECT_FLOAT_EQ(value.current, c.expected) << c.timeConstant << " " << c.deltaTime;
  }
}

}  // namespace
