// The glyph table and the dynamic atlas on DejaVu Sans: atlas bytes against FreeType called directly,
// first-fit packing, rotation, growth, rebuilds with their one notification, both upload routes, key
// normalisation and the width query.
#include <algorithm>
#include <cstring>

#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/managed_asset_lookup.h"
#include "objects/interfaces/managed_method_call.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_classes.h"
#include "ui/tests/text/freetype_reference.h"
#include "ui/tests/text/text_test_support.h"
#include "ui/text/glyph_rendering.h"
#include "ui/text/text_mesh_hooks.h"

namespace {

class GlyphAtlasTest : public TextTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineTextureClasses());
    TextTest::SetUp();
    device = new RecordingRenderDevice();
    SetMainRenderDevice(device);
    SetCurrentRenderDevice(device);
    GraphicsCapabilities* caps = GetGraphicsCapabilities();
    savedMaxSize = caps->maxTextureSize;
    savedNpot = caps->nonPowerOfTwoSupport;
    std::memcpy(savedFormats, caps->textureFormatSupported, sizeof savedFormats);
    caps->maxTextureSize = 16384;
    caps->nonPowerOfTwoSupport = 2;
    std::memset(caps->textureFormatSupported, 1, sizeof caps->textureFormatSupported);
    caps->updatesTexturesThroughImage = 0;
    // A CPU copy of the atlas texture, written as the device would write it.
    device->inspect = [this](const RecordedCall& call) {
      if (call.operation != kRenderDeviceOperationUpdateTextureRegion) return;
      const int32_t x = static_cast<int32_t>(call.numbers[2]), y = static_cast<int32_t>(call.numbers[3]);
      const int32_t w = static_cast<int32_t>(call.numbers[4]), h = static_cast<int32_t>(call.numbers[5]);
      const auto* bytes = static_cast<const uint8_t*>(call.pointers[0]);
      // A reset clears the whole texture, at whatever size the atlas has grown to.
      if (x == 0 && y == 0 && w * h >= static_cast<int32_t>(mirror.size())) {
        mirrorWidth = w;
        mirror.assign(static_cast<size_t>(w) * h, 0xAB);
      }
      ASSERT_LE(x + w, mirrorWidth);
      ASSERT_LE((y + h) * mirrorWidth, static_cast<int32_t>(mirror.size()));
      for (int32_t row = 0; row < h; ++row) std::memcpy(&mirror[(y + row) * mirrorWidth + x], bytes + row * w, w);
    };
  }
  void TearDown() override {
    SetTextMeshCacheClearHook(nullptr);
    SetFontAtlasRebuiltMethod(nullptr);
    DynamicArray<Object*> objects;
    objects.tag = kMemoryTagDefault;
    CollectObjectsOfClass(&Texture::typeInfo, objects, 0);
    for (Object* object : objects) DestroyObjectNow(object);
    objects.FreeStorage();
    TextTest::TearDown();
    UndefineTextureClasses();
    GraphicsCapabilities* caps = GetGraphicsCapabilities();
    caps->maxTextureSize = savedMaxSize;
    caps->nonPowerOfTwoSupport = savedNpot;
    std::memcpy(caps->textureFormatSupported, savedFormats, sizeof savedFormats);
    caps->updatesTexturesThroughImage = 0;
    SetMainRenderDevice(nullptr);
    SetCurrentRenderDevice(nullptr);
    delete device;
  }

  // DejaVu Sans as a dynamic font with an atlas texture of its own, emptied.
  FontAsset* NewAtlasFont(int32_t fontSize) {
    FontAsset* font = NewMemoryFont("DejaVuSans.ttf", fontSize);
    if (font == nullptr) return nullptr;
    auto* texture = static_cast<Texture2D*>(CreateObjectOfType(&Texture2D::typeInfo, 0, kMemoryTagDefault, 0));
    if (texture == nullptr) return nullptr;
    font->texture = texture->GetObjectId();
    MirrorAtlas(*font->fontData);
    return font->fontData->ResetAtlas() ? font : nullptr;
  }
  void MirrorAtlas(const FontData& data) {
    mirrorWidth = data.atlasWidth;
    mirror.assign(static_cast<size_t>(data.atlasWidth) * data.atlasHeight, 0xAB);
  }
  Texture2D* AtlasOf(FontAsset* font) { return dynamic_cast<Texture2D*>(ResolveObjectReference(&font->texture)); }

  // Each glyph of text, read back from atlas (rows of the atlas width) through its uv rectangle
  // without the padding, equals FreeType's bitmap of it; rotated cells hold the bitmap turned.
  void ExpectCellsHoldFreeTypeBitmaps(FontData& data, const std::u16string& text, int32_t size, const uint8_t* atlas,
                                      int32_t atlasRowBytes, int* rotatedCount, int* uprightCount) {
    const int32_t flags = GetGlyphLoadFlags(kGlyphRenderAntialiased);
    for (char16_t ch : text) {
      if (ch == u' ') continue;
      FloatRect vertex, uv;
      bool rotated = false;
      data.GetGlyphRects(ch, size, 0, 1.0f, &vertex, &uv, &rotated, nullptr);
      const ReferenceGlyph reference =
          RenderReferenceGlyph(FontPath("DejaVuSans.ttf"), ch, size, flags, (flags >> 16) & 15);
      ASSERT_TRUE(reference.found);
      const int32_t pad = data.glyphPadding;
      const int32_t cellW = static_cast<int32_t>(uv.width * data.atlasWidth + 0.5f) - 2 * pad;
      const int32_t cellH = static_cast<int32_t>(-uv.height * data.atlasHeight + 0.5f) - 2 * pad;
      const int32_t x0 = static_cast<int32_t>(uv.x * data.atlasWidth + 0.5f) + pad;
      const int32_t y0 = static_cast<int32_t>((uv.y + uv.height) * data.atlasHeight + 0.5f) + pad;
      const int32_t w = reference.width, h = reference.rowCount;
      EXPECT_EQ(rotated, w > h) << static_cast<char>(ch);
      (rotated ? *rotatedCount : *uprightCount) += 1;
      ASSERT_EQ(cellW, rotated ? h : w) << static_cast<char>(ch);
      ASSERT_EQ(cellH, rotated ? w : h) << static_cast<char>(ch);
      int32_t mismatches = 0;
      for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
          // The turned buffer is h wide: byte (w-1-x) x h + (h-1-y).
          const int32_t cx = rotated ? h - 1 - y : x, cy = rotated ? w - 1 - x : y;
          if (atlas[(y0 + cy) * atlasRowBytes + x0 + cx] != reference.rows[y * w + x]) ++mismatches;
        }
      }
      EXPECT_EQ(mismatches, 0) << static_cast<char>(ch);
    }
  }

  RecordingRenderDevice* device = nullptr;
  int32_t savedMaxSize = 0;
  int32_t savedNpot = 0;
  uint8_t savedFormats[kTextureFormatCount] = {};
  std::vector<uint8_t> mirror;
  int32_t mirrorWidth = 0;
};

