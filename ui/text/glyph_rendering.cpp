/*
 * Turns a font file into FreeType faces, finds the face that holds a character and renders its
 * glyph to pixels. LoadMemoryFaces fills the face cache and the font's ascent and line spacing,
 * FindFaceForCharacter searches that cache by family name and style, and RenderGlyph draws from
 * the face it gets, with the builtin font as last resort. The returned pixels stay in FreeType's
 * glyph slot or in the conversion bitmap, so they must be used or copied before another glyph is
 * rendered.
 */
#include "ui/text/glyph_rendering.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/reporting/report.h"
#include "ui/text/face_cache.h"
#include "ui/text/font_asset.h"
#include "ui/text/font_class.h"
#include "ui/text/font_names.h"

namespace {

// The face record's family when the file names none.
constexpr char kUnnamedFaceFamily[] = "Unnamed";
// The leading space is part of the word, so cutting it from "Sans Bold" leaves "Sans" with no
// space at the end.
constexpr char kBoldStyleWord[] = " Bold";
constexpr char kItalicStyleWord[] = " Italic";

int32_t FaceStyleBits(FT_Face face) {
  int32_t style = 0;
  if ((face->style_flags & FT_STYLE_FLAG_BOLD) != 0) style |= kFontStyleBold;
  if ((face->style_flags & FT_STYLE_FLAG_ITALIC) != 0) style |= kFontStyleItalic;
  return style;
}

// Cuts the first occurrence of word out of name; false when name does not hold it.
bool CutStyleWord(CoreString& name, const char* word) {
  const size_t at = name.Find(word);
  if (at == static_cast<size_t>(-1) || at >= name.Size()) return false;
  const size_t length = std::strlen(word);
  CoreString cut;
  cut.Assign(name.CStr(), at);
  cut.Append(name.CStr() + at + length, name.Size() - at - length);
  name = cut;
  return true;
}

}  // namespace

int32_t GetGlyphLoadFlags(int32_t renderMode) {
  switch (renderMode) {
    case kGlyphRenderAntialiased:
      return FT_LOAD_NO_HINTING;
    case kGlyphRenderHinted:
      return FT_LOAD_DEFAULT;
    case kGlyphRenderMonochrome:
      return FT_LOAD_TARGET_MONO;
    case kGlyphRenderSystem:
      return IsSystemFontSmoothingOn() ? FT_LOAD_DEFAULT : FT_LOAD_TARGET_MONO;
    default:
      ENGINE_REPORT(kReportError, "Unknown glyph render mode %d; glyphs are rendered unhinted", renderMode);
      return FT_LOAD_NO_HINTING;
  }
}

bool IsSystemFontSmoothingOn() {
  static const bool smoothing = [] {
    FcBool antialias = FcTrue;
    if (FcPattern* pattern = FcPatternCreate()) {
      if (FcConfigSubstitute(nullptr, pattern, FcMatchPattern)) {
        // Fills in only what the configuration left unset, so it has to follow FcConfigSubstitute.
        FcDefaultSubstitute(pattern);
        if (FcPatternGetBool(pattern, FC_ANTIALIAS, 0, &antialias) != FcResultMatch) antialias = FcTrue;
      }
      FcPatternDestroy(pattern);
    }
    return antialias != FcFalse;
  }();
  return smoothing;
}

