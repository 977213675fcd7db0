// The QXIW point list: counts and buffer sizes, point decoding, the lit point, the output records
// and the direction-cell queries.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/math/gradient.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/data/points/gi_iw_output_records.h"
#include "gi/data/points/gi_iw_planes.h"
#include "gi/data/points/gi_iw_points.h"
#include "gi/tests/data/iw_fixture.h"
#include "gi/tests/runtime/direction_cells_fixture.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

// P points in groups of the given quartet counts; Q elements of one bounds entry each.
IwDescription Counted(uint32_t p, uint32_t q) {
  // The index is all zeros, so no element owns a quartet. That is enough for size queries, which
  // need the counts and not the contents.
  IwDescription d;
  d.points.assign(4 * p, 0);
  d.elements = q;
  d.bounds.assign(q, IwBounds{{0, 0, 0}, {1, 1, 1}});
  d.index.assign(q + 1, 0);
  return d;
}

// Twelve points: group 0 holds quartet 0, group 1 quartets 1 and 2; element i owns group i.
IwDescription TwelvePoints() {
  IwDescription d;
  for (int i = 0; i < 12; ++i) {
    // The bytes stay within 0 to 255 up to i = 11, where they are 111, 123, 33 and 183. They
    // differ from point to point, so reading a neighbour's byte gives a wrong result.
    d.points.insert(d.points.end(), {uint8_t(10 * i + 1), uint8_t(200 - 7 * i), uint8_t(3 * i), uint8_t(40 + 13 * i)});
  }
  // Each axis has its own range, so swapped axes or the other group's bounds would show.
  d.bounds = {IwBounds{{-1, 0, 2}, {1, 4, 3}}, IwBounds{{10, 20, 30}, {20, 25, 31}}};
  d.groups = {1, 2};
  d.index = {0, 1, 3};
  d.elements = 2;
  return d;
}

TEST(GiIwPointQueries, SizesFollowTheCounts) {
  ScopedReportCapture reports;
  const IwFixture nine(Counted(9, 33)), twelve(Counted(12, 2)), ten(Counted(12, 10));
  IwDescription grouped = Counted(4, 2);
  grouped.groups = {1, 1, 1};
  // One reduced output that takes in all three groups. With the three group texels and one closing
  // texel, the group output has five texels.
  grouped.reductionCounts = {3};
  const IwFixture groups(grouped);
  EXPECT_EQ(GiIwGetPointCount(nine.Object()), 9);
  EXPECT_EQ(GiIwGetMaskSize(nine.Object(), -1), 64);
  EXPECT_EQ(GiIwGetMaskSize(nine.Object(), 0), 4);
  EXPECT_EQ(GiIwGetMaskSize(nine.Object(), 1), 0);
  const int32_t byKind[8] = {4, 4, 64, 0, 4, 4, 0, 0};
  for (uint32_t kind = 0; kind < 8; ++kind) EXPECT_EQ(GiIwGetBufferSizeByKind(nine.Object(), kind), byKind[kind]);
  // Kinds 3 and 6 answer 0 even for a null object and without a report, whereas kind 2 refuses
  // null in the table below.
  EXPECT_EQ(GiIwGetBufferSizeByKind(nullptr, 3), 0);
  EXPECT_EQ(GiIwGetBufferSizeByKind(nullptr, 6), 0);
  // Ten elements after a 32-byte head: 8 bytes each in format 1 give 112 and 16 bytes each in
  // format 0 give 192. Format 2 stores no texels, which leaves the head alone.
  EXPECT_EQ(GiIwGetTexelOutputSize(ten.Object(), 1), 112);
  EXPECT_EQ(GiIwGetOutputSize(ten.Object(), 1), 112);
  EXPECT_EQ(GiIwGetTexelOutputSize(ten.Object(), 0), 192);
  EXPECT_EQ(GiIwGetTexelOutputSize(ten.Object(), 2), 32);
  EXPECT_EQ(GiIwGetPointStateSize(twelve.Object(), 4), 279);
  // Each element takes 12 bytes per direction and one more, so 12 x 4 + 1 = 49, and the head takes
  // 48. Two elements come to 146 bytes.
  EXPECT_EQ(GiIwGetDirectionalOutputSize(twelve.Object(), 4), 49 * 2 + 48);
  EXPECT_EQ(GiIwGetGroupOutputSize(groups.Object(), 0), 5 * 16 + 32);
  EXPECT_EQ(GiIwGetGroupOutputSize(groups.Object(), 1), 5 * 8 + 32);
  EXPECT_EQ(GiIwGetGroupOutputSize(groups.Object(), 3), 32);
  EXPECT_TRUE(ScopedReportCapture::Calls().empty());

  // A refused object: -1 and one report naming the operation, for every size.
  GiIwObject empty{};
  // The lambdas capture nothing and so convert to one function pointer type, which lets queries
  // with different arguments share a table.
  const struct {
    const char* name;
    int32_t (*size)(const GiIwObject*);
  } refusals[] = {
      {"GiIwGetPointCount", [](const GiIwObject* o) { return GiIwGetPointCount(o); }},
      {"GiIwGetMaskSize", [](const GiIwObject* o) { return GiIwGetMaskSize(o, 0); }},
      {"GiIwGetBufferSizeByKind", [](const GiIwObject* o) { return GiIwGetBufferSizeByKind(o, 2); }},
      {"GiIwGetGroupOutputSize", [](const GiIwObject* o) { return GiIwGetGroupOutputSize(o, 0); }},
      {"GiIwGetTexelOutputSize", [](const GiIwObject* o) { return GiIwGetTexelOutputSize(o, 0); }},
      {"GiIwGetOutputSize", [](const GiIwObject* o) { return GiIwGetOutputSize(o, 0); }},
      {"GiIwGetDirectionalOutputSize", [](const GiIwObject* o) { return GiIwGetDirectionalOutputSize(o, 1); }},
      {"GiIwGetPointStateSize", [](const GiIwObject* o) { return GiIwGetPointStateSize(o, 1); }},
  };
  for (const auto& refusal : refusals) {
    for (const GiIwObject* object : std::vector<const GiIwObject*>{nullptr, &empty}) {
      // Cleared before each call, so the count of one belongs to this call and not to an earlier
      // refusal.
      ScopedReportCapture::Calls().clear();
      EXPECT_EQ(refusal.size(object), -1) << refusal.name;
      // This has to be an ASSERT, since the next line reads the first report and there might be
      // none.
      ASSERT_EQ(ScopedReportCapture::Calls().size(), 1u) << refusal.name;
      // GiIwGetOutputSize and GiIwGetTexelOutputSize give equal sizes above, so the name in the
      // report is what tells the two apart here.
      EXPECT_NE(ScopedReportCapture::Calls()[0].text.find(refusal.name), std::string::npos);
    }
  }
}

