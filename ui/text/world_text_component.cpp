/*
 * Builds a private mesh from a string and its settings and keeps the entity's mesh renderer
 * pointed at it. Setup on an active entity runs AttachMesh, which sets the renderer's mesh
 * reference and fills an empty first material slot from the font, then RebuildMesh, which copies
 * the shared cached text mesh through a placing matrix. Setters go straight to RebuildMesh, and a
 * component-added message runs AttachMesh again. The mesh is created lazily by GetMesh and freed
 * before the base class cleans up.
 */
#include "ui/text/world_text_component.h"

#include <cstring>

#include "foundation/math/matrix44.h"
#include "foundation/reporting/report.h"
#include "foundation/text/wide_buffer.h"
#include "objects/core/object_table.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/value_transfers.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "ui/text/font_asset.h"
#include "ui/text/font_names.h"
#include "ui/text/text_mesh_cache.h"

namespace {

// Lets a renderer that joins the entity after setup still receive the mesh, since AttachMesh gives
// up when it finds none.
void HandleComponentAdded(Object* receiver, int32_t, const MessagePayload&) {
  static_cast<WorldTextComponent*>(static_cast<Component*>(receiver))->AttachMesh();
}

// Looked up afresh on each use, so no pointer to a removed renderer is ever kept.
MeshRenderComponent* FindRenderer(const WorldTextComponent& text) {
  Entity* owner = text.GetOwner();
  if (owner == nullptr) return nullptr;
  return static_cast<MeshRenderComponent*>(FindComponentOfType(owner, &MeshRenderComponent::typeInfo));
}

}  // namespace

TypeInfo WorldTextComponent::typeInfo;

WorldTextComponent::WorldTextComponent(MemoryTag memoryTag, int32_t creationMode)
    : Component(memoryTag, creationMode) {}

WorldTextComponent::~WorldTextComponent() = default;

Object* WorldTextComponent::Create(MemoryTag memoryTag, int32_t creationMode) {
  return CreateObjectInstance<WorldTextComponent>(memoryTag, creationMode);
}

void WorldTextComponent::RegisterMessageHandlers() {
  GetMessageRegistry().RegisterHandler(&typeInfo, ComponentAddedMessage, &HandleComponentAdded, nullptr);
}

void RegisterWorldTextComponentClass() {
  // A second registration is a no-op: the class id is already taken.
  if (FindTypeById(kClassIdWorldTextComponent) != nullptr) return;
  TypeRegistration registration = MakeTypeRegistration<WorldTextComponent>(
      kClassIdWorldTextComponent, "WorldTextComponent", &Component::typeInfo, &WorldTextComponent::typeInfo);
  registration.info.createFunction = &WorldTextComponent::Create;
  registration.initializeClass = &WorldTextComponent::RegisterMessageHandlers;
  RegisterType(registration);
}

// Covers the layout numbers only; text, font, font size, style, colour, rich text and the mesh
// keep what they hold.
void WorldTextComponent::ResetToDefaults() {
  Component::ResetToDefaults();
  offsetZ = 0;
  alignment = 0;
  anchor = 0;
  characterSize = 1;
  lineSpacing = 1;
  tabSize = 4;
}

void WorldTextComponent::CompleteSetup(int32_t mode) {
  Component::CompleteSetup(mode);
  Entity* owner = GetOwner();
  // Under an inactive entity no mesh is made here.
  if (owner == nullptr || !owner->IsEffectivelyActive()) return;
  AttachMesh();
  RebuildMesh();
}

void WorldTextComponent::CleanupBeforeDestroy() {
  DestroyMesh();
  Component::CleanupBeforeDestroy();
}

void WorldTextComponent::DestroyMesh() {
  if (mesh != nullptr) DestroyObjectNow(mesh);
  // Cleared so that a second call does nothing and a later GetMesh makes a new mesh.
  mesh = nullptr;
}

