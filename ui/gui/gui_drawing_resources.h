// The drawing resources every GUI shares, each made on first use: the clip texture the GUI shaders
// cut their edges with, the blend material (backgrounds, images, caret, selections), the text
// material, a third material only handed to scripts, the shader property ids the GUI sets, and the
// fonts a style falls back to.
#pragma once

#include <cstdint>

#include "objects/core/object_ids.h"
#include "ui/text/font_names.h"

class Material;
class FontAsset;
class Texture2D;

// Shaders of our own, written by the content tool into the built-in resources.
constexpr const char* kGuiBlendShaderName = "Engine/Gui-Blend";
constexpr const char* kGuiTextShaderName = "Engine/Gui-Text";
constexpr const char* kGuiExtraShaderName = "Engine/Gui-Extra";
// The GUI's built-in font and the fallback font are the font module's built-in font.
constexpr const char* kGuiBuiltinFontName = kBuiltinFontName;
constexpr const char* kGuiFallbackFontName = kBuiltinFontName;
// The global shader texture the GUI shaders sample at the GUI clip matrix's coordinates.
constexpr const char* kGuiClipTextureProperty = "_GuiClipTexture";
constexpr int32_t kGuiClipTextureSize = 16;
// The global shader matrix the GUI shaders map their positions onto the clip texture with.
constexpr const char* kGuiClipMatrixProperty = "_GuiClipMatrix";

// The 16 x 16 single-channel clip texture: 255 inside, 0 on its outermost ring, point filtered and
// clamped, set as a global shader texture. Null when it cannot be made.
Texture2D* EnsureGuiClipTexture();
// The clip texture's texel at (x, y) of a size x size texture.
uint8_t GuiClipTexel(int32_t x, int32_t y, int32_t size);

// Publishes the GUI clip matrix as the global shader matrix the GUI shaders read.
void SetGuiClipMatrixGlobal(const float* matrix);

// Null when neither the shader nor the default shader could be had. The blend material's creation
// also ensures the clip texture.
Material* GetGuiBlendMaterial();
Material* GetGuiTextMaterial();
Material* GetGuiExtraMaterial();
// Forgets the materials and the clip texture (module stop; the object system destroys them).
void ReleaseGuiDrawingResources();

// The ids of the colour and main texture properties of the text material.
int32_t GetGuiColourProperty();
int32_t GetGuiMainTextureProperty();

void SetGuiDefaultFont(GlobalObjectId font);
GlobalObjectId GetGuiDefaultFont();
FontAsset* GetBuiltinGuiFont();
// The built-in default font; a missing one is logged at each look-up.
FontAsset* GetFallbackGuiFont();