TEST(GiIwPointQueries, PointsDecodeInsideTheirGroupAndShareTheQuartetBytes) {
  const IwDescription d = TwelvePoints();
  const IwFixture fixture(d);
  ScopedReportCapture reports;
  for (int32_t i = 0; i < 12; ++i) {
    GiIwPoint point;
    // A known fill shows which fields the query writes and which it leaves alone.
    std::memset(&point, 0xCD, sizeof point);
    ASSERT_TRUE(GiIwGetPoint(fixture.Object(), &point, i)) << i;
    const int group = i < 4 ? 0 : 1;
    EXPECT_EQ(point.group, group) << i;
    for (int c = 0; c < 3; ++c) {
      const float lo = d.bounds[group].minimum[c], hi = d.bounds[group].maximum[c];
      // Each byte places the point between its group's bounds. Point 5 has x byte 51 and group 1
      // spans 10 to 20, so x = 10 + 10 x 51 / 255 = 12.
      EXPECT_NEAR(point.position[c], lo + (hi - lo) * d.points[4 * i + c] / 255.0f, 1e-4f) << i << " " << c;
      // The fourth bytes of a quartet's first three points hold one normal for all four points,
      // mapped from 0..255 to -1..1. In quartet 0 the first of them is 40, which gives about
      // -0.686.
      EXPECT_NEAR(point.normal[c], d.points[16 * (i / 4) + 4 * c + 3] * 2.0f / 255.0f - 1.0f, 1e-6f) << i;
    }
    // The fourth byte of the quartet's last point is the shared extra value, 79 for quartet 0.
    EXPECT_EQ(point.extra, d.points[16 * (i / 4) + 15]) << i;
    // The colour is not the plain query's to write.
    uint32_t colourBits;
    // Compared as bits, so the check is for untouched memory and not for a float value.
    std::memcpy(&colourBits, &point.colour[0], 4);
    EXPECT_EQ(colourBits, 0xCDCDCDCDu);
  }
  EXPECT_TRUE(ScopedReportCapture::Calls().empty());

  GiIwPoint point{};
  // With twelve points, 12 is the first index past the end and -1 the first before the start. The
  // plain and the lit query each report once.
  for (int32_t index : {12, -1}) {
    ScopedReportCapture::Calls().clear();
    EXPECT_FALSE(GiIwGetPoint(fixture.Object(), &point, index));
    EXPECT_FALSE(GiIwGetPointLit(fixture.Object(), &point, index, nullptr));
    EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 2u) << index;
  }
  ScopedReportCapture::Calls().clear();
  EXPECT_FALSE(GiIwGetPoint(fixture.Object(), nullptr, 0));
  EXPECT_EQ(ScopedReportCapture::Calls().size(), 1u);
}

