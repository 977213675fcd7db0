// Arbitrary UTF-16 text through rich-text markup and the layout: any tags, sizes, widths, heights and
// tab sizes (0 included) over a font of fixed metrics with kerning. Each layout writes exactly four
// vertices for every character it keeps, and never more than its vertex array holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "objects/core/object_table.h"
#include "ui/tests/text/font_fuzz_start.h"
#include "ui/text/text_layout.h"

namespace {

// Builds the one font that all inputs share. A failure here aborts instead of returning, since it
// would be a broken setup and not a property of the input.
FontAsset* MakeFont() {
  auto* font = AsFontAsset(CreateObjectOfType(&FontAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  if (font == nullptr || font->fontData == nullptr) std::abort();
  font->fontSize = 12;
  font->lineSpacing = 14;
  FontData& data = *font->fontData;
  data.ascent = 10;
  data.descent = -3;
  for (uint32_t ch = 32; ch < 127; ++ch) {
    // Advances run from 0 to 12, and some glyphs have no width at all: 'A' is 65, and 65 % 13 = 0.
    const float advance = static_cast<float>(ch % 13);
    if (!data.AddGlyphRecord({0, 0, 0.1f, -0.1f}, {0, 9, advance, -11}, advance, ch, ch % 5 == 0, 0, 0, 1.0f)) {
      std::abort();
    }
  }
  // Pairs a-b, d-e and so on up to y-z. For j-k the kerning of -2.5 outweighs the advance of j,
  // 106 % 13 = 2.
  for (uint16_t first = 'a'; first <= 'z'; first += 3) {
    data.kerningPairs.PushBack(KerningPair{first, static_cast<uint16_t>(first + 1), -2.5f});
  }
  return font;
}

// Low byte first: 0x34, 0x12 gives 0x1234. Reading byte by byte also allows odd offsets, such as
// the width at byte 3.
uint16_t Read16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (!StartFontFuzzing()) std::abort();
  static FontAsset* font = MakeFont();
  constexpr size_t kHeader = 8;
  if (size < kHeader || size > 2 * 20000 + kHeader) return 0;
  // Bit 0 is rich text, bits 1-2 the style, 3-4 the alignment, 5 pixel snapping, 6 the huge height
  // and 7 the short vertex array.
  const uint8_t flags = bytes[0];
  // An odd last byte is dropped: 13 bytes hold 2 characters.
  const size_t count = (size - kHeader) / 2;
  char16_t* units = static_cast<char16_t*>(std::malloc((count + 1) * sizeof(char16_t)));
  for (size_t i = 0; i < count; ++i) units[i] = static_cast<char16_t>(Read16(bytes + kHeader + 2 * i));

  DynamicArray<TextVertex> vertices;
  vertices.tag = kMemoryTagDefault;
  // Sometimes fewer vertices than the text needs.
  const size_t room = (flags & 0x80) != 0 ? 4 * (count / 2 + 1) : 4 * (count + 1);
  // For 10 characters the full room is 44 vertices and the short one 24, enough for 6 characters.
  if (!ResizeArrayElements(vertices, room, kMemoryTagDefault)) std::abort();
  TextLayoutSettings settings{};
  settings.text.units = units;
  settings.text.length = static_cast<uint32_t>(count);
  settings.fontData = font->fontData;
  settings.color = Rgba8Color{1, 2, 3, 4};
  settings.fontSize = bytes[1] % 64;
  // From 0.5 to 2.25 in steps of a quarter.
  settings.scaleFactor = 0.5f + static_cast<float>(bytes[2] % 8) / 4;
  settings.extents = Float2{static_cast<float>(Read16(bytes + 3) % 1024), (flags & 0x40) != 0 ? 1.0e7f : static_cast<float>(bytes[5])};
  settings.richText = (flags & 1) != 0;
  settings.fontStyle = (flags >> 1) & 3;
  settings.lineSpacing = 1;
  settings.alignment = (flags >> 3) & 3;
  settings.tabSize = bytes[6] % 9;
  settings.pixelSnap = (flags & 0x20) != 0;
  settings.snapScale = 1 + static_cast<float>(bytes[7] % 3);
  settings.sizeRatio = 1;
  settings.keepAfterOverflow = (bytes[7] & 0x10) != 0;
  settings.alignByGeometry = (bytes[7] & 0x20) != 0;
  settings.vertices = &vertices;

  TextLayoutBuilder builder;
  // Every combination of settings has to be accepted, so a refusal counts as a failure.
  if (!builder.Construct(settings) || !builder.Prepare()) std::abort();
  builder.LayOut(nullptr);
  const size_t kept = builder.placements.size;
  if (builder.GetVertexCount() != static_cast<int32_t>(4 * kept)) std::abort();
  if (4 * kept > room || kept > static_cast<size_t>(kMaxTextCharacters) + 1) std::abort();
  for (const auto& list : builder.indexLists) {
    for (uint16_t index : list) {
      // Indices address the vertex array, so one at or past room would point outside it.
      if (index >= room) std::abort();
    }
  }
  // Called only to run it on whatever was laid out; the result is not looked at.
  builder.GetTextRect();
  // The builder was given pointers to the vertices and the text, so it goes before both.
  builder.Destroy();
  vertices.FreeStorage();
  std::free(units);
  return 0;
}