// Faces are loaded only into an empty cache, and metrics are read only while ascent is 0, so a
// repeated call does not redo finished work.
void FontData::LoadMemoryFaces() {
  FT_Library library = GetFontLibrary();
  if (fontFileBytes.size != 0 && faceCache != nullptr && faceCache->Empty() && library != nullptr) {
    FT_Face face = nullptr;
    // FreeType reads from these bytes without copying them, so fontFileBytes must stay in place
    // for as long as a face made from it lives.
    if (FT_New_Memory_Face(library, fontFileBytes.data, static_cast<FT_Long>(fontFileBytes.size), 0, &face) != 0) {
      ENGINE_REPORT(kReportError, "The font file of %s cannot be read; system faces stand in",
                    owner != nullptr ? owner->GetName() : "a font");
    } else {
      // FreeType frees the family name with the face, so a name given here comes from its allocator.
      if (face->family_name == nullptr) {
        void* name = face->memory->alloc(face->memory, sizeof kUnnamedFaceFamily);
        if (name != nullptr) {
          std::memcpy(name, kUnnamedFaceFamily, sizeof kUnnamedFaceFamily);
          face->family_name = static_cast<FT_String*>(name);
        }
      }
      const char* familyName = face->family_name != nullptr ? face->family_name : kUnnamedFaceFamily;
      FontKey key;
      key.family.Assign(familyName);
      key.style = FaceStyleBits(face);
      // The file's own family goes first because FindFaceForCharacter tries the names in order;
      // the comparison keeps it from being inserted twice.
      if (fontNames.size == 0 || std::strcmp(fontNames[0].CStr(), familyName) != 0) {
        if (fontNames.Insert(0, key.family) == nullptr) ENGINE_REPORT(kReportMemoryError, "Could not store a font name");
      }
      FT_Face* slot = faceCache->Slot(key);
      if (slot == nullptr) {
        FT_Done_Face(face);
      } else {
        *slot = face;
        // A file that is itself bold or italic is also entered under style 0, so a plain request
        // for the family finds it. It is opened a second time so that no FT_Face sits in two
        // slots.
        if (key.style != 0) {
          FT_Face regular = nullptr;
          if (FT_New_Memory_Face(library, fontFileBytes.data, static_cast<FT_Long>(fontFileBytes.size), 0, &regular) ==
              0) {
            FT_Face* regularSlot = faceCache->Slot(FontKey{key.family, 0});
            if (regularSlot != nullptr && *regularSlot == nullptr) {
              *regularSlot = regular;
            } else {
              FT_Done_Face(regular);
            }
          }
        }
      }
    }
  }
  if (ascent != 0 || faceCache == nullptr || owner == nullptr) return;
  if (faceCache->GetFontMetrics(fontNames, owner->fontSize, fallbackFonts, &ascent, &owner->lineSpacing)) return;
  if (const DynamicArray<CoreString>* fallbackNames = GetFallbackFontNames()) {
    if (faceCache->GetFontMetrics(*fallbackNames, owner->fontSize, fallbackFonts, &ascent, &owner->lineSpacing)) {
      return;
    }
  }
  FontAsset* builtin = FindBuiltinFont();
  if (builtin != nullptr && builtin != owner && builtin->fontData != nullptr) {
    ascent = builtin->fontData->ascent;
    owner->lineSpacing = builtin->lineSpacing;
  }
}

FT_Face FontData::FindFaceForCharacter(int32_t style, uint32_t ch) {
  if (faceCache == nullptr) return nullptr;
  for (const CoreString& name : fontNames) {
    if (FT_Face face = faceCache->FindFaceWithCharacter(FontKey{name, style}, fallbackFonts, ch)) return face;
    // The full name was tried first, as a family may really be called that. Now "Sans Bold Italic"
    // with style 0 becomes "Sans" with the bold and italic bits set.
    FontKey cut{name, style};
    if (CutStyleWord(cut.family, kBoldStyleWord)) cut.style |= kFontStyleBold;
    if (CutStyleWord(cut.family, kItalicStyleWord)) cut.style |= kFontStyleItalic;
    if (FT_Face face = faceCache->FindFaceWithCharacter(cut, fallbackFonts, ch)) return face;
  }
  if (const DynamicArray<CoreString>* fallbackNames = GetFallbackFontNames()) {
    for (const CoreString& name : *fallbackNames) {
      if (FT_Face face = faceCache->FindFaceWithCharacter(FontKey{name, style}, fallbackFonts, ch)) return face;
    }
  }
  return nullptr;
}

