/*
 * Draws a string as a cached text mesh over the screen and reports the rectangle it covers. Render
 * picks a font and material, gets the mesh for the current settings, sets projection, view and
 * world matrices for one of two placement modes, and draws the mesh once per material pass.
 * GetScreenRect repeats the same placement arithmetic on the display size without drawing, so a
 * change to the placement in one must be made in the other. Both take the anchor offset from
 * BlockOffset and, in viewport mode, the font's scale from PixelScale. The object references are
 * resolved on each use, not kept as pointers.
 */
#include "ui/text/screen_text_element.h"

#include <cmath>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/text/wide_buffer.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/view/device_view.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/transforms/transform.h"
#include "render/geometry/meshes/drawing/immediate_mesh_drawing.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/materials/material.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_transfers.h"
#include "ui/text/font_asset.h"
#include "ui/text/font_names.h"
#include "ui/text/text_mesh_cache.h"

namespace {

// The reference may name an object of another class, so the type is checked before the cast. An id
// of 0, an unresolved one and a wrong type all give null.
Material* ResolveMaterial(GlobalObjectId id) {
  if (id == 0) return nullptr;
  Object* object = ResolveObjectReference(&id);
  return object != nullptr && IsA(object, &Material::typeInfo) ? static_cast<Material*>(object) : nullptr;
}

// Null without an owner; callers then place the text at position 0 with scale 1.
const TransformComponent* TransformOf(const ScreenTextElement& element) {
  return element.GetOwner() != nullptr ? GetTransformOfEntity(element.GetOwner()) : nullptr;
}

// Rounds to a whole pixel with halves going up: extent 801, position 0.5 and offset 0 give 400.5,
// which becomes 401.
float PixelPosition(float extent, float position, float offset) { return std::floor(extent * position + offset + 0.5f); }

}  // namespace

TypeInfo ScreenTextElement::typeInfo;

ScreenTextElement::ScreenTextElement(MemoryTag memoryTag, int32_t creationMode)
    : ScreenElement(memoryTag, creationMode) {}

ScreenTextElement::~ScreenTextElement() = default;

Object* ScreenTextElement::Create(MemoryTag memoryTag, int32_t creationMode) {
  // The memory comes from the tagged allocator, so the object is built in place; a failed
  // allocation gives null.
  void* memory = AllocateAligned(sizeof(ScreenTextElement), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) ScreenTextElement(memoryTag, creationMode) : nullptr;
}

void RegisterScreenTextElementClass() {
  // The module registers its classes both now and whenever the object model registers them.
  if (FindTypeById(kClassIdScreenTextElement) != nullptr) return;
  TypeRegistration registration = MakeTypeRegistration<ScreenTextElement>(
      kClassIdScreenTextElement, "ScreenTextElement", GetCoreClassTypeInfo(kClassIdScreenElement),
      &ScreenTextElement::typeInfo);
  registration.info.createFunction = &ScreenTextElement::Create;
  RegisterType(registration);
}

// Covers layout and placement only. Text, rich-text switch, font size and style, colour and the
// two references keep their values.
void ScreenTextElement::ResetToDefaults() {
  ScreenElement::ResetToDefaults();
  alignment = 0;
  anchor = 0;
  lineSpacing = 1;
  tabSize = 4;
  pixelCorrect = true;
  pixelOffset = {0, 0};
}

FontAsset* ScreenTextElement::GetFont() const {
  // Resolving takes a pointer to the id, so a local copy is passed and the member stays untouched
  // in this const method.
  GlobalObjectId id = font;
  FontAsset* resolved = id != 0 ? AsFontAsset(ResolveObjectReference(&id)) : nullptr;
  return resolved != nullptr ? resolved : FindBuiltinFont();
}

Material* ScreenTextElement::GetMaterial() const { return ResolveMaterial(material); }

void ScreenTextElement::SetMaterial(const Material* value) { material = value != nullptr ? value->GetObjectId() : 0; }

