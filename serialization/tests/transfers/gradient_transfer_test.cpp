#include "serialization/transfers/gradient_transfers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "serialization/tests/stored_object.h"

namespace {

struct HeldGradient {
  Gradient gradient;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferGradientMembers(gradient, archive);
  }
};

HeldGradient Sample() {
  HeldGradient held;
  ColorKeyRecord colors[] = {{1, 0, 0, 1, 0.0f}, {0, 1, 0, 1, 0.3f}, {0, 0, 1, 1, 1.0f}};
  AlphaKeyRecord alphas[] = {{0.5f, 0.0f}, {1.0f, 0.6f}, {0.25f, 0.8f}, {0.0f, 1.0f}};
  held.gradient.SetKeys(colors, 3, alphas, 4);
  held.gradient.mode = kGradientFixed;
  return held;
}

void ExpectSame(const Gradient& a, const Gradient& b) {
  EXPECT_EQ(std::memcmp(a.keys, b.keys, sizeof a.keys), 0);
  EXPECT_EQ(std::memcmp(a.colorTimes, b.colorTimes, sizeof a.colorTimes), 0);
  EXPECT_EQ(std::memcmp(a.alphaTimes, b.alphaTimes, sizeof a.alphaTimes), 0);
  EXPECT_EQ(a.colorKeyCount, b.colorKeyCount);
  EXPECT_EQ(a.alphaKeyCount, b.alphaKeyCount);
  EXPECT_EQ(a.mode, b.mode);
}

}  // namespace

TEST(GradientTransfer, BinaryFormIsSeventyTwoBytesAndReadsInEitherByteOrder) {
  HeldGradient original = Sample();
  StoredObject stored;
  stored.Store(original, "HeldGradient");
  ASSERT_EQ(stored.Size(), 72u);
  std::vector<uint8_t> bytes = stored.Bytes();
  EXPECT_EQ(std::memcmp(bytes.data(), original.gradient.keys, 32), 0);
  uint16_t time;
  std::memcpy(&time, &bytes[32 + 2], 2);
  EXPECT_EQ(time, original.gradient.colorTimes[1]);
  std::memcpy(&time, &bytes[48 + 4], 2);
  EXPECT_EQ(time, original.gradient.alphaTimes[2]);
  int32_t mode;
  std::memcpy(&mode, &bytes[64], 4);
  EXPECT_EQ(mode, kGradientFixed);
  EXPECT_EQ(bytes[68], 3);
  EXPECT_EQ(bytes[69], 4);

  HeldGradient binary;
  stored.ReadBinary<BinaryReader>(binary);
  EXPECT_FALSE(stored.failed);
  ExpectSame(original.gradient, binary.gradient);

  // The other byte order: every time and the mode reversed, the colour keys as they stand.
  for (size_t at = 32; at < 64; at += 2) ReverseRange(bytes, at, 2);
  ReverseRange(bytes, 64, 4);
  stored.SetBytes(bytes);
  HeldGradient swapped;
  stored.ReadBinary<SwappedBinaryReader>(swapped, kArchiveSwapBytes);
  EXPECT_FALSE(stored.failed);
  ExpectSame(original.gradient, swapped.gradient);
}
