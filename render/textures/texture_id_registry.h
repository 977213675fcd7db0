// TextureIdRegistry: device texture ids back to the textures that uploaded under them, one ordered
// table made by the Texture class's initialisation and freed by its cleanup. Without it (before the
// class initialisation, or when its allocation failed) registration does nothing and look-ups
// answer null. Main thread only.
#pragma once

#include <cstdint>

class Texture;

constexpr int32_t kMemoryTagTextureRegistry = 19;

bool CreateTextureIdRegistry();
void DestroyTextureIdRegistry();
// Entry point for tests' checks: whether the registry exists; game has no reader.
bool HasTextureIdRegistry();
// An id already present keeps its texture.
void RegisterTextureId(uint32_t textureId, Texture* texture);
void UnregisterTextureId(uint32_t textureId);
Texture* FindTextureById(uint32_t textureId);
int32_t GetRegisteredTextureIdCount();