TEST_F(GlyphAtlasTest, AtlasCellsHoldFreeTypesBitmapsOnBothUploadRoutes) {
  const std::u16string text = u"Hello, world";
  FontAsset* font = NewAtlasFont(16);
  ASSERT_NE(font, nullptr);
  FontData& data = *font->fontData;
  ASSERT_TRUE(data.EnsureGlyphs(text.data(), static_cast<int32_t>(text.size()), 32, 1.0f, 0, nullptr));
  ASSERT_EQ(data.atlasWidth, mirrorWidth);
  int rotated = 0, upright = 0;
  ExpectCellsHoldFreeTypeBitmaps(data, text, 32, mirror.data(), mirrorWidth, &rotated, &upright);
  EXPECT_GT(rotated, 0);
  EXPECT_GT(upright, 0);

  // Through the CPU image: nothing goes to the device region by region; the image is uploaded.
  GetGraphicsCapabilities()->updatesTexturesThroughImage = 1;
  FontAsset* imageFont = NewAtlasFont(16);
  ASSERT_NE(imageFont, nullptr);
  const size_t regionCalls = device->Count(kRenderDeviceOperationUpdateTextureRegion);
  const size_t uploads = device->Count(kRenderDeviceOperationUploadTexture2D);
  ASSERT_TRUE(imageFont->fontData->EnsureGlyphs(text.data(), static_cast<int32_t>(text.size()), 32, 1.0f, 0, nullptr));
  EXPECT_EQ(device->Count(kRenderDeviceOperationUpdateTextureRegion), regionCalls);
  EXPECT_GT(device->Count(kRenderDeviceOperationUploadTexture2D), uploads);
  ImageView view;
  ASSERT_TRUE(AtlasOf(imageFont)->GetWritableImage(view, 0, 0));
  rotated = upright = 0;
  ExpectCellsHoldFreeTypeBitmaps(*imageFont->fontData, text, 32, view.pixels, view.rowBytes, &rotated, &upright);
}

