// Script text generation over the fixed-metric font: best fit by halving, overflow modes, placement
// by anchor and pivot with the y flip, and the records handed to scripts.
#include "ui/tests/text/text_layout_fixture.h"
#include "ui/text/text_layout_result.h"

namespace {

class TextLayoutResultTest : public TextLayoutTest {
 protected:
  void TearDown() override {
    result.Destroy();
    TextLayoutTest::TearDown();
  }
  TextGenerationSettings Generation(const char* t) {
    utf8 = t;
    TextGenerationSettings s{};
    s.text = &utf8;
    s.fontData = data;
    s.color = Rgba8Color{255, 255, 255, 255};
    s.fontSize = 10;
    s.scaleFactor = 1;
    s.lineSpacing = 1;
    s.minSize = 10;
    s.maxSize = 40;
    s.extents = Float2{1000, 23};
    s.pivot = Float2{0.5f, 0.5f};
    return s;
  }
  CoreString utf8;
  TextLayoutResult result;
};

TEST_F(TextLayoutResultTest, BestFitFindsTheLargestSizeThatFits) {
  AddGlyph(u'a', 5);
  // One line is as high as its size, ascent 0.8 and descent 0.2 of it: up to 23 fits in 23.
  TextGenerationSettings s = Generation("a");
  s.bestFit = true;
  result.Populate(s, nullptr);
  ASSERT_TRUE(result.valid);
  EXPECT_EQ(result.fontSizeUsed, 23);
  // Minimum above maximum: the maximum is raised to it, and that one size is used.
  s.minSize = 30;
  s.maxSize = 20;
  result.Populate(s, nullptr);
  EXPECT_EQ(result.fontSizeUsed, 30);
  // Without best fit the font size is used, scaled.
  s = Generation("a");
  s.fontSize = 12;
  s.scaleFactor = 2;
  result.Populate(s, nullptr);
  EXPECT_EQ(result.fontSizeUsed, 24);
}

TEST_F(TextLayoutResultTest, OverflowOnBothAxesTurnsBestFitAndWrappingOff) {
  AddGlyph(u'a', 10);
  TextGenerationSettings s = Generation("aaaa aaaa aaaa");
  s.extents = Float2{50, 5};
  s.bestFit = true;
  s.minSize = 20;
  s.verticalOverflow = 1;
  s.horizontalOverflow = 1;
  s.updateBounds = true;
  result.Populate(s, nullptr);
  EXPECT_EQ(result.fontSizeUsed, 10);
  EXPECT_EQ(result.lines.size, 1u);
  // The reported bounds are the text's own.
  EXPECT_FLOAT_EQ(result.rectSize.x, 120);
  // Wrapping at the width otherwise.
  s.horizontalOverflow = 0;
  s.bestFit = false;
  result.Populate(s, nullptr);
  EXPECT_EQ(result.lines.size, 3u);
  EXPECT_FLOAT_EQ(result.rectSize.x, 50 + kTextExtentEpsilon);
}

TEST_F(TextLayoutResultTest, PivotAndAnchorPlaceTheFirstLineAtTheBoxTop) {
  AddGlyph(u'a', 10);
  TextGenerationSettings s = Generation("aa\naa");
  s.extents = Float2{100, 40};
  s.verticalOverflow = 1;
  result.Populate(s, nullptr);
  ASSERT_TRUE(result.valid);
  // A 100 x 40 box centred on the pivot; y points up after the flip.
  EXPECT_FLOAT_EQ(result.lines[0].topY, 20);
  EXPECT_FLOAT_EQ(result.characters[0].cursorX, -50);
  EXPECT_FLOAT_EQ(result.characters[0].cursorY, 20);
  EXPECT_FLOAT_EQ(result.characters[0].advance, 10);
  EXPECT_FLOAT_EQ(result.vertices[0].position.x, -50);
  EXPECT_FLOAT_EQ(result.vertices[0].position.y, 20);   // the glyph's top
  EXPECT_FLOAT_EQ(result.vertices[3].position.y, 12);   // its bottom, 8 below
  EXPECT_FLOAT_EQ(result.lines[1].topY, 8);
  ASSERT_EQ(result.characters.size, 6u);
  // Right column: lines end at the box's right edge.
  s.anchor = 2;
  result.Populate(s, nullptr);
  EXPECT_FLOAT_EQ(result.characters[2].cursorX, 50);
  const Float3 lower = ComputeTextAnchorOffset(Float2{100, 40}, FloatRect{0, 0, 20, 10}, 7, Float2{0, 0}, true);
  EXPECT_FLOAT_EQ(lower.x, 50);
  EXPECT_FLOAT_EQ(lower.y, 30 - 40);
  const Float3 beyond = ComputeTextAnchorOffset(Float2{100, 40}, FloatRect{0, 0, 20, 10}, 12, Float2{0.25f, 1}, false);
  EXPECT_FLOAT_EQ(beyond.x, -25);
  EXPECT_FLOAT_EQ(beyond.y, 0);
}

TEST_F(TextLayoutResultTest, VerticesAreFourPerCharacterLaidOut) {
  AddGlyph(u'a', 5);
  TextGenerationSettings s = Generation("a\xC3\xA9\xE2\x82\xAC");  // a, e acute, euro sign: 6 bytes
  result.Populate(s, nullptr);
  EXPECT_EQ(result.vertexCount, 16);
  EXPECT_EQ(result.vertices.size, 16u);
  // A dropped line: fewer characters laid out, and no more vertices than that.
  s = Generation("a\na\na");
  s.extents.y = 25;
  result.Populate(s, nullptr);
  EXPECT_EQ(result.vertexCount, 16);
  EXPECT_EQ(result.lines.size, 2u);
  // No font.
  s.fontData = nullptr;
  int32_t error = 0;
  result.Populate(s, &error);
  EXPECT_EQ(error, kTextErrorNoFont);
  EXPECT_FALSE(result.valid);
  EXPECT_EQ(result.vertexCount, 16);
}

}  // namespace
