// The textures the GI runtime writes its realtime lightmap texels into: four 8-bit channels, no
// mipmaps, every pixel zero at creation, owned by the engine (not saved, not shown in the scene).
#pragma once

#include <cstdint>

class Texture2D;

// Usage mode, colour-space flag and whether filtering is point (else the texture's default) of
// each output kind.
struct GiOutputTextureSettings {
  int32_t usageMode;
  int32_t colorSpaceFlag;
  bool pointFilter;
};
GiOutputTextureSettings GiOutputTextureSettingsForKind(int32_t kind);

// A new registered texture of width x height for an output of the kind, uploaded once; null
// (reported) when it cannot be made.
Texture2D* CreateGiOutputTexture(int32_t width, int32_t height, int32_t kind, const char* name);