TEST_F(GlyphAtlasTest, FirstFitPacksFromTheTileCornerAndTurnsWideGlyphs) {
  // Font size 8 makes the packing tile 64 texels.
  FontAsset* font = NewAtlasFont(8);
  ASSERT_NE(font, nullptr);
  FontData& data = *font->fontData;
  ASSERT_EQ(data.tileSize, 64);
  data.glyphPadding = 1;
  data.glyphGap = 0;
  const int32_t flags = GetGlyphLoadFlags(kGlyphRenderAntialiased);
  // A tall glyph first: 10 x 20 texels when one of these sizes gives it.
  uint32_t tall = '1';
  int32_t tallSize = 26;
  for (int32_t size = 10; size <= 40; ++size) {
    const ReferenceGlyph r = RenderReferenceGlyph(FontPath("DejaVuSans.ttf"), '1', size, flags, (flags >> 16) & 15);
    if (r.width == 10 && r.rowCount == 20) tallSize = size;
  }
  const ReferenceGlyph tallRef = RenderReferenceGlyph(FontPath("DejaVuSans.ttf"), tall, tallSize, flags, (flags >> 16) & 15);
  ASSERT_TRUE(tallRef.found && tallRef.width < tallRef.rowCount);
  ASSERT_TRUE(data.RasterizeGlyphIntoAtlas(tall, tallSize, 1.0f, 0));
  ASSERT_EQ(data.placedRects.size, 1u);
  const AtlasRect first = data.placedRects[0];
  EXPECT_EQ(first.x, 0);
  EXPECT_EQ(first.y, 0);
  EXPECT_EQ(first.width, tallRef.width + 2);
  EXPECT_EQ(first.height, tallRef.rowCount + 2);
  ASSERT_EQ(data.cornerCandidates.size, 2u);
  // x + y order: (w + 2, 0) before (0, h + 2) since the glyph is taller than wide.
  EXPECT_EQ(data.cornerCandidates[0].x, tallRef.width + 2);
  EXPECT_EQ(data.cornerCandidates[0].y, 0);
  EXPECT_EQ(data.cornerCandidates[1].x, 0);
  EXPECT_EQ(data.cornerCandidates[1].y, tallRef.rowCount + 2);
  FloatRect vertex, uv;
  bool rotated = true;
  data.GetGlyphRects(tall, tallSize, 0, 1.0f, &vertex, &uv, &rotated, nullptr);
  EXPECT_FALSE(rotated);
  // The quad grows by the padding on every side.
  EXPECT_FLOAT_EQ(vertex.x, tallRef.left - 1.0f);
  EXPECT_FLOAT_EQ(vertex.y, tallRef.top + 1.0f);
  EXPECT_FLOAT_EQ(vertex.width, tallRef.width + 2.0f);
  EXPECT_FLOAT_EQ(vertex.height, -tallRef.rowCount - 2.0f);
  // The uv rectangle starts at the far (bottom) edge and has a negative height.
  EXPECT_FLOAT_EQ(uv.x, 0);
  EXPECT_FLOAT_EQ(uv.y, (tallRef.rowCount + 2.0f) / data.atlasHeight);
  EXPECT_FLOAT_EQ(uv.height, -(tallRef.rowCount + 2.0f) / data.atlasHeight);

  // A wide glyph is stored turned: as many texels wide as the bitmap is high.
  const ReferenceGlyph wideRef = RenderReferenceGlyph(FontPath("DejaVuSans.ttf"), '-', 40, flags, (flags >> 16) & 15);
  ASSERT_GT(wideRef.width, wideRef.rowCount);
  ASSERT_TRUE(data.RasterizeGlyphIntoAtlas('-', 40, 1.0f, 0));
  const AtlasRect second = data.placedRects[1];
  EXPECT_EQ(second.width, wideRef.rowCount + 2);
  EXPECT_EQ(second.height, wideRef.width + 2);
  data.GetGlyphRects('-', 40, 0, 1.0f, &vertex, &uv, &rotated, nullptr);
  EXPECT_TRUE(rotated);
  // Placed at the first candidate that fits, then slid left and up: beside the first cell.
  EXPECT_EQ(second.x, first.width);
  EXPECT_EQ(second.y, 0);
  for (const AtlasRect& a : {first, second}) EXPECT_FALSE(data.RectIsFree(a));
  EXPECT_FALSE(data.RectIsFree(AtlasRect{60, 0, 5, 5}));   // past the tile
  EXPECT_FALSE(data.RectIsFree(AtlasRect{-1, 40, 5, 5}));  // before it
  EXPECT_TRUE(data.RectIsFree(AtlasRect{0, 40, 5, 5}));
}

