// The scripts' name of a scene: the 32-bit handle of a scene record of the registry, passed by value,
// by reference and out as a managed record of that one field; 0 names no scene.
#pragma once

#include <cstdint>

struct SceneHandle {
  int32_t handle;
};
