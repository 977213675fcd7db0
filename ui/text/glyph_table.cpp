// The glyph table of FontData: key normalisation, binary search of the glyph index, the usage stamp
// and the records the atlas adds.
#include <algorithm>
#include <cmath>

#include "app/frame_clock.h"
#include "foundation/reporting/report.h"
#include "ui/text/glyph_table.h"

namespace {

// Equality is derived from the sort order, so searching, inserting and removing duplicates agree
// on what one key is.
bool SameGlyph(const GlyphRecord& a, const GlyphRecord& b) { return !GlyphRecordLess(a, b) && !GlyphRecordLess(b, a); }

int32_t CurrentFrame() {
  const FrameClock* clock = GetFrameClock();
  return clock != nullptr ? clock->frameCount : 0;
}

}  // namespace

// The index must be sorted by GlyphRecordLess. The search stops at the first record not less than
// the key, which may be another glyph or the end, hence the second check. The pointer leads into
// the array and does not outlast a change to it.
GlyphRecord* FindGlyphRecord(DynamicArray<GlyphRecord>& index, const GlyphRecord& key) {
  GlyphRecord* found = std::lower_bound(index.begin(), index.end(), key, GlyphRecordLess);
  return found != index.end() && SameGlyph(*found, key) ? found : nullptr;
}

// NaN gives 0, and values out of range stop at plus or minus 2147483647, so the cast cannot
// overflow.
int32_t TruncateToInt32(double value) {
  if (!(value == value)) return 0;
  return static_cast<int32_t>(std::clamp(std::trunc(value), -2147483647.0, 2147483647.0));
}

int32_t NormalizeGlyphSize(int32_t size, int32_t fontSize) {
  if (size == 0) size = fontSize;
  return std::min(size, kMaxFontSize);
}

// Both case mappings keep only the low byte and sign-extend it: with upper case 'a' (0x61) becomes
// 0x41, while 0xE9 becomes 0xFFFFFFE9. Other mappings return the character untouched.
uint32_t MapGlyphCharacter(int32_t characterMapping, uint32_t ch) {
  if (characterMapping != kCharacterMappingUpperCase && characterMapping != kCharacterMappingLowerCase) return ch;
  int32_t low = static_cast<int32_t>(ch & 0xFF);
  if (characterMapping == kCharacterMappingUpperCase && low >= 'a' && low <= 'z') low -= 32;
  if (characterMapping == kCharacterMappingLowerCase && low >= 'A' && low <= 'Z') low += 32;
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(low)));
}

GlyphRecord* FontData::FindGlyph(uint32_t ch, int32_t size, int32_t style, float scale, int32_t* warning) {
  FontData& font = *this;
  const int32_t fontSize = font.owner != nullptr ? font.owner->fontSize : 0;
  GlyphRecord key;
  // Records are keyed by distance from firstCharacter, as AddGlyphRecord stores them: with a first
  // character of 32, 'A' (65) has index 33.
  key.index = MapGlyphCharacter(font.characterMapping, ch) - static_cast<uint32_t>(font.firstCharacter);
  key.size = NormalizeGlyphSize(size, fontSize);
  key.style = style;
  key.scale = scale;
  if (font.characterMapping != kCharacterMappingDynamic) {
    // A static font has its glyphs at its own size and style only.
    if (key.size != fontSize) {
      // The bits are added with OR, so one warning variable can gather the results of several
      // lookups: 1 for size, 2 for style.
      if (warning != nullptr) *warning |= 1;
      key.size = 0;
    }
    if (key.style != 0) {
      if (warning != nullptr) *warning |= 2;
      key.style = 0;
    }
  }
  return FindGlyphRecord(font.glyphIndex, key);
}

// Entry point for callers outside the engine: the layout builder takes the rectangles and the advance from one
// FindGlyph.
void FontData::GetGlyphRects(uint32_t ch, int32_t size, int32_t style, float scale, FloatRect* vertexRect,
                             FloatRect* uvRect, bool* rotated, int32_t* warning) {
  const GlyphRecord* glyph = FindGlyph(ch, size, style, scale, warning);
  *vertexRect = glyph != nullptr ? glyph->vertexRect : FloatRect{0, 0, 0, 0};
  *uvRect = glyph != nullptr ? glyph->uvRect : FloatRect{0, 0, 0, 0};
  *rotated = glyph != nullptr && glyph->rotated;
}

bool FontData::HasGlyph(uint32_t ch, int32_t size, int32_t style, float scale, int32_t* warning) {
  GlyphRecord* glyph = FindGlyph(ch, size, style, scale, warning);
  if (glyph == nullptr) return false;
  // Only this lookup stamps the record; reading the advance or the rectangles leaves lastUseFrame
  // alone.
  glyph->lastUseFrame = CurrentFrame();
  return true;
}

