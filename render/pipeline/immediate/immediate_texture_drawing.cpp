#include "render/pipeline/immediate/immediate_texture_drawing.h"

#include <cstring>

#include "files/builtin_resource_registry.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "render/geometry/vertex_layouts/vertex_layout_cache.h"
#include "render/pipeline/shaders/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/materials/builtin_material_names.h"
#include "render/textures/materials/material.h"
#include "render/textures/texture.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_size_rules.h"
#include "serialization/shader/shader.h"

namespace {

// Shared with the other screen-space quads: one interleaved stream of the default formats.
PredefinedVertexLayout gTextureQuadLayout(kTextureQuadChannels);
Material* gDefaultTextureMaterial = nullptr;
ShaderPropertyName gMainTexture;

// A format whose padded device copy is not scaled to its data (the 16-bit alpha-luminance one).
constexpr int32_t kUnscaledPaddedFormat = 6;

// Two triangles per quad of a grid whose vertices are numbered row by row, four per row.
constexpr uint16_t kQuadIndices[6] = {0, 2, 1, 1, 2, 3};

void WriteQuadIndices(uint16_t* out, uint16_t first) {
  for (int i = 0; i < 6; ++i) {
    const uint16_t corner = kQuadIndices[i];
    // Corners 0, 1 on one row and 2, 3 on the next, four vertices per row.
    out[i] = static_cast<uint16_t>(first + (corner & 1) + (corner >> 1) * 4);
  }
}

int32_t MainTextureId() {
  if (gMainTexture.id == kShaderPropertyNone) gMainTexture.id = ShaderPropertyName::IdFromString("_MainTex");
  return gMainTexture.id;
}

}  // namespace

int32_t SnapToPixel(float value) {
  float t = value + 0.5f;
  if (t < 0.0f) t -= 1.0f;
  return static_cast<int32_t>(t);
}

bool BuildTextureQuadMesh(DynamicVertexBuffer& buffer, const Texture& texture, const FloatRect& screenRect,
                          const FloatRect& sourceRect, const TextureBorders& borders, float borderScale,
                          const uint8_t color[4], ChunkHandle* chunk, int32_t* vertexCount) {
  const auto x0 = static_cast<float>(SnapToPixel(screenRect.x));
  const auto x1 = static_cast<float>(SnapToPixel(screenRect.x + screenRect.width));
  const auto y0 = static_cast<float>(SnapToPixel(screenRect.y));
  const auto y1 = static_cast<float>(SnapToPixel(screenRect.y + screenRect.height));
  float texelX = 0, texelY = 0;
  texture.GetTexelSize(&texelX, &texelY);
  const float du = texelX * static_cast<float>(texture.GetDataWidth());
  const float dv = texelY * static_cast<float>(texture.GetDataHeight());
  const float u0 = sourceRect.x * du, u1 = (sourceRect.x + sourceRect.width) * du;
  const float va = sourceRect.y * dv, vb = (sourceRect.y + sourceRect.height) * dv;

  const bool grid = borders.left != 0 || borders.right != 0 || borders.top != 0 || borders.bottom != 0;
  const int32_t vertices = grid ? 16 : 4;
  const int32_t indices = grid ? 54 : 6;
  *chunk = kNoChunk;
  if (!buffer.AcquireChunk(kTextureQuadStride, vertices, indices, kTopologyTriangles, chunk)) return false;
  auto* out = static_cast<TextureQuadVertex*>(chunk->vertexPointer);
  auto* index = static_cast<uint16_t*>(chunk->indexPointer);
  // Columns left to right; rows from the rectangle's y + height edge (which takes va) to its y edge.
  float xs[4] = {x0, x1, 0, 0}, us[4] = {u0, u1, 0, 0};
  float ys[4] = {y1, y0, 0, 0}, vs[4] = {va, vb, 0, 0};
  int32_t columns = 2, rows = 2;
  if (grid) {
    const float left = static_cast<float>(borders.left), right = static_cast<float>(borders.right);
    const float top = static_cast<float>(borders.top), bottom = static_cast<float>(borders.bottom);
    const float xScale = texelX * borderScale, yScale = texelY * borderScale;
    const float gx[4] = {x0, x0 + left, x1 - right, x1};
    const float gu[4] = {u0, u0 + left * xScale, u1 - right * xScale, u1};
    const float gy[4] = {y1, y1 - bottom, y0 + top, y0};
    const float gv[4] = {va, va + bottom * yScale, vb - top * yScale, vb};
    std::memcpy(xs, gx, sizeof xs);
    std::memcpy(us, gu, sizeof us);
    std::memcpy(ys, gy, sizeof ys);
    std::memcpy(vs, gv, sizeof vs);
    columns = rows = 4;
  }
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      TextureQuadVertex& v = out[r * columns + c];
      v = {xs[c], ys[r], 0.0f, {color[0], color[1], color[2], color[3]}, us[c], vs[r]};
    }
  }
  if (grid) {
    for (int32_t r = 0; r < 3; ++r) {
      for (int32_t c = 0; c < 3; ++c) WriteQuadIndices(index + (r * 3 + c) * 6, static_cast<uint16_t>(r * 4 + c));
    }
  } else {
    // The plain quad numbers its two rows two vertices each.
    const uint16_t quad[6] = {0, 2, 1, 1, 2, 3};
    std::memcpy(index, quad, sizeof quad);
  }
  buffer.ReleaseChunk(chunk, vertices, indices);
  *vertexCount = vertices;
  return true;
}

