/*
 * Turns calls from managed code into work on the current GUI state. The bodies convert rectangles,
 * strings, contents and style pointers to native types, call the state or a control function, and
 * copy any result back into what the script expects. The event bodies work on records instead and
 * mostly pass straight on to the participant-call functions. What has to last from one call to the
 * next is kept in the state or in the records, so the bodies themselves can stay thin.
 */
#include "ui/gui/gui_script_bindings.h"

#include <new>

#include "foundation/input/input_event.h"
#include "foundation/text/core_string.h"
#include "ui_bindings.gen.h"
#include "scripting/exceptions/managed_exceptions.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "ui/gui/gui_content.h"
#include "ui/gui/gui_controls.h"
#include "ui/gui/gui_participant_call.h"
#include "ui/gui/gui_state.h"
#include "ui/gui/gui_style.h"
#include "ui/gui/gui_windows.h"
#include "ui/gui/immediate_gui_bindings.h"

namespace {

FloatRect ToRect(const ScriptRect* rect) {
  CheckArgumentNotNull(rect);
  return {rect->x, rect->y, rect->width, rect->height};
}

// Needs a current GUI state; the bodies that call this rely on there being one.
GuiState& CurrentState() { return *GetCurrentGuiState(); }

// Only a repaint reads a control's content (the other events move ids, focus and the hot control), so
// the conversion is skipped for them; a null content is still converted, for its warning.
const GuiContent& ContentForControl(const GuiState& state, ManagedObject* content) {
  // Static, so the reference returned for a skipped conversion stays valid after the function
  // ends.
  static const GuiContent kNoContent;
  const InputEvent* event = state.currentEvent;
  // On a pointer press a button with a content gets the empty one; on a repaint the same call
  // converts the real one. A missing current event also leads to the conversion.
  if (content != nullptr && event != nullptr && event->type != kInputEventRepaintPass) return kNoContent;
  return *GetGuiContentScratch(content);
}

const GuiStyle& StyleOrRaise(const void* style) {
  if (style == nullptr) RaiseNullObjectExceptionFormatted("The GUI style has no record");
  // The pointer arrives untyped from the managed side, so null is the one wrong value that can be
  // noticed here; the caller must pass a GuiStyle record.
  return *static_cast<const GuiStyle*>(style);
}

}  // namespace

int32_t Body_ImmediateGui_GetControlId(int32_t hint, int32_t focusType) { return CurrentState().GetControlId(hint, focusType); }

int32_t Body_ImmediateGui_GetControlIdInRect(int32_t hint, int32_t focusType, const ScriptRect* rect) {
  return CurrentState().GetControlIdWithRect(hint, focusType, ToRect(rect));
}

int32_t Body_ImmediateGui_NewPermanentControlId() { return CurrentState().TakeFreshControlId(); }

// The hot control is reached through shared, while the keyboard control is a field of the state
// itself. GetEventTypeForControl reads them from the same two places.
int32_t Body_ImmediateGui_GetHotControl() { return CurrentState().shared->hotControl; }

// While the state is enabled, a nonzero id lets that control receive types up to 6 even with the
// pointer outside the clip. Setting 0 lets go, and GetEventTypeForControl falls back on the focus
// rules for every control.
void Body_ImmediateGui_SetHotControl(int32_t id) { CurrentState().shared->hotControl = id; }

int32_t Body_ImmediateGui_GetKeyboardControl() { return CurrentState().keyboardControl; }

// The event filter looks at this id for types 4 to 6 while some control is hot: they then reach
// the keyboard control outside the clip as well.
void Body_ImmediateGui_SetKeyboardControl(int32_t id) { CurrentState().keyboardControl = id; }

bool Body_ImmediateGui_GetChanged() { return CurrentState().changed != 0; }

void Body_ImmediateGui_SetChanged(bool changed) { CurrentState().changed = changed ? 1 : 0; }

// Exactly 1 counts as enabled, the same test the event filter makes, so a script and the filter
// agree whatever value is stored.
bool Body_ImmediateGui_GetEnabled() { return CurrentState().enabled == 1; }

void Body_ImmediateGui_SetEnabled(bool enabled) { CurrentState().enabled = enabled ? 1 : 0; }

int32_t Body_ImmediateGui_GetDepth() { return CurrentState().depth; }

void Body_ImmediateGui_SetDepth(int32_t depth) { CurrentState().depth = depth; }

bool Body_ImmediateGui_DoButton(const ScriptRect* rect, ManagedObject* content, const void* style) {
  // The style is checked first, so a null record raises before the content is converted or the
  // control runs.
  const GuiStyle& drawn = StyleOrRaise(style);
  GuiState& state = CurrentState();
  return DoButton(state, ToRect(rect), ContentForControl(state, content), drawn);
}

// The script gives the toggle's id (the managed side takes it with the button hint).
bool Body_ImmediateGui_DoToggle(const ScriptRect* rect, int32_t id, bool value, ManagedObject* content,
                                const void* style) {
  const GuiStyle& drawn = StyleOrRaise(style);
  GuiState& state = CurrentState();
  // The id is passed in because the script has already taken it; taking another here would give
  // the toggle an id the script does not know.
  return DoToggle(state, ToRect(rect), value, ContentForControl(state, content), drawn, id);
}

