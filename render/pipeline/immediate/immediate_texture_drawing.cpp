/*
 * Turns a pixel rectangle, texture coordinates and border widths into vertices and indices in a
 * device chunk, then draws that chunk with a material's passes. The Draw functions end in
 * DrawTextureNow, which picks the material, has BuildTextureQuadMesh fill one chunk, puts the
 * texture and its scale on the material, and only then applies passes and draws.
 * BuildElementQuadMesh fills a chunk in a similar way but leaves the drawing to its caller; both
 * builders share WriteQuadGrid and its precomputed index table. The cached default material and
 * the resolved vertex layout are file-level state kept between draws.
 */
#include "render/pipeline/immediate/immediate_texture_drawing.h"

#include <cstring>

#include "app/modules/builtin_asset_table.h"
#include "files/builtin_resource_registry.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/geometry/vertex_layout_cache.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/materials/builtin_material_names.h"
#include "render/textures/materials/material.h"
#include "render/textures/texture.h"
#include "render/textures/texture2d.h"
#include "graphics/device/texture_size_rules.h"
#include "serialization/shader/shader.h"

namespace {

// Shared with the other screen-space quads: one interleaved stream of the default formats.
PredefinedVertexLayout gTextureQuadLayout(kTextureQuadChannels);
// Set by the first successful GetDefaultTextureMaterial call and shared by the draws that bring no
// material of their own.
Material* gDefaultTextureMaterial = nullptr;

// A format whose padded device copy is not scaled to its data (the 16-bit alpha-luminance one).
constexpr int32_t kUnscaledPaddedFormat = 6;

// Two triangles per quad of a grid whose vertices are numbered row by row, four per row.
constexpr uint16_t kQuadIndices[6] = {0, 2, 1, 1, 2, 3};

// The low bit of a corner steps one column and the high bit one row of four vertices. With first 5
// the corners are 5, 6, 9 and 10, so the six indices are 5, 9, 6, 6, 9, 10.
void WriteQuadIndices(uint16_t* out, uint16_t first) {
  for (int i = 0; i < 6; ++i) {
    const uint16_t corner = kQuadIndices[i];
    // Corners 0, 1 on one row and 2, 3 on the next, four vertices per row.
    out[i] = static_cast<uint16_t>(first + (corner & 1) + (corner >> 1) * 4);
  }
}

int32_t MainTextureId() {
  // Looked up again when the name registry starts anew: ids asked for before it runs are -1.
  static thread_local RegistryKeptValue<int32_t> kept;
  return kept.Get([] { return ShaderPropertyName::IdFromString("_MainTex"); });
}

}  // namespace

int32_t SnapToPixel(float value) {
  float t = value + 0.5f;
  // The final cast truncates toward zero, so negative sums are moved down by one first: -1.4
  // becomes -0.9, then -1.9, and gives -1, while -1.6 gives -2.
  if (t < 0.0f) t -= 1.0f;
  // Stored rectangles may hold anything: values past the int range (and NaN) are held at its ends.
  if (!(t == t)) return 0;
  // 2147483520 is the largest float below 2^31; casting anything beyond the int range would be
  // undefined. NaN would pass both comparisons, which is why it is sorted out before them.
  if (t >= 2147483520.0f) return 2147483520;
  if (t <= -2147483520.0f) return -2147483520;
  return static_cast<int32_t>(t);
}

namespace {

// The 54 indices of the grid's nine quads, made once.
struct GridIndexTable {
  uint16_t indices[54];
  GridIndexTable() {
    for (int32_t r = 0; r < 3; ++r) {
      // Quads are stored row by row, six indices each, and start at their lowest-numbered vertex.
      // Row 1, column 2 writes from slot 30 with first 6, giving 6, 10, 7, 7, 10, 11.
      for (int32_t c = 0; c < 3; ++c) WriteQuadIndices(indices + (r * 3 + c) * 6, static_cast<uint16_t>(r * 4 + c));
    }
  }
};
const GridIndexTable kGridIndices;

}  // namespace

