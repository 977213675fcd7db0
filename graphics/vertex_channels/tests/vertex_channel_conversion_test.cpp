// Conversions of one channel between component formats, through ConvertVertexChannel and through a
// layout change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/math/gradient.h"
#include "foundation/reporting/report.h"
#include "graphics/vertex_channels/vertex_channel_conversion.h"
#include "graphics/vertex_channels/vertex_data.h"

namespace {

// Each test feeds known values into the channel conversions and compares the results, mostly as
// exact bit patterns. Single values pass through ToHalf, which wraps a one-vertex, one-component
// ConvertVertexChannel call, while the later tests reach the same formats through VertexData
// layout changes and copies. ErrorCounter installs itself as the report handler while it lives and
// counts reports flagged as errors. Its count is static and its destructor clears the handler, so
// two counters must not be alive together.
class ErrorCounter {
 public:
  ErrorCounter() {
    count_ = 0;
    SetReportHandler(&Count);
  }
  ~ErrorCounter() { SetReportHandler(nullptr); }
  int Count() const { return count_; }

 private:
  // The handler receives no object pointer, so this must be a static function and the count it
  // raises must be static too. It shares its name with the getter; the parameter list tells the
  // two apart when its address is taken.
  static void Count(const char*, int32_t, const char*, int32_t, uint32_t flags, int32_t, int32_t, intptr_t) {
    if ((flags & kReportError) != 0) ++count_;
  }
  static inline int count_ = 0;
};

uint16_t ToHalf(float value) {
  // A failed conversion does not stop the test, so this start value makes an unwritten result easy
  // to recognise.
  uint16_t half = 0xDEAD;
  EXPECT_TRUE(ConvertVertexChannel(kVertexFormatFloat32, kVertexFormatFloat16, 1,
                                   reinterpret_cast<const uint8_t*>(&value), 4, 1, reinterpret_cast<uint8_t*>(&half),
                                   2, 1, 0.0f));
  return half;
}

TEST(VertexChannelConversionTest, FloatToHalfTruncates) {
  struct Case {
    float value;
    uint16_t half;
  };
  // Truncation shows at 65535: it becomes 0x7BFF (65504), where rounding to nearest would give
  // infinity. The smallest half is 2^-24, about 5.96e-8, so 1e-8 drops to zero and 6e-8 becomes
  // 0x0001. One step above 1.0 is 2^-10, so 1 + 2^-11 falls back to 0x3C00.
  const Case cases[] = {
      {65535.0f, 0x7BFF},       {65536.0f, 0x7C00}, {1e-8f, 0x0000},       {6e-8f, 0x0001},
      {-0.0f, 0x8000},          {1.00048828125f, 0x3C00}, {-2.0f, 0xC000}, {INFINITY, 0x7C00},
      {1.0009765625f, 0x3C01},  // exactly representable stays
  };
  for (const Case& c : cases) EXPECT_EQ(ToHalf(c.value), c.half) << c.value;
  // A NaN keeps its top fraction bits.
  EXPECT_GT(ToHalf(std::nanf("")) & 0x3FF, 0);
  // All exponent bits set with a zero fraction would be infinity, so both checks are needed to
  // show a NaN.
  EXPECT_EQ(ToHalf(std::nanf("")) & 0x7C00, 0x7C00);
}

TEST(VertexChannelConversionTest, FourComponentChannelsMatchTheScalarTableMethod) {
  // Every exponent, both signs, fractions at the rounding edges and in between.
  std::vector<uint32_t> bits;
  // A half keeps 10 of the 23 fraction bits, so the low 13 are lost: 0x1FFF vanishes whole, 0x2000
  // is the first to survive, and 0x1000 is the halfway point. 0x400000 is the top fraction bit.
  const uint32_t fractions[] = {0, 1, 0xFFF, 0x1000, 0x1FFF, 0x2000, 0x3FFFFF, 0x400000, 0x7FFFFF, 0x2A5A5A};
  for (uint32_t sign = 0; sign < 2; ++sign) {
    for (uint32_t exponent = 0; exponent < 256; ++exponent) {
      for (uint32_t fraction : fractions) bits.push_back(sign << 31 | exponent << 23 | fraction);
    }
  }
  while (bits.size() % 4 != 0) bits.push_back(0);
  std::vector<uint16_t> halves(bits.size());
  // 2 signs x 256 exponents x 10 fractions give 5120 values, passed as 1280 vertices of four
  // components.
  ASSERT_TRUE(ConvertVertexChannel(kVertexFormatFloat32, kVertexFormatFloat16, static_cast<uint32_t>(bits.size() / 4),
                                   reinterpret_cast<const uint8_t*>(bits.data()), 16, 4,
                                   reinterpret_cast<uint8_t*>(halves.data()), 8, 4, 0.0f));
  for (size_t i = 0; i < bits.size(); ++i) {
    float value;
    std::memcpy(&value, &bits[i], 4);
    // Comparing the 16-bit patterns also covers NaNs, which would never compare equal as floats,
    // and the sign of zero.
    ASSERT_EQ(halves[i], FloatToHalf(value)) << std::hex << bits[i];
  }
}

TEST(VertexChannelConversionTest, NarrowFormatsWidenToFloatExactly) {
  // The smallest subnormal, negative zero, infinity and a value just under one third.
  const uint16_t halves[4] = {0x0001, 0x8000, 0x7C00, 0x3555};
  float out[4];
  ASSERT_TRUE(ConvertVertexChannel(kVertexFormatFloat16, kVertexFormatFloat32, 1,
                                   reinterpret_cast<const uint8_t*>(halves), 8, 4, reinterpret_cast<uint8_t*>(out), 16,
                                   4, 0.0f));
  EXPECT_EQ(out[0], std::ldexp(1.0f, -24));
  // Negative zero equals 0.0f, so only the sign bit shows that the sign was kept.
  EXPECT_TRUE(std::signbit(out[1]) && out[1] == 0.0f);
  EXPECT_TRUE(std::isinf(out[2]));
  // Widening loses nothing, so narrowing again must return the same bits.
  EXPECT_EQ(ToHalf(out[3]), 0x3555);

  // Unsigned bytes divide by 255: 51 / 255 = 0.2. The signed ones below divide by 127.
  const uint8_t bytes[2] = {255, 51};
  ASSERT_TRUE(ConvertVertexChannel(kVertexFormatUNorm8, kVertexFormatFloat32, 1, bytes, 2, 2,
                                   reinterpret_cast<uint8_t*>(out), 8, 2, 0.0f));
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[1], 0.2f);
  const int8_t signedBytes[2] = {-127, 127};
  ASSERT_TRUE(ConvertVertexChannel(kVertexFormatSNorm8, kVertexFormatFloat32, 1,
                                   reinterpret_cast<const uint8_t*>(signedBytes), 2, 2,
                                   reinterpret_cast<uint8_t*>(out), 8, 2, 0.0f));
  EXPECT_FLOAT_EQ(out[0], -1.0f);
  EXPECT_FLOAT_EQ(out[1], 1.0f);
}