// The element's own material wins, then its font's, then the default font's. An element whose font
// resolves and which has either of the first two does not need the default font at all.
bool ScreenTextElement::GetFontAndMaterial(FontAsset** outFont, Material** outMaterial) const {
  GlobalObjectId id = font;
  FontAsset* textFont = id != 0 ? AsFontAsset(ResolveObjectReference(&id)) : nullptr;
  Material* textMaterial = GetMaterial();
  const bool fontMaterialResolves = textFont != nullptr && ResolveMaterial(textFont->GetMaterial()) != nullptr;
  if (textFont == nullptr || (textMaterial == nullptr && !fontMaterialResolves)) {
    FontAsset* fallback = FindBuiltinFont();
    Material* fallbackMaterial = fallback != nullptr ? ResolveMaterial(fallback->GetMaterial()) : nullptr;
    // The default font counts only together with a material that resolves, even when the element
    // has a material of its own and lacks just the font.
    if (fallback == nullptr || fallbackMaterial == nullptr) {
      if (fallback == nullptr) {
        ENGINE_REPORT(kReportLog, "Screen text '%s' has no font and there is no default font to draw it with", text.CStr());
      } else {
        ENGINE_REPORT(kReportLog, "Screen text '%s': the default font has no material to draw it with", text.CStr());
      }
      *outFont = nullptr;
      *outMaterial = nullptr;
      return false;
    }
    if (textFont == nullptr) textFont = fallback;
    if (textMaterial == nullptr) textMaterial = fontMaterialResolves ? ResolveMaterial(textFont->GetMaterial()) : fallbackMaterial;
  }
  // Reached with null only when the font's own material resolved and the fallback was not needed.
  if (textMaterial == nullptr) textMaterial = ResolveMaterial(textFont->GetMaterial());
  *outFont = textFont;
  *outMaterial = textMaterial;
  return textMaterial != nullptr;
}

// The font is a parameter so that a fallback chosen by the caller is the one laid out. The
// settings are passed on each call, so a changed field takes effect at the next draw or
// measurement. A failed text conversion gives null, which callers treat as nothing to show.
TextMeshCacheEntry* ScreenTextElement::GetTextMesh(FontAsset* textFont) const {
  if (text.Size() == 0 || textFont == nullptr) return nullptr;
  WideBuffer wide{};
  if (!wide.ConstructFromUtf8(text.CStr(), kMemoryTagThreadTemp)) return nullptr;
  TextMeshCacheEntry* entry = GetOrCreateTextMesh(wide, textFont->fontData, anchor, alignment, 0, tabSize, lineSpacing,
                                                  richText, pixelCorrect, colour, 1, fontSize, fontStyle);
  wide.Destroy();
  return entry;
}

// Render asks for the alignment share, GetScreenRect does not. Centred text 101 wide moves by
// 50.5, or by 51 when pixel-exact, so that its glyphs stay on whole pixels; right-aligned text
// moves by the full 101.
Float2 ScreenTextElement::BlockOffset(const TextMeshCacheEntry& entry, bool withAlignment) const {
  const float w = entry.textRect.width, h = entry.textRect.height;
  Float2 o = entry.GetAnchorOffset(FloatRect{0, 0, -w, 2 * h});
  if (!withAlignment) return o;
  if (alignment == 1) o.x += pixelCorrect ? std::round(w * 0.5f) : w * 0.5f;
  if (alignment == 2) o.x += w;
  return o;
}

// Read from the font recorded in the cache entry, the one the mesh belongs to; 1 when that font or
// its data cannot be found.
float ScreenTextElement::PixelScale(const TextMeshCacheEntry& entry) const {
  GlobalObjectId id = entry.fontId;
  FontAsset* entryFont = AsFontAsset(ResolveObjectReference(&id));
  return entryFont != nullptr && entryFont->fontData != nullptr ? entryFont->fontData->pixelScale : 1.0f;
}

void ScreenTextElement::Render(const FloatRect& pixelRect) {
  if (text.Size() == 0) return;
  FontAsset* textFont = nullptr;
  Material* textMaterial = nullptr;
  if (!GetFontAndMaterial(&textFont, &textMaterial)) return;
  TextMeshCacheEntry* entry = GetTextMesh(textFont);
  if (entry == nullptr || entry->mesh == nullptr || entry->mesh->GetSubMeshCount() == 0) return;
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr) return;
  DeviceMatrixScope matrices;
  // Saved before any matrix is changed and restored after the last pass. The early returns all
  // come before this, so they leave the device as it was.
  matrices.Save(*device);
  const Float2 o = BlockOffset(*entry, true);
  const TransformComponent* transform = TransformOf(*this);
  const Float3 p = transform != nullptr ? transform->GetWorldPosition() : Float3{0, 0, 0};
  Matrix44 world;
  // Viewport mode: the projection spans 0 to 1 on both axes, so the entity's position is used
  // directly as a fraction. With all scales at 1, a block of 64 by 48 layout pixels covers a tenth
  // of the viewport each way.
  if (!pixelCorrect) {
    Matrix44 projection;
    projection.SetOrtho(0, 1, 0, 1, -1, kScreenTextViewportFar);
    device->SetProjectionMatrix(projection);
    Matrix44 identity;
    identity.SetIdentity();
    device->SetViewMatrix(identity);
    const Float3 s = transform != nullptr ? transform->GetWorldScaleDiagonal() : Float3{1, 1, 1};
    const float scale = PixelScale(*entry);
    const float sx = scale * kScreenTextViewportScaleX * s.x, sy = scale * kScreenTextViewportScaleY * s.y;
    // sy is negative for a positive entity scale, so subtracting o.y * sy raises the text by o.y,
    // as the pixel branch does. The entity's z is dropped.
    world.SetTranslate({p.x + o.x * sx, p.y - o.y * sy, 0});
    world.Scale({sx, sy, 1});
  } else {
    // Pixel mode: one unit is one pixel and the entity's scale is not applied. The position is
    // rounded before the block offset is added, and the -1 scale turns the layout's downward rows
    // to the upward y axis.
    SetRectOrthoMatrices({0, 0, pixelRect.width, pixelRect.height}, *device, true);
    const float tx = PixelPosition(pixelRect.width, p.x, pixelOffset.x);
    const float ty = PixelPosition(pixelRect.height, p.y, pixelOffset.y);
    world.SetTranslate({tx, ty, 0});
    world.Scale({1, -1, 1});
    world.Translate({o.x, -o.y, 0});
  }
  device->SetWorldMatrix(world);
  // The text mesh's own channels, for devices that take meshes through the dynamic vertex buffer.
  const MeshDrawLayout layout = GetTextMeshDrawLayout(*entry->mesh);
  const int32_t passes = textMaterial->GetPassCount();
  for (int32_t i = 0; i < passes; ++i) {
    const uint32_t* channels = textMaterial->ApplyPass(i, GetGlobalShaderRenderState());
    // A pass that yields no channels is skipped; the others are still drawn.
    if (channels != nullptr) DrawMeshNow(*channels, *entry->mesh, layout);
  }
  matrices.Restore();
}