TEST(GiIwPointQueries, LitPointsTakeTheirGroupTexel) {
  const IwFixture fixture(TwelvePoints());
  // The first three values are exact as half floats, so both formats can be compared strictly. The
  // fourth is not part of the colour.
  const float group1[4] = {0.25f, 1.5f, 3.0f, 9.0f};
  for (int32_t format : {0, 1, 2}) {
    // Group output of 2 + 0 + 1 texels; group 0 stays zero.
    alignas(16) uint8_t buffer[32 + 3 * 16];
    // The array is sized for 16-byte texels, the largest of the three formats, so one buffer
    // serves them all.
    GiTexelBuffer::InitializeForIw(buffer, fixture.Object(), format);
    for (int c = 0; c < 4; ++c) {
      if (format == 0) std::memcpy(buffer + 32 + 16 + 4 * c, &group1[c], 4);
      if (format == 1) {
        const uint16_t half = FloatToHalf(group1[c]);
        std::memcpy(buffer + 32 + 8 + 2 * c, &half, 2);
      }
    }
    GiIwPoint point{};
    ASSERT_TRUE(GiIwGetPointLit(fixture.Object(), &point, 5, buffer));
    // Format 2 has no texels to read, so the lit colour is zero instead of an error.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(point.colour[c], format == 2 ? 0.0f : group1[c]) << format;
    // Point 3 is the last one of group 0, whose texel is still zero, so a group boundary off by
    // one would bring in group 1's colour.
    ASSERT_TRUE(GiIwGetPointLit(fixture.Object(), &point, 3, buffer));
    for (int c = 0; c < 3; ++c) EXPECT_EQ(point.colour[c], 0.0f);
  }
  GiIwPoint point{};
  // A stale value makes the difference visible: the lit query clears the colour when it gets no
  // buffer, while the plain query leaves it as it was.
  point.colour[1] = 7.0f;
  ASSERT_TRUE(GiIwGetPointLit(fixture.Object(), &point, 5, nullptr));
  EXPECT_EQ(point.colour[0], 0.0f);
  EXPECT_EQ(point.colour[1], 0.0f);
  EXPECT_EQ(point.colour[2], 0.0f);
  EXPECT_EQ(point.group, 1);
}

