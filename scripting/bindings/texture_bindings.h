// The texture and render-target bindings' work beyond one engine call: the check that a texture
// keeps its CPU pixels, the raw-data and encoded-image loads, the pixel arrays, the atlas packing,
// the encoders, and the depth-bit mapping and temporary targets of render targets.
#pragma once

#include <cstdint>

#include "graphics/device/surface_target_map.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/textures/builtin_textures.h"
#include "render/textures/cube_array_texture.h"
#include "render/textures/cube_texture.h"
#include "graphics/pixel_formats/color_types.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/targets/render_target_pool.h"
#include "render/textures/texture.h"
#include "render/textures/sparse_texture.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture2d_array.h"
#include "render/textures/texture3d.h"
#include "scripting/bindings/script_surface_record.h"

// True when the texture keeps its CPU pixels; otherwise the engine exception naming the texture is
// made pending (the caller's own pending message is then dropped) and false comes back.
bool TextureKeepsPixelsForScript(const Texture2D& texture);
// The same for the volume and array kinds, which keep their own flag.
bool BlockTextureKeepsPixelsForScript(const PixelBlockTexture& texture);

// Raw bytes of the texture's own layout: none reports and returns; fewer than the image holds make
// the engine exception pending; otherwise they become the texture's pixels.
void LoadRawTextureDataForScript(Texture2D& texture, const uint8_t* data, int64_t size);

// Bits below 1: no depth; up to 16: depth only; more: depth with stencil. And back.
int32_t RenderTargetDepthModeOfBits(int32_t bits);
int32_t DepthBitsOfRenderTargetMode(int32_t mode);

// A temporary target of the program's pool (null when the pool refuses the description).
RenderTarget* AcquireTemporaryTargetForScript(int32_t width, int32_t height, int32_t depthBits, int32_t format,
                                              int32_t colorSpace, int32_t samples);
void ReturnTemporaryTargetForScript(RenderTarget* target);
// The current device's colour target 0; null for the back buffer or without a device.
RenderTarget* ActiveTargetForScript();

// The surfaces are made first; zeros for no target.
ScriptSurfaceRecord SurfaceRecordForScript(RenderTarget* target, bool depth);
bool IsMultisampledForScript(const RenderTarget* target);
// The current device's surface slot is handed the colour, the depth and then the resolve surface
// (null ones as well); nothing without a device.
void ForwardTargetSurfacesToDevice(const RenderTarget& target);
