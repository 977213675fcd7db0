/*
 * Checks the copies between densely packed values and a channel whose values lie a stride apart,
 * in both directions, with and without a conversion on the way. Each round trip must return the
 * input, and the stored bytes are examined too, since two matching mistakes would cancel out in a
 * round trip. A stride too small for the value must fail before anything is written.
 */
#include "render/geometry/meshes/mesh/strided_copies.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/tests/report_capture.h"

namespace {

// Values written at a stride land at the stride, leave the bytes between them alone, and read back
// equal, for every value size the channels move.
TEST(StridedCopies, ValuesWrittenAtAStrideReadBackEqualAndLeaveTheGapsAlone) {
  // 32 bytes exceed the largest value, four floats in 16 bytes, so each case leaves a gap to
  // watch.
  constexpr uint32_t kCount = 5, kStride = 32;
  struct Case {
    uint32_t floats;
    bool (*to)(const float*, uint8_t*, uint32_t, uint32_t);
    bool (*from)(const uint8_t*, uint32_t, float*, uint32_t);
  };
  for (const Case& test : {Case{3, CopyFloat3ToStrided, CopyFloat3FromStrided},
                           Case{4, CopyFloat4ToStrided, CopyFloat4FromStrided},
                           Case{2, CopyFloat2ToStrided, CopyFloat2FromStrided}}) {
    SCOPED_TRACE(test.floats);
    std::vector<float> dense(kCount * test.floats);
    for (size_t i = 0; i < dense.size(); ++i) dense[i] = 0.5f + static_cast<float>(i);
    // The 0xAB fill marks untouched bytes: with three floats, bytes 12 to 31 of each stride must
    // still hold it.
    std::vector<uint8_t> channel(kCount * kStride, 0xAB);
    ASSERT_TRUE(test.to(dense.data(), channel.data(), kStride, kCount));
    for (uint32_t v = 0; v < kCount; ++v) {
      float first = 0;
      std::memcpy(&first, channel.data() + v * kStride, sizeof first);
      EXPECT_EQ(first, dense[v * test.floats]);
      for (uint32_t b = test.floats * 4; b < kStride; ++b) ASSERT_EQ(channel[v * kStride + b], 0xAB) << v << " " << b;
    }
    std::vector<float> back(dense.size(), -1.0f);
    ASSERT_TRUE(test.from(channel.data(), kStride, back.data(), kCount));
    EXPECT_EQ(back, dense);
  }
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t channel[16] = {};
  ASSERT_TRUE(CopyBytes4ToStrided(bytes, channel, 8, 2));
  uint8_t back[8] = {};
  ASSERT_TRUE(CopyBytes4FromStrided(channel, 8, back, 2));
  EXPECT_EQ(0, std::memcmp(back, bytes, 8));
  // The second value starts one stride in, at byte 8, and its first byte is 5.
  EXPECT_EQ(channel[8], 5);
}

TEST(StridedCopies, SwapRedBlueExchangesBytesZeroAndTwoOnTheWayInAndOut) {
  const uint32_t colour = 0x11223344;  // bytes 44 33 22 11 in memory
  uint8_t channel[8] = {};
  ASSERT_TRUE(CopyConvertedToStrided(&colour, 4, channel, 8, 1, SwapRedBlue));
  const uint8_t expected[4] = {0x22, 0x33, 0x44, 0x11};
  EXPECT_EQ(0, std::memcmp(channel, expected, 4));
  uint32_t back = 0;
  ASSERT_TRUE(CopyConvertedFromStrided(channel, 8, &back, 4, 1, SwapRedBlue));
  EXPECT_EQ(back, colour);
  uint8_t same[4] = {1, 2, 3, 4};
  // Source and destination are the same here, so the conversion must not overwrite a byte it has
  // yet to read.
  SwapRedBlue(same, same);
  const uint8_t swapped[4] = {3, 2, 1, 4};
  EXPECT_EQ(0, std::memcmp(same, swapped, 4));
}

TEST(StridedCopies, AStrideSmallerThanTheValueIsRefusedWithAReportAndCopiesNothing) {
  ReportCapture capture;
  const float dense[6] = {1, 2, 3, 4, 5, 6};
  uint8_t channel[24];
  std::memset(channel, 0x5A, sizeof channel);
  // Three floats need 12 bytes, so at a stride of 8 the values would overlap.
  EXPECT_FALSE(CopyFloat3ToStrided(dense, channel, 8, 2));
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_NE(capture.Last().find("stride of 8 bytes"), std::string::npos) << capture.Last();
  for (uint8_t byte : channel) ASSERT_EQ(byte, 0x5A);
  float out[6] = {};
  // The stride is checked even for a single value, where nothing could overlap: 16 bytes against
  // 12, then 4 against 2. Each refusal adds one report, making three.
  EXPECT_FALSE(CopyFloat4FromStrided(channel, 12, out, 1));
  EXPECT_FALSE(CopyConvertedToStrided(dense, 4, channel, 2, 1, SwapRedBlue));
  EXPECT_EQ(capture.Count(), 3u);
}

}  // namespace
