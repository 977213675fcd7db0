#include "objects/manifest/manifest_scene_services.h"

#include <strings.h>

#include <cstring>

#include "objects/manifest/content_manifest.h"

namespace {

// The path without its folders and its last suffix.
CoreString SceneNameOfPath(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  const char* dot = std::strrchr(name, '.');
  CoreString result;
  result.Append(name, dot != nullptr ? static_cast<size_t>(dot - name) : std::strlen(name));
  return result;
}

}  // namespace

int32_t ManifestSceneServices::FindManifestSceneIndex(const CoreString& key) {
  ContentManifest* manifest = GetContentManifest();
  if (manifest == nullptr || key.Empty()) return -1;
  const DynamicArray<CoreString>& paths = manifest->ScenePaths();
  for (size_t i = 0; i < paths.size; ++i) {
    if (strcasecmp(paths.data[i].CStr(), key.CStr()) == 0 ||
        strcasecmp(SceneNameOfPath(paths.data[i].CStr()).CStr(), key.CStr()) == 0) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

uint32_t ManifestSceneServices::GetManifestSceneCount() {
  ContentManifest* manifest = GetContentManifest();
  return manifest != nullptr ? static_cast<uint32_t>(manifest->ScenePaths().size) : 0;
}

void ManifestSceneServices::GetManifestScene(uint32_t index, CoreString& scenePath, CoreString& objectFile) {
  ContentManifest* manifest = GetContentManifest();
  scenePath = "";
  objectFile = "";
  if (manifest == nullptr || index >= manifest->ScenePaths().size) return;
  scenePath = manifest->ScenePaths().data[index];
  objectFile = scenePath;
}

void InstallManifestSceneServices() {
  static ManifestSceneServices services;
  SetSceneRegistryServices(&services);
}
