// The FreeType faces one font has opened, by (family, style). A failed open is remembered as a null
// face and not tried again. Faces are found in this cache, then in the caches of the font's fallback
// fonts, then among the system's font files.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "objects/core/object_ids.h"
#include "ui/text/font_key.h"
#include "ui/text/freetype_types.h"

class FaceCache {
 public:
  FaceCache() = default;
  // Every cached face is released.
  ~FaceCache();
  FaceCache(const FaceCache&) = delete;
  FaceCache& operator=(const FaceCache&) = delete;

  // The key's slot, an empty one inserted when the key is new; null when the cache cannot grow.
  FT_Face* Slot(const FontKey& key);
  // The cached face of key (null for a remembered failure); false when the key is not cached.
  bool Lookup(const FontKey& key, FT_Face* face);
  FT_Face FindFace(const FontKey& key, const DynamicArray<GlobalObjectId>& fallbacks);
  FT_Face FindFaceWithCharacter(const FontKey& key, const DynamicArray<GlobalObjectId>& fallbacks, uint32_t ch);
  FT_Face OpenSystemFace(const FontKey& key);
  // Ascent and line spacing at pixelSize from the first of names that has a face; false when none has.
  bool GetFontMetrics(const DynamicArray<CoreString>& names, int32_t pixelSize,
                      const DynamicArray<GlobalObjectId>& fallbacks, float* ascent, float* lineSpacing);
  // Releases every face and forgets every key.
  void Clear();
  bool Empty() const { return faces_.Empty(); }
  size_t Size() const { return faces_.Size(); }

 private:
  FontKeyMap<FT_Face> faces_;
};