TEST_F(GlyphAtlasTest, PackingIsFirstFitInAntiDiagonalOrderSlidingLeftThenUp) {
  FontAsset* font = NewAtlasFont(8);
  ASSERT_NE(font, nullptr);
  FontData& data = *font->fontData;
  ASSERT_EQ(data.tileSize, 64);
  // A 10 x 20 glyph with padding 1 and gap 0 is a 12 x 22 cell.
  AtlasRect cell;
  ASSERT_TRUE(data.PackCell(12, 22, &cell));
  EXPECT_EQ(cell.x, 0);
  EXPECT_EQ(cell.y, 0);
  EXPECT_EQ(cell.width, 12);
  EXPECT_EQ(cell.height, 22);
  ASSERT_EQ(data.cornerCandidates.size, 2u);
  EXPECT_EQ(data.cornerCandidates[0].x, 12);
  EXPECT_EQ(data.cornerCandidates[0].y, 0);
  EXPECT_EQ(data.cornerCandidates[1].x, 0);
  EXPECT_EQ(data.cornerCandidates[1].y, 22);
  // The next cell takes (12, 0), which adds (12, 10) and (22, 0); all three corners now lie on the
  // anti-diagonal x + y = 22, the smallest x first.
  ASSERT_TRUE(data.PackCell(10, 10, &cell));
  EXPECT_EQ(cell.x, 12);
  EXPECT_EQ(cell.y, 0);
  ASSERT_EQ(data.cornerCandidates.size, 3u);
  EXPECT_EQ(data.cornerCandidates[0].x, 0);
  EXPECT_EQ(data.cornerCandidates[1].x, 12);
  EXPECT_EQ(data.cornerCandidates[2].x, 22);
  ASSERT_TRUE(data.PackCell(40, 12, &cell));
  EXPECT_EQ(cell.x, 0);
  EXPECT_EQ(cell.y, 22);
  ASSERT_TRUE(data.PackCell(60, 30, &cell));
  EXPECT_EQ(cell.x, 0);
  EXPECT_EQ(cell.y, 34);
  // The scan starts at the current candidate, (40, 22); the cell found there slides up to the top.
  ASSERT_TRUE(data.PackCell(5, 5, &cell));
  EXPECT_EQ(cell.x, 40);
  EXPECT_EQ(cell.y, 0);
  // No room left in the tile: the next tile begins at its corner.
  ASSERT_TRUE(data.PackCell(64, 64, &cell));
  EXPECT_EQ(data.tileIndex, 1);
  EXPECT_EQ(cell.x, 0);
  EXPECT_EQ(cell.y, 0);
  EXPECT_FALSE(data.PackCell(65, 1, &cell));
}

