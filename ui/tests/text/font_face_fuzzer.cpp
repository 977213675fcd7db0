// Arbitrary bytes as a dynamic font's file: its faces opened and six printable characters
// rendered in every render mode, plain and with synthetic styles, without a crash or a leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "objects/core/object_table.h"
#include "ui/tests/text/font_fuzz_start.h"
#include "ui/text/font_asset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (4u << 20)) return 0;
  if (!StartFontFuzzing()) std::abort();
  auto* font = AsFontAsset(CreateObjectOfType(&FontAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  if (font == nullptr || font->fontData == nullptr) std::abort();
  FontData& fontData = *font->fontData;
  font->fontSize = 16;
  fontData.characterMapping = kCharacterMappingDynamic;
  // Names no system family has, so that only the file's own faces answer first.
  fontData.fontNames.PushBack(CoreString("Fuzzed Face"));
  if (size > 0) {
    if (!ResizeArrayElements(fontData.fontFileBytes, size, fontData.fontFileBytes.tag)) std::abort();
    std::memcpy(fontData.fontFileBytes.data, data, size);
  }
  fontData.LoadMemoryFaces();
  for (int32_t mode = 0; mode < 3; ++mode) {
    fontData.renderMode = mode;
    // Six characters of every kind (space, punctuation, a digit, a capital, a small letter with a
    // descender, a symbol), between them every synthetic style (ch % 4): a character the file's
    // faces lack falls back to a system font, whose rendering of all of printable ASCII took most
    // of an input's time.
    for (uint32_t ch : {32u, 33u, 48u, 65u, 103u, 126u}) {
      RenderedGlyph glyph{};
      const uint8_t* pixels = fontData.RenderGlyph(ch, 16, 1.0f, static_cast<int32_t>(ch % 4), &glyph);
      if (pixels != nullptr) {
        // Every row of the bitmap is readable.
        volatile uint8_t sum = 0;
        for (int32_t row = 0; row < glyph.height; ++row) sum = sum + pixels[static_cast<long>(row) * glyph.pitch];
        (void)sum;
      }
    }
  }
  DestroyObjectNow(font);
  return 0;
}
