// Which event type a control may act on, from the enabled flag, the clip and the hot control.
#include "foundation/input/input_event.h"
#include "ui/gui/gui_state.h"

int32_t GetEventTypeForFocus(const GuiState& state, const InputEvent& event) {
  int32_t type = event.type;
  if (state.enabled != 1) {
    return type == kInputEventRepaintPass || type == kInputEventLayoutPass || type == kInputEventUsed
               ? type
               : kInputEventIgnore;
  }
  // Inside the clip every type passes; outside it only the types listed below are withheld, so a
  // repaint still gets through.
  if (state.clipStack.pointerInside) return type;
  switch (type) {
    case kInputEventPointerDown:
    case kInputEventPointerUp:
    case 9:
    case 10:
    case 16:
      return kInputEventIgnore;
    default:
      return type;
  }
}

int32_t GetEventTypeForControl(const GuiState& state, const InputEvent& event, int32_t id) {
  int32_t hot = state.shared->hotControl;
  if (hot == 0) return GetEventTypeForFocus(state, event);
  int32_t type = event.type;
  // This return comes before the enabled test, so enabled plays no part for these types while a
  // control is hot.
  if (type > 6) return type;
  bool reaches = state.clipStack.pointerInside || id == hot;
  // With control 7 hot and the pointer outside the clip, type 5 reaches control 3 only if 3 is the
  // keyboard control; type 1 does not reach it.
  if (type >= 4) reaches = reaches || id == state.keyboardControl;
  return state.enabled == 1 && reaches ? type : kInputEventIgnore;
}