TEST_F(GlyphAtlasTest, AFullTileMovesToTheNextTileAcrossTheTexture) {
  FontAsset* font = NewAtlasFont(8);
  ASSERT_NE(font, nullptr);
  FontData& data = *font->fontData;
  // 64-texel tiles: 4 across a 256 atlas. Characters of 40 pixels fill a tile after a few glyphs.
  const std::u16string text = u"ABCDEFGHIJKL";
  ASSERT_TRUE(data.EnsureGlyphs(text.data(), static_cast<int32_t>(text.size()), 40, 1.0f, 0, nullptr));
  ASSERT_GT(data.tileIndex, 0);
  ASSERT_EQ(data.atlasWidth, 256);
  FloatRect vertex, uv;
  bool rotated;
  data.GetGlyphRects(u'L', 40, 0, 1.0f, &vertex, &uv, &rotated, nullptr);
  const int32_t tileX = (data.tileIndex * data.tileSize) % data.atlasWidth;
  const int32_t tileY = data.tileSize * ((data.tileIndex * data.tileSize) / data.atlasWidth);
  const AtlasRect last = data.placedRects[data.placedRects.size - 1];
  EXPECT_FLOAT_EQ(uv.x * data.atlasWidth, static_cast<float>(tileX + last.x));
  EXPECT_FLOAT_EQ((uv.y + uv.height) * data.atlasHeight, static_cast<float>(tileY + last.y));
}

TEST_F(GlyphAtlasTest, GrowthDoublesOneSideAtATimeAndResetsStopAtTheTextureLimit) {
  FontAsset* font = NewAtlasFont(16);
  ASSERT_NE(font, nullptr);
  FontData& data = *font->fontData;
  const std::pair<int32_t, int32_t> steps[] = {{256, 512}, {512, 512}, {512, 1024}, {1024, 1024}};
  for (const auto& step : steps) {
    data.GrowAtlas(40);
    EXPECT_EQ(data.atlasWidth, step.first);
    EXPECT_EQ(data.atlasHeight, step.second);
  }
  // Tiles hold at least four glyphs of the size across, and never exceed the atlas width.
  EXPECT_EQ(data.tileSize, 256);
  data.GrowAtlas(400);
  EXPECT_EQ(data.tileSize, 1024);

  GetGraphicsCapabilities()->maxTextureSize = 512;
  reports.Reports().clear();
  EXPECT_FALSE(data.ResetAtlas());
  EXPECT_EQ(data.atlasWidth, 512);
  EXPECT_EQ(data.atlasHeight, 512);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("512"), std::string::npos);
  EXPECT_TRUE(data.ResetAtlas());
  auto* texture = AtlasOf(font);
  EXPECT_EQ(texture->width, 512);
  EXPECT_EQ(texture->GetFormat(), 1);
}

// A managed runtime that only counts the calls it is asked to make.
struct CountingRuntime : ScriptRuntimeInterface {
  int calls = 0;
  ManagedObject* lastArgument = nullptr;
  bool InvokeManagedMethod(const ManagedMethodCall& call, ManagedObject**) override {
    ++calls;
    lastArgument = static_cast<ManagedObject*>(call.arguments[0]);
    return true;
  }
};
struct WrapperLookup : ManagedAssetLookup {
  ManagedObject* GetOrCreateScriptObject(Object*) override { return reinterpret_cast<ManagedObject*>(&wrapper); }
  int wrapper = 0;
};

FontData* gRefreshFont = nullptr;
int gRefreshes = 0;
// The text refresh after a rebuild asks for more glyphs than fit again.
void AskForMoreGlyphs() {
  ++gRefreshes;
  if (gRefreshes > 1 || gRefreshFont == nullptr) return;
  std::u16string more;
  for (char16_t c = 0x410; c < 0x450; ++c) more.push_back(c);  // Cyrillic
  gRefreshFont->EnsureGlyphs(more.data(), static_cast<int32_t>(more.size()), 48, 1.0f, 0, nullptr);
}

