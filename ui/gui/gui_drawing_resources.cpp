/*
 * Makes the GUI's shared materials and clip texture on first request and keeps them in file-level
 * pointers until they are released. Asking for a material that does not exist yet ensures the clip
 * texture first. That texture is set as a global shader value when it is made, while the clip
 * matrix is set again on each call. Fonts are not kept here: each request searches the built-in
 * asset table, and the default font is held only as an object id.
 */
#include "ui/gui/gui_drawing_resources.h"

#include "app/modules/builtin_asset_table.h"
#include "foundation/reporting/report.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/builtin_textures.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/materials/builtin_materials.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_settings.h"
#include "ui/text/font_asset.h"

namespace {
Material* g_blendMaterial = nullptr;
Material* g_textMaterial = nullptr;
Material* g_extraMaterial = nullptr;
Texture2D* g_clipTexture = nullptr;
GlobalObjectId g_defaultFont = 0;

// A failed creation leaves the slot null, so the next request tries again.
Material* GetOrMake(Material*& slot, const char* shaderName) {
  if (slot == nullptr) slot = MakeBuiltinMaterial(shaderName);
  return slot;
}

FontAsset* FindBuiltinFont(const char* name) {
  BuiltinAssetTable* table = GetBuiltinAssetTable();
  // Null when there is no table, no asset of that name, or the asset is not a font.
  return table != nullptr ? dynamic_cast<FontAsset*>(table->Find(&FontAsset::typeInfo, name)) : nullptr;
}

void FillClipTexel(uint8_t* texel, int32_t x, int32_t y, int32_t width, int32_t /*height*/, const void* /*context*/) {
  *texel = GuiClipTexel(x, y, width);
}

// The cached id belongs to the caller, which needs one static per property name: a slot shared by
// two names would return the first name's id for both.
int32_t PropertyId(int32_t& cached, const char* name) {
  if (cached == kShaderPropertyNone) cached = ShaderPropertyName::IdFromString(name);
  return cached;
}
}  // namespace

uint8_t GuiClipTexel(int32_t x, int32_t y, int32_t size) {
  // For size 16, a texel with x or y at 0 or 15 gives 0, and 1 to 14 in both gives 255, leaving a
  // 14 x 14 block inside.
  const bool ring = x == 0 || y == 0 || x == size - 1 || y == size - 1;
  return ring ? 0 : 255;
}

Texture2D* EnsureGuiClipTexture() {
  if (g_clipTexture != nullptr) return g_clipTexture;
  g_clipTexture = CreateTextureFromCallback("GUI Clip", kGuiClipTextureSize, kGuiClipTextureSize, kPixelFormatAlpha8,
                                            false, false, true, &FillClipTexel, nullptr);
  if (g_clipTexture == nullptr) {
    ENGINE_ERROR("The GUI clip texture could not be made");
    return nullptr;
  }
  // Point filtering keeps the step between 0 and 255 sharp. Clamping makes coordinates outside [0,
  // 1] read the ring: 1.3 lands on texel 15, which is 0, whereas repeating would wrap to 0.3,
  // texel 4, and read 255 inside the block.
  g_clipTexture->SetFilterMode(kFilterPoint);
  g_clipTexture->SetWrapMode(kWrapClamp);
  if (ShaderRenderState* global = GetGlobalShaderRenderState()) {
    static int32_t property = kShaderPropertyNone;
    global->globalValues.SetTexture(PropertyId(property, kGuiClipTextureProperty), g_clipTexture);
  }
  return g_clipTexture;
}

void SetGuiClipMatrixGlobal(const float* matrix) {
  static int32_t property = kShaderPropertyNone;
  // Without a global state the matrix is dropped, not kept for later.
  if (ShaderRenderState* global = GetGlobalShaderRenderState()) {
    global->globalValues.SetMatrix(PropertyId(property, kGuiClipMatrixProperty), matrix);
  }
}

// Every GUI program samples the clip texture: it exists before the first pass of any of them is
// applied (and a pass's recorded state then keeps it), whichever material draws first.
Material* GetGuiBlendMaterial() {
  // The result is not checked: a clip texture that could not be made does not stop the material
  // from being made.
  if (g_blendMaterial == nullptr) EnsureGuiClipTexture();
  return GetOrMake(g_blendMaterial, kGuiBlendShaderName);
}
Material* GetGuiTextMaterial() {
  if (g_textMaterial == nullptr) EnsureGuiClipTexture();
  return GetOrMake(g_textMaterial, kGuiTextShaderName);
}
Material* GetGuiExtraMaterial() {
  if (g_extraMaterial == nullptr) EnsureGuiClipTexture();
  return GetOrMake(g_extraMaterial, kGuiExtraShaderName);
}

void ReleaseGuiDrawingResources() {
  // Only the pointers are cleared, so a later request makes new objects. The property ids live in
  // function statics and stay.
  g_blendMaterial = g_textMaterial = g_extraMaterial = nullptr;
  g_clipTexture = nullptr;
  g_defaultFont = 0;
}

int32_t GetGuiColourProperty() {
  static int32_t property = kShaderPropertyNone;
  return PropertyId(property, "_Color");
}
int32_t GetGuiMainTextureProperty() {
  static int32_t property = kShaderPropertyNone;
  return PropertyId(property, "_MainTex");
}

void SetGuiDefaultFont(GlobalObjectId font) { g_defaultFont = font; }
GlobalObjectId GetGuiDefaultFont() { return g_defaultFont; }
FontAsset* GetBuiltinGuiFont() { return FindBuiltinFont(kGuiBuiltinFontName); }

FontAsset* GetFallbackGuiFont() {
  FontAsset* font = FindBuiltinFont(kGuiFallbackFontName);
  // The log is the only difference from the built-in font's look-up, which returns null silently.
  if (font == nullptr) ENGINE_REPORT(kReportLog, "The GUI's fallback font %s was not found", kGuiFallbackFontName);
  return font;
}
