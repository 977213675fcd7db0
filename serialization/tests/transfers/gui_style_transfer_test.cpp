// The GUI style record: defaults that survive a round trip, the stored order of its integers, and
// its named read.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "serialization/tests/stored_object.h"
#include "serialization/transfers/gui_style_transfers.h"

namespace {

// The stored position of a word, or -1.
long FindWord(const std::vector<uint8_t>& bytes, int32_t word) {
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    int32_t value;
    std::memcpy(&value, bytes.data() + i, 4);
    if (value == word) return static_cast<long>(i);
  }
  return -1;
}

void ExpectSameStyle(const ImmediateGuiStyle& a, const ImmediateGuiStyle& b) {
  EXPECT_STREQ(a.name.CStr(), b.name.CStr());
  for (int i = 0; i < ImmediateGuiStyle::kStateCount; ++i) {
    EXPECT_EQ(a.states[i].background, b.states[i].background);
    EXPECT_EQ(std::memcmp(&a.states[i].color, &b.states[i].color, sizeof(FloatColor)), 0);
  }
  EXPECT_EQ(std::memcmp(a.offsets, b.offsets, sizeof a.offsets), 0);
  EXPECT_EQ(a.fontSize, b.fontSize);
  EXPECT_EQ(a.fontStyle, b.fontStyle);
  EXPECT_EQ(a.alignment, b.alignment);
  EXPECT_EQ(a.clipping, b.clipping);
  EXPECT_EQ(a.imagePosition, b.imagePosition);
  EXPECT_EQ(a.wordWrap, b.wordWrap);
  EXPECT_EQ(a.richText, b.richText);
  EXPECT_EQ(a.stretchWidth, b.stretchWidth);
  EXPECT_EQ(a.stretchHeight, b.stretchHeight);
  EXPECT_EQ(a.contentOffset.y, b.contentOffset.y);
  EXPECT_EQ(a.fixedHeight, b.fixedHeight);
}

TEST(GuiStyle, ADefaultRecordRoundTripsAndTheIntegersAreStoredInTheirTransferOrder) {
  ImmediateGuiStyle style;
  EXPECT_TRUE(style.richText);
  EXPECT_TRUE(style.stretchWidth);
  EXPECT_EQ(style.states[3].color.a, 1.0f);
  StoredObject stored;
  stored.Store(style, "GuiStyle");
  ImmediateGuiStyle read;
  read.richText = false;
  read.stretchWidth = false;
  read.states[0].color.a = 0;
  stored.ReadBinary<BinaryReader>(read);
  ExpectSameStyle(read, ImmediateGuiStyle());

  style.fontSize = 0x7101;
  style.fontStyle = 0x7102;
  style.alignment = 0x7103;
  style.clipping = 0x7104;
  style.imagePosition = 0x7105;
  style.clipOffset = {7, 8};
  StoredObject numbered;
  numbered.Store(style, "GuiStyle");
  const std::vector<uint8_t> bytes = numbered.Bytes();
  long previous = -1;
  for (int32_t word = 0x7101; word <= 0x7105; ++word) {
    const long at = FindWord(bytes, word);
    ASSERT_GT(at, previous) << std::hex << word;
    previous = at;
  }
  EXPECT_EQ(FindWord(bytes, 0x40E00000), -1);  // the clip offset's 7.0f, never stored
  ImmediateGuiStyle copy;
  copy.Assign(style);
  EXPECT_EQ(copy.clipOffset.y, 8.0f);
}

TEST(GuiStyle, TheNamedReadAndTheSwappedReadRestoreEveryMember) {
  ImmediateGuiStyle style;
  style.name.Assign("button");
  style.states[5].color = {0.25f, 0.5f, 0.75f, 1};
  style.offsets[2] = {1, -2, 3, -4};
  style.fontSize = 5;
  style.imagePosition = -9;
  style.wordWrap = true;
  style.richText = false;
  style.contentOffset = {1.5f, -2.5f};
  style.fixedHeight = 3.25f;
  StoredObject stored;
  stored.Store(style, "GuiStyle");
  ImmediateGuiStyle named;
  stored.ReadNamed(named, "GuiStyle");
  ExpectSameStyle(named, style);

  // The twin of the other byte order: every 4-byte word reversed, single bytes kept.
  std::vector<uint8_t> bytes = stored.Bytes();
  std::vector<uint8_t> swapped = bytes;
  // The name's length word, then its characters and padding; everything after is 4-byte words
  // except the four flag bytes, which sit at known places.
  const size_t flagsAB = static_cast<size_t>(FindWord(bytes, 5)) + 12;
  const size_t flagsCD = bytes.size() - 4;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    if ((i >= 4 && i < 12) || i == flagsAB || i == flagsCD) continue;
    for (int k = 0; k < 4; ++k) swapped[i + k] = bytes[i + 3 - k];
  }
  stored.SetBytes(swapped);
  ImmediateGuiStyle twin;
  stored.ReadBinary<SwappedBinaryReader>(twin);
  ExpectSameStyle(twin, style);
}

}  // namespace
