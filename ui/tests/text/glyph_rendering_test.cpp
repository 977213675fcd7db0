// Glyphs rendered through a font's faces against FreeType called directly on the same file: the
// plain, hinted and monochrome modes, synthetic bold and italic, scaled rendering and empty glyphs.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>
#include <set>

#include "ui/tests/text/freetype_reference.h"
#include "ui/tests/text/text_test_support.h"
#include "ui/text/face_cache.h"
#include "ui/text/font_class.h"
#include "ui/text/glyph_rendering.h"

namespace {

using GlyphRenderingTest = TextTest;

// A bitmap's rows start pitch bytes apart, which can be more than the width, so only the first
// width bytes of each row are kept and the padding never reaches a comparison. With width 5 and
// pitch 8, row 0 gives bytes 0 to 4 and row 1 bytes 8 to 12. A height of 0 gives an empty vector
// without touching pixels.
std::vector<uint8_t> Rows(const uint8_t* pixels, const RenderedGlyph& glyph) {
  std::vector<uint8_t> rows;
  for (int32_t row = 0; row < glyph.height; ++row) {
    const uint8_t* line = pixels + static_cast<long>(row) * glyph.pitch;
    rows.insert(rows.end(), line, line + glyph.width);
  }
  return rows;
}

TEST_F(GlyphRenderingTest, AntialiasedAndHintedGlyphsEqualFreeTypeItself) {
  struct Case {
    uint32_t ch;
    int32_t size;
    int32_t mode;
    // The FreeType flags that the row's mode has to amount to. They go to the reference alone;
    // RenderGlyph is told nothing but the mode.
    int32_t loadFlags;
  } cases[] = {
      {'A', 32, kGlyphRenderAntialiased, FT_LOAD_NO_HINTING}, {'g', 12, kGlyphRenderAntialiased, FT_LOAD_NO_HINTING},
      {'@', 48, kGlyphRenderAntialiased, FT_LOAD_NO_HINTING}, {'A', 32, kGlyphRenderHinted, FT_LOAD_DEFAULT},
      {'Q', 17, kGlyphRenderHinted, FT_LOAD_DEFAULT},         {0xE9, 24, kGlyphRenderAntialiased, FT_LOAD_NO_HINTING},
  };
  FontAsset* font = NewMemoryFont("DejaVuSans.ttf");
  ASSERT_NE(font, nullptr);
  for (const Case& c : cases) {
    // One font serves all the cases, so the mode has to be set again before each render.
    font->fontData->renderMode = c.mode;
    RenderedGlyph glyph{};
    const uint8_t* pixels = font->fontData->RenderGlyph(c.ch, c.size, 1.0f, 0, &glyph);
    const ReferenceGlyph reference =
        RenderReferenceGlyph(FontPath("DejaVuSans.ttf"), c.ch, c.size, c.loadFlags, FT_RENDER_MODE_NORMAL);
    // Checked before the measurements, which mean nothing if the reference has no glyph to
    // measure.
    ASSERT_TRUE(reference.found);
    ASSERT_NE(pixels, nullptr) << c.ch;
    EXPECT_EQ(glyph.width, reference.width) << c.ch;
    EXPECT_EQ(glyph.height, reference.rowCount) << c.ch;
    EXPECT_EQ(glyph.vertexRect.x, reference.left) << c.ch;
    EXPECT_EQ(glyph.vertexRect.y, reference.top) << c.ch;
    EXPECT_EQ(glyph.vertexRect.width, reference.width);
    // The rectangle starts at the top edge with y pointing up, so its height is negative: a top of
    // 23 with 24 rows ends at -1, one pixel below the baseline.
    EXPECT_EQ(glyph.vertexRect.height, -reference.rowCount);
    // FreeType counts this advance in 64ths of a pixel, and the glyph keeps whole pixels: 1400 /
    // 64 = 21.875 becomes 22.
    EXPECT_EQ(glyph.advance, std::round(reference.advanceX / 64.0)) << c.ch;
    EXPECT_EQ(Rows(pixels, glyph), reference.rows) << c.ch << " at " << c.size;
  }
}

TEST_F(GlyphRenderingTest, ScaledGlyphsAreRenderedLargerAndMeasuredInFontPixels) {
  FontAsset* font = NewMemoryFont("DejaVuSans.ttf");
  ASSERT_NE(font, nullptr);
  RenderedGlyph glyph{};
  // Size 16 at scale 2 needs a 32-pixel bitmap, so the reference is taken at 32. The bitmap keeps
  // its full size; only the measurements are divided by the scale.
  const uint8_t* pixels = font->fontData->RenderGlyph('W', 16, 2.0f, 0, &glyph);
  const ReferenceGlyph reference =
      RenderReferenceGlyph(FontPath("DejaVuSans.ttf"), 'W', 32, FT_LOAD_NO_HINTING, FT_RENDER_MODE_NORMAL);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(Rows(pixels, glyph), reference.rows);
  // The rectangle is divided without rounding, so halves survive: a bitmap 33 pixels wide is 16.5
  // font pixels.
  EXPECT_FLOAT_EQ(glyph.vertexRect.x, reference.left / 2.0f);
  EXPECT_FLOAT_EQ(glyph.vertexRect.y, reference.top / 2.0f);
  EXPECT_FLOAT_EQ(glyph.vertexRect.width, reference.width / 2.0f);
  EXPECT_FLOAT_EQ(glyph.vertexRect.height, -reference.rowCount / 2.0f);
  // Unlike the rectangle, the advance is rounded to a whole font pixel, and only after the
  // division: 1978 / 64 / 2 = 15.45 becomes 15.
  EXPECT_EQ(glyph.advance, std::floor(reference.advanceX / 64.0 / 2.0 + 0.5));

  // A size of 0 is the font's own size.
  font->fontSize = 32;
  // The font's size of 32 at scale 1 calls for the same bitmap width as 16 at scale 2, so the
  // reference above serves again.
  RenderedGlyph own{};
  ASSERT_NE(font->fontData->RenderGlyph('W', 0, 1.0f, 0, &own), nullptr);
  EXPECT_EQ(own.width, reference.width);
}

TEST_F(GlyphRenderingTest, SyntheticStylesApplyOnlyWhereTheFaceLacksThem) {
  // The math family has a regular face only: bold and italic requests fall back to it.
  constexpr char kRegularOnly[] = "DejaVuMathTeXGyre.ttf";
  FontAsset* regular = NewMemoryFont(kRegularOnly);
  FontAsset* bold = NewMemoryFont("DejaVuSans-Bold.ttf");
  FontAsset* oblique = NewMemoryFont("DejaVuSans-Oblique.ttf");
  ASSERT_TRUE(regular != nullptr && bold != nullptr && oblique != nullptr);

  struct Synthetic {
    int32_t style;
    // Matrix terms in 16.16 fixed point, where 0x10000 is 1. Bold stretches x by 0x14000 = 1.25;
    // italic adds 0x4000 = 0.25 of y to x, so a point 20 pixels above the baseline moves 5 to the
    // right. Style 3 is both at once.
    long xx, xy;
  } synthetic[] = {{kFontStyleBold, 0x14000, 0}, {kFontStyleItalic, 0x10000, 0x4000}, {3, 0x14000, 0x4000}};
  for (const Synthetic& s : synthetic) {
    RenderedGlyph glyph{};
    const uint8_t* pixels = regular->fontData->RenderGlyph('H', 32, 1.0f, s.style, &glyph);
    ASSERT_NE(pixels, nullptr) << s.style;
    const ReferenceGlyph reference =
        RenderReferenceGlyph(FontPath(kRegularOnly), 'H', 32, FT_LOAD_NO_HINTING, FT_RENDER_MODE_NORMAL, s.xx, s.xy);
    EXPECT_EQ(glyph.width, reference.width) << s.style;
    EXPECT_EQ(glyph.vertexRect.x, reference.left) << s.style;
    EXPECT_EQ(Rows(pixels, glyph), reference.rows) << s.style;
  }

  // The regular DejaVu face made bold: its bold key holds the regular face, as a family without a
  // bold face would.
  FontAsset* sans = NewMemoryFont("DejaVuSans.ttf");
  ASSERT_NE(sans, nullptr);
  FT_Face regularFace = nullptr;
  ASSERT_TRUE(sans->fontData->faceCache->Lookup(FontKey{"DejaVu Sans", 0}, &regularFace));
  // Slot gives the address at which the cache keeps the face for this key, so FreeType writes the
  // new face straight into the cache. FT_New_Memory_Face does not copy the file, so the font's
  // bytes have to outlive the face.
  FT_Face* boldSlot = sans->fontData->faceCache->Slot(FontKey{"DejaVu Sans", 1});
  ASSERT_NE(boldSlot, nullptr);
  ASSERT_EQ(FT_New_Memory_Face(GetFontLibrary(), sans->fontData->fontFileBytes.data,
                               static_cast<FT_Long>(sans->fontData->fontFileBytes.size), 0, boldSlot),
            0);
  RenderedGlyph plain{}, widened{};
  ASSERT_NE(sans->fontData->RenderGlyph('A', 32, 1.0f, 0, &plain), nullptr);
  ASSERT_NE(sans->fontData->RenderGlyph('A', 32, 1.0f, kFontStyleBold, &widened), nullptr);
  // Both widths are whole pixels, hence the tolerance. A plain width of 22 gives 27.5 and accepts
  // 26 to 29, which a glyph left at 22 would still miss.
  EXPECT_NEAR(widened.width, 1.25 * plain.width, 2.0);

  struct Styled {
    FontAsset* font;
    const char* file;
    int32_t style;
  } unchanged[] = {{bold, "DejaVuSans-Bold.ttf", kFontStyleBold}, {oblique, "DejaVuSans-Oblique.ttf", kFontStyleItalic}};
  // These faces already carry the requested style, so the reference gets no matrix: a second
  // widening or slant would show up in the width or the rows.
  for (const Styled& s : unchanged) {
    RenderedGlyph glyph{};
    const uint8_t* pixels = s.font->fontData->RenderGlyph('H', 32, 1.0f, s.style, &glyph);
    ASSERT_NE(pixels, nullptr) << s.file;
    const ReferenceGlyph reference =
        RenderReferenceGlyph(FontPath(s.file), 'H', 32, FT_LOAD_NO_HINTING, FT_RENDER_MODE_NORMAL);
    EXPECT_EQ(glyph.width, reference.width) << s.file;
    EXPECT_EQ(Rows(pixels, glyph), reference.rows) << s.file;
  }
}

TEST_F(GlyphRenderingTest, MonochromeGlyphsSpanTheFullCoverageRange) {
  FontAsset* font = NewMemoryFont("DejaVuSans.ttf");
  ASSERT_NE(font, nullptr);
  font->fontData->renderMode = kGlyphRenderMonochrome;
  RenderedGlyph glyph{};
  const uint8_t* pixels = font->fontData->RenderGlyph('R', 24, 1.0f, 0, &glyph);
  ASSERT_NE(pixels, nullptr);
  const ReferenceGlyph reference =
      RenderReferenceGlyph(FontPath("DejaVuSans.ttf"), 'R', 24, FT_LOAD_TARGET_MONO, FT_RENDER_MODE_MONO);
  ASSERT_EQ(glyph.width, reference.width);
  ASSERT_EQ(glyph.height, reference.rowCount);
  const std::vector<uint8_t> rows = Rows(pixels, glyph);
  // FreeType's monochrome bitmaps hold one bit per pixel, while the glyph holds one byte. Ink has
  // to become 255, not 1, and the set must contain both values, so an all-blank bitmap fails too.
  EXPECT_EQ(std::set<uint8_t>(rows.begin(), rows.end()), (std::set<uint8_t>{0, 255}));
  EXPECT_EQ(rows, reference.rows);
}

TEST_F(GlyphRenderingTest, RenderModesMapToTheirLoadFlags) {
  ReportCapture capture;
  EXPECT_EQ(GetGlyphLoadFlags(0), FT_LOAD_NO_HINTING);
  EXPECT_EQ(GetGlyphLoadFlags(1), FT_LOAD_DEFAULT);
  EXPECT_EQ(GetGlyphLoadFlags(2), FT_LOAD_TARGET_MONO);
  // Mode 3 follows the system's font smoothing setting, so the expected flags depend on the
  // machine that runs the test.
  EXPECT_EQ(GetGlyphLoadFlags(3), IsSystemFontSmoothingOn() ? FT_LOAD_DEFAULT : FT_LOAD_TARGET_MONO);
  EXPECT_EQ(capture.Count(), 0u);
  // An unknown mode falls back to no hinting and makes one report. The count of 0 just before
  // shows that the four known modes are silent.
  EXPECT_EQ(GetGlyphLoadFlags(7), FT_LOAD_NO_HINTING);
  EXPECT_EQ(capture.Count(), 1u);
}

TEST_F(GlyphRenderingTest, AnEmptyGlyphGivesNoBitmapButItsAdvance) {
  FontAsset* font = NewMemoryFont("DejaVuSans.ttf");
  ASSERT_NE(font, nullptr);
  RenderedGlyph glyph{};
  EXPECT_EQ(font->fontData->RenderGlyph(' ', 32, 1.0f, 0, &glyph), nullptr);
  const ReferenceGlyph reference =
      RenderReferenceGlyph(FontPath("DejaVuSans.ttf"), ' ', 32, FT_LOAD_NO_HINTING, FT_RENDER_MODE_NORMAL);
  // The product is tested because one zero dimension is enough to make the bitmap empty.
  EXPECT_EQ(glyph.width * glyph.height, 0);
  EXPECT_EQ(glyph.advance, std::round(reference.advanceX / 64.0));
  EXPECT_GT(glyph.advance, 0);
}

}  // namespace
