// The two built-in UI materials: one for images and geometry, one for text, each for a built-in
// shader of ours found by name (the default shader when the built-in resources have none).
#include "objects/core/object_table.h"
#include "render/textures/materials/builtin_materials.h"
#include "render/textures/materials/material.h"
#include "ui/tree/ui_root.h"

namespace {

// Held by id: the engine's shutdown destroys every object before the class cleanup runs, and a
// material gone that way must be neither used nor destroyed again.
GlobalObjectId gElementMaterial = 0;
GlobalObjectId gElementTextMaterial = 0;

Material* GetOrMake(GlobalObjectId& cached, const char* shaderName, const char* materialName) {
  auto* material = dynamic_cast<Material*>(ResolveObjectReference(&cached));
  if (material == nullptr) {
    material = MakeBuiltinMaterial(shaderName);
    if (material != nullptr) material->SetName(materialName);
    cached = material != nullptr ? material->GetObjectId() : 0;
  }
  return material;
}

}  // namespace

Material* UiRoot::GetDefaultMaterial() {
  return GetOrMake(gElementMaterial, kUiElementShaderName, kUiElementMaterialName);
}

Material* UiRoot::GetDefaultTextMaterial() {
  return GetOrMake(gElementTextMaterial, kUiElementTextShaderName, kUiElementTextMaterialName);
}

void UiRoot::ReleaseDefaultMaterials() {
  for (GlobalObjectId* cached : {&gElementMaterial, &gElementTextMaterial}) {
    if (Object* material = ResolveObjectReference(cached)) DestroyObjectNow(material);
    *cached = 0;
  }
}
