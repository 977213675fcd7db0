/*
 * Answers the scene registry's questions from the content manifest, looked up anew on each call so
 * that a missing manifest reads as an empty scene list.
 */
#include "objects/manifest/manifest_scene_services.h"

#include "objects/manifest/content_manifest.h"

int32_t ManifestSceneServices::FindManifestSceneIndex(const CoreString& key) {
  const ContentManifest* manifest = GetContentManifest();
  // An empty key is refused here, before the manifest's search could compare it with file names.
  return manifest != nullptr && !key.Empty() ? manifest->FindSceneIndex(key.CStr()) : -1;
}

uint32_t ManifestSceneServices::GetManifestSceneCount() {
  ContentManifest* manifest = GetContentManifest();
  return manifest != nullptr ? static_cast<uint32_t>(manifest->ScenePaths().size) : 0;
}

void ManifestSceneServices::GetManifestScene(uint32_t index, CoreString& scenePath, CoreString& generatedName) {
  ContentManifest* manifest = GetContentManifest();
  // Both outputs are cleared first, so a failed look-up leaves no values from an earlier call.
  scenePath = "";
  generatedName = "";
  if (manifest == nullptr || index >= manifest->ScenePaths().size) return;
  scenePath = manifest->ScenePaths().data[index];
  generatedName = manifest->GetGeneratedSceneName(static_cast<int32_t>(index));
}

void InstallManifestSceneServices() {
  // The registry is given this object's address, so it is static and outlives the call.
  static ManifestSceneServices services;
  SetSceneRegistryServices(&services);
}