const uint8_t* FontData::RenderGlyph(uint32_t ch, int32_t size, float scale, int32_t style, RenderedGlyph* out) {
  if (size == 0 && owner != nullptr) size = owner->fontSize;
  FT_Face face = FindFaceForCharacter(style, ch);
  if (face == nullptr) {
    FontAsset* builtin = FindBuiltinFont();
    if (builtin != nullptr && builtin != owner && builtin->fontData != nullptr) {
      face = builtin->fontData->FindFaceForCharacter(style, ch);
    }
    if (face == nullptr) return nullptr;
  }
  // Read from the face and not from the request: a bold file may also sit in the style 0 slot, and
  // it must not be emboldened again.
  const int32_t faceStyle = FaceStyleBits(face);
  FT_Matrix matrix;
  // 16.16 fixed point: 0x14000 widens the glyph 1.25 times to imitate bold, and 0x4000 shears it
  // by 0.25, so a point 8 pixels up moves 2 pixels right.
  matrix.xx = (style & kFontStyleBold) != 0 && (faceStyle & kFontStyleBold) == 0 ? 0x14000 : 0x10000;
  matrix.xy = (style & kFontStyleItalic) != 0 && (faceStyle & kFontStyleItalic) == 0 ? 0x4000 : 0;
  matrix.yx = 0;
  matrix.yy = 0x10000;
  // The transform stays on the cached face, so it is set on each render, even when it is the
  // identity.
  FT_Set_Transform(face, &matrix, nullptr);
  // One em is size x scale pixels, in 26.6 units.
  const float charSize = static_cast<float>(size) * scale * 64.0f;
  // Written as a negation so that NaN is refused too. Below 1 the size would truncate to 0.
  if (!(charSize >= 1.0f && charSize < 2147483647.0f)) return nullptr;
  // At 72 dpi a point is a pixel: size 16 at scale 1.5 gives 1536, which is 24 pixels.
  if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::trunc(charSize)), 72, 72) != 0) return nullptr;
  const FT_UInt glyph = FT_Get_Char_Index(face, ch);
  if (glyph == 0) return nullptr;
  const int32_t flags = GetGlyphLoadFlags(renderMode);
  if (FT_Load_Glyph(face, glyph, flags) != 0) return nullptr;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_BITMAP) {
    // Bits 16 to 19 of the load flags hold the render mode: FT_LOAD_TARGET_MONO gives
    // FT_RENDER_MODE_MONO, the other flags used here give FT_RENDER_MODE_NORMAL.
    if (FT_Render_Glyph(slot, static_cast<FT_Render_Mode>((flags >> 16) & 15)) != 0) return nullptr;
  }
  const FT_Bitmap* bitmap = &slot->bitmap;
  if (bitmap->pixel_mode != FT_PIXEL_MODE_GRAY) {
    FT_Bitmap* converted = GetGlyphConversionBitmap();
    if (FT_Bitmap_Convert(GetFontLibrary(), bitmap, converted, 4) != 0) return nullptr;
    // Conversion yields one byte per pixel but keeps the source's levels. A monochrome glyph has
    // 2, so the factor is 255 and 0 and 1 become 0 and 255.
    if (converted->num_grays != 256 && converted->num_grays > 1) {
      const float factor = 255.0f / static_cast<float>(converted->num_grays - 1);
      const size_t count = static_cast<size_t>(converted->rows) * static_cast<size_t>(std::abs(converted->pitch));
      // Bytes past each row's width are not written by the conversion and may hold anything: a level
      // above the top is taken as the top, so the scaled value stays a byte.
      const uint8_t top = static_cast<uint8_t>(converted->num_grays - 1);
      for (size_t i = 0; i < count; ++i) {
        const uint8_t level = std::min(converted->buffer[i], top);
        converted->buffer[i] = static_cast<uint8_t>(static_cast<float>(level) * factor);
      }
    }
    bitmap = converted;
  }
  // The bitmap was rendered scale times larger, so the measures are divided back: 20 pixels at
  // scale 2 become 10. A scale of 0 was already refused with charSize.
  const float inverse = 1.0f / scale;
  out->width = static_cast<int32_t>(bitmap->width);
  out->height = static_cast<int32_t>(bitmap->rows);
  out->pitch = bitmap->pitch;
  // The height is negative because the rectangle starts at the top edge and runs down: top 12 with
  // 15 rows ends at -3.
  out->vertexRect = {static_cast<float>(slot->bitmap_left) * inverse, static_cast<float>(slot->bitmap_top) * inverse,
                     static_cast<float>(out->width) * inverse, -static_cast<float>(out->height) * inverse};
  out->advance = std::floor(static_cast<float>(slot->metrics.horiAdvance) / 64.0f * inverse + 0.5f);
  // An empty glyph such as a space returns null like a failure does, but out has been filled by
  // then and its advance is valid.
  return out->width * out->height != 0 ? bitmap->buffer : nullptr;
}
