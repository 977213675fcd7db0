// The glyph key rules the table and the atlas share.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "ui/text/font_asset.h"

// The indexed record equal to key (index, size, style and scale), or null.
GlyphRecord* FindGlyphRecord(DynamicArray<GlyphRecord>& index, const GlyphRecord& key);
// 0 becomes fontSize; above the largest font size, the largest.
int32_t NormalizeGlyphSize(int32_t size, int32_t fontSize);
// Upper-case (1) and lower-case (2) fonts fold the low byte and keep only it, as a signed byte; other
// mappings keep the code.
uint32_t MapGlyphCharacter(int32_t characterMapping, uint32_t ch);
// Truncated toward zero into the int32 range (NaN: 0): sizes and scales from scripts and markup may
// be anything.
int32_t TruncateToInt32(double value);
