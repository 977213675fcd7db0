#include "audio/engine/codecs/ima_adpcm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/tests/codecs/reference_ima.h"

namespace {

std::vector<unsigned char> MonoBlock(int16_t predictor, uint8_t index, const std::vector<int>& codes, size_t bytes) {
  std::vector<unsigned char> block(bytes, 0);
  block[0] = static_cast<unsigned char>(predictor);
  block[1] = static_cast<unsigned char>(static_cast<uint16_t>(predictor) >> 8);
  block[2] = index;
  for (size_t i = 0; i < codes.size(); ++i) block[4 + i / 2] |= static_cast<unsigned char>(codes[i] << (i & 1 ? 4 : 0));
  return block;
}

TEST(ImaAdpcmBlocks, OneSamplePerBlockGivesOnlyTheHeaderPredictors) {
  std::vector<unsigned char> blocks = MonoBlock(1234, 10, {7, 7}, 8);
  const std::vector<unsigned char> second = MonoBlock(-77, 3, {15}, 8);
  blocks.insert(blocks.end(), second.begin(), second.end());
  int16_t out[4] = {9, 9, 9, 9};
  ASSERT_EQ(AudioDecodeImaAdpcmMono(blocks.data(), out, 2, 8, 1, 1), kAudioOk);
  EXPECT_EQ(out[0], 1234);
  EXPECT_EQ(out[1], -77);
  EXPECT_EQ(out[2], 9);
}

TEST(ImaAdpcmBlocks, CodesSaturateAtTheSixteenBitLimits) {
  struct Case {
    int16_t predictor;
    int code;
    int16_t expected;
  };
  for (const Case& c : {Case{32000, 7, 32767}, Case{-32000, 15, -32768}}) {
    const std::vector<unsigned char> block = MonoBlock(c.predictor, 88, {c.code}, 8);
    int16_t out[2] = {};
    ASSERT_EQ(AudioDecodeImaAdpcmMono(block.data(), out, 1, 8, 2, 1), kAudioOk);
    EXPECT_EQ(out[0], c.predictor);
    EXPECT_EQ(out[1], c.expected);
  }
}

TEST(ImaAdpcmBlocks, AHeaderIndexAbove88StopsWithCorruptDataAfterTheGoodBlocks) {
  std::vector<unsigned char> blocks = MonoBlock(500, 0, {}, 8);
  const std::vector<unsigned char> bad = MonoBlock(600, 89, {}, 8);
  blocks.insert(blocks.end(), bad.begin(), bad.end());
  int16_t out[2] = {0, 0};
  EXPECT_EQ(AudioDecodeImaAdpcmMono(blocks.data(), out, 2, 8, 1, 1), kAudioReadFailed);
  EXPECT_EQ(out[0], 500);
  EXPECT_EQ(out[1], 0);
  std::vector<unsigned char> stereo(16, 0);
  stereo[6] = 89;
  int16_t pairs[2] = {};
  EXPECT_EQ(AudioDecodeImaAdpcmStereo(stereo.data(), pairs, 1, 16, 1), kAudioReadFailed);
}

TEST(ImaAdpcmBlocks, AMonoBlockUsesSamplesPerBlockLessOneCodes) {
  std::vector<int> codes(64, 3);
  std::vector<unsigned char> block = MonoBlock(0, 20, codes, 36);
  for (const uint32_t samples : {64u, 65u}) {
    std::vector<int16_t> plain(66, 0x5555), changed(66, 0x5555);
    ASSERT_EQ(AudioDecodeImaAdpcmMono(block.data(), plain.data(), 1, 36, samples, 1), kAudioOk);
    std::vector<unsigned char> other = block;
    other[35] = static_cast<unsigned char>((other[35] & 0x0F) | 0xC0);  // the 64th code
    ASSERT_EQ(AudioDecodeImaAdpcmMono(other.data(), changed.data(), 1, 36, samples, 1), kAudioOk);
    EXPECT_EQ(plain[samples], 0x5555) << "nothing beyond the block's samples";
    if (samples == 64) EXPECT_EQ(plain, changed) << "63 codes: the last high nibble is ignored";
    else EXPECT_NE(plain[64], changed[64]) << "65 samples use all 64 codes";
  }
}

TEST(ImaAdpcmBlocks, StereoWithSixtyFourSamplesTakesSevenPairsFromTheLastGroup) {
  std::vector<unsigned char> block(72, 0x21);
  block[2] = 30;
  block[6] = 40;
  std::vector<int16_t> out(130, 0x4444);
  ASSERT_EQ(AudioDecodeImaAdpcmStereo(block.data(), out.data(), 1, 72, 64), kAudioOk);
  EXPECT_EQ(out[128], 0x4444);
  // The last group starts at byte 64: its 8th left code (byte 67, high nibble) is never used, its
  // 7th (byte 67, low nibble) is the 63rd left code.
  std::vector<unsigned char> unused = block;
  unused[67] = static_cast<unsigned char>((unused[67] & 0x0F) | 0xF0);
  unused[71] = static_cast<unsigned char>((unused[71] & 0x0F) | 0xF0);
  std::vector<int16_t> same(130, 0x4444);
  ASSERT_EQ(AudioDecodeImaAdpcmStereo(unused.data(), same.data(), 1, 72, 64), kAudioOk);
  EXPECT_EQ(out, same);
  std::vector<unsigned char> used = block;
  used[67] = static_cast<unsigned char>((used[67] & 0xF0) | 0x0F);
  std::vector<int16_t> differs(130, 0x4444);
  ASSERT_EQ(AudioDecodeImaAdpcmStereo(used.data(), differs.data(), 1, 72, 64), kAudioOk);
  EXPECT_NE(out[126], differs[126]);
  EXPECT_EQ(out[127], differs[127]);
}

TEST(ImaAdpcmBlocks, RandomBlocksMatchTheReferenceAndKeepTheIndexInRange) {
  std::mt19937 random(149);
  for (int trial = 0; trial < 10000; ++trial) {
    const uint32_t samples = 1 + random() % 129;
    const size_t bytes = 4 + (samples + 1) / 2;
    std::vector<unsigned char> block(bytes);
    for (unsigned char& b : block) b = static_cast<unsigned char>(random());
    block[2] = static_cast<unsigned char>(random() % 89);
    std::vector<int16_t> out(samples);
    ASSERT_EQ(AudioDecodeImaAdpcmMono(block.data(), out.data(), 1, static_cast<uint32_t>(bytes), samples, 1), kAudioOk);
    ReferenceIma reference;
    reference.predictor = static_cast<int16_t>(block[0] | block[1] << 8);
    reference.index = block[2];
    ASSERT_EQ(out[0], reference.predictor);
    for (uint32_t n = 1; n < samples; ++n) {
      const int code = (n - 1) & 1 ? block[4 + (n - 1) / 2] >> 4 : block[4 + (n - 1) / 2] & 0xF;
      ASSERT_EQ(out[n], reference.Step(code)) << "trial " << trial << " sample " << n;
      ASSERT_GE(reference.index, 0);
      ASSERT_LE(reference.index, 88);
    }
  }
}

TEST(ImaAdpcmBlocks, TheMinimumBlockCoversEveryCodeOfEachChannel) {
  EXPECT_EQ(ImaAdpcmMinimumBlockBytes(64, 1), 36u);
  EXPECT_EQ(ImaAdpcmMinimumBlockBytes(65, 1), 36u);
  EXPECT_EQ(ImaAdpcmMinimumBlockBytes(64, 2), 72u);
  EXPECT_EQ(ImaAdpcmMinimumBlockBytes(200, 1), 104u);
  EXPECT_EQ(ImaAdpcmMinimumBlockBytes(1, 2), 8u);
}

}  // namespace
