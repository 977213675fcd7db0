// The name side of the face search: the font files fontconfig knows on this system, the built-in
// fallback family names searched when a font's own names have no glyph for a character, and the
// dynamic fonts scripts make from a list of family names.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"

class FontAsset;

constexpr uint32_t kFallbackFontNameCount = 10;
// The atlas shader of fonts made from system names, and the material property it samples.
constexpr const char* kBuiltinFontShaderName = "Shaders/Font-Default.shader";
constexpr const char* kFontMainTextureProperty = "_MainTex";

// Both lists, empty; a list that cannot be allocated stays absent.
void CreateFontNameLists();
void DestroyFontNameLists();
// The ten fallback family names, filled on first use; null when the lists are absent.
const DynamicArray<CoreString>* GetFallbackFontNames();
// Whether a path ends in one of the font file extensions (ttf, otf, ttc, pfb; any letter case).
bool HasFontFileExtension(const char* path);
// The scalable font files fontconfig lists, kept by their extension and sorted by path.
void GetSystemFontFolder(DynamicArray<CoreString>& files);
// A dynamic font of the given families at size (at most 500) with its own atlas texture and material,
// all three registered and set up; null when they cannot be made (reported).
FontAsset* CreateFontFromSystemFontNames(const DynamicArray<CoreString>& names, int32_t size);

// The built-in default font of the built-in resources file: the last face asked for a character.
constexpr const char* kBuiltinFontName = "Fonts/Sans-Regular.font";
// The built-in default font, or null when the built-in resources have none (or are not ready).
FontAsset* FindBuiltinFont();
