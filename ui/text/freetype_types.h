// The FreeType handle types the text headers pass around, declared as FreeType declares them so that
// headers need not see FreeType's include folder; the sources include FreeType itself.
#pragma once

#include <cstdint>

#include "foundation/memory/memory_manager.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;
struct FT_MemoryRec_;
typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;
typedef struct FT_MemoryRec_* FT_Memory;

// Everything the font code allocates for itself, FreeType's own memory included.
constexpr MemoryTag kMemoryTagFont = 34;
// Fonts, atlas textures and materials that scripts create.
constexpr MemoryTag kMemoryTagScriptFont = 50;

// Style bits of the text code.
constexpr int32_t kFontStyleBold = 1;
constexpr int32_t kFontStyleItalic = 2;
