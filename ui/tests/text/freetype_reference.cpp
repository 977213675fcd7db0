/*
 * Renders one character on a FreeType library opened and closed within the call, and returns its
 * bitmap as tightly packed bytes with its placement and advance. Any step that fails leaves found
 * false and the glyph empty, so callers check found first.
 */
#include "ui/tests/text/freetype_reference.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

ReferenceGlyph RenderReferenceGlyph(const std::string& path, uint32_t ch, uint32_t pixelSize, int32_t loadFlags,
                                    int32_t renderMode, long xx, long xy) {
  ReferenceGlyph glyph;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return glyph;
  FT_Face face = nullptr;
  if (FT_New_Face(library, path.c_str(), 0, &face) == 0) {
    // In 16.16, 0x10000 is 1.0. A nonzero xy shifts x in proportion to height, which slants the
    // glyph. It is set before loading because FT_Load_Char applies it.
    FT_Matrix matrix{xx, xy, 0, 0x10000};
    FT_Set_Transform(face, &matrix, nullptr);
    if (FT_Set_Pixel_Sizes(face, 0, pixelSize) == 0 && FT_Load_Char(face, ch, loadFlags) == 0 &&
        FT_Render_Glyph(face->glyph, static_cast<FT_Render_Mode>(renderMode)) == 0) {
      const FT_Bitmap& bitmap = face->glyph->bitmap;
      glyph.found = true;
      glyph.width = static_cast<int32_t>(bitmap.width);
      glyph.rowCount = static_cast<int32_t>(bitmap.rows);
      glyph.left = face->glyph->bitmap_left;
      glyph.top = face->glyph->bitmap_top;
      glyph.advanceX = face->glyph->advance.x;
      for (unsigned row = 0; row < bitmap.rows; ++row) {
        // Rows may be padded, so the step is pitch and not width. The cast keeps the product
        // signed, as pitch can be negative.
        const uint8_t* line = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
          // One bit per pixel, the most significant first: full coverage or none.
          for (unsigned x = 0; x < bitmap.width; ++x) glyph.rows.push_back((line[x >> 3] & (0x80 >> (x & 7))) != 0 ? 255 : 0);
        } else {
          glyph.rows.insert(glyph.rows.end(), line, line + bitmap.width);
        }
      }
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return glyph;
}
