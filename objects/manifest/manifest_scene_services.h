// The scene registry's look-ups of the build's scene list: a scene loaded by name or build index is
// found in the content manifest's scene paths, and each is read from the object file of its own path
// (as the first scene is). The other services keep the registry's defaults. Main thread only.
#pragma once

#include <cstdint>

#include "objects/scenes/scene_registry.h"

class ManifestSceneServices : public SceneRegistryServices {
 public:
  // The index of the scene whose path is key, or whose name (the path without its folders and
  // suffix) is key, ignoring the case of A-Z; -1 when none is, or there is no manifest.
  int32_t FindManifestSceneIndex(const CoreString& key) override;
  uint32_t GetManifestSceneCount() override;
  // The path, and the object file it is read from (the same path); empty past the list's end.
  void GetManifestScene(uint32_t index, CoreString& scenePath, CoreString& objectFile) override;
};

// Installs one program-wide object into the scene registry (again: nothing changes).
void InstallManifestSceneServices();
