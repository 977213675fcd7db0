// Glyph rendering through a font's faces (face search, synthetic-style transform, size, load, render,
// metrics) against a plain FreeType loop on the same face: the 95 printable ASCII characters at
// every size from 12 to 48 pixels, both in turn in every iteration.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench/bench_support.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "ui/text/face_cache.h"
#include "ui/text/font_asset.h"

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

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  if (!StartObjectSystem(&RegisterFontClass)) return 1;
  Font();
  const int result = RunWithRatios(argc, argv);
  DestroyObjectNow(gFont);
  StopObjectSystem();
  return result;
}
