/*
 * Runs buttons, toggles and labels against the current event. For a button or toggle the event
 * type is worked out for its id, the shared press handling takes pointer and Space input, and a
 * repaint goes on to drawing. A press is followed across events through the shared hot control:
 * pointer down stores the id, and later drags and releases are matched against it. Drawing reads
 * the same id, with the keyboard focus, to pick the visual state and record tooltips.
 */
#include "ui/gui/gui_controls.h"

#include "foundation/input/input_event.h"
#include "ui/gui/gui_clip_stack.h"
#include "ui/gui/gui_content.h"
#include "ui/gui/gui_state.h"
#include "ui/gui/gui_style.h"

namespace {

Float2 Pointer(const GuiState& state) { return {state.currentEvent->positionX, state.currentEvent->positionY}; }

// The pressing and releasing a button and a toggle share; the toggle's value passes through and is
// inverted by a click. Repaint is left to the caller.
bool HandlePress(GuiState& state, const FloatRect& rect, int32_t id, int32_t type, bool* clicked) {
  InputEvent& event = *state.currentEvent;
  GuiSharedState& shared = *state.shared;
  *clicked = false;
  // True means the type belongs to press handling, not that the event was used or a click
  // happened. Callers return at once on true, so only the other types reach their repaint test.
  switch (type) {
    case kInputEventPointerDown:
      if (GuiRectContains(rect, Pointer(state))) {
        shared.hotControl = id;
        event.type = kInputEventUsed;
      }
      return true;
    case kInputEventPointerUp:
      // A release ends the press wherever the pointer is, but clicks only inside the rectangle.
      // With x 10 and width 100, a release at 109 clicks and one at 110 does not.
      if (shared.hotControl == id) {
        shared.hotControl = 0;
        event.type = kInputEventUsed;
        if (GuiRectContains(rect, Pointer(state))) {
          state.changed = 1;
          *clicked = true;
        }
      }
      return true;
    case kInputEventPointerDrag:
      // The hot control keeps using drags after the pointer has left its rectangle.
      if (shared.hotControl == id) event.type = kInputEventUsed;
      return true;
    case kInputEventKeyDown:
      if (event.keyCode == kGuiKeySpace && id == state.keyboardControl) {
        event.type = kInputEventUsed;
        state.changed = 1;
        *clicked = true;
      }
      return true;
    default:
      return false;
  }
}

bool HasText(const WideBuffer& text) { return text.length != 0; }

}  // namespace

bool DoButton(GuiState& state, const FloatRect& rect, const GuiContent& content, const GuiStyle& style) {
  int32_t id = state.GetControlIdWithRect(kGuiButtonHint, kGuiFocusPassive, rect);
  return DoButtonControl(state, rect, content, style, id);
}

bool DoButtonControl(GuiState& state, const FloatRect& rect, const GuiContent& content, const GuiStyle& style,
                     int32_t id) {
  int32_t type = GetEventTypeForControl(state, *state.currentEvent, id);
  bool clicked = false;
  if (HandlePress(state, rect, id, type, &clicked)) return clicked;
  if (type == kInputEventRepaintPass) DrawControl(style, state, rect, content, id, false);
  return false;
}

bool DoToggle(GuiState& state, const FloatRect& rect, bool value, const GuiContent& content, const GuiStyle& style,
              int32_t id) {
  int32_t type = GetEventTypeForControl(state, *state.currentEvent, id);
  bool clicked = false;
  // Without a click the caller's value comes back unchanged, so the result can be stored on every
  // event.
  if (HandlePress(state, rect, id, type, &clicked)) return clicked ? !value : value;
  if (type == kInputEventRepaintPass) DrawControl(style, state, rect, content, id, value);
  return value;
}

void DoLabel(GuiState& state, const FloatRect& rect, const GuiContent& content, const GuiStyle& style) {
  // A label has no id, so it tests the event's own type.
  if (state.currentEvent->type != kInputEventRepaintPass) return;
  style.Draw(state, rect, content, false, false, false, false);
  const Float2 pointer = Pointer(state);
  // The second test keeps a part of the label that is clipped away from showing a tooltip.
  if (HasText(content.tooltip) && GuiRectContains(rect, pointer) &&
      GuiRectContains(state.clipStack.visible, pointer)) {
    state.SetTooltip(content.tooltip);
  }
}

void DrawControl(const GuiStyle& style, GuiState& state, const FloatRect& rect, const GuiContent& content, int32_t id,
                 bool on) {
  const Float2 pointer = Pointer(state);
  const int32_t hot = state.shared->hotControl;
  const bool inRect = GuiRectContains(rect, pointer);
  const bool over = inRect && state.clipStack.pointerInside;
  if (over) state.mouseOverGui = 1;
  // A control being pressed blocks hover on the others: with hot 5, control 7 under the pointer
  // gets none, while hot 0 or 7 allows it.
  const bool hover = over && (hot == 0 || hot == id);
  // Tests the rectangle again, so the pressed look goes when the pointer is dragged off and
  // returns when it comes back.
  const bool active = hot == id && state.enabled == 1 && inRect;
  const bool focused = id == state.keyboardControl && state.enabled == 1 && state.focusScope != 0;
  style.Draw(state, rect, content, hover, active, on, focused);
  if (!HasText(content.tooltip)) return;
  // The hot control keeps supplying the tooltip even while the pointer is outside it.
  if (over || active || hot == id) state.SetTooltip(content.tooltip);
  if (focused) state.SetFocusTooltip(content.tooltip);
}