TEST(VertexChannelConversionTest, EightBitEncodingClampsAndRounds) {
  EXPECT_EQ(QuantizeUnitFloat(-0.5f), QuantizeUnitFloat(0.0f));
  EXPECT_EQ(QuantizeUnitFloat(2.0f), QuantizeUnitFloat(1.0f));
  EXPECT_EQ(QuantizeUnitFloat(1.0f), 255);
  // 0.5 x 255 = 127.5, which rounds up to 128.
  EXPECT_EQ(QuantizeUnitFloat(0.5f), 128);
  EXPECT_EQ(QuantizeSignedUnitFloat(-3.0f), QuantizeSignedUnitFloat(-1.0f));
  EXPECT_EQ(QuantizeSignedUnitFloat(-1.0f), -127);
  EXPECT_EQ(QuantizeSignedUnitFloat(-0.5f), -64);  // -63.5 rounds away from zero
  EXPECT_EQ(QuantizeSignedUnitFloat(0.5f), 64);
  EXPECT_EQ(QuantizeSignedUnitFloat(-0.001f), 0);
  // A NaN fails ordinary range comparisons, so its result is pinned down here.
  EXPECT_EQ(QuantizeUnitFloat(std::nanf("")), 0);
}

TEST(VertexChannelConversionTest, MissingComponentsFillWithZeroAndTheFourthDefault) {
  const float position[3] = {1.0f, 2.0f, 3.0f};
  const auto* source = reinterpret_cast<const uint8_t*>(position);
  uint16_t halves[4];
  ASSERT_TRUE(ConvertVertexChannel(kVertexFormatFloat32, kVertexFormatFloat16, 1, source, 12, 3,
                                   reinterpret_cast<uint8_t*>(halves), 8, 4, 1.0f));
  // The source has three components, so the fourth comes from the last argument: 1.0 is 0x3C00 as
  // a half.
  EXPECT_EQ(halves[3], 0x3C00);
  uint8_t color[4] = {9, 9, 9, 9};
  ASSERT_TRUE(ConvertVertexChannel(kVertexFormatFloat32, kVertexFormatUNorm8, 1, source, 12, 3, color, 4, 4, 0.0f));
  EXPECT_EQ(color[3], 0);

  // Through a layout change: same format float32 x 3 -> x 4 zero-fills w (no default), float16 x 4
  // writes w = 1 for the position.
  VertexData v;
  const uint32_t single[kVertexStreamCount] = {0x01, 0, 0, 0};
  ASSERT_TRUE(v.ChangeLayout(1, 0x01, 0, single, kDefaultChannelFormats));
  std::memcpy(v.data, position, 12);
  VertexChannelFormat formats[kVertexChannelCount];
  std::memcpy(formats, kDefaultChannelFormats, sizeof formats);
  formats[kChannelPosition] = {kVertexFormatFloat32, 4};
  ASSERT_TRUE(v.ChangeLayout(1, 0x01, 0, single, formats));
  // Each vertex now takes 16 bytes instead of 12, the last four being the added w.
  float wide[4];
  std::memcpy(wide, v.data, 16);
  EXPECT_EQ(wide[2], 3.0f);
  EXPECT_EQ(wide[3], 0.0f);
  VertexData narrow;
  ASSERT_TRUE(narrow.ChangeLayout(1, 0x01, 0, single, kDefaultChannelFormats));
  std::memcpy(narrow.data, position, 12);
  formats[kChannelPosition] = {kVertexFormatFloat16, 4};
  ASSERT_TRUE(narrow.ChangeLayout(1, 0x01, 0, single, formats));
  std::memcpy(halves, narrow.data, 8);
  // 3.0 is 1.5 x 2, which as a half is 0x4200.
  EXPECT_EQ(halves[2], 0x4200);
  EXPECT_EQ(halves[3], 0x3C00);
}

