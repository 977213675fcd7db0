/*
 * Checks ReadBackLightmap, which copies texels of a lit source image into an output texel buffer,
 * guided by a hand-built QXRD blob. The fixture fills the output with 7 so that texels nobody
 * wrote can be recognised. With the source description as initialised, the direct form runs:
 * marked groups copy single texels and clear their marks. Tests that set a positive
 * filterWeightLimit get the filtered form, where each output texel becomes a weighted mean
 * whatever its mark. The remaining tests cover decoding of the source formats and the refusals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <cstring>
#include <vector>

#include "gi/data/gi_blob_writer.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/data/solve/gi_lightmap_readback.h"
#include "gi/runtime/memory/gi_byte_order.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

struct FilteredEntry {
  uint16_t x, y;
  float weight;
};
struct DirectEntry {
  uint16_t x, y;
  uint32_t output;
};

// Rounds v up to a multiple of m, which must not be 0. Up(4, 8) is 8 and Up(6, 2) stays 6.
size_t Up(size_t v, size_t m) { return (v + m - 1) / m * m; }

// A QXRD blob laid out here from its description: counts, filtered entries, direct entries and
// group boundaries.
GiBlob RdBlob(const std::vector<uint16_t>& counts, const std::vector<FilteredEntry>& filtered,
              const std::vector<DirectEntry>& direct, const std::vector<uint32_t>& boundaries) {
  // The counts must add up to the number of filtered entries, and there is one direct entry per
  // output texel, since a longer list would run into the boundaries. For the fixture's n = 4 and e
  // = 6 the sections start at 48, 96 and 128.
  const size_t n = counts.size(), e = filtered.size();
  const size_t filteredAt = 32 + 2 * Up(n, 8), directAt = filteredAt + 8 * Up(e, 2), boundsAt = directAt + 8 * Up(n, 2);
  std::vector<uint8_t> bytes(boundsAt + 4 * boundaries.size(), 0);
  const auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); };
  const auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&bytes[at], &v, 2); };
  put32(0, kGiTagQxrd);
  put32(4, kGiDataVersionRd);
  put32(8, uint32_t(n));
  // This is the number of boundaries, one more than the number of groups.
  put32(12, uint32_t(boundaries.size()));
  put32(16, uint32_t(e));
  for (size_t i = 0; i < n; ++i) put16(32 + 2 * i, counts[i]);
  for (size_t i = 0; i < e; ++i) {
    put16(filteredAt + 8 * i, filtered[i].x);
    put16(filteredAt + 8 * i + 2, filtered[i].y);
    std::memcpy(&bytes[filteredAt + 8 * i + 4], &filtered[i].weight, 4);
  }
  for (size_t i = 0; i < direct.size(); ++i) {
    put16(directAt + 8 * i, direct[i].x);
    put16(directAt + 8 * i + 2, direct[i].y);
    put32(directAt + 8 * i + 4, direct[i].output);
  }
  for (size_t i = 0; i < boundaries.size(); ++i) put32(boundsAt + 4 * i, boundaries[i]);
  return GiBlob(bytes);
}

// The first argument goes into the lowest byte, which is the first in memory on a little-endian
// machine.
uint32_t Word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return uint32_t(b0) | uint32_t(b1) << 8 | uint32_t(b2) << 16 | uint32_t(b3) << 24;
}

class LightmapReadbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GiClusterBlobDescription d;
    d.clusters = {{1, 1, 1, 0, 0}};
    d.width = 4;
    d.height = 2;
    WriteSgHeader(&sg.object, GiHashKey{}, 4, 2, 0, false);
    sg.Attach(0, WriteClusterBlob(kGiDataKindSg, d, false), kGiDataKindSg);
    // Four output texels. Filtered: texel 0 has two entries, texel 1 none, texel 2 three, texel 3
    // one. Direct: groups [0, 1), [1, 1) (empty), [1, 3), [3, 4).
    sg.Attach(1,
              RdBlob({2, 0, 3, 1},
                     {{0, 0, 0.5f}, {1, 0, 1.5f}, {2, 0, 2.0f}, {3, 0, 1.0f}, {0, 1, 1.0f}, {1, 1, 4.0f}},
                     {{0, 0, 3}, {1, 0, 0}, {2, 1, 1}, {3, 1, 2}}, {0, 1, 1, 3, 4}),
              kGiDataKindRd);
    output.assign(GiTexelBufferSize(4, 0), 0);
    GiTexelBuffer::Initialize(output.data(), GiHashKey{}, 4, 0);
    const int32_t bytes = int32_t(output.size());
    // The total size is put into the head by hand after Initialize.
    std::memcpy(output.data() + kGiTexelBufferByteSize, &bytes, 4);
    Fill(7.0f);
    InitLightmapSourceDesc(&source);
    // The request points into the fixture, so a test can change source or markers after SetUp and
    // the call will see it. Resizing output would leave its pointer dangling.
    request = {output.data(), &source, &sg.object, markers, 0.0f};
  }
  void Fill(float value) {
    for (size_t i = 32; i < output.size(); i += 4) std::memcpy(&output[i], &value, 4);
  }
  std::array<float, 4> Texel(int i) const {
    std::array<float, 4> t;
    std::memcpy(t.data(), &output[32 + 16 * i], 16);
    return t;
  }
  // A 4 x 2 source of 4-byte texels (words), row pitch 32 bytes (gaps between rows).
  void Source32(uint32_t format, const std::vector<uint32_t>& words) {
    // Four texels use 16 of each row's 32 bytes, and there is room for eight words. Word 5 lands
    // at row 1, column 1, byte 36. Code that ignored the pitch would read the zero gap.
    texels.assign(64, 0);
    for (size_t i = 0; i < words.size(); ++i) std::memcpy(&texels[(i / 4) * 32 + (i % 4) * 4], &words[i], 4);
    source.texels = texels.data();
    source.rowPitch = 32;
    source.format = format;
  }

  GiWrittenObject<GiSgObject, 3> sg;
  std::vector<uint8_t> output, texels;
  float markers[4] = {0, 0, 0, 0};
  LightmapSourceDesc source;
  LightmapReadbackRequest request;
};

TEST_F(LightmapReadbackTest, DirectFormConsumesOnlyMarkedGroupsWithEntries) {
  // Format 5 texels: mantissas i + 1 with exponent 15 (2^-9 each), alpha 0.
  std::vector<uint32_t> words;
  for (uint32_t i = 0; i < 8; ++i) words.push_back((i + 1) | (15u << 27));
  Source32(5, words);
  // A negative start value shows whether the call wrote the elapsed time.
  int32_t elapsed = -9;
  ASSERT_TRUE(ReadBackLightmap(&request, &elapsed));  // nothing marked
  EXPECT_GE(elapsed, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Texel(i), (std::array<float, 4>{7, 7, 7, 7}));
  for (float m : markers) EXPECT_EQ(m, 0.0f);

  markers[0] = -1.0f;
  markers[1] = -1.0f;  // empty: skipped, keeps its mark
  markers[2] = 0.5f;
  // NaN counts as marked although NaN < 0 is false, so a plain comparison with zero would skip
  // this group.
  markers[3] = std::nanf("");
  ASSERT_TRUE(ReadBackLightmap(&request, &elapsed));
  EXPECT_EQ(markers[0], 0.0f);
  EXPECT_EQ(markers[1], -1.0f);
  EXPECT_EQ(markers[2], 0.5f);
  EXPECT_EQ(markers[3], 0.0f);
  const float unit = 1.0f / 512.0f;
  EXPECT_EQ(Texel(3), (std::array<float, 4>{unit, 0, 0, 0}));  // group 0: (0, 0) into texel 3
  EXPECT_EQ(Texel(2), (std::array<float, 4>{8 * unit, 0, 0, 0}));  // group 3: (3, 1) into texel 2
  EXPECT_EQ(Texel(0), (std::array<float, 4>{7, 7, 7, 7}));  // group 2 was not marked
}

TEST_F(LightmapReadbackTest, FilteredFormWeightsUpToTheLimit) {
  // Format 0 source: four halves per texel, texel (x, y) = (x + 4y + 1) x (1, 2, 3, 4).
  texels.assign(2 * 64, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      for (int k = 0; k < 4; ++k) {
        // The largest value is 8 x 4 = 32, and these whole numbers are exact as halves, so the
        // source adds no rounding error.
        const uint16_t h = GiFloatToHalfValue(float((x + 4 * y + 1) * (k + 1)));
        std::memcpy(&texels[y * 64 + x * 8 + 2 * k], &h, 2);
      }
  source.texels = texels.data();
  source.rowPitch = 64;
  source.format = 0;
  source.filterWeightLimit = 1.0f;
  request.divisor = 2.0f;
  int32_t elapsed;
  ASSERT_TRUE(ReadBackLightmap(&request, &elapsed));
  // Texel 0: 0.5 of texel (0,0) then 1.5 of (1,0) crosses 1 and counts: (0.5 x 1 + 1.5 x 2) / 2.
  // Texel 1: no entries. Texel 2: 2.0 of (2,0) is past the limit already: only it. Texel 3: (1,1).
  const float means[4] = {(0.5f * 1 + 1.5f * 2) / 2.0f, 0.0f, 3.0f, 6.0f};
  // Texel 0 has mean 1.75, which the divisor 2 turns into 0.875 in its first component. Texel 1
  // has no entries and becomes 0 instead of keeping its 7.
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(Texel(i)[k], means[i] * (k + 1) / 2.0f, 1e-3f) << i << k;
  }
}

TEST_F(LightmapReadbackTest, SourceFormatsAndTheirAlpha) {
  // The limit lies above any sum of weights here, so no entry is cut off. Each source is uniform,
  // so the mean equals the decoded texel.
  source.filterWeightLimit = 100.0f;
  source.intensityScale = 0.5f;
  source.redFirst = 1;
  struct Case {
    uint32_t format;
    uint32_t word;
    std::array<float, 4> value;
  };
  const float u = 1.0f / 255.0f;
  // The high and low bytes form one intensity, and dividing by the scale of 0.5 doubles it to
  // about 1.572. Red takes 51/255 = 0.2 of it, blue 0.4 and green the remaining 0.4. The scale
  // applies to formats 2 and 6 but not to the float formats 4 and 5.
  const float i2 = (200 * u + 100 * u / 256.0f) / 0.5f;  // hi 200, lo 100, ratios 51 and 102
  const Case cases[] = {
      {2, Word(200, 51, 102, 100), {51 * u * i2, (1 - 51 * u - 102 * u) * i2, 102 * u * i2, 1}},
      {6, Word(10, 20, 30, 40), {10 * u * 40 * u / 0.5f, 20 * u * 40 * u / 0.5f, 30 * u * 40 * u / 0.5f, 1}},
      {4, 0x3C0u | (0x3C0u << 11) | (0x1E0u << 22), {1, 1, 1, 0}},
      {5, 256u | (256u << 9) | (256u << 18) | (15u << 27), {0.5f, 0.5f, 0.5f, 0}},
  };
  for (const Case& c : cases) {
    Source32(c.format, std::vector<uint32_t>(8, c.word));
    int32_t elapsed;
    ASSERT_TRUE(ReadBackLightmap(&request, &elapsed));
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(Texel(3)[k], c.value[k], 1e-5f) << c.format << " " << k;
  }
  // Channel order 0 puts blue in byte 0.
  source.redFirst = 0;
  Source32(6, std::vector<uint32_t>(8, Word(10, 20, 30, 40)));
  int32_t elapsed;
  ASSERT_TRUE(ReadBackLightmap(&request, &elapsed));
  // Red now comes from byte 2, so the result is built from 30 instead of 10, about 0.0369.
  EXPECT_NEAR(Texel(3)[0], 30 * u * 40 * u / 0.5f, 1e-5f);
}

TEST_F(LightmapReadbackTest, RefusalsAndTheUnsupportedFormat) {
  Source32(3, std::vector<uint32_t>(8, 0x12345678u));
  source.filterWeightLimit = 1.0f;
  {
    ScopedReportCapture reports;
    int32_t elapsed = -9;
    // An unsupported format fails without a report, still writes the elapsed time and leaves the
    // output as it was.
    EXPECT_FALSE(ReadBackLightmap(&request, &elapsed));
    EXPECT_EQ(ScopedReportCapture::Calls().size(), 0u);
    EXPECT_GE(elapsed, 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Texel(i), (std::array<float, 4>{7, 7, 7, 7}));
  }
  ScopedReportCapture reports;
  int32_t elapsed = -9;
  request.source = nullptr;
  EXPECT_FALSE(ReadBackLightmap(&request, &elapsed));
  // Restored so that the next failure can come from the emptied slot alone.
  request.source = &source;
  sg.object.slots[1] = GiDataSlot{};
  EXPECT_FALSE(ReadBackLightmap(&request, &elapsed));
  EXPECT_FALSE(ReadBackLightmap(nullptr, &elapsed));
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 3u);
  // These refusals return before the time is written, unlike the unsupported format above.
  EXPECT_EQ(elapsed, -9);
}

}  // namespace
