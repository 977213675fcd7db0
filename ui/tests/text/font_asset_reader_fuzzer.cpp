// Arbitrary bytes read as a stored FontAsset by the binary, the byte-swapping and the named reader
// (over the current layout and over a version-3 grid font's), then written, remapped and activated:
// whatever was read, nothing crashes, a dynamic font keeps no stored glyphs, and the written form
// reads back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "objects/core/object_table.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/tests/fuzz_reading.h"
#include "ui/tests/text/font_fuzz_start.h"
#include "ui/tests/text/former_font_layouts.h"
#include "ui/text/font_asset.h"

namespace {

FontAsset* NewFont() {
  return AsFontAsset(CreateObjectOfType(&FontAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
}

void Check(FontAsset* font) {
  if (font->fontData == nullptr) std::abort();
  if (font->fontData->characterMapping == kCharacterMappingDynamic && font->fontData->glyphs.size != 0) std::abort();
  CheckStoredFormRoundTrip(font, NewFont());
  font->CompleteSetup(1);
}

template <class Reader>
void ReadOnce(const uint8_t* data, size_t size) {
  FontAsset* font = NewFont();
  if (font == nullptr) std::abort();
  ReadFromFuzzBytes<Reader>(*font, data, size);
  Check(font);
  DestroyObjectNow(font);
}

// The bytes read by name over the layout that described holds.
template <class Described>
void ReadNamedOnce(Described& described, const uint8_t* data, size_t size) {
  FontAsset* font = NewFont();
  if (font == nullptr) std::abort();
  ReadNamedOverLayoutOf(*font, described, "FontAsset", data, size);
  Check(font);
  DestroyObjectNow(font);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  if (!StartFontFuzzing()) std::abort();
  ReadOnce<BinaryReader>(data, size);
  ReadOnce<SwappedBinaryReader>(data, size);
  FontAsset* current = NewFont();
  if (current == nullptr) std::abort();
  ReadNamedOnce(*current, data, size);
  DestroyObjectNow(current);
  // The layout of a version-3 grid font: the upgrades, the grid cells among them.
  FormerFont<3> grid;
  grid.gridFont = true;
  grid.columns = 16;
  grid.rows = 8;
  ReadNamedOnce(grid, data, size);
  return 0;
}