TEST_F(GlyphAtlasTest, AnOverflowingTextGrowsTheAtlasAndTellsTheManagedSideOnce) {
  FontAsset* font = NewAtlasFont(16);
  ASSERT_NE(font, nullptr);
  FontData& data = *font->fontData;
  CountingRuntime runtime;
  WrapperLookup lookup;
  SetScriptRuntimeInterface(&runtime);
  SetManagedAssetLookup(&lookup);
  int method = 0;
  SetFontAtlasRebuiltMethod(reinterpret_cast<ManagedMethod*>(&method));
  gRefreshFont = &data;
  gRefreshes = 0;
  SetTextMeshCacheClearHook(&AskForMoreGlyphs);

  std::u16string text;
  for (char16_t c = u'!'; c <= u'~'; ++c) text.push_back(c);
  ASSERT_TRUE(data.EnsureGlyphs(text.data(), static_cast<int32_t>(text.size()), 40, 1.0f, 0, nullptr));
  EXPECT_GT(data.atlasWidth * data.atlasHeight, 256 * 256);
  EXPECT_TRUE(data.atlasWidth == 2 * data.atlasHeight || data.atlasHeight == 2 * data.atlasWidth ||
              data.atlasWidth == data.atlasHeight);
  // The refresh's own request rebuilt again inside the first: still one call.
  EXPECT_GE(gRefreshes, 2);
  EXPECT_EQ(runtime.calls, 1);
  EXPECT_EQ(runtime.lastArgument, reinterpret_cast<ManagedObject*>(&lookup.wrapper));
  // The inner rebuild kept this frame's glyphs (stamped by the outer request) and added its own.
  for (char16_t c : text) EXPECT_TRUE(data.HasGlyph(c, 40, 0, 1.0f, nullptr)) << static_cast<char>(c);
  EXPECT_TRUE(data.HasGlyph(0x410, 48, 0, 1.0f, nullptr));

  SetScriptRuntimeInterface(nullptr);
  SetManagedAssetLookup(nullptr);
}

TEST_F(GlyphAtlasTest, OneOverflowGrowsOneSide) {
  FontAsset* font = NewAtlasFont(16);
  ASSERT_NE(font, nullptr);
  FontData& data = *font->fontData;
  std::u16string text;
  for (char16_t c = u'A'; c <= u'Z'; ++c) text.push_back(c);
  for (char16_t c = u'a'; c <= u'z'; ++c) text.push_back(c);
  ASSERT_TRUE(data.EnsureGlyphs(text.data(), static_cast<int32_t>(text.size()), 48, 1.0f, 0, nullptr));
  EXPECT_EQ(data.atlasWidth, 256);
  EXPECT_EQ(data.atlasHeight, 512);
  for (char16_t c : text) EXPECT_TRUE(data.HasGlyph(c, 48, 0, 1.0f, nullptr)) << static_cast<char>(c);
}

