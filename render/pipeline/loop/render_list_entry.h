// The entry of a camera's render lists: one per drawable (node, material) pair.
#pragma once

#include <cstdint>

class Shader;

// One drawable (node, material) pair of a render list.
struct RenderListEntry {
  Shader* shader;
  int32_t materialKey;
  int32_t nodeIndex;
  int16_t queue;
  uint16_t submeshIndex;
  int16_t subshaderIndex;  // -1: not chosen yet
  uint16_t materialIndex;
  float sortDistance;  // larger is nearer in both sort modes
  float viewDepth;
  uint32_t batchKey;
};