// The caller provides room for 16 vertices and 54 indices. Positions are written as given, so any
// pixel snapping must be done before the call, and the indices count from the first vertex of out.
void WriteQuadGrid(TextureQuadVertex* out, uint16_t* indices, const float xs[4], const float us[4], const float ys[4],
                   const float vs[4], const uint8_t color[4]) {
  uint32_t packed = 0;
  std::memcpy(&packed, color, 4);
  for (int32_t r = 0; r < 4; ++r) {
    for (int32_t c = 0; c < 4; ++c) {
      TextureQuadVertex& v = out[r * 4 + c];
      v.x = xs[c];
      v.y = ys[r];
      v.z = 0.0f;
      // The four colour bytes are copied in memory order, so a red and blue swap made by the
      // caller reaches the vertices unchanged.
      std::memcpy(v.color, &packed, 4);
      v.u = us[c];
      v.v = vs[r];
    }
  }
  std::memcpy(indices, kGridIndices.indices, sizeof kGridIndices.indices);
}

bool BuildElementQuadMesh(DynamicVertexBuffer& buffer, const FloatRect& uvRect, int32_t dataWidth, int32_t dataHeight,
                          const FloatRect& rect, const TextureBorders& borders, const uint8_t color[4],
                          ChunkHandle* chunk) {
  // The two edges are snapped, not the width, so rectangles that share an edge still meet after
  // rounding. An x of 10.4 with width 5.2 gives edges 10 and 16, six pixels wide.
  const auto x0 = static_cast<float>(SnapToPixel(rect.x));
  const auto x1 = static_cast<float>(SnapToPixel(rect.x + rect.width));
  const auto y0 = static_cast<float>(SnapToPixel(rect.y));
  const auto y1 = static_cast<float>(SnapToPixel(rect.y + rect.height));
  // A data size of zero gives a factor of 0 instead of a division by zero; the inner columns or
  // rows then repeat the outer texture coordinates.
  const float invWidth = dataWidth != 0 ? 1.0f / static_cast<float>(dataWidth) : 0.0f;
  const float invHeight = dataHeight != 0 ? 1.0f / static_cast<float>(dataHeight) : 0.0f;
  const float u0 = uvRect.x, u1 = uvRect.x + uvRect.width;
  const float v0 = uvRect.y, v1 = uvRect.y + uvRect.height;
  const auto left = static_cast<float>(borders.left), right = static_cast<float>(borders.right);
  const auto top = static_cast<float>(borders.top), bottom = static_cast<float>(borders.bottom);
  *chunk = kNoChunk;
  if (!buffer.AcquireChunk(kTextureQuadStride, 16, 54, kTopologyTriangles, chunk)) return false;
  // Borders are whole pixels added to snapped edges, so the inner lines stay on whole pixels too.
  // In u the same border is divided by the data width: a left border of 16 on 64 texels ends at u0
  // + 0.25.
  const float xs[4] = {x0, x0 + left, x1 - right, x1};
  const float us[4] = {u0, u0 + left * invWidth, u1 - right * invWidth, u1};
  // Here the bottom border lies at the y edge and the top border at y + height, the reverse of
  // BuildTextureQuadMesh.
  const float ys[4] = {y0, y0 + bottom, y1 - top, y1};
  const float vs[4] = {v0, v0 + bottom * invHeight, v1 - top * invHeight, v1};
  WriteQuadGrid(static_cast<TextureQuadVertex*>(chunk->vertexPointer), static_cast<uint16_t*>(chunk->indexPointer), xs,
                us, ys, vs, color);
  // The counts match those requested from AcquireChunk, and the chunk's pointers are not written
  // again after this.
  buffer.ReleaseChunk(chunk, 16, 54);
  return true;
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
  // Source coordinates are multiplied by texel size times data size. With a texel size of 1/256
  // and a data width of 200, du is 0.78125 and a source x of 1 maps to that u.
  const float du = texelX * static_cast<float>(texture.GetDataWidth());
  const float dv = texelY * static_cast<float>(texture.GetDataHeight());
  const float u0 = sourceRect.x * du, u1 = (sourceRect.x + sourceRect.width) * du;
  const float va = sourceRect.y * dv, vb = (sourceRect.y + sourceRect.height) * dv;

  // A single non-zero border is enough for the full grid. The columns or rows of the borders left
  // at zero then have no extent, and their triangles cover no area.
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
  if (grid) {
    const float left = static_cast<float>(borders.left), right = static_cast<float>(borders.right);
    const float top = static_cast<float>(borders.top), bottom = static_cast<float>(borders.bottom);
    // borderScale changes only how much of the texture a border samples, not its size on screen:
    // with a left border of 8 and a scale of 2, eight pixels show sixteen texels.
    const float xScale = texelX * borderScale, yScale = texelY * borderScale;
    const float gx[4] = {x0, x0 + left, x1 - right, x1};
    const float gu[4] = {u0, u0 + left * xScale, u1 - right * xScale, u1};
    // Rows run downward in y to match va coming first. For y edges 0 and 100, bottom 10 and top
    // 20, they lie at 100, 90, 20 and 0.
    const float gy[4] = {y1, y1 - bottom, y0 + top, y0};
    const float gv[4] = {va, va + bottom * yScale, vb - top * yScale, vb};
    std::memcpy(xs, gx, sizeof xs);
    std::memcpy(us, gu, sizeof us);
    std::memcpy(ys, gy, sizeof ys);
    std::memcpy(vs, gv, sizeof vs);
  }
  if (grid) {
    WriteQuadGrid(out, index, xs, us, ys, vs, color);
  } else {
    for (int32_t r = 0; r < 2; ++r) {
      for (int32_t c = 0; c < 2; ++c) out[r * 2 + c] = {xs[c], ys[r], 0.0f, {color[0], color[1], color[2], color[3]}, us[c], vs[r]};
    }
    // The plain quad numbers its two rows two vertices each.
    const uint16_t quad[6] = {0, 2, 1, 1, 2, 3};
    std::memcpy(index, quad, sizeof quad);
  }
  buffer.ReleaseChunk(chunk, vertices, indices);
  *vertexCount = vertices;
  return true;
}

