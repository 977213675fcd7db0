// Glyph rendering through a font's faces (face search, synthetic-style transform, size, load, render,
// metrics) against a plain FreeType loop on the same face: the 95 printable ASCII characters at
// every size from 12 to 48 pixels, both in turn in every iteration. The glyph atlas filling itself
// with 3,000 distinct characters at 32 pixels against FreeType rendering them alone, with room for
// them and from the smallest atlas (growing and rebuilding). A rich, wrapped layout of the most
// characters a layout takes against a plain loop looking up the same advances and writing four
// vertices per character. A frame of 200 screen texts through the text-mesh cache against building
// their meshes every frame.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "graphics/device/graphics_capabilities.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_classes.h"
#include "ui/text/face_cache.h"
#include "ui/text/font_asset.h"
#include "ui/text/text_layout.h"
#include "ui/text/text_mesh_cache.h"

namespace {

constexpr char kFontFile[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int32_t kFirstSize = 12;
constexpr int32_t kLastSize = 48;
constexpr uint32_t kFirstCharacter = 32;
constexpr uint32_t kLastCharacter = 126;

FontAsset* gFont = nullptr;

FontAsset* Font() {
  if (gFont != nullptr) return gFont;
  std::ifstream file(kFontFile, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  gFont = AsFontAsset(CreateObjectOfType(&FontAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  if (gFont == nullptr || bytes.empty()) std::abort();
  FontData& data = *gFont->fontData;
  gFont->fontSize = 16;
  data.characterMapping = kCharacterMappingDynamic;
  if (!ResizeArrayElements(data.fontFileBytes, bytes.size(), data.fontFileBytes.tag)) std::abort();
  std::copy(bytes.begin(), bytes.end(), data.fontFileBytes.data);
  data.LoadMemoryFaces();
  return gFont;
}

void BM_RenderGlyphPaired(benchmark::State& state) {
  FontData& data = *Font()->fontData;
  FT_Face face = nullptr;
  if (!data.faceCache->Lookup(FontKey{"DejaVu Sans", 0}, &face) || face == nullptr) std::abort();
  PairedTimes paired;
  for (auto _ : state) {
    paired.engine += TimeNanoseconds([&] {
      uint32_t sum = 0;
      for (int32_t size = kFirstSize; size <= kLastSize; ++size) {
        for (uint32_t ch = kFirstCharacter; ch <= kLastCharacter; ++ch) {
          RenderedGlyph glyph;
          const uint8_t* pixels = data.RenderGlyph(ch, size, 1.0f, 0, &glyph);
          sum += pixels != nullptr ? pixels[0] : 0;
        }
      }
      benchmark::DoNotOptimize(sum);
    });
    paired.peer += TimeNanoseconds([&] {
      uint32_t sum = 0;
      FT_Set_Transform(face, nullptr, nullptr);
      for (int32_t size = kFirstSize; size <= kLastSize; ++size) {
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
        for (uint32_t ch = kFirstCharacter; ch <= kLastCharacter; ++ch) {
          if (FT_Load_Char(face, ch, FT_LOAD_NO_HINTING) != 0) continue;
          if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
          sum += face->glyph->bitmap.buffer != nullptr ? face->glyph->bitmap.buffer[0] : 0;
        }
      }
      benchmark::DoNotOptimize(sum);
    });
  }
  paired.Report(state, "freetype",
                static_cast<double>((kLastSize - kFirstSize + 1) * (kLastCharacter - kFirstCharacter + 1)));
}
BENCHMARK(BM_RenderGlyphPaired)->Unit(benchmark::kMillisecond);

constexpr int32_t kAtlasGlyphSize = 32;
constexpr size_t kAtlasCharacters = 3000;

// A dynamic DejaVu Sans font with an atlas texture of its own.
FontAsset* NewAtlasFont() {
  FontAsset* font = AsFontAsset(CreateObjectOfType(&FontAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  auto* texture = static_cast<Texture2D*>(CreateObjectOfType(&Texture2D::typeInfo, 0, kMemoryTagDefault, 0));
  if (font == nullptr || texture == nullptr) std::abort();
  FontData& data = *font->fontData;
  const FontData& source = *Font()->fontData;
  font->fontSize = 16;
  font->texture = texture->GetObjectId();
  data.characterMapping = kCharacterMappingDynamic;
  if (!ResizeArrayElements(data.fontFileBytes, source.fontFileBytes.size, data.fontFileBytes.tag)) std::abort();
  std::memcpy(data.fontFileBytes.data, source.fontFileBytes.data, source.fontFileBytes.size);
  data.LoadMemoryFaces();
  return font;
}

// The first 3,000 characters from 33 up that the face has.
std::u16string AtlasText(FT_Face face) {
  std::u16string text;
  for (uint32_t ch = 33; ch < 0xFFFF && text.size() < kAtlasCharacters; ++ch) {
    if (FT_Get_Char_Index(face, ch) != 0) text.push_back(static_cast<char16_t>(ch));
  }
  return text;
}

// roomy: the atlas already has the size the characters grow it to, as a font in use has; else it
// starts at 256 x 256 and grows and rebuilds on the way.
void EnsureGlyphsPaired(benchmark::State& state, bool roomy) {
  FontAsset* font = NewAtlasFont();
  FontData& data = *font->fontData;
  FT_Face face = nullptr;
  if (!Font()->fontData->faceCache->Lookup(FontKey{"DejaVu Sans", 0}, &face) || face == nullptr) std::abort();
  const std::u16string text = AtlasText(face);
  const int32_t count = static_cast<int32_t>(text.size());
  // The size the characters grow the atlas to.
  if (!data.ResetAtlas() || !data.EnsureGlyphs(text.data(), count, kAtlasGlyphSize, 1.0f, 0, nullptr)) std::abort();
  const int32_t grownWidth = data.atlasWidth, grownHeight = data.atlasHeight, grownTile = data.tileSize;
  PairedTimes paired;
  for (auto _ : state) {
    if (roomy) {
      data.atlasWidth = grownWidth;
      data.atlasHeight = grownHeight;
      data.tileSize = grownTile;
    } else {
      data.atlasWidth = data.atlasHeight = 256;
      data.tileSize = 1;
    }
    if (!data.ResetAtlas()) std::abort();
    paired.engine += TimeNanoseconds([&] {
      if (!data.EnsureGlyphs(text.data(), count, kAtlasGlyphSize, 1.0f, 0, nullptr)) std::abort();
    });
    paired.peer += TimeNanoseconds([&] {
      uint32_t sum = 0;
      FT_Set_Transform(face, nullptr, nullptr);
      FT_Set_Pixel_Sizes(face, 0, kAtlasGlyphSize);
      for (char16_t ch : text) {
        if (FT_Load_Char(face, ch, FT_LOAD_NO_HINTING) != 0) continue;
        if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
        sum += face->glyph->bitmap.buffer != nullptr ? face->glyph->bitmap.buffer[0] : 0;
      }
      benchmark::DoNotOptimize(sum);
    });
  }
  if (static_cast<int32_t>(data.glyphIndex.size) != count) std::abort();
  paired.Report(state, "freetype", static_cast<double>(count));
  DestroyObjectNow(font);
}
void BM_EnsureGlyphsWithRoomPaired(benchmark::State& state) { EnsureGlyphsPaired(state, true); }
void BM_EnsureGlyphsGrowingPaired(benchmark::State& state) { EnsureGlyphsPaired(state, false); }
BENCHMARK(BM_EnsureGlyphsWithRoomPaired)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnsureGlyphsGrowingPaired)->Unit(benchmark::kMillisecond);

// Words of printable ASCII with bold, italic, colour and size tags, up to the layout's limit.
std::u16string RichText() {
  const char16_t* pieces[] = {u"<b>bold</b> ", u"plain ", u"<i>italic words</i> ", u"<color=#ff8000>warm</color> ",
                              u"<size=20>large</size> ", u"kerned AVAV ", u"tab\t", u"line\n"};
  std::u16string text;
  // Whole pieces, so the markup stays balanced; then plain letters up to the limit.
  for (size_t i = 0;; ++i) {
    const std::u16string piece = pieces[i % 8];
    if (text.size() + piece.size() > static_cast<size_t>(kMaxTextCharacters)) break;
    text += piece;
  }
  text.resize(static_cast<size_t>(kMaxTextCharacters), u'x');
  return text;
}

// A static font of known metrics with a glyph of advance 6 + code % 7 for every printable ASCII
// character; the advances are appended to advances when given.
FontAsset* NewMetricFont(std::vector<std::pair<char16_t, float>>* advances) {
  FontAsset* font = AsFontAsset(CreateObjectOfType(&FontAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  if (font == nullptr) std::abort();
  FontData& data = *font->fontData;
  font->fontSize = 16;
  font->lineSpacing = 19;
  data.ascent = 15;
  data.descent = -4;
  for (char16_t ch = 32; ch < 127; ++ch) {
    const float advance = static_cast<float>(6 + ch % 7);
    if (!data.AddGlyphRecord({0, 0, 0.05f, -0.05f}, {0, 12, advance, -15}, advance, ch, false, 0, 0, 1.0f)) std::abort();
    if (advances != nullptr) advances->emplace_back(ch, advance);
  }
  return font;
}

void BM_RichLayoutPaired(benchmark::State& state) {
  std::vector<std::pair<char16_t, float>> advances;
  FontAsset* font = NewMetricFont(&advances);
  FontData& data = *font->fontData;
  data.kerningPairs.PushBack(KerningPair{'A', 'V', -1});
  data.kerningPairs.PushBack(KerningPair{'V', 'A', -1});
  std::u16string text = RichText();
  DynamicArray<TextVertex> vertices;
  vertices.tag = kMemoryTagDefault;
  if (!ResizeArrayElements(vertices, 4 * (text.size() + 1), kMemoryTagDefault)) std::abort();
  std::vector<TextVertex> plain(4 * (text.size() + 1));
  // The first index list borrows 12 bytes per character, as the text-mesh cache hands it.
  std::vector<uint16_t> indexBuffer(6 * (text.size() + 1));
  TextLayoutSettings settings{};
  settings.text.units = text.data();
  settings.text.length = static_cast<uint32_t>(text.size());
  settings.fontData = &data;
  settings.color = Rgba8Color{255, 255, 255, 255};
  settings.scaleFactor = 1;
  settings.extents = Float2{400, kUnlimitedTextExtent};
  settings.richText = true;
  settings.lineSpacing = 1;
  settings.tabSize = 4;
  settings.pixelSnap = true;
  settings.snapScale = 1;
  settings.sizeRatio = 1;
  settings.vertices = &vertices;
  int32_t laidOut = 0;
  PairedTimes paired;
  for (auto _ : state) {
    paired.engine += TimeNanoseconds([&] {
      TextLayoutBuilder builder;
      if (!builder.Construct(settings)) std::abort();
      builder.indexLists[0].BorrowBuffer(indexBuffer.data(), 0);
      builder.indexLists[0].capacity = indexBuffer.size() | kDynamicArrayNotOwned;
      if (!builder.Prepare()) std::abort();
      builder.LayOut(nullptr);
      laidOut = builder.GetVertexCount();
      builder.Destroy();
    });
    paired.peer += TimeNanoseconds([&] {
      float x = 0;
      TextVertex* out = plain.data();
      for (char16_t ch : text) {
        const auto found = std::lower_bound(advances.begin(), advances.end(), ch,
                                            [](const std::pair<char16_t, float>& a, char16_t c) { return a.first < c; });
        const float advance = found != advances.end() && found->first == ch ? found->second : 0.0f;
        const float corners[4][2] = {{x, 0}, {x + advance, 0}, {x + advance, 15}, {x, 15}};
        for (int v = 0; v < 4; ++v) {
          out[v].position = Float3{corners[v][0], corners[v][1], 0};
          out[v].color = 0xFFFFFFFFu;
          out[v].uv0 = Float2{corners[v][0] * 0.01f, corners[v][1] * 0.01f};
        }
        out += 4;
        x += advance;
      }
      benchmark::DoNotOptimize(plain.data());
    });
  }
  if (laidOut != 4 * static_cast<int32_t>(text.size() + 1)) std::abort();
  paired.Report(state, "plain_loop", static_cast<double>(text.size()));
  vertices.FreeStorage();
  DestroyObjectNow(font);
}
BENCHMARK(BM_RichLayoutPaired)->Unit(benchmark::kMicrosecond);

// A frame of 200 screen texts through the text-mesh cache (every one a hit after the first frame)
// against building all their meshes again every frame.
void BM_TextMeshCacheFramePaired(benchmark::State& state) {
  constexpr int kTexts = 200;
  FontAsset* font = NewMetricFont(nullptr);
  FontData& data = *font->fontData;
  std::vector<std::u16string> texts;
  for (int i = 0; i < kTexts; ++i) {
    const std::string label = "Player " + std::to_string(i) + " score " + std::to_string(i * 37);
    texts.emplace_back(label.begin(), label.end());
  }
  auto frame = [&] {
    for (std::u16string& text : texts) {
      WideBuffer buffer{text.data(), static_cast<uint32_t>(text.size()), false, kMemoryTagDefault};
      TextMeshCacheEntry* entry =
          GetOrCreateTextMesh(buffer, &data, 7, 0, 0, 4, 1, true, true, {255, 255, 255, 255}, 1, 0, 0);
      if (entry == nullptr) std::abort();
      benchmark::DoNotOptimize(entry->mesh);
    }
  };
  PairedTimes paired;
  for (auto _ : state) {
    paired.engine += TimeNanoseconds(frame);
    paired.peer += TimeNanoseconds([&] {
      DestroyTextMeshCache();
      frame();
    });
  }
  paired.Report(state, "rebuilding", kTexts);
  DestroyTextMeshCache();
  DestroyObjectNow(font);
}
BENCHMARK(BM_TextMeshCacheFramePaired)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  if (!DefineTextureClasses() || !DefineMeshClass() || !StartObjectSystem(&RegisterFontClass)) return 1;
  // No device: the atlas keeps its texels on the CPU side, and may grow to its own limit.
  GetGraphicsCapabilities()->maxTextureSize = 16384;
  std::memset(GetGraphicsCapabilities()->textureFormatSupported, 1,
              sizeof GetGraphicsCapabilities()->textureFormatSupported);
  Font();
  const int result = RunWithRatios(argc, argv);
  DestroyObjectNow(gFont);
  StopObjectSystem();
  return result;
}
