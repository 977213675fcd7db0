// The text module's interface object: how code outside the module (the immediate-mode GUI, engine
// shutdown) reaches the text-mesh cache and the width query. Stateless; published in the module
// interface slots while the font module runs, null otherwise.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "foundation/text/wide_buffer.h"
#include "objects/interfaces/module_interfaces.h"

class FontAsset;
class TextMeshCacheEntry;

class TextModuleInterface {
 public:
  virtual ~TextModuleInterface() = default;
  // The cache's lookup with a font asset (null: the built-in font) in place of its font data.
  virtual TextMeshCacheEntry* GetOrCreateTextMesh(const WideBuffer& text, FontAsset* font, int32_t anchor,
                                                  int32_t alignment, float width, float tabSize, float lineSpacing,
                                                  bool richText, bool pixelCorrect, Rgba8Color colour, float scale,
                                                  int32_t fontSize, int32_t fontStyle);
  virtual Float2* GetCaretPosition(Float2* out, const TextMeshCacheEntry& entry, const FloatRect& rect,
                                   int32_t characterIndex);
  virtual int32_t GetCharacterIndexAtPoint(const TextMeshCacheEntry& entry, const FloatRect& rect, Float2 point);
  virtual void ClearTextMeshCache();
  // -1 without a font.
  virtual int32_t GetCharacterIndexAtWidth(FontAsset* font, const WideBuffer& text, float width, int32_t size,
                                           int32_t style);
};