// Looks in the registry first and in the asset table only when that gives no shader. A failure is
// not remembered, so a call made before the resources are available returns null and a later one
// tries again.
Material* GetDefaultTextureMaterial() {
  if (gDefaultTextureMaterial != nullptr) return gDefaultTextureMaterial;
  Shader* shader = nullptr;
  if (const BuiltinResourceRegistry* registry = GetBuiltinResourceRegistry()) {
    shader = dynamic_cast<Shader*>(registry->FindByName(kTextureDrawShaderName));
  }
  if (shader == nullptr) {
    if (const BuiltinAssetTable* table = GetBuiltinAssetTable()) {
      shader = dynamic_cast<Shader*>(table->Find(&Shader::typeInfo, kTextureDrawShaderName));
    }
  }
  if (shader == nullptr) return nullptr;
  gDefaultTextureMaterial = Material::CreateForShader(shader, kBuiltinMaterialObjectBits);
  return gDefaultTextureMaterial;
}

// Only the pointer is dropped; the material itself is not destroyed here, and the next request
// makes a new one.
void ReleaseDefaultTextureMaterial() { gDefaultTextureMaterial = nullptr; }

int32_t GetTextureMipShift(const Texture& texture) {
  return texture.HasMipMap() ? Texture::GetGlobalTextureSetting() : 0;
}

namespace {

// The share of the padded device texture that the data covers, (1, 1) when nothing was padded.
void MainTextureScale(const Texture& texture, int32_t width, int32_t height, int32_t shift, float* scaleX,
                      float* scaleY) {
  *scaleX = *scaleY = 1.0f;
  // The scale stays at 1 for anything but a 2D texture, when both sizes are powers of two, when
  // the texture can keep its odd size, and for the one excluded format.
  const auto* texture2D = dynamic_cast<const Texture2D*>(&texture);
  if (texture2D == nullptr || (IsPowerOfTwo(width) && IsPowerOfTwo(height)) || texture.CanUseNonPowerOfTwoSize() ||
      texture2D->GetFormat() == kUnscaledPaddedFormat) {
    return;
  }
  // Both sizes are shifted to the same mip before dividing, as whole numbers. Data 100 wide in a
  // 128 wide device texture gives 0.78125 at shift 0, but 12 / 16 = 0.75 at shift 3. A device size
  // shifted down to 0 gives 1.
  const int32_t deviceWidth = texture.GetDeviceWidth() >> shift, deviceHeight = texture.GetDeviceHeight() >> shift;
  *scaleX = deviceWidth != 0 ? static_cast<float>(width >> shift) / static_cast<float>(deviceWidth) : 1.0f;
  *scaleY = deviceHeight != 0 ? static_cast<float>(height >> shift) / static_cast<float>(deviceHeight) : 1.0f;
}

}  // namespace

