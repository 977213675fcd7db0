#include "ui/gui/gui_script_bindings.h"

#include <new>

#include "foundation/input/input_event.h"
#include "foundation/text/core_string.h"
#include "scripting/bindings/binding_registration.h"
#include "scripting/exceptions/managed_exceptions.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "ui/gui/gui_content.h"
#include "ui/gui/gui_controls.h"
#include "ui/gui/gui_participant_call.h"
#include "ui/gui/gui_state.h"
#include "ui/gui/gui_style.h"
#include "ui/gui/gui_windows.h"

namespace {

// GameEngine.Rect as scripts pass it.
struct ScriptRect {
  float x, y, width, height;
};

FloatRect ToRect(const ScriptRect* rect) {
  CheckArgumentNotNull(rect);
  return {rect->x, rect->y, rect->width, rect->height};
}

GuiState& CurrentState() { return *GetCurrentGuiState(); }

const GuiStyle& StyleOrRaise(const void* style) {
  if (style == nullptr) RaiseNullObjectExceptionFormatted("The GUI style has no record");
  return *static_cast<const GuiStyle*>(style);
}

int32_t GetControlId(int32_t hint, int32_t focusType) { return CurrentState().GetControlId(hint, focusType); }
int32_t GetControlIdWithRect(int32_t hint, int32_t focusType, const ScriptRect* rect) {
  return CurrentState().GetControlIdWithRect(hint, focusType, ToRect(rect));
}
int32_t TakeFreshControlId() { return CurrentState().TakeFreshControlId(); }

int32_t GetHotControl() { return CurrentState().shared->hotControl; }
void SetHotControl(int32_t id) { CurrentState().shared->hotControl = id; }
int32_t GetKeyboardControl() { return CurrentState().keyboardControl; }
void SetKeyboardControl(int32_t id) { CurrentState().keyboardControl = id; }
bool GetChanged() { return CurrentState().changed != 0; }
void SetChanged(bool changed) { CurrentState().changed = changed ? 1 : 0; }
bool GetEnabled() { return CurrentState().enabled == 1; }
void SetEnabled(bool enabled) { CurrentState().enabled = enabled ? 1 : 0; }
int32_t GetDepth() { return CurrentState().depth; }
void SetDepth(int32_t depth) { CurrentState().depth = depth; }

bool Button(const ScriptRect* rect, ManagedObject* content, const void* style) {
  const GuiStyle& drawn = StyleOrRaise(style);
  return DoButton(CurrentState(), ToRect(rect), *GetGuiContentScratch(content), drawn);
}
bool Toggle(const ScriptRect* rect, bool value, ManagedObject* content, const void* style) {
  const GuiStyle& drawn = StyleOrRaise(style);
  GuiState& state = CurrentState();
  const FloatRect r = ToRect(rect);
  int32_t id = state.GetControlIdWithRect(kGuiButtonHint, kGuiFocusPassive, r);
  return DoToggle(state, r, value, *GetGuiContentScratch(content), drawn, id);
}
void Label(const ScriptRect* rect, ManagedObject* content, const void* style) {
  const GuiStyle& drawn = StyleOrRaise(style);
  DoLabel(CurrentState(), ToRect(rect), *GetGuiContentScratch(content), drawn);
}

void SetNextControlName(ManagedObject* name) {
  CoreString text;
  ManagedStringToCoreString(text, name);
  CurrentState().SetNextControlName(text.CStr());
}
void FocusControl(ManagedObject* name) {
  CoreString text;
  ManagedStringToCoreString(text, name);
  CurrentState().FocusNamedControl(text.CStr());
}
ManagedObject* GetNameOfFocusedControl() {
  return NewManagedStringFromCString(CurrentState().GetNameOfFocusedControl().CStr());
}

void BeginClip(const ScriptRect* rect, float scrollX, float scrollY, bool resetOffset) {
  GuiState& state = CurrentState();
  state.clipStack.Push(*state.currentEvent, ToRect(rect), scrollX, scrollY, Float2{0.0f, 0.0f}, resetOffset);
}
void EndClip() {
  GuiState& state = CurrentState();
  state.clipStack.Pop(*state.currentEvent);
}
void GetVisibleRect(ScriptRect* out) {
  CheckArgumentNotNull(out);
  const FloatRect& visible = CurrentState().clipStack.visible;
  *out = {visible.x, visible.y, visible.width, visible.height};
}

// Style records: made with operator new, as the style's managed object asks for them.
void* NewStyle() {
  GuiStyle* style = new (std::nothrow) GuiStyle();
  if (style == nullptr) RaiseNullObjectExceptionFormatted("The GUI style could not be made");
  return style;
}
void DeleteStyle(void* style) { delete static_cast<GuiStyle*>(style); }
void SetStyleNormalBackground(void* style, ManagedObject* texture) {
  GuiStyle& target = const_cast<GuiStyle&>(StyleOrRaise(style));
  Object* native = texture != nullptr ? GetNativeObjectOfWrapper(texture) : nullptr;
  target.states[kGuiStyleNormal].background = native != nullptr ? native->GetObjectId() : 0;
}

// Windows: the style object's native record comes along so that the background can be drawn from it.
void Window(int32_t id, const ScriptRect* rect, ManagedObject* function, ManagedObject* content, ManagedObject* style,
            const void* styleRecord, ManagedObject* skin, bool layout, ScriptRect* out) {
  CheckArgumentNotNull(out);
  const FloatRect r = CurrentState().BeginWindow(id, ToRect(rect), function, *GetGuiContentScratch(content), style,
                                                 static_cast<const GuiStyle*>(styleRecord), skin, layout, false);
  *out = {r.x, r.y, r.width, r.height};
}
void ModalWindow(int32_t id, const ScriptRect* rect, ManagedObject* function, ManagedObject* content,
                 ManagedObject* style, const void* styleRecord, ManagedObject* skin, ScriptRect* out) {
  CheckArgumentNotNull(out);
  const FloatRect r = CurrentState().BeginWindow(id, ToRect(rect), function, *GetGuiContentScratch(content), style,
                                                 static_cast<const GuiStyle*>(styleRecord), skin, true, true);
  *out = {r.x, r.y, r.width, r.height};
}
void DragWindow(const ScriptRect* area) { CurrentState().DragWindowByArea(ToRect(area)); }
void BringWindowToFront(int32_t id) { CurrentState().RaiseWindow(id); }
void BringWindowToBack(int32_t id) { CurrentState().SendWindowToBack(id); }
void FocusWindow(int32_t id) { CurrentState().FocusWindow(id); }
bool HasModalWindow() { return CurrentState().HasModalWindow(); }

void NewEventRecord(InputEvent** record, int32_t display) { NewGuiEventRecord(record, display); }
void DeleteEventRecord(InputEvent** record) { DeleteGuiEventRecord(record); }
void CopyEventRecord(InputEvent** target, InputEvent* const* source) { CopyGuiEventRecord(target, source); }
int32_t GetEventType(InputEvent* const* record) { return GetGuiEventRecordType(record); }
int32_t GetEventTypeForControl(InputEvent* const* record) { return GetEventTypeForControlOfEvent(record); }
void UseCurrentEvent(InputEvent* const* record) {
  if (record == nullptr || *record == nullptr) RaiseNullObjectExceptionFormatted("The GUI event has no record");
  SetCurrentGuiEvent(*record);
}

#define GUI_BINDING(managed, function) {"GameEngine." managed, reinterpret_cast<const void*>(&function)}
struct BindingEntry {
  const char* name;
  const void* function;
};
// Control ids and the GUI's state: hot and keyboard control, changed, enabled, depth.
const BindingEntry kControlStateBindings[] = {
    GUI_BINDING("Gui::GetControlId", GetControlId),
    GUI_BINDING("Gui::GetControlIdWithRect", GetControlIdWithRect),
    GUI_BINDING("Gui::TakeFreshControlId", TakeFreshControlId),
    GUI_BINDING("Gui::GetHotControl", GetHotControl),
    GUI_BINDING("Gui::SetHotControl", SetHotControl),
    GUI_BINDING("Gui::GetKeyboardControl", GetKeyboardControl),
    GUI_BINDING("Gui::SetKeyboardControl", SetKeyboardControl),
    GUI_BINDING("Gui::GetChanged", GetChanged),
    GUI_BINDING("Gui::SetChanged", SetChanged),
    GUI_BINDING("Gui::GetEnabled", GetEnabled),
    GUI_BINDING("Gui::SetEnabled", SetEnabled),
    GUI_BINDING("Gui::GetDepth", GetDepth),
    GUI_BINDING("Gui::SetDepth", SetDepth),
};
// The built-in controls and control names.
const BindingEntry kControlBindings[] = {
    GUI_BINDING("Gui::DoButton", Button),
    GUI_BINDING("Gui::DoToggle", Toggle),
    GUI_BINDING("Gui::DoLabel", Label),
    GUI_BINDING("Gui::SetNextControlNameText", SetNextControlName),
    GUI_BINDING("Gui::FocusControlText", FocusControl),
    GUI_BINDING("Gui::GetNameOfFocusedControlText", GetNameOfFocusedControl),
};
// Clipping.
const BindingEntry kClipBindings[] = {
    GUI_BINDING("Gui::BeginClip", BeginClip),
    GUI_BINDING("Gui::EndClipTop", EndClip),
    GUI_BINDING("Gui::GetVisibleRect", GetVisibleRect),
};
// Windows.
const BindingEntry kWindowBindings[] = {
    GUI_BINDING("Gui::DoWindow", Window),
    GUI_BINDING("Gui::DoModalWindow", ModalWindow),
    GUI_BINDING("Gui::DragWindowArea", DragWindow),
    GUI_BINDING("Gui::BringWindowToFrontById", BringWindowToFront),
    GUI_BINDING("Gui::BringWindowToBackById", BringWindowToBack),
    GUI_BINDING("Gui::FocusWindowById", FocusWindow),
    GUI_BINDING("Gui::HasModalWindow", HasModalWindow),
};
// Styles.
const BindingEntry kStyleBindings[] = {
    GUI_BINDING("GuiStyle::NewRecord", NewStyle),
    GUI_BINDING("GuiStyle::DeleteRecord", DeleteStyle),
    GUI_BINDING("GuiStyle::SetNormalBackground", SetStyleNormalBackground),
};
// Events: the further table, registered after the five above.
const BindingEntry kEventBindings[] = {
    GUI_BINDING("GuiEvent::NewRecord", NewEventRecord),
    GUI_BINDING("GuiEvent::DeleteRecord", DeleteEventRecord),
    GUI_BINDING("GuiEvent::CopyRecord", CopyEventRecord),
    GUI_BINDING("GuiEvent::GetRecordType", GetEventType),
    GUI_BINDING("GuiEvent::GetRecordTypeForControl", GetEventTypeForControl),
    GUI_BINDING("GuiEvent::UseAsCurrent", UseCurrentEvent),
};
#undef GUI_BINDING

template <size_t kCount>
void RegisterEntries(const BindingEntry (&entries)[kCount]) {
  const char* names[kCount + 1];
  const void* functions[kCount + 1];
  for (size_t i = 0; i < kCount; ++i) {
    names[i] = entries[i].name;
    functions[i] = entries[i].function;
  }
  names[kCount] = nullptr;
  functions[kCount] = nullptr;
  RegisterBindingTable(names, functions);
}

}  // namespace

void RegisterGuiScriptBindings() {
  RegisterEntries(kControlStateBindings);
  RegisterEntries(kControlBindings);
  RegisterEntries(kClipBindings);
  RegisterEntries(kWindowBindings);
  RegisterEntries(kStyleBindings);
  RegisterEntries(kEventBindings);
}
