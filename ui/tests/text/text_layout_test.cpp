// The layout generator over a font of known metrics: the vertex-per-character rule, indices, tabs,
// wrapping, line spacing, kerning, colours, alignment, overflow and the character limit.
#include <cmath>

#include "graphics/device/graphics_capabilities.h"
#include "ui/tests/text/text_layout_fixture.h"

namespace {

TEST_F(TextLayoutTest, EmptyTextIsOneLineOfOneDegenerateQuad) {
  EXPECT_TRUE(Run(Settings(u"")));
  EXPECT_EQ(builder.GetVertexCount(), 4);
  for (const auto& list : builder.indexLists) EXPECT_EQ(list.size, 0u);
  ASSERT_EQ(builder.lines.size, 1u);
  EXPECT_EQ(builder.lines[0].firstCharacter, 0);
  EXPECT_EQ(builder.lines[0].height, 12);
  EXPECT_FLOAT_EQ(builder.lines[0].topY, 0);
  for (int v = 0; v < 4; ++v) {
    EXPECT_FLOAT_EQ(vertices[v].position.x, 0);
    EXPECT_FLOAT_EQ(vertices[v].position.y, 8);  // the first baseline, one ascent down
  }
  const FloatRect rect = builder.GetTextRect();
  EXPECT_FLOAT_EQ(rect.y, 0);
  EXPECT_FLOAT_EQ(rect.height, 10);
}

TEST_F(TextLayoutTest, EveryCharacterHasFourVerticesAndGlyphsSixIndices) {
  AddGlyph(u'a', 6);
  AddGlyph(u'b', 7);
  const std::u16string texts[] = {u"ab", u"a b\tb\n", u"<b>a</b>", u"a?b", u"<quad width=1 height=1>a"};
  for (const std::u16string& t : texts) {
    Run(Settings(t));
    EXPECT_EQ(builder.GetVertexCount(), 4 * static_cast<int32_t>(t.size() + 1));
    EXPECT_EQ(builder.placements.size, t.size() + 1);
  }
  Run(Settings(u"ab"));
  const auto& list = builder.indexLists[0];
  ASSERT_EQ(list.size, 12u);
  for (uint16_t i = 0; i < 2; ++i) {
    const uint16_t expected[6] = {static_cast<uint16_t>(4 * i + 1), static_cast<uint16_t>(4 * i + 2), static_cast<uint16_t>(4 * i),
                                  static_cast<uint16_t>(4 * i + 2), static_cast<uint16_t>(4 * i + 3), static_cast<uint16_t>(4 * i)};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(list[6 * i + k], expected[k]);
  }
  // Glyph b: an advance-wide box on the baseline after a, uvs of its rectangle.
  EXPECT_FLOAT_EQ(vertices[4].position.x, 6);
  EXPECT_FLOAT_EQ(vertices[5].position.x, 13);
  EXPECT_FLOAT_EQ(vertices[4].position.y, 0);
  EXPECT_FLOAT_EQ(vertices[6].position.y, 8);
  EXPECT_FLOAT_EQ(vertices[4].uv0.x, 0.25f);
  EXPECT_FLOAT_EQ(vertices[4].uv0.y, 0.25f);
  EXPECT_FLOAT_EQ(vertices[6].uv0.x, 0.375f);
  EXPECT_FLOAT_EQ(vertices[6].uv0.y, 0.5f);
  // Material tags put glyphs in their own list.
  Run(Settings(u"a<material=2>b</material>"));
  EXPECT_EQ(builder.submeshCount, 3);
  EXPECT_EQ(builder.indexLists[0].size, 6u);
  ASSERT_EQ(builder.indexLists[2].size, 6u);
  EXPECT_EQ(builder.indexLists[2][2], 4 * 13);
}

TEST_F(TextLayoutTest, TabsStopEveryTabSizeSpaces) {
  AddGlyph(u' ', 5);
  AddGlyph(u'a', 3);
  Run(Settings(u"\t\t\t"));
  EXPECT_FLOAT_EQ(builder.placements[1].x, 20);
  EXPECT_FLOAT_EQ(builder.placements[2].x, 40);
  EXPECT_FLOAT_EQ(builder.placements[3].x, 60);
  // A tab right on a stop moves to the next one; one between stops to the next stop.
  Run(Settings(u"aaaa\t\ta\t"));
  EXPECT_FLOAT_EQ(builder.placements[4].x, 12);
  EXPECT_FLOAT_EQ(builder.placements[5].x, 20);
  EXPECT_FLOAT_EQ(builder.placements[6].x, 40);
  EXPECT_FLOAT_EQ(builder.advances[5], 20);
  EXPECT_FLOAT_EQ(builder.placements[8].x, 60);
  // A tab stop distance of 0 moves the pen as a space does.
  TextLayoutSettings zero = Settings(u"a\ta");
  zero.tabSize = 0;
  EXPECT_TRUE(Run(zero));
  EXPECT_FLOAT_EQ(builder.placements[2].x, 8);
}

TEST_F(TextLayoutTest, WithoutASpaceGlyphTabsStopEveryFourTimesTabSize) {
  AddGlyph(u'a', 3);
  Run(Settings(u"a \t\t"));
  EXPECT_FLOAT_EQ(builder.placements[2].x, 3);  // the space does not move the pen
  EXPECT_FLOAT_EQ(builder.placements[3].x, 16);
  EXPECT_FLOAT_EQ(builder.placements[4].x, 32);
}

TEST_F(TextLayoutTest, WordsWrapAtTheWidthAndTooWideGlyphsStandAlone) {
  AddGlyph(u' ', 5);
  AddGlyph(u'a', 20);
  AddGlyph(u'W', 120);
  TextLayoutSettings s = Settings(u"aaa aaa");
  s.extents.x = 100;
  EXPECT_TRUE(Run(s));
  ASSERT_EQ(builder.lines.size, 2u);
  EXPECT_EQ(builder.lines[1].firstCharacter, 4);
  EXPECT_FLOAT_EQ(builder.placements[4].x, 0);
  EXPECT_FLOAT_EQ(vertices[16].position.x, 0);
  EXPECT_FLOAT_EQ(vertices[16].position.y, 12);  // second baseline top: 20 - 8
  EXPECT_FLOAT_EQ(builder.placements[4].y, 12);
  // The wrapped line's width runs to where the moved word began, past its trailing space.
  EXPECT_FLOAT_EQ(builder.maxLineWidth, 65);

  s = Settings(u"W");
  s.extents.x = 100;
  EXPECT_FALSE(Run(s));
  ASSERT_EQ(builder.lines.size, 2u);
  EXPECT_EQ(builder.lines[0].firstCharacter, 0);
  EXPECT_FLOAT_EQ(vertices[0].position.x, 0);
  EXPECT_FLOAT_EQ(vertices[1].position.x, 120);
  EXPECT_FLOAT_EQ(vertices[0].position.y, 12);  // on the second line
}

TEST_F(TextLayoutTest, KerningHoldsAcrossSpacesAndBreaksButNotAfterAQuad) {
  AddGlyph(u' ', 5);
  AddGlyph(u'a', 20);
  AddGlyph(u'b', 20);
  AddKerning(u'a', u'b', -3);
  struct Case {
    std::u16string text;
    int32_t glyph;  // the index of b
    float x;        // its left edge
  } cases[] = {{u"ab", 1, 17}, {u"a b", 2, 22}, {u"a\nb", 2, -3}, {u"a<quad width=1 height=1>b", 24, 30}};
  for (const Case& c : cases) {
    Run(Settings(c.text));
    EXPECT_FLOAT_EQ(vertices[4 * c.glyph].position.x, c.x) << std::string(c.text.begin(), c.text.end());
  }
}

TEST_F(TextLayoutTest, LinesOfDifferentSizesAreSpacedByTheLargerSize) {
  AddGlyph(u'a', 5);
  TextLayoutSettings s = Settings(u"a\n<size=20>a</size>");
  Run(s);
  ASSERT_EQ(builder.lines.size, 2u);
  // First baseline at ascent(10) = 8; then distance(20) + descent(20) - descent(10) = 24 - 4 + 2.
  EXPECT_FLOAT_EQ(builder.lines[0].topY, 0);
  EXPECT_FLOAT_EQ(builder.lines[1].topY, 8 + 22 - 16);
  EXPECT_EQ(builder.lines[1].height, 24);
  // Two letters, two breaks, two letters: four lines, the empty one at the font's own size.
  Run(Settings(u"aa\n\naa"));
  ASSERT_EQ(builder.lines.size, 3u);
  Run(Settings(u"aa\n\naa\n"));
  ASSERT_EQ(builder.lines.size, 4u);
  EXPECT_FLOAT_EQ(builder.lines[2].topY - builder.lines[1].topY, 12);
  // lineSpacing multiplies the distance.
  s = Settings(u"a\na");
  s.lineSpacing = 2;
  Run(s);
  EXPECT_FLOAT_EQ(builder.lines[1].topY - builder.lines[0].topY, 24);
}

TEST_F(TextLayoutTest, QuadColoursFollowTheDeviceGlyphColoursOnlyWhenAsked) {
  AddGlyph(u'a', 5);
  GraphicsCapabilities* caps = GetGraphicsCapabilities();
  const uint8_t saved = caps->swapsColorBytes;
  caps->swapsColorBytes = 1;
  const std::u16string t = u"<color=#102030>a<quad width=1 height=1></color>";
  for (bool deviceOrder : {false, true}) {
    TextLayoutSettings s = Settings(t);
    s.deviceColourOrder = deviceOrder;
    Run(s);
    const uint32_t glyph = vertices[4 * 15].color;
    const uint32_t quad = vertices[4 * 16].color;
    EXPECT_EQ(glyph, deviceOrder ? 0xFF102030u : 0xFF302010u);
    EXPECT_EQ(quad, 0xFF102030u);
  }
  caps->swapsColorBytes = saved;
}

TEST_F(TextLayoutTest, QuadsStandForTheirTagAndScaleWithTheSize) {
  AddGlyph(u'a', 5);
  Run(Settings(u"a<quad width=2 height=1 x=0.5 y=0.25>a"));
  const TextVertex* quad = &vertices[4];
  EXPECT_FLOAT_EQ(quad[0].position.x, 5);
  EXPECT_FLOAT_EQ(quad[1].position.x, 25);  // twice as wide as the font's size is high
  EXPECT_FLOAT_EQ(quad[0].position.y, -2);
  EXPECT_FLOAT_EQ(quad[2].position.y, 8);
  EXPECT_FLOAT_EQ(quad[0].uv0.x, 0.5f);
  EXPECT_FLOAT_EQ(quad[0].uv0.y, 1.25f);
  EXPECT_FLOAT_EQ(quad[2].uv0.y, 0.25f);
  EXPECT_FLOAT_EQ(builder.advances[1], 20);
  // The tag's other characters are degenerate quads at the pen; the next glyph follows the quad.
  const int32_t after = static_cast<int32_t>(std::u16string(u"a<quad width=2 height=1 x=0.5 y=0.25>").size());
  EXPECT_FLOAT_EQ(vertices[4 * after].position.x, 25);
  EXPECT_EQ(builder.indexLists[0].size, 18u);
}

TEST_F(TextLayoutTest, AlignmentMovesLinesAboutTheOrigin) {
  AddGlyph(u'a', 10);
  struct Case {
    int32_t alignment;
    float left;
    float rectX;
  } cases[] = {{0, 0, 0}, {1, -15, -15}, {2, -30, -30}, {5, 0, 0}};
  for (const Case& c : cases) {
    TextLayoutSettings s = Settings(u"aaa\na");
    s.alignment = c.alignment;
    Run(s);
    EXPECT_FLOAT_EQ(vertices[0].position.x, c.left) << c.alignment;
    const FloatRect rect = builder.GetTextRect();
    EXPECT_FLOAT_EQ(rect.x, c.rectX) << c.alignment;
    EXPECT_FLOAT_EQ(rect.width, c.alignment > 2 ? 0 : 30) << c.alignment;
  }
}

TEST_F(TextLayoutTest, AnOverflowingLineIsDroppedUnlessKept) {
  AddGlyph(u'a', 10);
  TextLayoutSettings s = Settings(u"a\na\na");
  s.extents.y = 25;
  EXPECT_FALSE(Run(s));
  EXPECT_EQ(builder.lines.size, 2u);
  EXPECT_EQ(builder.GetVertexCount(), 4 * 4);
  EXPECT_EQ(builder.placements.size, 4u);
  s = Settings(u"a\na\na");
  s.extents.y = 25;
  s.keepAfterOverflow = true;
  EXPECT_FALSE(Run(s));
  EXPECT_EQ(builder.lines.size, 3u);
  EXPECT_EQ(builder.GetVertexCount(), 4 * 6);
}

TEST_F(TextLayoutTest, LongTextsStopAtTheCharacterLimit) {
  AddGlyph(u'a', 1);
  const std::u16string longText(20000, u'a');
  reports.Reports().clear();
  Run(Settings(longText));
  EXPECT_EQ(builder.maxCharacters, kMaxTextCharacters);
  EXPECT_EQ(builder.GetVertexCount(), 4 * (kMaxTextCharacters + 1));
  EXPECT_EQ(reports.Count(), 1u);
  // A vertex array too small for the text lays out what fits.
  TextLayoutSettings s = Settings(u"aaaa");
  ResizeArrayElements(vertices, 12, kMemoryTagDefault);
  Run(s);
  EXPECT_EQ(builder.maxCharacters, 2);
  EXPECT_EQ(builder.GetVertexCount(), 12);
}

}  // namespace