TEST(VertexChannelConversionTest, AnUnsupportedPairIsReportedAndTouchesOnlyItsChannel) {
  // Colour unorm8 -> float16 cannot be converted; the position beside it still is.
  VertexData source;
  const uint32_t single[kVertexStreamCount] = {0x05, 0, 0, 0};
  ASSERT_TRUE(source.ChangeLayout(2, 0x05, 0, single, kDefaultChannelFormats));
  for (uint32_t i = 0; i < 2; ++i) {
    const float p[3] = {1.0f + i, 2.0f, 3.0f};
    std::memcpy(source.data + i * 16, p, 12);
    std::memset(source.data + i * 16 + 12, 0x80, 4);
  }
  VertexData destination;
  VertexChannelFormat formats[kVertexChannelCount];
  std::memcpy(formats, kDefaultChannelFormats, sizeof formats);
  formats[kChannelPosition] = {kVertexFormatFloat16, 3};
  formats[kChannelColor] = {kVertexFormatFloat16, 4};
  ASSERT_TRUE(destination.ChangeLayout(2, 0x05, 0, single, formats));
  // The fill makes writes visible: a colour byte that is no longer 0x5A was touched by the copy.
  std::memset(destination.data, 0x5A, destination.dataSize);
  // Created after both layout changes, so only reports from the copy and the direct call below are
  // counted.
  ErrorCounter errors;
  VertexData::CopyChannels(2, 0x05, source, destination);
  // One report for the channel, although two vertices are copied.
  EXPECT_EQ(errors.Count(), 1);
  uint16_t half;
  std::memcpy(&half, destination.data + destination.streams[0].stride, 2);
  EXPECT_EQ(half, 0x4000);  // vertex 1's x = 2
  for (uint32_t i = 0; i < 2; ++i) {
    // The colour is stepped by the stream's stride because it is interleaved with the position;
    // four halves make the 8 bytes checked.
    const uint8_t* color = destination.GetChannelData(kChannelColor) + i * destination.streams[0].stride;
    for (int b = 0; b < 8; ++b) EXPECT_EQ(color[b], 0x5A);
  }
  // Equal formats are not a conversion either.
  EXPECT_FALSE(ConvertVertexChannel(kVertexFormatUNorm8, kVertexFormatUNorm8, 1, source.data, 4, 4,
                                    destination.data, 4, 4, 0.0f));
  // The same counter is still installed, so the refused call adds one to the earlier report.
  EXPECT_EQ(errors.Count(), 2);
}

}  // namespace
