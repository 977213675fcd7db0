// The built-in default font of the built-in resources file: a dynamic font embedding the DejaVu Sans
// file of Debian's font package, its empty glyph atlas texture, its material and our font shader,
// whose program draws the atlas's alpha times the vertex colour.
#pragma once

#include <cstdint>

class ObjectFileWriter;

// Where the font package installs the embedded file.
constexpr const char* kBuiltinFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int32_t kBuiltinFontSize = 16;
constexpr int32_t kBuiltinFontAtlasSize = 256;

// The font as the object of local id fontId, drawn with the material of materialId, its atlas the
// texture of textureId. False (with a message on standard error) when the font file cannot be read.
bool StoreBuiltinFont(const char* name, int64_t fontId, int64_t materialId, int64_t textureId,
                      ObjectFileWriter& writer);
// The font's empty atlas: an alpha texture of the atlas's starting size.
bool StoreBuiltinFontAtlas(const char* name, int64_t textureId, ObjectFileWriter& writer);
// The font shader as the object of local id localId.
bool StoreFontShader(const char* name, int64_t localId, ObjectFileWriter& writer);
