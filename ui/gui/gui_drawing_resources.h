// The drawing resources every GUI shares, each made on first use: the blend material (backgrounds,
// images, caret, selections), the text material, a third material only handed to scripts, and the
// fonts a style falls back to.
#pragma once

#include "objects/core/object_ids.h"

class Material;
class FontAsset;

constexpr const char* kGuiBlendShaderName = "Engine/Gui-Blend";
constexpr const char* kGuiTextShaderName = "Engine/Gui-Text";
constexpr const char* kGuiExtraShaderName = "Engine/Gui-Extra";
constexpr const char* kGuiBuiltinFontName = "gui-font.ttf";
constexpr const char* kGuiFallbackFontName = "default-font.ttf";

// Null when neither the shader nor the default shader could be had.
Material* GetGuiBlendMaterial();
Material* GetGuiTextMaterial();
Material* GetGuiExtraMaterial();
// Forgets the materials (module stop; the object system destroys them).
void ReleaseGuiDrawingResources();

void SetGuiDefaultFont(GlobalObjectId font);
GlobalObjectId GetGuiDefaultFont();
FontAsset* GetBuiltinGuiFont();
// The built-in default font; a missing one is logged at each look-up.
FontAsset* GetFallbackGuiFont();
