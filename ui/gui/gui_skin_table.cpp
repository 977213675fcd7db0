/*
 * Holds skins as object ids in a small slot array and resolves an id on each read, so no skin
 * pointer is kept between calls. Reads of slot 0 go through GetDefaultGuiSkin, which fills it once
 * from the built-in asset table; the other slots hold only what SetGuiSkinAt puts there.
 * ResetGuiSkinTable goes back to the starting state.
 */
#include "ui/gui/gui_skin_table.h"

#include "app/modules/builtin_asset_table.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "ui/gui/gui_skin.h"

const char* const kGuiBuiltinSkinName = "Skins/Gui-Default.skin";

namespace {
GlobalObjectId gSlots[kGuiSkinSlotCount] = {};
bool gDefaultLookedUp = false;

GuiSkin* SkinOfSlot(uint32_t index) {
  if (gSlots[index] == 0) return nullptr;
  return dynamic_cast<GuiSkin*>(ResolveObjectReference(&gSlots[index]));
}
}  // namespace

GuiSkin* GetDefaultGuiSkin() {
  if (!gDefaultLookedUp) {
    BuiltinAssetTable* table = GetBuiltinAssetTable();
    if (table == nullptr || !table->ready) return SkinOfSlot(0);
    // Set before Find, so a missing skin is looked up once and not on every call. While the table
    // is not ready the flag stays false and a later call tries again.
    gDefaultLookedUp = true;
    // The table reports a skin it does not have.
    GuiSkin* skin = dynamic_cast<GuiSkin*>(table->Find(&GuiSkin::typeInfo, kGuiBuiltinSkinName));
    // A skin already put into slot 0 wins over the built-in one.
    if (skin != nullptr && gSlots[0] == 0) gSlots[0] = skin->GetObjectId();
  }
  return SkinOfSlot(0);
}

GuiSkin* GetGuiSkinAt(int32_t index) {
  // Unsigned, so a negative index is past the end as well.
  if (static_cast<uint32_t>(index) >= kGuiSkinSlotCount) {
    ENGINE_REPORT(kReportError, "GUI skin slot %d is outside the skin table (%u slots)", index, kGuiSkinSlotCount);
    return nullptr;
  }
  if (index == 0) return GetDefaultGuiSkin();
  return SkinOfSlot(static_cast<uint32_t>(index));
}

bool SetGuiSkinAt(int32_t index, GuiSkin* skin) {
  if (static_cast<uint32_t>(index) >= kGuiSkinSlotCount) {
    ENGINE_REPORT(kReportError, "GUI skin slot %d is outside the skin table (%u slots)", index, kGuiSkinSlotCount);
    return false;
  }
  gSlots[index] = skin != nullptr ? skin->GetObjectId() : 0;
  return true;
}

void ResetGuiSkinTable() {
  for (GlobalObjectId& slot : gSlots) slot = 0;
  gDefaultLookedUp = false;
}
