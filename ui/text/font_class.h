// The font class's process-wide state: the FreeType library every font uses and the scratch bitmap
// glyph conversion reuses, both living from the class's start-up callback to its cleanup callback,
// which also create and destroy the family name lists and end the system font registry.
#pragma once

#include "ui/text/freetype_types.h"

struct FT_Bitmap_;

void InitFontClass();
void ShutdownFontClass();

// Null before InitFontClass, after ShutdownFontClass, or when the library could not be made.
FT_Library GetFontLibrary();
// The conversion bitmap, initialised on first use.
FT_Bitmap_* GetGlyphConversionBitmap();