TEST(GiIwOutputRecords, SetUpsWriteTheirRecordsAndNothingPast) {
  IwDescription d = TwelvePoints();
  d.reductionCounts = {2};
  d.reductionWeights = {255, 255};
  const IwFixture fixture(d, 9);
  const GiHashKey key = GiTestKey(9);
  ScopedReportCapture reports;

  // Group output: Q elements, (2 + 1 + 1) texels of format 1, every texel zero.
  std::vector<uint8_t> group(32 + 4 * 8 + 8, 0xAB);
  ASSERT_EQ(GiTexelBuffer::InitializeForIw(group.data(), fixture.Object(), 1), group.data());
  EXPECT_EQ(GiTexelBuffer::Key(group.data()), key);
  // The count is the number of elements, 2, although the buffer holds four texels. The byte size
  // covers the head and those texels but not the spare bytes.
  EXPECT_EQ(GiTexelBuffer::ElementCount(group.data()), 2);
  EXPECT_EQ(GiTexelBuffer::ByteSize(group.data()), 64);
  EXPECT_EQ(GiTexelBuffer::NoChangeFlag(group.data()), 0);
  EXPECT_EQ(GiTexelBuffer::Format(group.data()), 1);
  for (size_t i = 32; i < group.size(); ++i) EXPECT_EQ(group[i], i < 64 ? 0 : 0xAB) << i;

  // Directional output: the header, then (12 D + 1) Q zero bytes.
  constexpr int32_t kD = 3;
  // (12 x 3 + 1) x 2 = 74 bytes follow the 48-byte head. The 8 extra bytes reveal a write past the
  // end.
  std::vector<uint8_t> block(GiIwGetDirectionalOutputSize(fixture.Object(), kD) + 8, 0xAB);
  auto* directional = reinterpret_cast<GiIwDirectionalOutput*>(block.data());
  // Set before the set-up runs, because the set-up must leave this field to its caller.
  directional->word = 0x12345678u;
  ASSERT_EQ(GiIwInitDirectionalOutput(directional, fixture.Object(), kD), directional);
  EXPECT_EQ(directional->key, key);
  EXPECT_EQ(directional->count, 2);
  EXPECT_EQ(directional->directions, kD);
  // These are absolute pointers into the block, so a byte copy of the record would still point at
  // the old one. The single bytes start after 72 bytes of entries, at 120.
  EXPECT_EQ(directional->entries, block.data() + 48);
  EXPECT_EQ(directional->bytes, block.data() + 48 + 12 * kD * 2);
  EXPECT_EQ(directional->word, 0x12345678u);
  for (size_t i = 48; i < block.size(); ++i) EXPECT_EQ(block[i], i < 48 + 74 ? 0 : 0xAB) << i;

  // Texel output: Q texels; the byte record: Q bytes after its 32-byte head.
  std::vector<uint8_t> texels(32 + 2 * 16 + 4, 0xAB);
  ASSERT_EQ(GiIwInitTexelOutput(texels.data(), fixture.Object(), 0), texels.data());
  EXPECT_EQ(GiTexelBuffer::ElementCount(texels.data()), 2);
  for (size_t i = 32; i < texels.size(); ++i) EXPECT_EQ(texels[i], i < 64 ? 0 : 0xAB) << i;
  alignas(16) uint8_t bytes[32 + 8];
  std::memset(bytes, 0xAB, sizeof bytes);
  auto* record = reinterpret_cast<GiIwOutputRecord*>(bytes);
  ASSERT_EQ(InitByteOutputRecord(key, 5, record), record);
  EXPECT_EQ(record->key, key);
  EXPECT_EQ(record->count, 5);
  // Five bytes from 32 on are cleared, so the fill must start again at 37.
  for (int i = 32; i < 40; ++i) EXPECT_EQ(bytes[i], i < 37 ? 0 : 0xAB) << i;
  EXPECT_TRUE(ScopedReportCapture::Calls().empty());

  // Null records: the plain set-ups answer null quietly, the checked ones report once each.
  EXPECT_EQ(InitByteOutputRecord(key, 5, nullptr), nullptr);
  EXPECT_EQ(InitializeTexelBufferOrNull(key, 2, nullptr, 0), nullptr);
  EXPECT_TRUE(ScopedReportCapture::Calls().empty());
  EXPECT_EQ(GiIwInitDirectionalOutput(nullptr, fixture.Object(), 1), nullptr);
  EXPECT_EQ(GiIwInitDirectionalOutput(directional, fixture.Object(), -1), nullptr);
  EXPECT_EQ(GiIwInitTexelOutput(nullptr, fixture.Object(), 0), nullptr);
  EXPECT_EQ(GiIwInitOutput(texels.data(), nullptr, 0), nullptr);
  ASSERT_EQ(ScopedReportCapture::Count(kGiSeverityError), 4u);
  // The reports arrive in call order, so indices 2 and 3 belong to the last two calls.
  EXPECT_NE(ScopedReportCapture::Calls()[2].text.find("GiIwInitTexelOutput"), std::string::npos);
  EXPECT_NE(ScopedReportCapture::Calls()[3].text.find("GiIwInitOutput"), std::string::npos);
}

