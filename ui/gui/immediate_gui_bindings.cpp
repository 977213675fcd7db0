/*
 * Free functions that let scripts read and change the GUI state of the display being served. The
 * colour, hint text, clip and window functions start from the current state, while the event type
 * query goes by the event's own display. Steps that need an event under way test currentEvent
 * first and otherwise report or return without a change. The clip changes hand that event to the
 * clip stack, so a pass has to be open around them. The offset functions at the end work the other
 * way: they give managed code the numbers with which it reads the same state directly from memory.
 */
#include "ui/gui/immediate_gui_bindings.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "app/input/input_config.h"
#include "foundation/reporting/report.h"
#include "foundation/text/wide_buffer.h"
#include "ui/gui/control_id_list.h"
#include "ui/gui/gui_content.h"
#include "ui/gui/gui_controls.h"
#include "ui/gui/gui_state.h"
#include "ui/gui/gui_style.h"
#include "ui/gui/immediate_gui_manager.h"
#include "ui_bindings.gen.h"

namespace {

// Returns a pointer into the state itself, so the setter's writes take effect in place. An index
// other than 0 and 1, such as 7 or -1, selects the content colour.
float* ColourOf(GuiState& state, int32_t which) {
  return which == 0 ? state.colour : which == 1 ? state.backgroundColour : state.contentColour;
}

// The windows' steps belong to a GUI pass (between its BeginGui and EndGui); elsewhere they report.
GuiState* StateInPass(const char* what) {
  GuiState* state = GetCurrentGuiState();
  if (state->nesting > 0 && state->currentEvent != nullptr) return state;
  ENGINE_ERROR("The GUI windows were %s outside a GUI pass", what);
  return nullptr;
}

}  // namespace

int32_t GuiEventTypeForControl(const InputEvent& event, int32_t id) {
  GuiState* state = GetGuiState(event.displayIndex);
  return state != nullptr ? GetEventTypeForControl(*state, event, id) : kInputEventIgnore;
}

void SetGuiEventPosition(InputEvent& event, Float2 position) {
  event.positionX = position.x;
  event.positionY = position.y;
}

void SetGuiEventDelta(InputEvent& event, Float2 delta) {
  event.deltaX = delta.x;
  event.deltaY = delta.y;
}

FloatColor GuiStateColour(int32_t which) {
  const float* c = ColourOf(*GetCurrentGuiState(), which);
  return FloatColor{c[0], c[1], c[2], c[3]};
}

void SetGuiStateColour(int32_t which, const FloatColor& colour) {
  float* c = ColourOf(*GetCurrentGuiState(), which);
  c[0] = colour.r;
  c[1] = colour.g;
  c[2] = colour.b;
  c[3] = colour.a;
}

ManagedObject* GuiHintText(bool primaryOnly) {
  const GuiState& state = *GetCurrentGuiState();
  const WideBuffer* text = state.hoverTooltip;
  // An empty hover text counts as none, so the focus text gets its turn; with primaryOnly the
  // empty one stays and the next line turns it into null.
  if ((text == nullptr || text->length == 0) && !primaryOnly) text = state.focusTooltip;
  return text != nullptr && text->length != 0 ? text->ToManagedString() : nullptr;
}

void SetGuiHintTexts(ManagedObject* text) {
  GuiState& state = *GetCurrentGuiState();
  // The string's characters are borrowed for this call; both texts are the state's own copies.
  WideBuffer borrowed;
  borrowed.BorrowManagedString(text);
  state.SetTooltip(borrowed);
  state.SetFocusTooltip(borrowed);
}

float GuiCaretBlinkRate() {
  const auto milliseconds = static_cast<uint32_t>(GetCaretBlinkTime());
  // A blink time of 500 ms gives 1000 / 500 = 2. Zero is kept out of the division and gives the
  // rate 0.
  return milliseconds != 0 ? kGuiCaretBlinkRateScale / static_cast<float>(milliseconds) : 0.0f;
}

void PushGuiClip(const FloatRect& rect, Float2 scroll, Float2 renderOffset, bool resetOffset) {
  GuiState& state = *GetCurrentGuiState();
  // A push needs both a base clip to nest in and an event to work on; the event pointer is
  // dereferenced below, so the test has to come first.
  if (state.clipStack.entries.empty() || state.currentEvent == nullptr) {
    ENGINE_ERROR("A GUI clip was pushed outside a GUI pass (the clip stack has no base clip)");
    return;
  }
  state.clipStack.Push(*state.currentEvent, rect, scroll.x, scroll.y, renderOffset, resetOffset);
}

void PopGuiClip() {
  GuiState& state = *GetCurrentGuiState();
  if (state.currentEvent == nullptr) {
    ENGINE_ERROR("A GUI clip was popped outside a GUI pass");
    return;
  }
  state.clipStack.Pop(*state.currentEvent);
}

void ReapplyGuiClip() {
  GuiState& state = *GetCurrentGuiState();
  // Outside a pass there is no clip to apply again, so this returns without a report, unlike push
  // and pop.
  if (state.clipStack.entries.empty() || state.currentEvent == nullptr) return;
  state.clipStack.Reapply(*state.currentEvent);
}

FloatRect GuiClipTopRect() { return GetCurrentGuiState()->clipStack.GetTopRect(); }

