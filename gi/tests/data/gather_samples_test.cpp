/*
 * Checks the sample-level helpers: stamping shapes onto sample bytes, unpacking sample blocks,
 * sampling a probe grid and converting RGBA8 colours. One fixture builds a small blob with known
 * position and normal bytes, and the tests recompute the expected values from those bytes in plain
 * scalar code. The four-at-once probe sampler is held against the one-sample form, which is itself
 * checked against the shared non-linear evaluation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gi/data/gather/probe_grid_sampling.h"
#include "gi/data/gather/rgba8_codecs.h"
#include "gi/data/gather/sample_blocks.h"
#include "gi/data/gather/shape_stamping.h"
#include "gi/data/gi_blob_writer.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_nonlinear_l1.h"

namespace {

// Six samples, one level-3 record owning samples 0..4 inside the box (1, 2, 3)..(3, 6, 11); sample 5
// belongs to no record.
struct QxsiFixture {
  static constexpr int kSamples = 6;
  // With six 16-byte samples after the 80-byte start, the level-3 record lies at 176 and its range
  // table 32 bytes later, at 208.
  static constexpr size_t kLevel3 = 80 + 16 * kSamples, kTable3 = kLevel3 + 32;
  GiBlob blob = WriteQxsiBlob({1, 0, kSamples, 0, 0, 1, {0, 0, 2}}, false);
  float low[3] = {1, 2, 3}, high[3] = {3, 6, 11};

  QxsiFixture() {
    uint8_t* b = blob.Data();
    std::memcpy(b + kLevel3, low, 12);
    // The box's high corner sits 16 bytes after the low one, so each corner takes up four floats
    // of which three are written here.
    std::memcpy(b + kLevel3 + 16, high, 12);
    const int32_t range[2] = {0, 5};
    std::memcpy(b + kTable3, range, 8);
    for (int s = 0; s < kSamples; ++s) {
      // Positions are in bytes 0 to 2 and normals in bytes 4 to 6. The factors keep every value in
      // byte range: the largest position is 200 + 34 = 234 and the smallest normal 250 - 150 - 100
      // = 0.
      for (int a = 0; a < 3; ++a) b[80 + 16 * s + a] = uint8_t(40 * s + 17 * a);
      for (int a = 0; a < 3; ++a) b[80 + 16 * s + 4 + a] = uint8_t(250 - 30 * s - 50 * a);
    }
  }
  const uint8_t* Sample(int s) const { return blob.Data() + 80 + 16 * s; }
  // A position byte is a fraction of the box: sample 1 has 40 on x, so it sits at 1 + 2 * 40 /
  // 255, about 1.31.
  float Position(int s, int a) const { return low[a] + (high[a] - low[a]) * (1.0f / 255.0f) * float(Sample(s)[a]); }
};

struct Recorded {
  std::vector<float> xs;
  float weight = 0.5f;
};
// The stamper takes a plain function with a fixed signature, so what RecordingWeights sees and
// returns has to pass through this global. Each case resets it first.
Recorded recorded;
float* RecordingWeights(const GiShapeRecord&, float out[4], const float xs[4], const float*, const float*,
                        const Matrix44&) {
  // Stores the four x positions of the block and gives all lanes the same weight, so the blend can
  // be checked apart from any shape.
  for (int i = 0; i < 4; ++i) recorded.xs.push_back(xs[i]), out[i] = recorded.weight;
  return out;
}

GiShapeRecord Shape(float target) {
  GiShapeRecord shape{};
  shape.transform.SetIdentity();
  shape.target = target;
  return shape;
}

TEST(ShapeStamping, BlendsTheRecordsSamplesInBlockAndTail) {
  QxsiFixture qxsi;
  struct Case {
    const char* what;
    float target, weight;
    uint8_t expectedTarget;
  };
  // The targets are clamped to 0..1 before use: 0.6 becomes 153, 7 becomes 255 and -1 becomes 0.
  // With weight zero the bytes must come back unchanged.
  for (const Case& c : {Case{"half way to 0.6", 0.6f, 0.5f, 153}, Case{"above the bound", 7.0f, 0.25f, 255},
                        Case{"below zero", -1.0f, 0.75f, 0}, Case{"weight zero", 1.0f, 0.0f, 255}}) {
    SCOPED_TRACE(c.what);
    // Bytes 0 to 4 belong to the record. The sixth is the sample without a record and the seventh
    // lies past the samples, so both must stay as they are.
    std::vector<uint8_t> bytes = {10, 60, 110, 160, 210, 77, 99};
    const std::vector<uint8_t> before = bytes;
    recorded = {};
    recorded.weight = c.weight;
    GiStampShapeWithWeights(qxsi.blob.Data(), bytes.data(), Shape(c.target), RecordingWeights);
    // One block of four, then a tail block of which only the first lane is used.
    ASSERT_EQ(recorded.xs.size(), 8u);
    // The last three lanes of the tail block belong to no sample of the record, so their positions
    // are not checked.
    for (int s = 0; s < 5; ++s) EXPECT_FLOAT_EQ(recorded.xs[s], qxsi.Position(s, 0)) << s;
    for (int s = 0; s < 5; ++s) {
      // The blend is cut off, not rounded: 10 moved half way to 153 is 81.5 and is stored as 81.
      const uint8_t expected = uint8_t(int(float(before[s]) * (1.0f - c.weight) + float(c.expectedTarget) * c.weight));
      EXPECT_EQ(bytes[s], expected) << s;
    }
    EXPECT_EQ(bytes[5], before[5]);
    EXPECT_EQ(bytes[6], before[6]);
  }
}

TEST(ShapeStamping, SphereWeightsSelectSamplesInsideTheShape) {
  QxsiFixture qxsi;
  GiShapeRecord sphere = Shape(1.0f);
  sphere.transform.SetTranslate({qxsi.Position(2, 0), qxsi.Position(2, 1), qxsi.Position(2, 2)});
  // The sphere sits on sample 2 with a radius far below the sample spacing, which is about 0.31 on
  // x alone, so only that sample is stamped, with 1.0 * 255.
  sphere.extent[0] = 0.01f;
  std::vector<uint8_t> bytes(6, 0);
  GiStampShapeOnSampleBytes(qxsi.blob.Data(), bytes.data(), sphere);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 0, 255, 0, 0, 0}));
}

TEST(SampleBlocks, DecodePositionsAndOpposedNormals) {
  QxsiFixture qxsi;
  const GiQxsiLayout layout = GiGetQxsiLayout(qxsi.blob.Data());
  const GiSampleBox box = GiDecodeSampleBox(qxsi.blob.Data(), layout, 0);
  EXPECT_EQ(box.minimum[3], 1.0f);
  GiSampleBlock block;
  // Starts at sample 1, so the lanes hold samples 1 to 4 and the block need not begin at a
  // multiple of four.
  GiUnpackSampleBlock(&block, qxsi.blob.Data() + 80, 1, box);
  EXPECT_EQ(block.first, 1);
  const float* ps[3] = {block.x, block.y, block.z};
  const float* ns[3] = {block.nx, block.ny, block.nz};
  for (int i = 0; i < 4; ++i) {
    for (int a = 0; a < 3; ++a) {
      EXPECT_FLOAT_EQ(ps[a][i], qxsi.Position(1 + i, a));
      // The block stores the normal with its sign turned round, where the usual decoding is byte *
      // 2 / 255 - 1. Byte 220 gives 1 - 1.725 = -0.725.
      EXPECT_FLOAT_EQ(ns[a][i], 1.0f - float(qxsi.Sample(1 + i)[4 + a]) * (2.0f / 255.0f));
    }
  }
}

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

TEST(ProbeGridSampling, OneCellIsEvaluatedInEachSamplesNormal) {
  QxsiFixture qxsi;
  const GiSampleBox box = GiDecodeSampleBox(qxsi.blob.Data(), GiGetQxsiLayout(qxsi.blob.Data()), 0);
  const float red[4] = {0.8f, 0.3f, -0.1f, 0.2f}, green[4] = {0.5f, 0.0f, 0.4f, 0.0f}, blue[4] = {0.2f, -0.1f, 0, 0};
  // The cell holds pointers to the coefficients, so the three arrays must outlive the grid.
  const GiProbeGridCell cell = {{red, green, blue}};
  float matrix[16] = {};
  // Scales positions by 0.1. With a single cell the position cannot change the result, which
  // leaves the normal as the only thing that varies.
  matrix[0] = matrix[5] = matrix[10] = 0.1f, matrix[15] = 1.0f;
  GiProbeGrid grid;
  GiProbeGrid::Construct(&grid, &cell, 1, 1, 1, matrix);
  for (int s = 0; s < 5; ++s) {
    const uint8_t* r = qxsi.Sample(s);
    // Here the normal keeps its usual sign, unlike in an unpacked sample block.
    const float normal[4] = {r[4] * (2.0f / 255.0f) - 1.0f, r[5] * (2.0f / 255.0f) - 1.0f, r[6] * (2.0f / 255.0f) - 1.0f, 0};
    float expected[4], got[4];
    EvaluateRgbNonLinear(red, green, blue, normal, expected);
    GiSampleProbeGrid(grid, r, box, got);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], expected[i], 1e-5f) << s << " lane " << i;
  }
}

TEST(ProbeGridSampling, BlendsNeighboursAndHoldsTheLastCellAndOutsidePositions) {
  // Two cells along x; the box spans 0..1 and the matrix is the identity, so byte b sits at b / 255.
  const float c0[3][4] = {{0.2f, 0, 0, 0}, {0.4f, 0, 0, 0}, {0.6f, 0, 0, 0}};
  const float c1[3][4] = {{1.0f, 0, 0, 0}, {0.8f, 0, 0, 0}, {0.0f, 0, 0, 0}};
  const GiProbeGridCell cells[2] = {{{c0[0], c0[1], c0[2]}}, {{c1[0], c1[1], c1[2]}}};
  float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  GiProbeGrid grid;
  GiProbeGrid::Construct(&grid, cells, 2, 1, 1, identity);
  GiSampleBox box = {{0, 0, 0, 1}, {1, 1, 1, 1}, {}};
  // This box starts at x = 2, beyond the last cell, so its sample must take the last cell's value
  // in full.
  GiSampleBox outside = {{2, 0, 0, 1}, {3, 1, 1, 1}, {}};
  struct Case {
    const GiSampleBox* box;
    uint8_t x;
    float t;
  };
  for (const Case& c : {Case{&box, 51, 51.0f / 255.0f}, Case{&box, 255, 1.0f}, Case{&box, 0, 0.0f},
                        Case{&outside, 9, 1.0f}}) {
    const uint8_t record[16] = {c.x, 0, 0, 0, 128, 128, 255, 0};
    float got[4];
    GiSampleProbeGrid(grid, record, *c.box, got);
    for (int ch = 0; ch < 3; ++ch) {
      // At byte 51 the blend is 0.2, so red becomes 0.2 + 0.8 * 0.2 = 0.36. At t = 1 blue falls to
      // 0 and has to come out as exactly zero light, not as a division by it.
      const float dc = Lerp(c0[ch][0], c1[ch][0], c.t);
      EXPECT_NEAR(got[ch], dc < 1e-6f ? 0.0f : dc, 1e-5f) << int(c.x) << " channel " << ch;
    }
    EXPECT_EQ(got[3], 1.0f);
  }
}

// Four samples at once against the one-sample form, on a 3 x 2 x 2 grid whose cells include a dim
// channel (below kMinChannelDc), one without a linear part and strongly directional ones: groups whose
// samples share their cells, groups that straddle cells or lie outside the grid, and short groups.
TEST(ProbeGridSampling, FourSamplesAtOnceMatchOneAtATime) {
  std::vector<float> coefficients(12 * 3 * 4);
  uint32_t seed = 7;
  // A fixed seed gives the same data on each run. The upper 24 bits of the state are divided by
  // 2^24, so the result is at least 0 and stays below 1.
  auto next = [&] { return float((seed = seed * 1664525u + 1013904223u) >> 8) / float(1u << 24); };
  for (float& c : coefficients) c = next() - 0.3f;
  // A cell has 12 floats, four for each channel, so n * 12 is the first red one. Making it at
  // least 0.01 keeps red bright enough in all the cells.
  for (int n = 0; n < 12; ++n) coefficients[n * 12] = std::fabs(coefficients[n * 12]) + 0.01f;  // red c0
  coefficients[4 * 12 + 4] = 5e-7f;                                  // cell 4's green: too dim
  for (int k = 1; k < 4; ++k) coefficients[5 * 12 + 8 + k] = 0.0f;  // cell 5's blue: no linear part
  std::vector<GiProbeGridCell> cells(12);
  for (int n = 0; n < 12; ++n)
    for (int c = 0; c < 3; ++c) cells[n].channels[c] = &coefficients[(n * 3 + c) * 4];
  const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  GiProbeGrid grid;
  GiProbeGrid::Construct(&grid, cells.data(), 3, 2, 2, matrix);
  // The second box runs past the grid on x at both ends, so its groups mix inside and outside
  // positions.
  const GiSampleBox inside = {{0, 0, 0, 1}, {1, 1, 1, 1}, {}}, beyond = {{-1, 0.5f, 0, 1}, {3, 1, 2, 1}, {}};
  struct Group {
    const GiSampleBox* box;
    int32_t count;
    uint8_t spread;  // position bytes vary by up to this much around 20 (0: all four in the same cells)
  };
  // Corners left from an earlier group must not be used for samples in other cells; a stale set
  // would show up as a mismatch with the one-sample form.
  GiProbeGridCorners kept;  // carried over the groups, as a kernel does
  for (const Group& g : {Group{&inside, 4, 60}, Group{&inside, 4, 250}, Group{&inside, 3, 200}, Group{&inside, 1, 0},
                         Group{&beyond, 4, 255}, Group{&inside, 2, 255}}) {
    for (int round = 0; round < 8; ++round) {
      uint8_t records[4][16] = {};
      for (auto& r : records) {
        // The cast keeps the low eight bits, so with a wide spread 20 + 240 = 260 becomes byte 4.
        for (int a = 0; a < 3; ++a) r[a] = uint8_t(20 + uint32_t(next() * g.spread));
        for (int a = 0; a < 3; ++a) r[4 + a] = uint8_t(next() * 256.0f);
      }
      if (round == 0) records[0][4] = records[0][5] = records[0][6] = 0, records[1][4] = 255;  // extreme normals
      float got[4][4];
      GiSampleProbeGrid4(grid, records[0], g.count, *g.box, &kept, got);
      // In a short group only the first count results are compared.
      for (int i = 0; i < g.count; ++i) {
        float want[4];
        GiSampleProbeGrid(grid, records[i], *g.box, want);
        for (int l = 0; l < 4; ++l)
          EXPECT_NEAR(got[i][l], want[l], 2e-6f * std::fabs(want[l]) + 1e-7f)
              << "spread " << int(g.spread) << " round " << round << " sample " << i << " lane " << l;
      }
    }
  }
}

TEST(Rgba8Codecs, DecodeThenEncodeGivesTheBytesBack) {
  // Runs through all 256 values in red and alpha, with falling and halved values beside them so
  // that swapped channels would show.
  for (int b = 0; b < 256; ++b) {
    const uint8_t in[4] = {uint8_t(b), uint8_t(255 - b), uint8_t(b / 2), uint8_t(b)};
    alignas(16) float decoded[4];
    _mm_store_ps(decoded, GiDecodeRgba8Squared(in));
    EXPECT_FLOAT_EQ(decoded[0], (b / 255.0f) * (b / 255.0f));
    EXPECT_FLOAT_EQ(decoded[3], b / 255.0f);
    uint8_t out[4];
    GiEncodeRgba8Sqrt(_mm_load_ps(decoded), out);
    EXPECT_EQ(std::memcmp(in, out, 4), 0) << b;
  }
  uint8_t out[4];
  // Out-of-range input saturates: -1 and NaN give 0, while 4 in colour and 2 in alpha both give
  // 255.
  GiEncodeRgba8Sqrt(_mm_setr_ps(-1.0f, 4.0f, std::nanf(""), 2.0f), out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0, 255, 0, 255}));
}

}  // namespace