TEST(GiIwOutputRecords, ReductionSumsWeightedGroupTexels) {
  IwDescription d = Counted(12, 1);
  d.groups = {1, 1, 1};
  d.reductionCounts = {2, 1};
  // A weight byte counts in units of 1/255. The first output adds group 0 x 1 and group 1 x 0.2,
  // so its first component is 1 + 2 = 3, and the second takes group 2 x 0.4, which is 0.2.
  d.reductionWeights = {255, 51, 102};
  const IwFixture fixture(d);
  const float in[3][4] = {{1, 2, 3, 4}, {10, 20, 30, 40}, {0.5f, 0.5f, 0.5f, 0.5f}};
  for (int32_t format : {0, 1}) {
    const size_t t = format == 0 ? 16 : 8;
    // Three group texels, two reduced ones and a closing one make six. The storage is sized for
    // the wider format and has a spare texel.
    std::vector<uint8_t> storage(32 + 6 * 16 + 16, 0);
    uint8_t* buffer = storage.data();
    GiTexelBuffer::InitializeForIw(buffer, fixture.Object(), format);
    const auto put = [&](int texel, const float v[4]) {
      for (int c = 0; c < 4; ++c) {
        if (format == 0) std::memcpy(buffer + 32 + t * texel + 4 * c, &v[c], 4);
        else {
          const uint16_t h = FloatToHalf(v[c]);
          std::memcpy(buffer + 32 + t * texel + 2 * c, &h, 2);
        }
      }
    };
    const auto get = [&](int texel, int c) {
      if (format == 0) {
        float f;
        std::memcpy(&f, buffer + 32 + t * texel + 4 * c, 4);
        return f;
      }
      uint16_t h;
      std::memcpy(&h, buffer + 32 + t * texel + 2 * c, 2);
      return HalfToFloat(h);
    };
    for (int g = 0; g < 3; ++g) put(g, in[g]);
    const float junk[4] = {7, 7, 7, 7};
    // Junk in the closing texel shows that the reduction clears it and does not rely on the set-up
    // having done so.
    put(5, junk);
    // The return value is the address just past the last texel.
    EXPECT_EQ(ReduceIwGroupOutput(fixture.Blob(), buffer), buffer + 32 + 6 * t);
    for (int c = 0; c < 4; ++c) {
      const float first = (in[0][c] * 255 + in[1][c] * 51) / 255.0f, second = in[2][c] * 102 / 255.0f;
      // Half floats keep about three decimal digits, so in format 1 the tolerance grows with the
      // value.
      EXPECT_NEAR(get(3, c), first, format == 0 ? 1e-4f : first * 1e-3f) << format;
      EXPECT_NEAR(get(4, c), second, format == 0 ? 1e-5f : 1e-3f) << format;
      EXPECT_EQ(get(5, c), 0.0f);
      EXPECT_EQ(get(0, c), in[0][c]);
    }
  }

  // Without reduced outputs only texel g2 is written, to zero.
  IwDescription plain = Counted(12, 1);
  plain.groups = {1, 2};
  const IwFixture none(plain);
  alignas(16) uint8_t buffer[32 + 4 * 16];
  GiTexelBuffer::InitializeForIw(buffer, none.Object(), 0);
  // The fill goes in after the set-up and starts past the head, so the header the reduction may
  // read stays valid.
  std::memset(buffer + 32, 0x3F, 4 * 16);
  EXPECT_EQ(ReduceIwGroupOutput(none.Blob(), buffer), buffer + 32 + 3 * 16);
  for (int i = 32; i < 32 + 4 * 16; ++i) EXPECT_EQ(buffer[i], i >= 64 && i < 80 ? 0 : 0x3F) << i;
}

TEST(GiIwPlaneQueries, ForwardToTheDirectionCellsForEveryElement) {
  using namespace direction_cells_test;
  ScopedHeapAllocator heap;
  // The cell blob is built for nine elements to match the object's count.
  const std::vector<uint8_t> cells = BuildCellBlob(FullCellsLayout(9));
  const IwFixture fixture(Counted(4, 9));
  ScopedReportCapture reports;
  const int32_t size = GiIwGetVsBufferSize(fixture.Object(), cells.data());
  ASSERT_EQ(size, int32_t(DirectionBlockCache::SizeFor(9, cells.data())));
  // The extra 16 bytes leave room to round the start up to a 16-byte boundary.
  std::vector<uint8_t> storage(size_t(size) + 16);
  auto* layoutBlock = reinterpret_cast<DirectionBlockCache*>((reinterpret_cast<uintptr_t>(storage.data()) + 15) &
                                                             ~uintptr_t{15});
  ASSERT_EQ(GiIwInitVsBufferLayout(layoutBlock, fixture.Object(), cells.data()), layoutBlock);
  // One byte more than the nine elements, which must still be 0 afterwards.
  uint8_t output[10] = {};
  const float direction[4] = {0.0f, 0.0f, 1.0f, 0.0f};
  ASSERT_TRUE(GiIwCombineVsPlanes(direction, fixture.Object(), cells.data(), layoutBlock, output));
  for (int i = 0; i < 9; ++i) EXPECT_EQ(output[i], 255) << i;
  EXPECT_EQ(output[9], 0);
  EXPECT_TRUE(ScopedReportCapture::Calls().empty());

  // Clearing the tag makes the combine call refuse the layout. The tag is not put back, so this
  // has to follow the successful call.
  layoutBlock->blobTag = 0;
  EXPECT_FALSE(GiIwCombineVsPlanes(direction, fixture.Object(), cells.data(), layoutBlock, output));
  EXPECT_EQ(GiIwGetVsBufferSize(fixture.Object(), nullptr), -1);
  EXPECT_EQ(GiIwInitVsBufferLayout(nullptr, fixture.Object(), cells.data()), nullptr);
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 3u);
}

}  // namespace
