// The scene registry's look-ups of the build's scene list: a scene loaded by name or build index is
// found among the content manifest's scene paths and read from the object file of its generated
// name. The other services keep the registry's defaults. Main thread only.
#pragma once

#include <cstdint>

#include "objects/scenes/scene_registry.h"

class ManifestSceneServices : public SceneRegistryServices {
 public:
  // The manifest's own look-up (by path below the scene folder or by file name); -1 without one.
  int32_t FindManifestSceneIndex(const CoreString& key) override;
  uint32_t GetManifestSceneCount() override;
  // The path and the generated name (the object file); empty past the list's end.
  void GetManifestScene(uint32_t index, CoreString& scenePath, CoreString& generatedName) override;
};

// Installs one program-wide object into the scene registry (again: nothing changes).
void InstallManifestSceneServices();
