/*
 * Keeps a fixed set of named styles and a font as a serialized asset. One name table serves
 * construction, reset, lookup by index and the stored field names, so all of them depend on the
 * same order.
 */
#include "ui/gui/gui_skin.h"

#include "objects/core/type_registry.h"
#include "serialization/archives/archives.h"

TypeInfo GuiSkin::typeInfo;
const char* const kGuiSkinTypeName = "GuiSkin";

namespace {
// The order must follow GuiSkinStyleIndex. A changed name would no longer match the field in skins
// already stored.
const char* const kStyleNames[kGuiSkinStyleCount] = {"box", "button", "toggle", "label", "textField", "window"};
}  // namespace

const char* GuiSkinStyleName(int32_t index) {
  return index >= 0 && index < kGuiSkinStyleCount ? kStyleNames[index] : nullptr;
}

GuiSkin::GuiSkin(MemoryTag memoryTag, int32_t creationMode) : AssetObject(memoryTag, creationMode) {
  for (int32_t i = 0; i < kGuiSkinStyleCount; ++i) styles[i].name.Assign(kStyleNames[i]);
}

void GuiSkin::ResetToDefaults() {
  AssetObject::ResetToDefaults();
  for (int32_t i = 0; i < kGuiSkinStyleCount; ++i) {
    styles[i].Construct();
    // The name is assigned after Construct, which puts the whole style back to its defaults.
    styles[i].name.Assign(kStyleNames[i]);
  }
  font = 0;
}

GuiStyle* GuiSkin::GetStyle(int32_t index) {
  return index >= 0 && index < kGuiSkinStyleCount ? &styles[index] : nullptr;
}

const GuiStyle* GuiSkin::GetStyle(int32_t index) const {
  return index >= 0 && index < kGuiSkinStyleCount ? &styles[index] : nullptr;
}

template <class Archive>
void GuiSkin::Transfer(Archive& archive) {
  AssetObject::Transfer(archive);
  archive.TransferReference(font, "font", 0, kTypeNameGuiStyleReference);
  for (int32_t i = 0; i < kGuiSkinStyleCount; ++i) {
    // The cast makes the archive choose its transfer by the ImmediateGuiStyle type.
    archive.Transfer(static_cast<ImmediateGuiStyle&>(styles[i]), kStyleNames[i]);
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(GuiSkin, kGuiSkinTypeName)
ENGINE_INSTANTIATE_TRANSFERS(GuiSkin);

void GuiSkin::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  // Returning when the id is already registered lets the module call this at once and also hand it
  // over as a callback.
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdGuiSkin) != nullptr) return;
  RegisterType(MakeTypeRegistration<GuiSkin>(kClassIdGuiSkin, kGuiSkinTypeName, &AssetObject::typeInfo, &typeInfo));
}
