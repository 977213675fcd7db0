// The GUI's skin table: a few slots each naming a skin by object id (so a destroyed or unloaded
// skin reads as none). Slot 0 is the default skin: the built-in skin asset, looked up by name in the
// built-in asset table the first time it is asked for. Main thread only.
#pragma once

#include <cstdint>

#include "objects/core/object_ids.h"

class GuiSkin;

constexpr uint32_t kGuiSkinSlotCount = 4;
// The built-in skin asset's name in the built-in asset table.
extern const char* const kGuiBuiltinSkinName;

// The default skin (slot 0), filled from the built-in asset table on the first call after the table
// is ready; null when the table has no such skin (reported by the table, once).
GuiSkin* GetDefaultGuiSkin();
// The skin of a slot; null for an empty slot. An index at or past the slot count (a negative one
// included) reports and gives null.
GuiSkin* GetGuiSkinAt(int32_t index);
// Puts a skin (null empties the slot) into a slot; false (reported) for an index out of range.
// Tests replace the skin in a slot here; game reads slot 0's built-in skin (GetDefaultGuiSkin).
bool SetGuiSkinAt(int32_t index, GuiSkin* skin);
// Empties every slot; the next GetDefaultGuiSkin looks the built-in skin up again.
void ResetGuiSkinTable();
