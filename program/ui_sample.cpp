#include "program/ui_sample.h"

#include <cstring>

#include "foundation/containers/dynamic_array.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/queries/entity_queries.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/mesh_holder.h"
#include "graphics/pixel_formats/color_types.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/materials/material.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture.h"
#include "serialization/shader/shader.h"
#include "ui/text/font_asset.h"
#include "ui/text/font_names.h"
#include "ui/text/text_mesh_cache.h"
#include "ui/tree/ui_geometry_renderer.h"
#include "ui/tree/ui_root.h"
#include "ui/tree/ui_script_classes.h"

namespace {

// The names the content tool gives the sample's element entities.
constexpr const char* kPanelName = "UI Panel";
constexpr const char* kLabelName = "UI Label";
constexpr int32_t kLabelTextSize = 32;

GlobalObjectId gLabel = 0;
Mesh* gLabelMesh = nullptr;

// The panel's texture: one white texel, so that its vertex colours show as they are.
Texture2D* MakeWhiteTexture() {
  auto* texture = static_cast<Texture2D*>(
      CreateObjectOfType(&Texture2D::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  if (texture == nullptr) return nullptr;
  texture->ResetToDefaults();
  texture->SetName("UI Sample White");
  if (!texture->InitTexture(1, 1, kPixelFormatRGBA32, 0, 1, -1, nullptr) ||
      !texture->SetPixel(0, 0, ColorRGBA32{255, 255, 255, 255})) {
    DestroyObjectNow(texture);
    return nullptr;
  }
  texture->Apply(false, false);
  return texture;
}

const char* MaterialShaderName(const Material* material) {
  const Shader* shader = material != nullptr ? material->GetShader() : nullptr;
  return shader != nullptr ? shader->GetName() : "none";
}

}  // namespace

void AttachUiSample() {
  DynamicArray<Object*> elements;
  elements.tag = kMemoryTagDefault;
  CollectObjectsOfClass(&UiGeometryRenderer::typeInfo, elements, 0);
  bool panelDrawn = false;
  for (Object* object : elements) {
    auto* element = static_cast<UiGeometryRenderer*>(object);
    Entity* entity = element->GetOwner();
    if (entity == nullptr) continue;
    if (std::strcmp(entity->GetName(), kPanelName) == 0) {
      auto* holder = static_cast<MeshHolder*>(FindComponentOfType(entity, &MeshHolder::typeInfo));
      Mesh* mesh = holder != nullptr ? holder->GetMeshInstance() : nullptr;
      if (mesh == nullptr) continue;
      element->SetMesh(mesh);
      element->SetMaterialCount(1);
      element->SetMaterial(UiRoot::GetDefaultMaterial(), 0);
      element->SetTexture(MakeWhiteTexture());
      panelDrawn = true;
    } else if (std::strcmp(entity->GetName(), kLabelName) == 0) {
      gLabel = element->GetObjectId();
      element->SetMaterialCount(1);
      element->SetMaterial(UiRoot::GetDefaultTextMaterial(), 0);
    }
  }
  elements.FreeStorage();
  if (panelDrawn || gLabel != 0) {
    // Which shaders the UI's materials draw with, and whether the scripts' frame event is raised.
    LogFormatted("UI sample: %s, %s; shaders %s and %s; managed frame event %s\n", panelDrawn ? "panel" : "no panel",
                 gLabel != 0 ? "label" : "no label", MaterialShaderName(UiRoot::GetDefaultMaterial()),
                 MaterialShaderName(UiRoot::GetDefaultTextMaterial()),
                 GetUiBindingClassCache() != nullptr ? "raised before each batch build" : "absent");
  }
  RefreshUiSample();
}

void RefreshUiSample() {
  if (gLabel == 0) return;
  auto* element = dynamic_cast<UiGeometryRenderer*>(ResolveObjectReference(&gLabel));
  FontAsset* font = FindBuiltinFont();
  if (element == nullptr || font == nullptr || font->fontData == nullptr) return;
  static const char16_t kText[] = u"UI";
  WideBuffer text{};
  text.units = const_cast<char16_t*>(kText);
  text.length = 2;
  TextMeshCacheEntry* entry = GetOrCreateTextMesh(text, font->fontData, 0, 0, 0, 4, 1, false, true,
                                                  Rgba8Color{255, 255, 255, 255}, 1, kLabelTextSize, 0);
  if (entry == nullptr || entry->mesh == nullptr || entry->mesh == gLabelMesh) return;
  gLabelMesh = entry->mesh;
  element->SetMesh(gLabelMesh);
  const GlobalObjectId atlasId = font->GetAtlasTexture();
  auto* atlas = dynamic_cast<Texture*>(ResolveObjectReference(&atlasId));
  element->SetTexture(atlas);
}