TEST_F(GlyphAtlasTest, KeysAreNormalisedAndStaticFontsWarn) {
  FontAsset* font = NewAtlasFont(16);
  ASSERT_NE(font, nullptr);
  FontData& data = *font->fontData;
  const char16_t a = u'a';
  ASSERT_TRUE(data.EnsureGlyphs(&a, 1, 600, 1.0f, 0, nullptr));
  EXPECT_TRUE(data.HasGlyph('a', 500, 0, 1.0f, nullptr));
  EXPECT_TRUE(data.HasGlyph('a', 600, 0, 1.0f, nullptr));
  // Control characters are never rendered; a dynamic font has every character from 32 up.
  const char16_t controls[] = {u'\t', u'\n', 31};
  ASSERT_TRUE(data.EnsureGlyphs(controls, 3, 0, 1.0f, 0, nullptr));
  EXPECT_EQ(data.glyphIndex.size, 1u);
  EXPECT_FALSE(data.HasCharacter(31, 0, 0));
  EXPECT_TRUE(data.HasCharacter(0x4E00, 0, 0));

  FontAsset* fixed = NewFont(16);
  FontData& table = *fixed->fontData;
  ASSERT_TRUE(table.AddGlyphRecord({0, 0, 1, 1}, {0, 0, 8, -8}, 9, 'x', false, 0, 0, 1.0f));
  // The first record of a key stays indexed.
  ASSERT_TRUE(table.AddGlyphRecord({0, 0, 1, 1}, {0, 0, 8, -8}, 12, 'x', false, 16, 0, 1.0f));
  EXPECT_EQ(table.glyphs.size, 2u);
  EXPECT_EQ(table.glyphIndex.size, 1u);
  int32_t warning = 0;
  EXPECT_TRUE(table.HasGlyph('x', 16, 0, 1.0f, &warning));
  EXPECT_TRUE(table.HasGlyph('x', 0, 0, 1.0f, &warning));
  EXPECT_EQ(warning, 0);
  EXPECT_FALSE(table.HasGlyph('x', 20, 0, 1.0f, &warning));
  EXPECT_EQ(warning, 1);
  warning = 0;
  EXPECT_FLOAT_EQ(table.GetGlyphAdvance('x', 16, 1, 1.0f, &warning), 9);
  EXPECT_EQ(warning, 2);
  table.advanceScale = 2;
  EXPECT_FLOAT_EQ(table.GetGlyphAdvance('x', 0, 0, 1.0f, nullptr), 18);
  // Upper-case fonts fold lower-case letters onto their capitals by the low byte.
  table.characterMapping = kCharacterMappingUpperCase;
  ASSERT_TRUE(table.AddGlyphRecord({0, 0, 1, 1}, {0, 0, 8, -8}, 7, 'Q', false, 0, 0, 1.0f));
  EXPECT_TRUE(table.HasGlyph('q', 0, 0, 1.0f, nullptr));
  EXPECT_TRUE(table.HasGlyph(0x100 + 'q', 0, 0, 1.0f, nullptr));
  table.characterMapping = kCharacterMappingLowerCase;
  EXPECT_TRUE(table.HasGlyph('X', 0, 0, 1.0f, nullptr));
}

TEST_F(GlyphAtlasTest, CharacterIndexAtWidth) {
  FontAsset* font = NewAtlasFont(16);
  ASSERT_NE(font, nullptr);
  FontData& data = *font->fontData;
  const std::u16string text = u"iiii";
  EXPECT_EQ(data.GetCharacterIndexAtWidth(text.data(), 0, 100, 0, 0), 0);
  const float advance = [&] {
    data.EnsureGlyphs(text.data(), 1, 0, 1.0f, 0, nullptr);
    return data.GetGlyphAdvance('i', 0, 0, 1.0f, nullptr);
  }();
  ASSERT_GT(advance, 0);
  EXPECT_EQ(data.GetCharacterIndexAtWidth(text.data(), 4, advance * 2.5f, 0, 0), 2);
  EXPECT_EQ(data.GetCharacterIndexAtWidth(text.data(), 4, advance * 10, 0, 0), 4);
  // A character without a glyph (a control character is never rendered) has no advance.
  const std::u16string broken = u"i\ti";
  EXPECT_EQ(data.GetCharacterIndexAtWidth(broken.data(), 3, 1000, 0, 0), -1);
}

TEST_F(GlyphAtlasTest, RebuildingAllAtlasesEmptiesThemAndRefreshesTextOnce) {
  FontAsset* font = NewAtlasFont(16);
  ASSERT_NE(font, nullptr);
  const char16_t x = u'x';
  ASSERT_TRUE(font->fontData->EnsureGlyphs(&x, 1, 0, 1.0f, 0, nullptr));
  gRefreshFont = nullptr;
  gRefreshes = 0;
  SetTextMeshCacheClearHook(&AskForMoreGlyphs);
  RebuildAllFontAtlases();
  EXPECT_EQ(font->fontData->glyphIndex.size, 0u);
  EXPECT_EQ(gRefreshes, 1);
}

}  // namespace
