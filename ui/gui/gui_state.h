// GuiState: what the immediate-mode GUI code of one display reads and changes while a participant's
// GUI method runs (colours, enabled flag, depth, keyboard focus, the current event, the clip stack,
// tooltips). A small stack of display indices says which display's state is current; the eight
// states and the one shared record live from module start to module stop.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/input/input_event.h"
#include "foundation/text/core_string.h"
#include "ui/gui/control_id_list.h"
#include "ui/gui/gui_clip_stack.h"

struct WideBuffer;
struct GuiContent;
struct GuiWindow;
struct GuiWindowList;
struct ManagedObject;
class GuiStyle;

constexpr MemoryTag kMemoryTagGui = 93;
constexpr MemoryTag kMemoryTagGuiTooltip = 69;
constexpr int32_t kGuiDisplayCount = 8;
constexpr int32_t kGuiSlotStackCapacity = 128;

// One record for all displays.
struct GuiSharedState {
  int32_t nextControlId = 1;
  int32_t hotControl = 0;  // the control that owns the pointer, 0 none
  uint8_t hoverAllowed = 1;
};

struct GuiNamedControl {
  int32_t controlId;
  int32_t windowId;  // -1 outside windows
};
using GuiNamedControlMap = std::map<CoreString, GuiNamedControl, CoreStringLess>;

struct alignas(16) GuiState {
  int32_t keyboardControl = 0;
  GuiNamedControlMap* namedControls = nullptr;
  GuiWindowList* windows = nullptr;
  float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float backgroundColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float contentColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  int32_t enabled = 1;
  int32_t changed = 0;
  int32_t depth = 0;
  int32_t focusScope = 1;
  CoreString* pendingControlName = nullptr;
  WideBuffer* hoverTooltip = nullptr;
  WideBuffer* focusTooltip = nullptr;
  ControlIdList* controlIds = nullptr;
  GuiClipStack clipStack;
  int32_t mouseOverGui = 0;
  GuiSharedState* shared = nullptr;
  InputEvent* currentEvent = nullptr;
  uint8_t ownsCurrentEvent = 1;
  int32_t nesting = 0;
  float scale = 1.0f;
  int32_t display = 0;
  // How many GUI passes have reset this state (BeginGui), for scripts that notice a new pass.
  int32_t resetCount = 0;
  // A switch kept across passes that only scripts read and set.
  uint8_t scriptSwitch = 0;

  // Frees the strings, the named-control map and the clip storage (not the current event).
  void Destroy();

  // Copies event (its text duplicated) into the current event; false when the text could not be.
  bool BeginEvent(const InputEvent& event);
  // Uses event as the current event from now on, not owned; the owned one is freed.
  void SetCurrentEvent(InputEvent* event);
  void BeginGui(ControlIdList* list);
  void EndGui();
  // Replace the hover or focus tooltip with a copy; false (the old one kept) when memory fails.
  bool SetTooltip(const WideBuffer& text);
  bool SetFocusTooltip(const WideBuffer& text);

  // Control ids, names and focus.
  int32_t GetControlId(int32_t hint, int32_t focusType) {
    int32_t id = controlIds == nullptr ? TakeFreshControlId() : controlIds->GetId(*this, hint, focusType);
    return pendingControlName == nullptr ? id : NameControlIfPending(id, focusType);
  }
  int32_t GetControlIdWithRect(int32_t hint, int32_t focusType, const FloatRect& rect);
  int32_t TakeFreshControlId() { return shared->nextControlId++; }
  bool SetNextControlName(const char* name);
  void FocusNamedControl(const char* name);
  CoreString GetNameOfFocusedControl() const;
  void FocusWindow(int32_t windowId);
  void CycleKeyboardFocus(ControlIdList* const* lists, int32_t count, bool forward);

  // Windows (gui_windows.cpp). BeginWindow declares a window for this layout event and returns its
  // rect; the steps run the windows' turn of a pass around the participants' calls.
  FloatRect BeginWindow(int32_t id, const FloatRect& rect, ManagedObject* function, const GuiContent& content,
                        ManagedObject* style, const GuiStyle* styleRecord, ManagedObject* skin, bool layoutFlag,
                        bool modal);
  void WindowEventStep(bool resetClip, bool noModal);
  void WindowFinishStep(bool noModal);
  void DrawModalWindow();
  void DragWindowByArea(const FloatRect& area);
  void RaiseWindow(int32_t id);
  void SendWindowToBack(int32_t id);
  // True when the rect changed.
  bool MoveWindow(int32_t id, const FloatRect& rect);
  // Zeros for an unknown id.
  FloatRect GetWindowRect(int32_t id) const;
  // The union of every window's rect; zeros without a window list.
  FloatRect GetWindowsBounds() const;
  GuiWindow* GetFocusedWindow() const;
  bool HasModalWindow() const;

 private:
  int32_t NameControlIfPending(int32_t id, int32_t focusType);
  int32_t GetRunningWindowId() const;
  GuiWindow* FindWindowUnderPointer();
  void CallWindow(GuiWindow& window);
};

// Slot stack. A push past its 128 entries is refused with a report.
bool PushGuiSlot(int32_t display);
int32_t PopGuiSlot();
int32_t GetCurrentGuiSlot();
// Entry point for tests' checks: how deep the slot stack is; game has no reader.
int32_t GetGuiSlotDepth();

// States: created for the eight displays at module start, destroyed at module stop.
bool CreateGuiState(int32_t display);
void DestroyGuiState(int32_t display);
bool CreateGuiStates();
void DestroyGuiStates();
GuiState* GetGuiState(int32_t display);
// The state of the top display; display 0's when the stack is empty.
GuiState* GetCurrentGuiState();
// The cell that always holds GetCurrentGuiState's answer, for readers that cannot call in cheaply.
GuiState* const* GetCurrentGuiStateCell();
GuiSharedState* GetGuiSharedState();
void SetCurrentGuiEvent(InputEvent* event);

// The event type a control acts on; 11 when it must not react.
int32_t GetEventTypeForFocus(const GuiState& state, const InputEvent& event);
int32_t GetEventTypeForControl(const GuiState& state, const InputEvent& event, int32_t id);

// Every control asks for its id in every event: inline, beside the state it reads.
inline int32_t ControlIdList::GetId(GuiState& state, int32_t hint, int32_t focusType) {
  bool focusable = IsKeyboardFocusType(focusType);
  if (state.currentEvent->type == kInputEventUsed) return -1;
  int32_t id = FindOrAdd(state, hint, focusable);
  if (state.currentEvent->type != kInputEventKeyDown || state.enabled != 1 || !focusable) return id;
  if (tabState == kTabLookingForFocus) {
    if (first == -1) first = id;
    if (id == state.keyboardControl) {
      tabState = kTabFocusMet;
      hasFocus = 1;
    } else {
      before = id;
    }
  } else if (tabState == kTabFocusMet) {
    after = id;
    tabState = kTabAfterFocusMet;
  }
  last = id;
  return id;
}
