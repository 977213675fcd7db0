// Rich-text markup: names in any letter case, values with and without quotes, quads and their
// closing records, all-or-nothing balance.
#include <gtest/gtest.h>

#include <string>

#include "ui/text/rich_text.h"

namespace {

// Owns the tags of one scan. The destructor frees them even when a failed ASSERT leaves the test
// early, and a new instance for each case keeps earlier tags out of the count.
struct Scanned {
  DynamicArray<RichTextTag> tags;
  Scanned() { tags.tag = kMemoryTagTextLayout; }
  ~Scanned() { tags.FreeStorage(); }
};

// The span points into the string's own characters, so the string has to live through the scan.
void Scan(const std::u16string& text, Scanned& out) { ScanRichTextTags(TextSpan{text.data(), text.size()}, out.tags); }

TEST(RichTextTest, PlainAndUnbalancedTextsHaveNoTags) {
  const std::u16string plain[] = {
      u"no tags here", u"<b><i>x</b>", u"<b>x", u"x</b>", u"ends in <", u"<unknown>x</unknown>",
      u"<quad width=2 height=1></quad>", u"<x=3>", u"<b>a</i>", u"<b", u"</b"};
  // One mismatch discards everything: in the second text the pair of b tags is complete, yet the
  // open i leaves no tags at all.
  for (const std::u16string& text : plain) {
    Scanned scanned;
    Scan(text, scanned);
    EXPECT_EQ(scanned.tags.size, 0u) << std::string(text.begin(), text.end());
  }
}

TEST(RichTextTest, TagsRecordTheirSpanAndValues) {
  Scanned scanned;
  const std::u16string text = u"a<B>b<i>c</i></b><color=#FF0000>d</COLOR>";
  Scan(text, scanned);
  // Opening and closing tags each get a record, in the order of the text. Starts count source
  // characters, markup included.
  ASSERT_EQ(scanned.tags.size, 6u);
  const RichTextTag* t = scanned.tags.data;
  EXPECT_EQ(t[0].start, 1);
  EXPECT_EQ(t[0].length, 3);
  EXPECT_EQ(t[0].flags, kTextTagBold);
  EXPECT_EQ(t[1].flags, kTextTagItalic);
  EXPECT_EQ(t[2].flags, kTextTagItalic | kTextTagClosing);
  EXPECT_EQ(t[2].length, 4);
  EXPECT_EQ(t[3].flags, kTextTagBold | kTextTagClosing);
  EXPECT_EQ(t[4].flags, kTextTagColor);
  // Red is the lowest byte and alpha the highest; six digits give no alpha, which is then full.
  EXPECT_EQ(t[4].format.color, 0xFF0000FFu);  // bytes r, g, b, a
  EXPECT_EQ(t[4].start, 17);
  // Both angle brackets and the value count: 1 + 5 + 1 + 7 + 1 = 15.
  EXPECT_EQ(t[4].length, 15);
  EXPECT_EQ(t[5].flags, kTextTagColor | kTextTagClosing);
}

TEST(RichTextTest, ValuesKeepQuotesOnlyWhenTheyAreAllThereIs) {
  // A matching pair of quotes is removed before the number is read. Mismatched quotes or letters
  // in front give 0, while digits followed by letters count up to the first letter, so 12px is 12.
  struct Case {
    std::u16string text;
    int32_t size;
  } cases[] = {{u"<size=20>x</size>", 20},       {u"<size=\"20\">x</size>", 20}, {u"<size='20'>x</size>", 20},
               {u"<size=\"\">x</size>", 0},       {u"<size=''>x</size>", 0},      {u"<size=\"2\">x</size>", 2},
               {u"<size=abc>x</size>", 0},        {u"<size=12px>x</size>", 12},   {u"<size=\"20'>x</size>", 0}};
  for (const Case& c : cases) {
    Scanned scanned;
    Scan(c.text, scanned);
    // A value that cannot be read costs only the value: the tag and its closing partner are both
    // still recorded.
    ASSERT_EQ(scanned.tags.size, 2u);
    EXPECT_EQ(scanned.tags[0].flags, kTextTagSize);
    EXPECT_EQ(scanned.tags[0].format.size, c.size) << std::string(c.text.begin(), c.text.end());
  }
  // Position 5 is the equals sign. The two quotes come back as the value, and the position ends at
  // 8, on the closing bracket.
  size_t position = 5;
  const std::u16string quoted = u"<size=\"\">";
  EXPECT_EQ(ParseRichTextValue(TextSpan{quoted.data(), quoted.size()}, position, false), "\"\"");
  EXPECT_EQ(position, 8u);
  // Values are narrowed to the low byte of each character.
  const std::u16string wide = u"<material=\u0131>";
  // The equals sign after the longer name is at 9. U+0131 has the low byte 0x31, which is the
  // digit 1.
  position = 9;
  EXPECT_EQ(ParseRichTextValue(TextSpan{wide.data(), wide.size()}, position, false), "1");
}

TEST(RichTextTest, ColourWithoutValueIsWhiteAndMaterialIsAnInteger) {
  Scanned scanned;
  Scan(u"<color>a</color><color=nonsense>b</color><material=3>c</material>", scanned);
  ASSERT_EQ(scanned.tags.size, 6u);
  // Records alternate between opening and closing, so the three opening tags are 0, 2 and 4.
  EXPECT_EQ(scanned.tags[0].format.color, 0xFFFFFFFFu);
  EXPECT_EQ(scanned.tags[2].format.color, 0xFFFFFFFFu);
  EXPECT_EQ(scanned.tags[4].flags, kTextTagMaterial);
  EXPECT_EQ(scanned.tags[4].format.materialIndex, 3);
}

TEST(RichTextTest, QuadsCloseThemselvesAndTakeAttributesInAnyOrder) {
  Scanned scanned;
  const std::u16string text = u"a<QUAD height=1 material=2  width=2 x=0.25 y=.5 size=30 color=red>b";
  Scan(text, scanned);
  ASSERT_EQ(scanned.tags.size, 2u);
  const RichTextTag& quad = scanned.tags[0];
  // Material, size and colour each add a flag; width, height, x and y only fill the rectangle.
  EXPECT_EQ(quad.flags, kTextTagQuad | kTextTagMaterial | kTextTagSize | kTextTagColor);
  EXPECT_EQ(quad.start, 1);
  // The tag spans everything but the a before it and the b after it.
  EXPECT_EQ(quad.length, static_cast<int32_t>(text.size()) - 2);
  EXPECT_FLOAT_EQ(quad.format.quadRect.x, 0.25f);
  EXPECT_FLOAT_EQ(quad.format.quadRect.y, 0.5f);
  EXPECT_FLOAT_EQ(quad.format.quadRect.width / quad.format.quadRect.height, 2.0f);
  EXPECT_EQ(quad.format.materialIndex, 2);
  EXPECT_EQ(quad.format.size, 30);
  EXPECT_EQ(quad.format.color, 0xFF0000FFu);
  // The closing record repeats the flags, so it matches its opener, but it has no length because
  // no characters in the text stand for it.
  const RichTextTag& closer = scanned.tags[1];
  EXPECT_EQ(closer.flags, quad.flags | kTextTagClosing);
  EXPECT_EQ(closer.length, 0);
  EXPECT_EQ(closer.start, quad.start);
  // A value that is not a number leaves the field as it was.
  Scanned odd;
  Scan(u"<quad width=wide>", odd);
  ASSERT_EQ(odd.tags.size, 2u);
  // The width stays at its default of 1.
  EXPECT_FLOAT_EQ(odd.tags[0].format.quadRect.width, 1.0f);
}

TEST(RichTextTest, ABorrowedTagBufferIsCopiedOutNotFreed) {
  RichTextTag buffer[1] = {};
  Scanned scanned;
  scanned.tags.BorrowBuffer(buffer, 0);
  // The capacity carries the not-owned mark beside its count. With room for one tag, the first
  // push fits in the borrowed buffer and the second has to move the array to memory of its own,
  // taking the first tag along. The buffer is a local array, so freeing it would be an error.
  scanned.tags.capacity = 1 | kDynamicArrayNotOwned;
  RichTextTag tag{};
  tag.flags = kTextTagBold;
  ASSERT_TRUE(PushBackRichTextTag(scanned.tags, tag));
  EXPECT_EQ(scanned.tags.data, buffer);
  tag.flags = kTextTagItalic;
  ASSERT_TRUE(PushBackRichTextTag(scanned.tags, tag));
  ASSERT_NE(scanned.tags.data, buffer);
  EXPECT_TRUE(scanned.tags.OwnsBuffer());
  EXPECT_EQ(scanned.tags[0].flags, kTextTagBold);
  EXPECT_EQ(scanned.tags[1].flags, kTextTagItalic);
}

TEST(RichTextTest, FormatStackPushesCopiesAndPopsOnClosingTags) {
  TextFormatStack stack;
  ASSERT_TRUE(stack.Construct(0x11223344u, 16, 0));
  RichTextTag bold{};
  bold.flags = kTextTagBold | kTextTagSize;
  bold.format.size = 30;
  ASSERT_TRUE(stack.Apply(bold));
  // One tag with two flags pushes a single entry that changes style and size together; the colour
  // is copied from the entry below.
  EXPECT_EQ(stack.Top().style, 1);
  EXPECT_EQ(stack.Top().size, 30);
  EXPECT_EQ(stack.Top().color, 0x11223344u);
  RichTextTag close = bold;
  close.flags |= kTextTagClosing;
  ASSERT_TRUE(stack.Apply(close));
  // The closing tag removes that whole entry, so the starting size and style show again at once.
  EXPECT_EQ(stack.Top().size, 16);
  EXPECT_EQ(stack.Top().style, 0);
  EXPECT_FLOAT_EQ(stack.Top().quadRect.width, 1.0f);
  stack.Destroy();
}

}  // namespace
