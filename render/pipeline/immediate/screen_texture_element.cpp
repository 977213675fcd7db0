/*
 * Draws a texture as a bordered quad through a value sheet that the element owns. Setting the
 * texture or colour, finishing setup, or noticing a changed texture size leads to RebuildSheet,
 * which copies the default material's sheet and writes the texture and its cached size into it.
 * Render refreshes that cache, sets up pixel matrices and hands the rectangle from GetScreenRect
 * to DrawRect, which builds one quad mesh and draws it once per usable shader pass. The colour
 * travels in the mesh's vertices, read from color_ at each draw.
 */
#include "render/pipeline/immediate/screen_texture_element.h"

#include <new>

#include "foundation/math/unit_float.h"
#include "foundation/memory/memory_manager.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/view/device_view.h"
#include "objects/core/object_table.h"
#include "objects/transforms/transform.h"
#include "graphics/device/geometry/vertex_layout_cache.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/materials/material.h"
#include "render/textures/texture.h"

namespace {

// The element sheet's tag (the shader runtime's).
constexpr MemoryTag kElementSheetTag = 20;
PredefinedVertexLayout gElementQuadLayout(kTextureQuadChannels);

}  // namespace

TypeInfo ScreenTextureElement::typeInfo;

ScreenTextureElement::ScreenTextureElement(MemoryTag memoryTag, int32_t creationMode)
    : ScreenElement(memoryTag, creationMode),
      borders_{0, 0, 0, 0},
      texture_(0),
      color_{kScreenTextureDefaultColor, kScreenTextureDefaultColor, kScreenTextureDefaultColor,
             kScreenTextureDefaultColor},
      pixelInset_{0, 0, 0, 0},
      sheet_(nullptr),
      dataWidth_(0),
      dataHeight_(0),
      mipShift_(0) {}

ScreenTextureElement::~ScreenTextureElement() { DropSheet(); }

Object* ScreenTextureElement::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(ScreenTextureElement), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) ScreenTextureElement(memoryTag, creationMode) : nullptr;
}

void ScreenTextureElement::CleanupClass() { ReleaseDefaultTextureMaterial(); }

// The texture reference, the cached sizes and the sheet keep their values here.
void ScreenTextureElement::ResetToDefaults() {
  ScreenElement::ResetToDefaults();
  borders_ = {0, 0, 0, 0};
  color_ = {kScreenTextureDefaultColor, kScreenTextureDefaultColor, kScreenTextureDefaultColor,
            kScreenTextureDefaultColor};
  pixelInset_ = {0, 0, 0, 0};
}

// A texture reference that was read from an archive arrives without its cached sizes, so this
// sheet may be built with sizes of 0. The comparison in Render then finds the difference and
// rebuilds it.
void ScreenTextureElement::CompleteSetup(int32_t mode) {
  ScreenElement::CompleteSetup(mode);
  RebuildSheet();
}

// The id is resolved on every call instead of keeping a pointer, so callers must handle null:
// there may be no reference, no object behind it, or an object of another class.
Texture* ScreenTextureElement::GetTexture() const {
  if (texture_ == 0) return nullptr;
  GlobalObjectId id = texture_;
  Object* object = ResolveObjectReference(&id);
  return object != nullptr ? dynamic_cast<Texture*>(object) : nullptr;
}

void ScreenTextureElement::CacheTextureSize(const Texture& texture) {
  dataWidth_ = texture.GetDataWidth();
  dataHeight_ = texture.GetDataHeight();
  mipShift_ = GetTextureMipShift(texture);
}

void ScreenTextureElement::SetTexture(const Texture* texture) {
  texture_ = texture != nullptr ? texture->GetObjectId() : 0;
  // The sizes are cached before the rebuild because RebuildSheet writes them into the sheet. With
  // a null texture the old sizes and sheet stay, but Render returns before using them.
  if (texture != nullptr) CacheTextureSize(*texture);
  RebuildSheet();
}

void ScreenTextureElement::SetColor(const FloatColor& color) {
  color_ = color;
  RebuildSheet();
}

void ScreenTextureElement::DropSheet() {
  if (sheet_ == nullptr) return;
  // The storage goes before the block that holds it, and only with the last reference. The element
  // forgets the sheet even when another holder keeps it alive.
  if (--sheet_->referenceCount <= 0) {
    sheet_->DestroyStorage();
    FreeTagged(sheet_, kElementSheetTag);
  }
  sheet_ = nullptr;
}

void ScreenTextureElement::RebuildSheet() {
  const Texture* texture = GetTexture();
  if (texture == nullptr) return;
  Material* material = GetDefaultTextureMaterial();
  ShaderValueSheet* defaults = material != nullptr ? PrepareMaterialSheet(*material) : nullptr;
  if (defaults == nullptr) return;
  // The old sheet is dropped only once the texture and the default sheet are both at hand; the
  // early returns above leave it in place.
  DropSheet();
  sheet_ = ShaderValueSheet::ConstructCopy(kElementSheetTag, *defaults);
  if (sheet_ == nullptr) return;  // reported by the sheet; the element draws nothing until the next rebuild
  // The element's own reference: the single decrement in DropSheet brings it to 0 unless someone
  // else took one.
  sheet_->referenceCount = 1;
  SetMainTextureWithScale(*sheet_, *texture, dataWidth_, dataHeight_, mipShift_);
}

