/*
 * Keeps one GuiState per display, one record they all share, and a stack of display indices whose
 * top picks the current state. That choice is cached in g_current, so whatever changes the stack
 * or the states must refresh it. BeginGui and EndGui bracket a pass: the first resets the per-pass
 * values, the second drops what the pass left behind. Each state starts with an event record of
 * its own, which SetCurrentEvent can replace with a borrowed one. Teardown frees the states before
 * the shared record they point to.
 */
#include "ui/gui/gui_state.h"

#include <new>

#include "foundation/input/input_event.h"
#include "foundation/reporting/report.h"
#include "foundation/text/wide_buffer.h"
#include "ui/gui/control_id_list.h"
#include "ui/gui/gui_script_entries.h"
#include "ui/gui/gui_windows.h"

namespace {

int32_t g_slotStack[kGuiSlotStackCapacity];
int32_t g_slotTop = -1;
GuiState* g_states[kGuiDisplayCount] = {};
GuiSharedState* g_shared = nullptr;
// GetCurrentGuiState's answer, refreshed by every change of the slot stack or the states.
GuiState* g_current = nullptr;

bool IsDisplayIndex(int32_t display) { return display >= 0 && display < kGuiDisplayCount; }

// Call this after the stack or state array has its new value. An empty stack selects display 0,
// and an index out of range on top makes the current state null.
void RefreshCurrentState() { g_current = GetGuiState(GetCurrentGuiSlot()); }

void FreeEventRecord(InputEvent* event) {
  if (event == nullptr) return;
  // The record was built by placement new in tagged memory, so the destructor runs by hand before
  // the memory goes back under the same tag.
  event->~InputEvent();
  ENGINE_FREE(event, kMemoryTagGui);
}

// A tooltip copy in its own record; null when memory fails (reported by the copy or here).
WideBuffer* CopyTooltip(const WideBuffer& text) {
  WideBuffer* copy = new (std::nothrow) WideBuffer();
  if (copy == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not keep a GUI tooltip");
    return nullptr;
  }
  // Empty text skips the copy and still gives a record, so an empty tooltip is not null and null
  // means failure only.
  if (text.length != 0 && !copy->CopyConstruct(text, kMemoryTagGuiTooltip)) {
    delete copy;
    return nullptr;
  }
  return copy;
}

void FreeTooltip(WideBuffer*& tooltip) {
  if (tooltip == nullptr) return;
  tooltip->Destroy();
  delete tooltip;
  tooltip = nullptr;
}

bool ReplaceTooltip(WideBuffer*& slot, const WideBuffer& text) {
  // The copy is made before the old tooltip is freed: a failure keeps the old one, and text may
  // even be the buffer the slot holds now.
  WideBuffer* copy = CopyTooltip(text);
  if (copy == nullptr) return false;
  FreeTooltip(slot);
  slot = copy;
  return true;
}

}  // namespace

void GuiState::Destroy() {
  delete pendingControlName;
  pendingControlName = nullptr;
  FreeTooltip(hoverTooltip);
  FreeTooltip(focusTooltip);
  clipStack.entries.clear();
  clipStack.entries.shrink_to_fit();
  delete namedControls;
  namedControls = nullptr;
  // Between passes the display's record holds the window list; one still here has no other owner.
  if (windows != nullptr) windows->Destroy();
  windows = nullptr;
}

bool GuiState::BeginEvent(const InputEvent& event) {
  // The managed side learns the display first, so that GUI code run from the event sees it.
  CallGuiBeginEvent(event.displayIndex);
  currentEvent->Assign(event);
  // An event without text succeeds at once; one with text succeeds only if the copy has text too.
  return event.text == nullptr || currentEvent->text != nullptr;
}

void GuiState::SetCurrentEvent(InputEvent* event) {
  // Setting the same event again must stop here, or an owned record would be freed and then kept
  // as the current one.
  if (event == nullptr || event == currentEvent) return;
  if (ownsCurrentEvent) FreeEventRecord(currentEvent);
  currentEvent = event;
  ownsCurrentEvent = 0;
}

// Keyboard focus, named controls, focus scope and scale are not touched, so they carry over from
// pass to pass. With a null list, GetControlId hands out fresh ids from the shared counter.
void GuiState::BeginGui(ControlIdList* list) {
  controlIds = list;
  for (int i = 0; i < 4; ++i) colour[i] = backgroundColour[i] = contentColour[i] = 1.0f;
  enabled = 1;
  changed = 0;
  depth = 1;
  if (list != nullptr) list->Reset();
  ++resetCount;
  ++nesting;
}

// Both tooltips and an unused pending control name end with the pass, so whoever shows a tooltip
// must read it before this call.
void GuiState::EndGui() {
  delete pendingControlName;
  pendingControlName = nullptr;
  FreeTooltip(hoverTooltip);
  FreeTooltip(focusTooltip);
  --nesting;
  controlIds = nullptr;
}

