/*
 * Finds an open FreeType face for a family and style, and reads character coverage and line
 * metrics from it. A face opened from a system file is stored in this cache, which owns it until
 * Clear; a face found through a fallback font stays in that font's cache and is only borrowed.
 */
#include "ui/text/face_cache.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include "objects/core/object_table.h"
#include "ui/text/font_asset.h"
#include "ui/text/font_class.h"
#include "ui/text/system_font_registry.h"

FaceCache::~FaceCache() { Clear(); }

void FaceCache::Clear() {
  for (auto& entry : faces_) {
    if (entry.value != nullptr) FT_Done_Face(entry.value);
  }
  faces_.Clear();
}

FT_Face* FaceCache::Slot(const FontKey& key) { return faces_.Slot(key); }

bool FaceCache::Lookup(const FontKey& key, FT_Face* face) {
  FT_Face* found = faces_.Find(key);
  if (found == nullptr) return false;
  *face = *found;
  return true;
}

FT_Face FaceCache::FindFace(const FontKey& key, const DynamicArray<GlobalObjectId>& fallbacks) {
  FT_Face face = nullptr;
  // A remembered failure counts as found: null is returned at once, and neither the fallbacks nor
  // the system is searched.
  if (Lookup(key, &face)) return face;
  for (const GlobalObjectId& reference : fallbacks) {
    FontAsset* font = AsFontAsset(ResolveObjectReference(&reference));
    if (font == nullptr || font->fontData == nullptr || font->fontData->faceCache == nullptr) continue;
    // Lookup rather than FindFace: a fallback's own fallbacks are not followed, and nothing is
    // opened on its behalf.
    if (font->fontData->faceCache->Lookup(key, &face)) return face;
  }
  return OpenSystemFace(key);
}

FT_Face FaceCache::OpenSystemFace(const FontKey& key) {
  const SystemFontLocation location = LookupSystemFont(key);
  // Without a file no slot is made, so the next call asks the system again; a failed open does
  // leave a null entry.
  if (location.path.Empty()) return nullptr;
  FT_Face* slot = Slot(key);
  if (slot == nullptr) return nullptr;
  FT_Library library = GetFontLibrary();
  if (library == nullptr || FT_New_Face(library, location.path.CStr(), location.faceIndex, slot) != 0) *slot = nullptr;
  return *slot;
}

FT_Face FaceCache::FindFaceWithCharacter(const FontKey& key, const DynamicArray<GlobalObjectId>& fallbacks,
                                         uint32_t ch) {
  FT_Face face = FindFace(key, fallbacks);
  if (face != nullptr && FT_Get_Char_Index(face, ch) != 0) return face;
  if (key.style == 0) return nullptr;
  FontKey regular{key.family, 0};
  face = FindFace(regular, fallbacks);
  return face != nullptr && FT_Get_Char_Index(face, ch) != 0 ? face : nullptr;
}

bool FaceCache::GetFontMetrics(const DynamicArray<CoreString>& names, int32_t pixelSize,
                               const DynamicArray<GlobalObjectId>& fallbacks, float* ascent, float* lineSpacing) {
  for (const CoreString& name : names) {
    FT_Face face = FindFace(FontKey{name, 0}, fallbacks);
    if (face == nullptr) continue;
    FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(pixelSize), 0);
    const double ppem = face->size != nullptr ? face->size->metrics.y_ppem : 0;
    // With ppem 20, ascender 1800 and 2000 units per em the ascent is 20 * 1800 / 2000 = 18. A
    // face that gives no units divides by 1 instead of 0.
    const double unitsPerEm = face->units_per_EM != 0 ? face->units_per_EM : 1;
    *ascent = static_cast<float>(ppem * face->ascender / unitsPerEm);
    *lineSpacing = static_cast<float>(ppem * face->height / unitsPerEm);
    return true;
  }
  return false;
}
