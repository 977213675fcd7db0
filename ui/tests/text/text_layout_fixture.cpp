/*
 * Builds a font with fixed metrics and runs the layout builder over it, so tests can work out
 * positions by hand. Glyphs and kerning go into the font's data first, then Settings prepares the
 * text and vertex array, and Run lays them out. The builder's results stay readable until the next
 * Run or TearDown.
 */
#include "ui/tests/text/text_layout_fixture.h"

#include <algorithm>

void TextLayoutTest::SetUp() {
  TextTest::SetUp();
  font = NewFont(10);
  ASSERT_NE(font, nullptr);
  data = font->fontData;
  data->ascent = 8;
  data->descent = -2;
  data->glyphPadding = 1;
  font->lineSpacing = 12;
  vertices.tag = kMemoryTagDefault;
}

void TextLayoutTest::TearDown() {
  if (built) builder.Destroy();
  wide.Destroy();
  vertices.FreeStorage();
  TextTest::TearDown();
}

void TextLayoutTest::AddGlyph(char16_t ch, float advance) {
  // The box starts 8 above the baseline and its height of -8 brings it down to the baseline.
  ASSERT_TRUE(data->AddGlyphRecord({0.25f, 0.5f, 0.125f, -0.25f}, {0, 8, advance, -8}, advance, ch, false, 0, 0, 1.0f));
}

void TextLayoutTest::AddKerning(char16_t first, char16_t second, float amount) {
  KerningPair pair{first, second, amount};
  // The binary search needs pairs ordered by first character, then second, so each is inserted in
  // place: (a, b) goes after (a, a) and before (b, a).
  KerningPair* at = std::lower_bound(data->kerningPairs.begin(), data->kerningPairs.end(), pair,
                                     [](const KerningPair& a, const KerningPair& b) {
                                       return a.first != b.first ? a.first < b.first : a.second < b.second;
                                     });
  data->kerningPairs.Insert(static_cast<size_t>(at - data->kerningPairs.begin()), pair);
}

TextLayoutSettings TextLayoutTest::Settings(const std::u16string& t) {
  // The settings point into this member copy, so another call to Settings invalidates those
  // returned earlier.
  text = t;
  wide.Destroy();
  wide = WideBuffer{};
  wide.units = text.empty() ? nullptr : text.data();
  wide.length = static_cast<uint32_t>(text.size());
  TextLayoutSettings s{};
  s.text = wide;
  s.fontData = data;
  s.color = Rgba8Color{10, 20, 30, 255};
  s.fontSize = 0;
  s.scaleFactor = 1;
  s.extents = Float2{0, kUnlimitedTextExtent};
  s.richText = true;
  s.lineSpacing = 1;
  s.tabSize = 4;
  s.pixelSnap = true;
  s.snapScale = 1;
  s.sizeRatio = 1;
  s.vertices = &vertices;
  // One extra quad stands for the end of the text: "ab" gets 12 vertices and an empty text 4.
  ResizeArrayElements(vertices, 4 * (text.size() + 1), kMemoryTagDefault);
  return s;
}

bool TextLayoutTest::Run(const TextLayoutSettings& settings) {
  if (built) builder.Destroy();
  builder = TextLayoutBuilder();
  built = true;
  EXPECT_TRUE(builder.Construct(settings));
  EXPECT_TRUE(builder.Prepare());
  return builder.LayOut(nullptr);
}