void SetMainTextureWithScale(Material& material, const Texture& texture) {
  const int32_t name = MainTextureId();
  material.SetTexture(name, &texture);
  float scaleX = 1.0f, scaleY = 1.0f;
  MainTextureScale(texture, texture.GetDataWidth(), texture.GetDataHeight(), GetTextureMipShift(texture), &scaleX,
                   &scaleY);
  // This replaces whatever scale and offset the material held for its main texture.
  material.SetTextureScaleOffset(name, scaleX, scaleY, 0.0f, 0.0f);
}

void SetMainTextureWithScale(ShaderValueSheet& sheet, const Texture& texture, int32_t dataWidth, int32_t dataHeight,
                             int32_t mipShift) {
  const int32_t name = MainTextureId();
  sheet.SetTexture(name, &texture);
  if (sheet.Find(kSheetTexture, name) < 0) return;
  float scaleX = 1.0f, scaleY = 1.0f;
  MainTextureScale(texture, dataWidth, dataHeight, mipShift, &scaleX, &scaleY);
  sheet.SetTextureDerivedVector(name, scaleX, scaleY, 0.0f, 0.0f);
}

// The block is fetched anew after each step, because building or unsharing may give the material
// another block and leave an earlier pointer stale. The returned sheet lies inside that block, so
// it must not be kept beyond it.
ShaderValueSheet* PrepareMaterialSheet(Material& material) {
  MaterialValueBlock* block = material.GetBlock();
  if (block == nullptr || (block->flags & MaterialValueBlock::kPropertiesBuilt) == 0) material.BuildProperties();
  if (!material.UnshareProperties()) return nullptr;
  block = material.GetBlock();
  if (block == nullptr || (block->flags & MaterialValueBlock::kPropertiesBuilt) == 0) material.BuildProperties();
  block = material.GetBlock();
  return block != nullptr ? &block->sheet : nullptr;
}

void DrawTextureNow(const FloatRect& screenRect, const Texture* texture, const FloatRect& sourceRect,
                    const TextureBorders& borders, float borderScale, const uint8_t color[4], Material* material,
                    int32_t pass) {
  // Requested even when the caller brings a material, so any draw can be the one that creates the
  // default.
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
    // Both bytes are read from color, not from packed, so the swap needs no temporary: 255, 128,
    // 0, 255 becomes 0, 128, 255, 255.
    packed[0] = color[2];
    packed[2] = color[0];
  }
  const int32_t passCount = material->GetPassCount();
  // Checked before any chunk is taken, so a bad pass number costs no buffer space. Negative values
  // get through; of those, only -1 matches passes in the loop below.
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
  // Must come before ApplyPass so that the passes see this texture. It is not undone afterwards:
  // the material keeps the texture and scale until they are set again.
  SetMainTextureWithScale(*material, *texture);
  if (gTextureQuadLayout.entry == nullptr) ResolvePredefinedVertexLayouts();
  for (int32_t i = 0; i < passCount; ++i) {
    if (pass != -1 && pass != i) continue;
    // Each pass reports the channels it uses, so the vertex declaration is looked up per pass
    // while the one chunk is reused. A pass that returns no channels is skipped and the remaining
    // ones still run.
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

// With all borders zero this takes the plain path of four vertices and six indices.
void DrawTextureSimple(const FloatRect& screenRect, const Texture* texture, const uint8_t color[4],
                       Material* material, int32_t pass) {
  DrawTextureNow(screenRect, texture, {0, 0, 1, 1}, {0, 0, 0, 0}, 1.0f, color, material, pass);
}
