// The fit check of a slot's blob: every count and offset in its header must address bytes inside
// the slot. The object readers run it on every slot before any byte-order converter or validator,
// so that a corrupt or truncated file is refused instead of walked out of bounds.
#pragma once

#include "gi/data/gi_data_objects.h"

// True for an empty slot, a kind without a layout, or a blob that fits; otherwise one
// severity-16 report and false. foreignOrder: the blob is still in the other byte order (its
// counts are read reversed), as before a direction-2 conversion.
bool GiCheckSlotFits(const GiDataSlot& slot, bool foreignOrder = false);