Mesh* WorldTextComponent::GetMesh() {
  if (mesh != nullptr) return mesh;
  constexpr int32_t kSetupNewObject = 4;
  mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagTextMesh, kCreateRegisterLocked));
  // The member stays null after a failure, so the next call tries again.
  if (mesh == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No room for a world text's mesh");
    return nullptr;
  }
  // An object created by hand gets its defaults first and its setup second, before anything uses
  // it.
  mesh->ResetToDefaults();
  mesh->CompleteSetup(kSetupNewObject);
  mesh->SetPerObjectBits(kPerObjectBitsEngineOwned);
  return mesh;
}

FontAsset* WorldTextComponent::GetFont() const {
  FontAsset* resolved = AsFontAsset(ResolveObjectReference(&font));
  return resolved != nullptr ? resolved : FindBuiltinFont();
}

void WorldTextComponent::AttachMesh() {
  Entity* owner = GetOwner();
  if (owner == nullptr || !owner->IsEffectivelyActive()) return;
  MeshRenderComponent* renderer = FindRenderer(*this);
  if (renderer == nullptr) return;
  Mesh* own = GetMesh();
  // Without a mesh the reference becomes 0, so the renderer does not go on naming an earlier one.
  renderer->SetMeshReference(own != nullptr ? own->GetObjectId() : 0);
  // With no slots there is no slot 0 to read or fill below.
  if (renderer->GetMaterialCount() == 0) return;
  GlobalObjectId first = renderer->GetMaterialReference(0);
  // The font's material is only a default: a material already set stays.
  if (ResolveObjectReference(&first) != nullptr) return;
  if (FontAsset* textFont = GetFont()) renderer->SetMaterialAt(textFont->GetMaterial(), 0);
}

void WorldTextComponent::RebuildMesh() {
  Mesh* target = GetMesh();
  if (target == nullptr) return;
  FontAsset* textFont = GetFont();
  WideBuffer wide{};
  // A failed conversion keeps the previous mesh. Empty text is let through whatever the conversion
  // returns, so that clearing the string still replaces the old glyphs.
  if (!wide.ConstructFromUtf8(text.CStr(), kMemoryTagThreadTemp) && text.Size() != 0) return;
  TextMeshCacheEntry* entry =
      GetOrCreateTextMesh(wide, textFont != nullptr ? textFont->fontData : nullptr, anchor, alignment, 0, tabSize,
                          lineSpacing, richText, false, colour, 1, fontSize, fontStyle);
  // Released before the entry is tested, so the early return below leaves no buffer behind.
  wide.Destroy();
  if (entry == nullptr || entry->mesh == nullptr) return;
  const float w = entry->textRect.width;
  const float h = entry->textRect.height;
  Float2 o = entry->GetAnchorOffset(FloatRect{0, 0, -w, 2 * h});
  // The shift for alignment comes on top of the anchor's: with a width of 10, alignment 1 adds 5,
  // alignment 2 adds 10 and any other value adds nothing.
  if (alignment == 1) o.x += w * 0.5f;
  if (alignment == 2) o.x += w;
  // The scale comes from the font the cache entry names, which need not be read from this
  // component's own reference; without its data the scale is 1.
  FontAsset* entryFont = AsFontAsset(ResolveObjectReference(&entry->fontId));
  const float pixelScale = entryFont != nullptr && entryFont->fontData != nullptr ? entryFont->fontData->pixelScale : 1;
  const float k = characterSize * pixelScale;
  Matrix44 m;
  // The anchor offset is in the cached mesh's units and so is multiplied by k, while offsetZ is
  // used as it is. A characterSize of 3 and a pixelScale of 0.5 give k = 1.5, so an offset of 10
  // moves the mesh by 15. The negative y scale turns the text's vertical axis over.
  m.SetTranslate(Float3{k * o.x, k * o.y, offsetZ});
  m.Scale(Float3{k, -k, k});
  // The cached mesh is shared, so it is copied and never changed. If the copy fails, the bounds
  // and the renderer's reference stay as they were.
  if (!target->CopyTransformedFrom(*entry->mesh, m)) return;
  target->SetLocalBounds(TransformAABB(entry->mesh->GetLocalBounds(), m));
  if (MeshRenderComponent* renderer = FindRenderer(*this)) renderer->SetMeshReference(target->GetObjectId());
}

