#include "ui/gui/gui_drawing_resources.h"

#include "app/modules/builtin_asset_table.h"
#include "foundation/reporting/report.h"
#include "render/textures/materials/builtin_materials.h"
#include "ui/text/font_asset.h"

namespace {
Material* g_blendMaterial = nullptr;
Material* g_textMaterial = nullptr;
Material* g_extraMaterial = nullptr;
GlobalObjectId g_defaultFont = 0;

Material* GetOrMake(Material*& slot, const char* shaderName) {
  if (slot == nullptr) slot = MakeBuiltinMaterial(shaderName);
  return slot;
}

FontAsset* FindBuiltinFont(const char* name) {
  BuiltinAssetTable* table = GetBuiltinAssetTable();
  return table != nullptr ? dynamic_cast<FontAsset*>(table->Find(&FontAsset::typeInfo, name)) : nullptr;
}
}  // namespace

Material* GetGuiBlendMaterial() { return GetOrMake(g_blendMaterial, kGuiBlendShaderName); }
Material* GetGuiTextMaterial() { return GetOrMake(g_textMaterial, kGuiTextShaderName); }
Material* GetGuiExtraMaterial() { return GetOrMake(g_extraMaterial, kGuiExtraShaderName); }

void ReleaseGuiDrawingResources() {
  g_blendMaterial = g_textMaterial = g_extraMaterial = nullptr;
  g_defaultFont = 0;
}

void SetGuiDefaultFont(GlobalObjectId font) { g_defaultFont = font; }
GlobalObjectId GetGuiDefaultFont() { return g_defaultFont; }
FontAsset* GetBuiltinGuiFont() { return FindBuiltinFont(kGuiBuiltinFontName); }

FontAsset* GetFallbackGuiFont() {
  FontAsset* font = FindBuiltinFont(kGuiFallbackFontName);
  if (font == nullptr) ENGINE_REPORT(kReportLog, "The GUI's fallback font %s was not found", kGuiFallbackFontName);
  return font;
}