// A dynamic font answers from the character alone, without looking for a glyph or stamping one;
// other fonts must already hold the record.
bool FontData::HasCharacter(uint32_t ch, int32_t size, int32_t style) {
  if (characterMapping == kCharacterMappingDynamic) return IsRenderableCharacter(ch);
  return HasGlyph(ch, size, style, 1.0f, nullptr);
}

float FontData::GetGlyphAdvance(uint32_t ch, int32_t size, int32_t style, float scale, int32_t* warning) {
  const GlyphRecord* glyph = FindGlyph(ch, size, style, scale, warning);
  return glyph != nullptr ? glyph->advance * advanceScale : 0.0f;
}

// Returns the index of the first character that no longer fits, or count when all fit. With
// advances of 10 and a width of 25 the sums are 10, 20 and 30, so the result is 2; a sum equal to
// the width still fits.
int32_t FontData::GetCharacterIndexAtWidth(const char16_t* text, int32_t count, float width, int32_t size,
                                           int32_t style) {
  EnsureGlyphs(text, count, 0, 1.0f, 0, nullptr);
  float sum = 0;
  for (int32_t i = 0; i < count; ++i) {
    const float advance = GetGlyphAdvance(text[i], size, style, 1.0f, nullptr);
    // GetGlyphAdvance gives 0 for a glyph that is not in the table, and the measurement then ends
    // with -1.
    if (advance == 0) return -1;
    sum += advance;
    if (sum > width) return i;
  }
  return count;
}

bool FontData::AddGlyphRecord(const FloatRect& uvRect, const FloatRect& vertexRect, float advance, uint32_t ch,
                              bool rotated, int32_t size, int32_t style, float scale) {
  GlyphRecord glyph;
  glyph.index = ch - static_cast<uint32_t>(firstCharacter);
  glyph.uvRect = uvRect;
  glyph.vertexRect = vertexRect;
  glyph.advance = advance;
  // A size of 0 is stored as the font's own size, because FindGlyph resolves 0 the same way before
  // it searches.
  glyph.size = size == 0 && owner != nullptr ? owner->fontSize : size;
  glyph.style = style;
  glyph.scale = scale;
  glyph.lastUseFrame = CurrentFrame();
  glyph.rotated = rotated;
  // Both arrays get their room first, so a refusal changes neither.
  const auto grown = [](size_t capacity, size_t needed) { return std::max(capacity == 0 ? 1 : capacity * 2, needed); };
  // Capacity doubles, so a full array of 8 grows to 16 and repeated additions seldom reallocate.
  if ((glyphs.Capacity() < glyphs.size + 1 && !glyphs.ReserveElements(grown(glyphs.Capacity(), glyphs.size + 1))) ||
      (glyphIndex.Capacity() < glyphIndex.size + 1 &&
       !glyphIndex.ReserveElements(grown(glyphIndex.Capacity(), glyphIndex.size + 1)))) {
    ENGINE_REPORT(kReportMemoryError, "Could not add a glyph to the font %s", owner != nullptr ? owner->GetName() : "");
    return false;
  }
  glyphs.PushBack(glyph);
  GlyphRecord* at = std::lower_bound(glyphIndex.begin(), glyphIndex.end(), glyph, GlyphRecordLess);
  // A record whose key is already indexed is still appended to glyphs, but the index keeps the
  // earlier one, as RebuildGlyphIndex does.
  if (at == glyphIndex.end() || !SameGlyph(*at, glyph)) glyphIndex.Insert(static_cast<size_t>(at - glyphIndex.begin()), glyph);
  return true;
}

void FontData::RebuildGlyphIndex() {
  // Room first: a refused index leaves the glyphs and the old index as they were.
  if (!glyphIndex.ReserveElements(glyphs.size)) {
    ENGINE_REPORT(kReportMemoryError, "Could not index the %zu glyphs of a font", glyphs.size);
    return;
  }
  const int32_t fontSize = owner != nullptr ? owner->fontSize : 0;
  for (size_t i = 0; i < glyphs.size; ++i) {
    GlyphRecord& glyph = glyphs[i];
    // 0xFFFFFFFF marks a record without an index of its own; it takes its position, so the fourth
    // record gets 3. This and the size are written back to glyphs before the copy, so both arrays
    // agree.
    if (glyph.index == 0xFFFFFFFFu) glyph.index = static_cast<uint32_t>(i);
    if (glyph.size == 0) glyph.size = fontSize;
  }
  std::copy(glyphs.begin(), glyphs.end(), glyphIndex.data);
  // The copy wrote straight into the reserved storage, so the size is set by hand.
  glyphIndex.size = glyphs.size;
  // The first of equal keys wins.
  std::stable_sort(glyphIndex.begin(), glyphIndex.end(), GlyphRecordLess);
  // std::unique only moves the kept records to the front; the new size drops the leftovers behind
  // them.
  glyphIndex.size = static_cast<size_t>(std::unique(glyphIndex.begin(), glyphIndex.end(), SameGlyph) - glyphIndex.begin());
}