Material* GetDefaultTextureMaterial() {
  if (gDefaultTextureMaterial != nullptr) return gDefaultTextureMaterial;
  Shader* shader = nullptr;
  if (const BuiltinResourceRegistry* registry = GetBuiltinResourceRegistry()) {
    shader = dynamic_cast<Shader*>(registry->FindByName(kTextureDrawShaderName));
  }
  if (shader == nullptr) return nullptr;
  gDefaultTextureMaterial = Material::CreateForShader(shader, kBuiltinMaterialObjectBits);
  return gDefaultTextureMaterial;
}

void ReleaseDefaultTextureMaterial() { gDefaultTextureMaterial = nullptr; }

void SetMainTextureWithScale(Material& material, const Texture& texture) {
  const int32_t name = MainTextureId();
  material.SetTexture(name, &texture);
  float scaleX = 1.0f, scaleY = 1.0f;
  const auto* texture2D = dynamic_cast<const Texture2D*>(&texture);
  const int32_t width = texture.GetDataWidth(), height = texture.GetDataHeight();
  if (texture2D != nullptr && (!IsPowerOfTwo(width) || !IsPowerOfTwo(height)) && !texture.CanUseNonPowerOfTwoSize() &&
      texture2D->GetFormat() != kUnscaledPaddedFormat) {
    const int32_t shift = texture.HasMipMap() ? Texture::GetGlobalTextureSetting() : 0;
    const int32_t deviceWidth = texture.GetDeviceWidth() >> shift, deviceHeight = texture.GetDeviceHeight() >> shift;
    scaleX = deviceWidth != 0 ? static_cast<float>(width >> shift) / static_cast<float>(deviceWidth) : 1.0f;
    scaleY = deviceHeight != 0 ? static_cast<float>(height >> shift) / static_cast<float>(deviceHeight) : 1.0f;
  }
  material.SetTextureScaleOffset(name, scaleX, scaleY, 0.0f, 0.0f);
}

void DrawTextureNow(const FloatRect& screenRect, const Texture* texture, const FloatRect& sourceRect,
                    const TextureBorders& borders, float borderScale, const uint8_t color[4], Material* material,
                    int32_t pass) {
  Material* defaultMaterial = GetDefaultTextureMaterial();
  if (texture == nullptr) {
    ENGINE_ERROR("DrawTexture: the texture is null");
    return;
  }
  if (material == nullptr) material = defaultMaterial;
  if (material == nullptr) {
    ENGINE_ERROR("DrawTexture: no material to draw '%s' with", texture->GetName());
    return;
  }
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  DynamicVertexBuffer* buffer = device != nullptr ? device->GetDynamicVertexBuffer() : nullptr;
  if (buffer == nullptr) return;
  uint8_t packed[4] = {color[0], color[1], color[2], color[3]};
  if (GetGraphicsCapabilities()->swapsColorBytes != 0) {
    packed[0] = color[2];
    packed[2] = color[0];
  }
  const int32_t passCount = material->GetPassCount();
  if (pass >= passCount) {
    ENGINE_ERROR("DrawTexture: pass %d of material '%s' does not exist (it has %d)", pass, material->GetName(),
                 passCount);
    return;
  }
  ChunkHandle chunk = kNoChunk;
  int32_t vertexCount = 0;
  if (!BuildTextureQuadMesh(*buffer, *texture, screenRect, sourceRect, borders, borderScale, packed, &chunk,
                            &vertexCount)) {
    return;
  }
  SetMainTextureWithScale(*material, *texture);
  if (gTextureQuadLayout.entry == nullptr) ResolvePredefinedVertexLayouts();
  for (int32_t i = 0; i < passCount; ++i) {
    if (pass != -1 && pass != i) continue;
    const uint32_t* channels = material->ApplyPass(i, GetGlobalShaderRenderState());
    if (channels == nullptr) continue;
    VertexLayoutEntry* declaration =
        gTextureQuadLayout.entry != nullptr ? gTextureQuadLayout.entry->GetDeclaration(*channels, nullptr) : nullptr;
    buffer->DrawChunk(chunk, channels, kTextureQuadChannels, declaration, nullptr, 0);
  }
}

void DrawTextureWithBorders(const FloatRect& screenRect, const Texture* texture, const FloatRect& sourceRect,
                            const TextureBorders& borders, const uint8_t color[4], Material* material, int32_t pass) {
  DrawTextureNow(screenRect, texture, sourceRect, borders, 1.0f, color, material, pass);
}

void DrawTextureFullSource(const FloatRect& screenRect, const Texture* texture, const TextureBorders& borders,
                           const uint8_t color[4], Material* material, int32_t pass) {
  DrawTextureNow(screenRect, texture, {0, 0, 1, 1}, borders, 1.0f, color, material, pass);
}

void DrawTextureSimple(const FloatRect& screenRect, const Texture* texture, const uint8_t color[4],
                       Material* material, int32_t pass) {
  DrawTextureNow(screenRect, texture, {0, 0, 1, 1}, {0, 0, 0, 0}, 1.0f, color, material, pass);
}
