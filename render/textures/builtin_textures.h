// The small procedural textures bound where a material or pass has none of its own (white, black,
// grey, flat normal, lookup tables, dither and rotation patterns, a default per dimension), created
// once when the graphics device exists and registered in the device's built-in texture slots.
// Main thread only.
#pragma once

#include <cstdint>

#include "graphics/device/device_types.h"
#include "graphics/device/programs/shader_value_sheet.h"

#include "objects/core/object_table.h"

class Texture2D;

constexpr int32_t kBuiltinTextureSlotCount = 20;
constexpr int32_t kDefaultTextureDimensionCount = 7;

// A texture object made as scripts and engine code make one: allocated with the memory tag
// (alignment 16) and constructed with it by its class's create function, registered, reset to its
// defaults and set up with awakeMode. Null when it cannot be had (or its class is not defined).
template <class T>
T* NewTextureObject(int32_t awakeMode, MemoryTag memoryTag) {
  T* texture = static_cast<T*>(CreateObjectOfType(&T::typeInfo, 0, memoryTag, 0));
  if (texture == nullptr) return nullptr;
  texture->ResetToDefaults();
  texture->CompleteSetup(awakeMode);
  return texture;
}
Texture2D* NewTexture2DObject(int32_t awakeMode, MemoryTag memoryTag);

// Fills the texel at (x, y) of a width x height texture (its bytes in the texture's format).
using TexelFillFunction = void (*)(uint8_t* texel, int32_t x, int32_t y, int32_t width, int32_t height,
                                   const void* context);
// A run-time 2D texture of that name whose level-0 texels the callback fills, uploaded (with mip
// maps when asked), sRGB or linear, clamped when asked. Null when the object cannot be had; a texture
// whose storage could not be made comes back without texels.
Texture2D* CreateTextureFromCallback(const char* name, int32_t width, int32_t height, int32_t format, bool mips,
                                     bool srgb, bool clamp, TexelFillFunction fill, const void* context);

// Creates the set (once per process: later calls do nothing) and fills the current device's slots.
void CreateBuiltinTextures();

// Forgets the set (the object system destroys the textures themselves at shutdown); the next
// CreateBuiltinTextures makes a new one.
// Tests replace the object system here and forget the set; `game` keeps it for the run.
void ForgetBuiltinTextures();

// Null (ids 0) before CreateBuiltinTextures.
Texture2D* GetWhiteTexture();
Texture2D* GetBlackTexture();
Texture2D* GetAttenuationLookupTexture();
Texture2D* GetRadialFalloffTexture();
Texture2D* GetBlackCubeTexture();
// Null without the device's volume textures.
// Entry point for tests' checks: the dither volume texture; game has no reader.
Texture* GetDitherVolumeTexture();
// Entry point for callers outside the engine: nothing in game calls it.
TextureId GetBlackTextureId();
TextureId GetBlackCubeTextureId();
// Dimensions 0 to 6; kinds whose texture classes the device lacks give 0.
TextureId GetDefaultTextureIdForDimension(int32_t dimension);
ShaderTextureBinding GetDefaultTextureBinding(int32_t dimension);

// The radial falloff fill of one pixel of a width x height texture: 255 at the centre, 0 at and
// beyond the inscribed circle.
uint8_t RadialFalloffValue(int32_t x, int32_t y, int32_t width, int32_t height);
