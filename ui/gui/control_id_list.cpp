/*
 * Hands out control ids by matching hints against the entries from a cursor onward, and picks the
 * next control for Tab. Reset rewinds the cursor and the tab records but keeps the entries, which
 * is how ids last from one pass to the next.
 */
#include "ui/gui/control_id_list.h"

#include "foundation/input/input_event.h"
#include "foundation/reporting/report.h"
#include "ui/gui/gui_state.h"

void ControlIdList::Reset() {
  tabState = kTabLookingForFocus;
  first = last = before = after = -1;
  hasFocus = 0;
  cursor = 0;
}

int32_t ControlIdList::FindOrAddScanning(GuiState& state, int32_t hint, bool focusable) {
  for (size_t i = static_cast<size_t>(cursor); i < entries.size; ++i) {
    if (entries[i].hint != hint) continue;
    cursor = static_cast<int32_t>(i + 1);
    if (entries[i].id != 0) return entries[i].id;
    break;
  }
  // A miss appends at the end and leaves the cursor there, so every later hint before the next
  // Reset is appended with a new id too.
  ControlIdEntry entry{hint, state.shared->nextControlId, static_cast<uint8_t>(focusable ? 1 : 0),
                       {kControlRectUnset, kControlRectUnset, kControlRectUnset, kControlRectUnset}};
  if (entries.PushBack(entry) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not record a GUI control id (%zu controls)", entries.size);
    return 0;
  }
  // Advanced only after the entry is stored, so a failed add uses up no id.
  ++state.shared->nextControlId;
  cursor = static_cast<int32_t>(entries.size);
  return entry.id;
}

int32_t ControlIdList::GetIdWithRect(GuiState& state, int32_t hint, int32_t focusType, const FloatRect& rect) {
  int32_t id = GetId(state, hint, focusType);
  int32_t type = state.currentEvent->type;
  if (type != kInputEventLayoutPass && type != kInputEventUsed && IsKeyboardFocusType(focusType) && cursor > 0 &&
      static_cast<size_t>(cursor) <= entries.size) {
    // A lookup leaves the cursor one past the entry it took, hence the - 1.
    entries[static_cast<size_t>(cursor) - 1].rect = rect;
  }
  return id;
}

int32_t CycleControlFocus(ControlIdList* const* lists, int32_t count, bool forward) {
  if (count <= 0) return 0;
  int32_t focused = -1;
  for (int32_t i = 0; i < count; ++i) {
    if (lists[i]->hasFocus) {
      focused = i;
      break;
    }
  }
  if (forward) {
    if (focused >= 0 && lists[focused]->after != -1) return lists[focused]->after;
    // With three lists and focus in list 1, the order is 2, 0, 1: the focused list comes last, so
    // focus can wrap within it.
    int32_t start = focused >= 0 ? (focused + 1) % count : 0;
    for (int32_t step = 0; step < count; ++step) {
      int32_t value = lists[(start + step) % count]->first;
      if (value != -1) return value;
    }
    return 0;
  }
  if (focused >= 0 && lists[focused]->before != -1) return lists[focused]->before;
  int32_t start = focused >= 0 ? (focused + count - 1) % count : count - 1;
  for (int32_t step = 0; step < count; ++step) {
    // Adding count keeps the index from going negative.
    int32_t value = lists[(start - step + count) % count]->last;
    if (value != -1) return value;
  }
  return 0;
}
