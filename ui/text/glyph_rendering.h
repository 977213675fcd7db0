// How FreeType loads and renders the glyphs of a font's render mode.
#pragma once

#include <cstdint>

enum GlyphRenderMode : int32_t {
  kGlyphRenderAntialiased = 0,  // no hinting
  kGlyphRenderHinted = 1,
  kGlyphRenderMonochrome = 2,   // hinted
  kGlyphRenderSystem = 3,       // follows the system's font smoothing setting
};

// FreeType's load flags for the mode; any other value is reported and loads unhinted.
int32_t GetGlyphLoadFlags(int32_t renderMode);
// fontconfig's antialias setting for the default pattern, read once per process; on when unset.
bool IsSystemFontSmoothingOn();