bool GuiState::SetTooltip(const WideBuffer& text) { return ReplaceTooltip(hoverTooltip, text); }
bool GuiState::SetFocusTooltip(const WideBuffer& text) { return ReplaceTooltip(focusTooltip, text); }

bool PushGuiSlot(int32_t display) {
  // g_slotTop is the index of the top entry, -1 when empty. With 128 entries the top is 127, 127 +
  // 1 reaches the capacity, and the push is refused; the caller must then not pop.
  if (g_slotTop + 1 >= kGuiSlotStackCapacity) {
    ENGINE_ERROR("GUI passes nest deeper than %d displays; the pass for display %d is refused",
                 kGuiSlotStackCapacity, display);
    return false;
  }
  g_slotStack[++g_slotTop] = display;
  RefreshCurrentState();
  return true;
}

int32_t PopGuiSlot() {
  if (g_slotTop < 0) {
    ENGINE_ERROR("The GUI slot stack was popped while empty");
    return 0;
  }
  const int32_t display = g_slotStack[g_slotTop--];
  RefreshCurrentState();
  return display;
}

int32_t GetCurrentGuiSlot() { return g_slotTop < 0 ? 0 : g_slotStack[g_slotTop]; }
int32_t GetGuiSlotDepth() { return g_slotTop + 1; }

GuiState* GetGuiState(int32_t display) { return IsDisplayIndex(display) ? g_states[display] : nullptr; }
GuiState* GetCurrentGuiState() { return g_current; }
GuiState* const* GetCurrentGuiStateCell() { return &g_current; }
GuiSharedState* GetGuiSharedState() { return g_shared; }

bool CreateGuiState(int32_t display) {
  if (!IsDisplayIndex(display) || g_states[display] != nullptr) return g_states[display] != nullptr;
  bool madeShared = false;
  if (g_shared == nullptr) {
    void* memory = ENGINE_ALLOCATE(sizeof(GuiSharedState), kMemoryTagGui);
    if (memory == nullptr) return false;
    g_shared = new (memory) GuiSharedState();
    madeShared = true;
  }
  // Both blocks are obtained before anything is constructed in them, so a failure only has raw
  // memory to give back.
  void* eventMemory = ENGINE_ALLOCATE_ALIGNED(sizeof(InputEvent), 16, kMemoryTagGui);
  void* stateMemory = eventMemory != nullptr ? ENGINE_ALLOCATE_ALIGNED(sizeof(GuiState), 16, kMemoryTagGui) : nullptr;
  if (stateMemory == nullptr) {
    if (eventMemory != nullptr) ENGINE_FREE(eventMemory, kMemoryTagGui);
    // Only a shared record made by this call is undone; an older one is still pointed to by other
    // displays' states.
    if (madeShared) {
      ENGINE_FREE(g_shared, kMemoryTagGui);
      g_shared = nullptr;
    }
    return false;
  }
  GuiState* state = new (stateMemory) GuiState();
  state->shared = g_shared;
  state->currentEvent = new (eventMemory) InputEvent(display);
  state->ownsCurrentEvent = 1;
  state->display = display;
  g_states[display] = state;
  RefreshCurrentState();
  return true;
}

void DestroyGuiState(int32_t display) {
  GuiState* state = GetGuiState(display);
  if (state == nullptr) return;
  // GuiState::Destroy leaves the current event alone, so an owned one is freed here; a borrowed
  // one is just forgotten.
  if (state->ownsCurrentEvent) FreeEventRecord(state->currentEvent);
  state->currentEvent = nullptr;
  state->Destroy();
  state->~GuiState();
  ENGINE_FREE(state, kMemoryTagGui);
  g_states[display] = nullptr;
  RefreshCurrentState();
}

bool CreateGuiStates() {
  for (int32_t display = 0; display < kGuiDisplayCount; ++display) {
    if (!CreateGuiState(display)) {
      // All or nothing: the states made so far are destroyed, and displays without one are
      // skipped.
      DestroyGuiStates();
      return false;
    }
  }
  return true;
}

void DestroyGuiStates() {
  for (int32_t display = 0; display < kGuiDisplayCount; ++display) DestroyGuiState(display);
  if (g_shared != nullptr) {
    ENGINE_FREE(g_shared, kMemoryTagGui);
    g_shared = nullptr;
  }
  g_slotTop = -1;
  RefreshCurrentState();
}

void SetCurrentGuiEvent(InputEvent* event) {
  if (event == nullptr) return;
  // The event's own display index picks the state, not the slot stack. The state only borrows the
  // event, so it must outlive its use there.
  GuiState* state = GetGuiState(event->displayIndex);
  if (state != nullptr) state->SetCurrentEvent(event);
}