// The position is the rectangle's centre and the scale its size, both as fractions of the pixel
// rectangle; the inset's x and y move it and its width and height enlarge it. With centre 0.5,
// scale 0.2, a width of 1000 and an inset of x 10 and width 30, x is 400 + 10 = 410 and the width
// is 600 + 30 + 10 - 410 = 230. Without a transform the centre is 0 and the scale 1.
FloatRect ScreenTextureElement::GetScreenRect(const FloatRect& pixelRect) {
  const TransformComponent* transform = GetOwner() != nullptr ? GetTransformOfEntity(GetOwner()) : nullptr;
  const Float3 p = transform != nullptr ? transform->GetWorldPosition() : Float3{0, 0, 0};
  const Float3 s = transform != nullptr ? transform->GetWorldScaleDiagonal() : Float3{1, 1, 1};
  FloatRect r;
  r.x = (p.x - s.x * 0.5f) * pixelRect.width + pixelInset_.x;
  r.width = (p.x + s.x * 0.5f) * pixelRect.width + pixelInset_.width + pixelInset_.x - r.x;
  r.y = (p.y - s.y * 0.5f) * pixelRect.height + pixelInset_.y;
  r.height = (p.y + s.y * 0.5f) * pixelRect.height + pixelInset_.height + pixelInset_.y - r.y;
  return r;
}

void ScreenTextureElement::Render(const FloatRect& pixelRect) {
  const Texture* texture = GetTexture();
  if (texture == nullptr) return;
  // A texture can change size while its id stays the same, so the cached values are compared at
  // each draw. The cache must be refreshed first, as the rebuild reads it.
  if (texture->GetDataWidth() != dataWidth_ || texture->GetDataHeight() != dataHeight_ ||
      GetTextureMipShift(*texture) != mipShift_) {
    CacheTextureSize(*texture);
    RebuildSheet();
  }
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr) return;
  DeviceMatrixScope matrices;
  matrices.Save(*device);
  // The projection starts at 0, 0, so the rectangle's coordinates are relative to the camera's
  // pixel rectangle and not to the whole display.
  SetRectOrthoMatrices({0, 0, pixelRect.width, pixelRect.height}, *device, true);
  DrawRect(GetScreenRect(pixelRect));
  matrices.Restore();
}

void ScreenTextureElement::DrawRect(const FloatRect& rect) {
  Material* material = GetDefaultTextureMaterial();
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  DynamicVertexBuffer* buffer = device != nullptr ? device->GetDynamicVertexBuffer() : nullptr;
  // A missing sheet, as after a failed copy in RebuildSheet, means nothing is drawn.
  if (material == nullptr || buffer == nullptr || sheet_ == nullptr) return;
  uint8_t color[4] = {QuantizeUnitFloat(color_.r), QuantizeUnitFloat(color_.g), QuantizeUnitFloat(color_.b),
                      QuantizeUnitFloat(color_.a)};
  // Devices with swapped colour bytes want red and blue exchanged: 255, 128, 0, 255 becomes 0,
  // 128, 255, 255.
  if (GetGraphicsCapabilities()->swapsColorBytes != 0) std::swap(color[0], color[2]);
  ChunkHandle chunk = kNoChunk;
  if (!BuildElementQuadMesh(*buffer, {0, 0, 1, 1}, dataWidth_, dataHeight_, rect, borders_, color, &chunk)) return;
  Shader* shader = material->GetShader();
  const ShaderData* data = GetShaderDataOf(shader);
  const SubShader* subShader = data != nullptr ? data->GetActiveSubShader() : nullptr;
  if (subShader == nullptr) return;
  // The layout is resolved at the first draw that needs it. It may still have no entry afterwards,
  // which is why the declaration below can be null.
  if (gElementQuadLayout.entry == nullptr) ResolvePredefinedVertexLayouts();
  ShaderRenderState* state = GetGlobalShaderRenderState();
  for (int32_t i = 0; i < subShader->passCount; ++i) {
    ShaderPass* pass = subShader->passes[static_cast<size_t>(i)];
    // A missing pass is skipped without renumbering: Apply still receives the pass's own index.
    if (pass == nullptr) continue;
    const int32_t stateKey = static_cast<int32_t>(
        ComputeStateKey(pass->statePropertyIds, sheet_, state != nullptr ? &state->globalValues : nullptr));
    const uint32_t* channels = pass->Apply(stateKey, sheet_, state, shader, i, nullptr, nullptr);
    if (channels == nullptr) continue;
    VertexLayoutEntry* declaration =
        gElementQuadLayout.entry != nullptr ? gElementQuadLayout.entry->GetDeclaration(*channels, nullptr) : nullptr;
    // The same chunk serves every pass, so the geometry is built only once per draw.
    buffer->DrawChunk(chunk, channels, kTextureQuadChannels, declaration, nullptr, 0);
  }
}
