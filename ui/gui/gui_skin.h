// GuiSkin: the set of styles the immediate GUI's controls are drawn with, one per kind of control,
// and the font a style without one of its own falls back on. The built-in skin is an asset of the
// built-in resources file; scripts see skins through the object's managed wrapper. Main thread only.
#pragma once

#include <cstdint>

#include "objects/core/asset_object.h"
#include "ui/gui/gui_style.h"

constexpr ClassId kClassIdGuiSkin = 1701;
extern const char* const kGuiSkinTypeName;

enum GuiSkinStyleIndex : int32_t {
  kGuiSkinBox = 0,
  kGuiSkinButton = 1,
  kGuiSkinToggle = 2,
  kGuiSkinLabel = 3,
  kGuiSkinTextField = 4,
  kGuiSkinWindow = 5,
  kGuiSkinStyleCount = 6,
};

class GuiSkin : public AssetObject {
 public:
  GuiSkin(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // Every style back to the style defaults under its control's name; no font.
  void ResetToDefaults() override;
  // The style of the index; null outside [0, kGuiSkinStyleCount).
  GuiStyle* GetStyle(int32_t index);
  const GuiStyle* GetStyle(int32_t index) const;

  static void RegisterClass();
  static TypeInfo typeInfo;

  GuiStyle styles[kGuiSkinStyleCount];
  GlobalObjectId font = 0;
};

// The stored name of each style ("box", "button", ...); null outside the range.
// Entry point for tests' checks: the stored name of each style; game has no reader.
const char* GuiSkinStyleName(int32_t index);
