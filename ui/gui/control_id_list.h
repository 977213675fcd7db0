// ControlIdList: how one participant's (or window's) immediate-mode controls keep their ids from one
// event to the next. Every control passes a hint; the list hands out the same id as long as the
// hints before it arrive in the same order, and records which focusable ids came before and after
// the keyboard-focused one during a key-down so that Tab can move the focus.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"

struct GuiState;

constexpr MemoryTag kMemoryTagControlIds = 68;

// Focus types of an id request: 0 and 2 are not keyboard-focusable, every other value is; type 2
// ids are never named.
constexpr int32_t kGuiFocusPassive = 0;
constexpr int32_t kGuiFocusKeyboard = 1;
constexpr int32_t kGuiFocusNative = 2;

// The rectangle of an entry no lookup with a rectangle has reached yet.
constexpr float kControlRectUnset = -1.0f;

struct ControlIdEntry {
  int32_t hint;
  int32_t id;
  uint8_t focusable;
  FloatRect rect;
};
static_assert(sizeof(ControlIdEntry) == 28);

enum ControlTabState : int32_t {
  kTabLookingForFocus = 1,
  kTabFocusMet = 2,
  kTabAfterFocusMet = 3,
};

struct ControlIdList {
  int32_t tabState = kTabLookingForFocus;
  int32_t first = -1;
  int32_t last = -1;
  int32_t before = -1;
  int32_t after = -1;
  uint8_t hasFocus = 0;
  DynamicArray<ControlIdEntry> entries;
  int32_t cursor = 0;

  ControlIdList() { entries.tag = kMemoryTagControlIds; }
  ~ControlIdList() { entries.FreeStorage(); }
  ControlIdList(const ControlIdList&) = delete;
  ControlIdList& operator=(const ControlIdList&) = delete;

  void Reset();
  // The id of the control with hint from the cursor on, or a new one appended; 0 when no entry can
  // be added (reported): 0 matches no control.
  // The common case inline: the control right at the cursor, as in every event after the first.
  int32_t FindOrAdd(GuiState& state, int32_t hint, bool focusable) {
    const size_t at = static_cast<size_t>(cursor);
    if (at < entries.size && entries.data[at].hint == hint && entries.data[at].id != 0) {
      cursor = static_cast<int32_t>(at + 1);
      return entries.data[at].id;
    }
    return FindOrAddScanning(state, hint, focusable);
  }
  int32_t FindOrAddScanning(GuiState& state, int32_t hint, bool focusable);
  // -1 during a used event; otherwise the id, with the tab bookkeeping of a key-down.
  // Inline in gui_state.h, beside the state it reads.
  inline int32_t GetId(GuiState& state, int32_t hint, int32_t focusType);
  int32_t GetIdWithRect(GuiState& state, int32_t hint, int32_t focusType, const FloatRect& rect);
};

inline bool IsKeyboardFocusType(int32_t focusType) {
  return focusType != kGuiFocusPassive && focusType != kGuiFocusNative;
}

// The keyboard control after Tab (forward) or Shift+Tab over the lists of one key-down, in order.
int32_t CycleControlFocus(ControlIdList* const* lists, int32_t count, bool forward);
