// The independent reference of the glyph tests: FreeType called directly, on a library of the test's
// own, with the same file, size and flags.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ReferenceGlyph {
  bool found = false;
  std::vector<uint8_t> rows;  // width bytes per row, rows rows; monochrome bits as 0 or 255
  int32_t width = 0;
  int32_t rowCount = 0;
  int32_t left = 0;
  int32_t top = 0;
  long advanceX = 0;  // 26.6
};

// FT_Load_Char with loadFlags at pixelSize pixels per em, rendered with FT_Render_Glyph in
// renderMode; the 16.16 matrix when transformed.
ReferenceGlyph RenderReferenceGlyph(const std::string& path, uint32_t ch, uint32_t pixelSize, int32_t loadFlags,
                                    int32_t renderMode, long xx = 0x10000, long xy = 0);
