// Drawing a texture into a screen rectangle at once, with the device's current matrices and target:
// a quad, or a nine-slice grid when borders are given, written into a chunk of the device's dynamic
// vertex buffer and drawn with each pass of a material (the default texture material when none is
// given). The immediate-mode user interface, the splash logos and the script bindings draw with it.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"

class Material;
class ShaderValueSheet;
class Texture;

// The default texture material's shader, looked up by name among the built-in resources (the
// registry of built-in objects, else the built-in asset table).
constexpr const char* kTextureDrawShaderName = "builtin/shaders/screen-texture";
// The channels of the quad vertices: position, colour and texture set 0, 24 bytes interleaved.
constexpr uint32_t kTextureQuadChannels = 0x0D;
constexpr int32_t kTextureQuadStride = 24;

struct TextureQuadVertex {
  float x, y, z;
  uint8_t color[4];
  float u, v;
};
static_assert(sizeof(TextureQuadVertex) == kTextureQuadStride);

// Border widths in pixels.
struct TextureBorders {
  int32_t left, right, top, bottom;
};

// A value snapped to the nearest whole pixel, halves away from zero rounding up (10.5 gives 11,
// -0.5 gives 0, -0.6 gives -1).
int32_t SnapToPixel(float value);

// Writes the vertices and indices of the quad (4 vertices, 6 indices) or, with any border, of the
// 4 x 4 grid (16 vertices, 54 indices) into a new chunk; false when no chunk could be had. The rows
// at the rectangle's y + height edge take the source's lower v.
bool BuildTextureQuadMesh(DynamicVertexBuffer& buffer, const Texture& texture, const FloatRect& screenRect,
                          const FloatRect& sourceRect, const TextureBorders& borders, float borderScale,
                          const uint8_t color[4], ChunkHandle* chunk, int32_t* vertexCount);

// pass -1 draws every pass of the material; a null material is the default texture material. The
// colour is packed R, G, B, A.
void DrawTextureNow(const FloatRect& screenRect, const Texture* texture, const FloatRect& sourceRect,
                    const TextureBorders& borders, float borderScale, const uint8_t color[4], Material* material,
                    int32_t pass);
void DrawTextureWithBorders(const FloatRect& screenRect, const Texture* texture, const FloatRect& sourceRect,
                            const TextureBorders& borders, const uint8_t color[4], Material* material, int32_t pass);
void DrawTextureFullSource(const FloatRect& screenRect, const Texture* texture, const TextureBorders& borders,
                           const uint8_t color[4], Material* material, int32_t pass);
void DrawTextureSimple(const FloatRect& screenRect, const Texture* texture, const uint8_t color[4],
                       Material* material, int32_t pass);

// Always the 4 x 4 grid, with u stepping by the borders over the data width and v over the data
// height; rows from the rectangle's y edge (v = uvRect.y) to its y + height edge.
bool BuildElementQuadMesh(DynamicVertexBuffer& buffer, const FloatRect& uvRect, int32_t dataWidth, int32_t dataHeight,
                          const FloatRect& rect, const TextureBorders& borders, const uint8_t color[4],
                          ChunkHandle* chunk);

// The main texture of the material and its scale: the share of the device texture the data covers
// when a non-power-of-two 2D texture was padded on the device, else (1, 1).
void SetMainTextureWithScale(Material& material, const Texture& texture);
// The same on a sheet, with the data size and mip shift the caller keeps; the scale is written only
// when the sheet holds the main-texture property.
void SetMainTextureWithScale(ShaderValueSheet& sheet, const Texture& texture, int32_t dataWidth, int32_t dataHeight,
                             int32_t mipShift);
// The mip shift of the texture's scale: the global mip limit when it has mipmaps, else 0.
int32_t GetTextureMipShift(const Texture& texture);
// The material's properties built and made its own; null when they cannot be.
ShaderValueSheet* PrepareMaterialSheet(Material& material);
// The pixel-snapped columns and rows of a 4 x 4 grid with their texture coordinates written as 16
// vertices, row by row, and the 54 indices of its nine quads.
void WriteQuadGrid(TextureQuadVertex* out, uint16_t* indices, const float xs[4], const float us[4], const float ys[4],
                   const float vs[4], const uint8_t color[4]);

// Made on first use; null when neither the shader nor a material could be had.
Material* GetDefaultTextureMaterial();
// Forgets the cached material (class clean-up).
void ReleaseDefaultTextureMaterial();