void WorldTextComponent::SetText(const char* value) {
  const char* v = value != nullptr ? value : "";
  // Null counts as the empty string. Lengths are compared first, so the byte comparison cannot run
  // past the shorter string.
  if (text.Size() == std::strlen(v) && std::memcmp(text.CStr(), v, text.Size()) == 0) return;
  text = v;
  RebuildMesh();
}

// For the float fields a NaN never equals itself, so setting one rebuilds on every call.
#define WORLD_TEXT_SETTER(Name, Type, field) \
  void WorldTextComponent::Name(Type value) { \
    if (field == value) return;               \
    field = value;                            \
    RebuildMesh();                            \
  }
WORLD_TEXT_SETTER(SetFont, GlobalObjectId, font)
WORLD_TEXT_SETTER(SetFontSize, int32_t, fontSize)
WORLD_TEXT_SETTER(SetFontStyle, int32_t, fontStyle)
WORLD_TEXT_SETTER(SetAlignment, int16_t, alignment)
WORLD_TEXT_SETTER(SetOffsetZ, float, offsetZ)
WORLD_TEXT_SETTER(SetAnchor, int16_t, anchor)
WORLD_TEXT_SETTER(SetCharacterSize, float, characterSize)
WORLD_TEXT_SETTER(SetLineSpacing, float, lineSpacing)
WORLD_TEXT_SETTER(SetTabSize, float, tabSize)
WORLD_TEXT_SETTER(SetRichText, bool, richText)
#undef WORLD_TEXT_SETTER

void WorldTextComponent::SetColor(Rgba8Color value) {
  if (std::memcmp(&colour, &value, sizeof value) == 0) return;
  colour = value;
  RebuildMesh();
}

void RebuildAllWorldTexts() {
  DynamicArray<Object*> texts;
  texts.tag = kMemoryTagThreadTemp;
  // The list is complete before the first rebuild, because RebuildMesh may create mesh objects
  // while the loop runs.
  CollectObjectsOfClass(&WorldTextComponent::typeInfo, texts, 0);
  for (Object* object : texts) static_cast<WorldTextComponent*>(static_cast<Component*>(object))->RebuildMesh();
  texts.FreeStorage();
}

// Stored form, version 3: the component part, the text, offsetZ, characterSize, lineSpacing, anchor,
// alignment, tabSize, fontSize, fontStyle, the rich-text byte aligned to 4, the font and the colour
// bytes in stored order.
template <class Archive>
void WorldTextComponent::Transfer(Archive& archive) {
  Component::Transfer(archive);
  archive.Transfer(text, "text");
  // The string can end on any byte, so the floats after it need the alignment restored.
  archive.Align();
  archive.Transfer(offsetZ, "offsetZ");
  archive.Transfer(characterSize, "characterSize");
  archive.Transfer(lineSpacing, "lineSpacing");
  // The two 16-bit fields fill four bytes together, which keeps tabSize aligned without another
  // call. They are stored in the opposite order to their declaration, and that order is part of
  // the format.
  archive.Transfer(anchor, "anchor");
  archive.Transfer(alignment, "alignment");
  archive.Transfer(tabSize, "tabSize");
  archive.Transfer(fontSize, "fontSize");
  archive.Transfer(fontStyle, "fontStyle");
  archive.Transfer(richText, "richText", kFieldBool);
  archive.Align();
  archive.TransferReference(font, "font", 0, "Ref<FontAsset>");
  TransferValueField(colour, "colour", archive);
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(WorldTextComponent, "WorldTextComponent")
ENGINE_INSTANTIATE_TRANSFERS(WorldTextComponent);
