// The two built-in UI materials: one for images and geometry, one for text, each for a built-in
// shader of ours found by name (the default shader when the built-in resources have none).
#include "objects/core/object_table.h"
#include "render/textures/materials/builtin_materials.h"
#include "render/textures/materials/material.h"
#include "ui/tree/ui_root.h"

namespace {

Material* gElementMaterial = nullptr;
Material* gElementTextMaterial = nullptr;

Material* GetOrMake(Material*& cached, const char* shaderName, const char* materialName) {
  if (cached == nullptr) {
    cached = MakeBuiltinMaterial(shaderName);
    if (cached != nullptr) cached->SetName(materialName);
  }
  return cached;
}

}  // namespace

Material* UiRoot::GetDefaultMaterial() {
  return GetOrMake(gElementMaterial, kUiElementShaderName, kUiElementMaterialName);
}

Material* UiRoot::GetDefaultTextMaterial() {
  return GetOrMake(gElementTextMaterial, kUiElementTextShaderName, kUiElementTextMaterialName);
}

void UiRoot::ReleaseDefaultMaterials() {
  for (Material** cached : {&gElementMaterial, &gElementTextMaterial}) {
    if (*cached != nullptr) DestroyObjectNow(*cached);
    *cached = nullptr;
  }
}