void Body_ImmediateGui_DoLabel(const ScriptRect* rect, ManagedObject* content, const void* style) {
  const GuiStyle& drawn = StyleOrRaise(style);
  GuiState& state = CurrentState();
  DoLabel(state, ToRect(rect), ContentForControl(state, content), drawn);
}

void Body_ImmediateGui_SetNextControlName(ManagedObject* name) {
  CoreString text;
  ManagedStringToCoreString(text, name);
  // The characters belong to text, which is destroyed when this body returns, so the pointer must
  // not be used after that.
  CurrentState().SetNextControlName(text.CStr());
}

void Body_ImmediateGui_FocusControlByName(ManagedObject* name) {
  CoreString text;
  ManagedStringToCoreString(text, name);
  CurrentState().FocusNamedControl(text.CStr());
}

ManagedObject* Body_ImmediateGui_GetFocusedControlName() {
  // The managed string is made within the same statement, so a name returned by value is still
  // alive while its characters are read.
  return NewManagedStringFromCString(CurrentState().GetNameOfFocusedControl().CStr());
}

// Windows: the style object's native record comes along so that the background can be drawn from it.
void Body_ImmediateGui_DoWindow(int32_t id, const ScriptRect* rect, ManagedObject* function, ManagedObject* content, ManagedObject* style,
            const void* styleRecord, ManagedObject* skin, bool layout, ScriptRect* out) {
  // Checked before BeginWindow, so a null result pointer raises before the window has changed the
  // state.
  CheckArgumentNotNull(out);
  // The content is converted on every event, not just on a repaint as for buttons, toggles and
  // labels, so BeginWindow gets the real one each time. The closing false means not modal.
  const FloatRect r = CurrentState().BeginWindow(id, ToRect(rect), function, *GetGuiContentScratch(content), style,
                                                 static_cast<const GuiStyle*>(styleRecord), skin, layout, false);
  *out = {r.x, r.y, r.width, r.height};
}

// With modal false this makes the same call as DoWindow; with layout and modal both true it makes
// the same call as DoModalWindow.
void Body_ImmediateGui_DoWindowAsModal(int32_t id, const ScriptRect* rect, ManagedObject* function, ManagedObject* content,
                                       ManagedObject* style, const void* styleRecord, ManagedObject* skin, bool layout,
                                       bool modal, ScriptRect* out) {
  CheckArgumentNotNull(out);
  const FloatRect r = CurrentState().BeginWindow(id, ToRect(rect), function, *GetGuiContentScratch(content), style,
                                                 static_cast<const GuiStyle*>(styleRecord), skin, layout, modal);
  *out = {r.x, r.y, r.width, r.height};
}

void Body_ImmediateGui_DoModalWindow(int32_t id, const ScriptRect* rect, ManagedObject* function, ManagedObject* content,
                 ManagedObject* style, const void* styleRecord, ManagedObject* skin, ScriptRect* out) {
  CheckArgumentNotNull(out);
  // The two closing values are layout and modal: a script that comes this way cannot turn layout
  // off.
  const FloatRect r = CurrentState().BeginWindow(id, ToRect(rect), function, *GetGuiContentScratch(content), style,
                                                 static_cast<const GuiStyle*>(styleRecord), skin, true, true);
  *out = {r.x, r.y, r.width, r.height};
}

void Body_ImmediateGui_DoWindowDrag(const ScriptRect* area) { CurrentState().DragWindowByArea(ToRect(area)); }

// Before all means in front: this raises the window, and its counterpart below sends it to the
// back.
void Body_ImmediateGui_MoveWindowBeforeAll(int32_t id) { CurrentState().RaiseWindow(id); }

void Body_ImmediateGui_MoveWindowAfterAll(int32_t id) { CurrentState().SendWindowToBack(id); }

void Body_ImmediateGui_SetFocusedWindow(int32_t id) { CurrentState().FocusWindow(id); }

bool Body_ImmediateGui_HasModalWindow() { return CurrentState().HasModalWindow(); }

// The managed object keeps the slot that record points to. This fills it and DeleteRecord empties
// it again; the calls that read a record raise when the slot is empty.
void Body_GuiEvent_NewRecord(InputEvent** record, int32_t display) { NewGuiEventRecord(record, display); }

void Body_GuiEvent_DeleteRecord(InputEvent** record) { DeleteGuiEventRecord(record); }

void Body_GuiEvent_CopyRecord(InputEvent** target, InputEvent* const* source) { CopyGuiEventRecord(target, source); }

int32_t Body_GuiEvent_GetRecordType(InputEvent* const* record) { return GetGuiEventRecordType(record); }

// Judged by the state of the record's own display, not by the current state, and no control id
// takes part.
int32_t Body_GuiEvent_GetRecordTypeForControl(InputEvent* const* record) { return GetEventTypeForControlOfEvent(record); }

void Body_GuiEvent_UseAsCurrent(InputEvent* const* record) {
  // Tested here because the next call is given the bare record and not the slot. The record still
  // belongs to its managed object; DeleteGuiEventRecord gives any state that uses it a copy before
  // freeing it.
  if (record == nullptr || *record == nullptr) RaiseNullObjectExceptionFormatted("The GUI event has no record");
  SetCurrentGuiEvent(*record);
}

void RegisterGuiScriptBindings() { RegisterImmediateGuiScriptBindings(); }
