// The small procedural textures bound where a material or pass has none of its own (white, black,
// grey, flat normal, lookup tables, dither and rotation patterns, a default per dimension), created
// once when the graphics device exists and registered in the device's built-in texture slots.
// Main thread only.
#pragma once

#include <cstdint>

#include "graphics/device/device_types.h"
#include "render/pipeline/shaders/shader_value_sheet.h"

class Texture2D;

constexpr int32_t kBuiltinTextureSlotCount = 20;
constexpr int32_t kDefaultTextureDimensionCount = 7;

// Creates the set (once per process: later calls do nothing) and fills the current device's slots.
void CreateBuiltinTextures();

// Forgets the set (the object system destroys the textures themselves at shutdown); the next
// CreateBuiltinTextures makes a new one.
void ForgetBuiltinTextures();

// Null (ids 0) before CreateBuiltinTextures.
Texture2D* GetWhiteTexture();
Texture2D* GetBlackTexture();
Texture2D* GetAttenuationLookupTexture();
Texture2D* GetRadialFalloffTexture();
Texture2D* GetBlackCubeTexture();
TextureId GetBlackTextureId();
TextureId GetBlackCubeTextureId();
// Dimensions 0 to 6; kinds whose texture classes the device lacks give 0.
TextureId GetDefaultTextureIdForDimension(int32_t dimension);
ShaderTextureBinding GetDefaultTextureBinding(int32_t dimension);

// The radial falloff fill of one pixel of a width x height texture: 255 at the centre, 0 at and
// beyond the inscribed circle.
uint8_t RadialFalloffValue(int32_t x, int32_t y, int32_t width, int32_t height);
