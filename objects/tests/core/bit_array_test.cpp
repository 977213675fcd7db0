#include <gtest/gtest.h>

#include <vector>

#include "objects/core/bit_array.h"

namespace {

constexpr MemoryTag kBitTag = 6;

std::vector<bool> BitsOf(const BitArray& bits) {
  std::vector<bool> out;
  for (uint32_t i = 0; i < bits.bitCount; ++i) out.push_back(bits.Test(i));
  return out;
}

// Bits of the last word at and above bitCount.
uint32_t TailOf(const BitArray& bits) {
  if (bits.wordCount == 0 || (bits.bitCount & 31) == 0) return 0;
  return bits.words[bits.wordCount - 1] & (~0u << (bits.bitCount & 31));
}

struct ResizeCase {
  uint32_t from;
  bool fromFill;
  uint32_t to;
  bool fill;
};

class BitArrayResize : public ::testing::TestWithParam<ResizeCase> {};

// Old bits keep their values, new bits take the fill, and the tail of the last word stays clear.
TEST_P(BitArrayResize, KeepsOldBitsFillsNewOnesAndClearsTheTail) {
  const ResizeCase c = GetParam();
  BitArray bits(kBitTag);
  ASSERT_TRUE(bits.Resize(c.from, c.fromFill));
  // A pattern over the old bits so that kept values are not just the fill.
  for (uint32_t i = 0; i < c.from; i += 3) BitArray::AssignBit(bits[i], !c.fromFill);
  const std::vector<bool> before = BitsOf(bits);

  ASSERT_TRUE(bits.Resize(c.to, c.fill));
  EXPECT_EQ(bits.bitCount, c.to);
  EXPECT_EQ(bits.wordCount, (c.to + 31) / 32);
  for (uint32_t i = 0; i < c.to; ++i) {
    const bool expected = i < c.from ? before[i] : c.fill;
    EXPECT_EQ(bits.Test(i), expected) << "bit " << i;
  }
  EXPECT_EQ(TailOf(bits), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, BitArrayResize,
                         ::testing::Values(ResizeCase{5, false, 40, true},    // grow across a word, fill 1
                                           ResizeCase{5, true, 40, false},    // grow, fill 0 over set old bits
                                           ResizeCase{40, true, 33, false},   // shrink inside the second word
                                           ResizeCase{0, false, 64, true},    // from nothing to whole words
                                           ResizeCase{32, true, 33, true},    // the old last word was full
                                           ResizeCase{70, false, 31, true}));  // shrink to one partial word

TEST(BitArrayTest, GrowingFromFiveToFortyWithOnes) {
  BitArray bits(kBitTag);
  ASSERT_TRUE(bits.Resize(5, false));
  BitArray::AssignBit(bits[1], true);
  ASSERT_TRUE(bits.Resize(40, true));
  EXPECT_EQ(bits.words[0], 0xffffffe2u);  // bits 0-4 unchanged (only bit 1), 5-31 set
  EXPECT_EQ(bits.words[1], 0xffu);        // bits 32-39 set, 40-63 clear
}

TEST(BitArrayTest, ResizingToZeroFreesAndToTheSameSizeKeepsTheStorage) {
  BitArray bits(kBitTag);
  ASSERT_TRUE(bits.Resize(100, true));
  const uint32_t* storage = bits.words;
  ASSERT_TRUE(bits.Resize(100, false));
  EXPECT_EQ(bits.words, storage);
  EXPECT_TRUE(bits.Test(99));  // the fill of a no-op resize is ignored
  ASSERT_TRUE(bits.Resize(0, true));
  EXPECT_EQ(bits.words, nullptr);
  EXPECT_EQ(bits.bitCount, 0u);
  EXPECT_EQ(bits.wordCount, 0u);
}

TEST(BitArrayTest, AssignBitTouchesOneBitOnly) {
  BitArray bits(kBitTag);
  ASSERT_TRUE(bits.Resize(64, false));
  BitArray::AssignBit(bits[33], true);
  BitArray::AssignBit(bits[63], true);
  BitArray::AssignBit(bits[63], false);
  EXPECT_EQ(bits.words[0], 0u);
  EXPECT_EQ(bits.words[1], 2u);
}

}  // namespace