Float2 GuiClipPoint(Float2 point, bool toClip) {
  const GuiClipStack& stack = GetCurrentGuiState()->clipStack;
  return toClip ? stack.ClipPoint(point) : stack.UnclipPoint(point);
}

void SetGuiClipMatrix(const Matrix44& matrix) {
  GuiState& state = *GetCurrentGuiState();
  if (state.currentEvent == nullptr) {
    ENGINE_ERROR("The GUI matrix was set outside a GUI pass");
    return;
  }
  state.clipStack.SetMatrix(*state.currentEvent, matrix);
}

Float2 GuiClipTopOffset() {
  const GuiClipStack& stack = GetCurrentGuiState()->clipStack;
  // An empty stack has no last entry to read, hence the zero offset.
  return stack.entries.empty() ? Float2{0.0f, 0.0f} : stack.entries.back().renderOffset;
}

bool GuiInputSwitch() {
  const InputConfig* input = GetInputConfig();
  return input != nullptr && input->GetGuiFlag() != 0;
}

void SetGuiInputSwitch(bool value) {
  if (InputConfig* input = GetInputConfig()) input->SetGuiFlag(value ? 1 : 0);
}

float CurrentGuiDisplayScale() { return GetGuiDisplayScale(GetCurrentGuiState()->display); }

void BeginGuiWindows() {
  // Null means the misuse has been reported already, and the step is skipped. The manager's own
  // turns pair the same two steps, the event step before the finish step.
  if (GuiState* state = StateInPass("begun")) state->WindowEventStep(true, false);
}

void EndGuiWindows() {
  if (GuiState* state = StateInPass("ended")) state->WindowFinishStep(true);
}

void DrawGuiStyleContent(const GuiStyle& style, const FloatRect& rect, ManagedObject* content, int32_t id, bool on,
                         bool secondary) {
  GuiState& state = *GetCurrentGuiState();
  if (state.currentEvent == nullptr) return;
  // The reference points into the chosen record, so the drawing has to be done before that record
  // is filled with other content.
  const GuiContent& record =
      secondary ? *GetGuiContentScratchSecondary(content) : *GetGuiContentScratch(content);
  DrawControl(style, state, rect, record, id, on);
}

// Managed code follows a chain from here: the cell holds the current state's address, the state
// holds its event pointer at GuiStateEventOffset, and the event holds its type at
// GuiEventTypeOffset. Giving the cell and not the state keeps the address good when another
// display's state becomes current.
intptr_t CurrentGuiStateCellAddress() { return reinterpret_cast<intptr_t>(GetCurrentGuiStateCell()); }

int32_t GuiStateEventOffset() {
  // offsetof is guaranteed for standard-layout types only, so a virtual function added to the
  // state, for example, stops the build here.
  static_assert(std::is_standard_layout_v<GuiState>, "the managed GUI reads the state at an offset");
  return static_cast<int32_t>(offsetof(GuiState, currentEvent));
}

int32_t GuiEventTypeOffset() {
  static_assert(std::is_standard_layout_v<InputEvent>, "the managed GUI reads the event at an offset");
  return static_cast<int32_t>(offsetof(InputEvent, type));
}

int32_t GuiControlIdLayoutOffset(int32_t which) {
  static_assert(std::is_standard_layout_v<ControlIdList>, "the managed GUI reads the id list at an offset");
  static_assert(std::is_standard_layout_v<ControlIdEntry>, "the managed GUI reads the id entries at an offset");
  // With a 4-byte size_t, a 64-bit read of the count would take in the bytes after it, so such a
  // build is refused.
  static_assert(sizeof(size_t) == 8, "the managed GUI reads the entry count as 64 bits");
  switch (which) {
    case kGuiOffsetStateControlIds:
      return static_cast<int32_t>(offsetof(GuiState, controlIds));
    case kGuiOffsetStatePendingName:
      return static_cast<int32_t>(offsetof(GuiState, pendingControlName));
    case kGuiOffsetListCursor:
      return static_cast<int32_t>(offsetof(ControlIdList, cursor));
    case kGuiOffsetListEntries:
      // The array is a member of the list, so the two offsets add up: entries at byte 8 and data
      // at byte 16 within it would give 24. What lies there is the pointer to the entries, not the
      // first entry.
      return static_cast<int32_t>(offsetof(ControlIdList, entries) + offsetof(DynamicArray<ControlIdEntry>, data));
    case kGuiOffsetListEntryCount:
      return static_cast<int32_t>(offsetof(ControlIdList, entries) + offsetof(DynamicArray<ControlIdEntry>, size));
    case kGuiOffsetEntrySize:
      return static_cast<int32_t>(sizeof(ControlIdEntry));
    case kGuiOffsetEntryHint:
      return static_cast<int32_t>(offsetof(ControlIdEntry, hint));
    case kGuiOffsetEntryId:
      return static_cast<int32_t>(offsetof(ControlIdEntry, id));
    default:
      return -1;
  }
}

void RegisterImmediateGuiScriptBindings() {
  RegisterImmediateGuiBindings1();
  RegisterImmediateGuiBindings2();
  RegisterImmediateGuiBindings3();
  RegisterImmediateGuiBindings4();
  RegisterImmediateGuiBindings5();
}