// Measures against the whole display, not the rectangle passed in, and gives an all-zero rectangle
// when there is no mesh. No material is needed, so GetFont is enough here.
FloatRect ScreenTextElement::GetScreenRect(const FloatRect& pixelRect) {
  (void)pixelRect;
  FloatRect r{0, 0, 0, 0};
  FontAsset* textFont = GetFont();
  TextMeshCacheEntry* entry = GetTextMesh(textFont);
  if (entry == nullptr) return r;
  int32_t width = 0, height = 0;
  GetDisplaySize(&width, &height);
  const auto W = static_cast<float>(width), H = static_cast<float>(height);
  const float w = entry->textRect.width, h = entry->textRect.height;
  const Float2 o = BlockOffset(*entry, false);
  const TransformComponent* transform = TransformOf(*this);
  const Float3 p = transform != nullptr ? transform->GetWorldPosition() : Float3{0, 0, 0};
  if (!pixelCorrect) {
    const Float3 s = transform != nullptr ? transform->GetWorldScaleDiagonal() : Float3{1, 1, 1};
    const float scale = PixelScale(*entry);
    const float sx = scale * kScreenTextViewportScaleX * s.x, sy = scale * kScreenTextViewportScaleY * s.y;
    r = {(p.x + o.x * sx) * W, (p.y - o.y * sy) * H, sx * w * W, sy * h * H};
  } else {
    r = {PixelPosition(W, p.x, pixelOffset.x) + o.x, PixelPosition(H, p.y, pixelOffset.y) + o.y, w, -h};
  }
  // Rows run down, so the height usually comes out negative and y is the top edge. On a 1280 by
  // 960 display, a 64 by 48 block at 0.5, 0.5 with no offset and scales of 1 gives y 480 and
  // height -96, which becomes y 384 and height 96.
  if (r.height < 0) {
    r.y += r.height;
    r.height = -r.height;
  }
  return r;
}

// One field list serves each archive type, so its order is the order of the data. Moving, adding
// or removing a field changes the layout of what is stored.
template <class Archive>
void ScreenTextElement::Transfer(Archive& archive) {
  ScreenElement::Transfer(archive);
  archive.Transfer(text, "text");
  // The text can have any length, so the position is aligned again before the fixed-size fields.
  archive.Align();
  archive.Transfer(anchor, "anchor");
  archive.Transfer(alignment, "alignment");
  TransferValueField(pixelOffset, "pixelOffset", archive);
  archive.Transfer(lineSpacing, "lineSpacing");
  archive.Transfer(tabSize, "tabSize");
  archive.TransferReference(font, "font", 0, "Ref<FontAsset>");
  archive.TransferReference(material, "material", 0, "Ref<Material>");
  archive.Transfer(fontSize, "fontSize");
  archive.Transfer(fontStyle, "fontStyle");
  TransferValueField(colour, "colour", archive);
  archive.Transfer(pixelCorrect, "pixelCorrect", kFieldBool);
  archive.Transfer(richText, "richText", kFieldBool);
}

// The Transfer template is defined in this source file, so its instances have to be made here.
ENGINE_DEFINE_TRANSFER_OPERATIONS(ScreenTextElement, "ScreenTextElement")
ENGINE_INSTANTIATE_TRANSFERS(ScreenTextElement);
