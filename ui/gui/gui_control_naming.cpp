// GuiState's control ids, control names and keyboard focus.
#include <cstring>
#include <new>

#include "foundation/reporting/report.h"
#include "ui/gui/control_id_list.h"
#include "ui/gui/gui_state.h"

// The pending name goes to the next control that asks for an id with a focus type other than
// native; a native one passes through and leaves the name waiting.
int32_t GuiState::NameControlIfPending(int32_t id, int32_t focusType) {
  if (focusType == kGuiFocusNative || pendingControlName == nullptr) return id;
  if (namedControls == nullptr) namedControls = new (std::nothrow) GuiNamedControlMap();
  if (namedControls == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not keep the GUI control name \"%s\"", pendingControlName->CStr());
  } else {
    // Keeps one name per control id. If id 7 was "a" and is now named "b", the "a" entry goes
    // first, so a search by id finds only "b". The loop must stop after the erase, which
    // invalidates the iterator.
    for (auto it = namedControls->begin(); it != namedControls->end(); ++it) {
      if (it->second.controlId == id) {
        namedControls->erase(it);
        break;
      }
    }
    (*namedControls)[*pendingControlName] = GuiNamedControl{id, GetRunningWindowId()};
  }
  // Used up even when the map could not be made, so the name cannot land on a later control.
  delete pendingControlName;
  pendingControlName = nullptr;
  return id;
}

int32_t GuiState::GetControlIdWithRect(int32_t hint, int32_t focusType, const FloatRect& rect) {
  int32_t id =
      controlIds == nullptr ? TakeFreshControlId() : controlIds->GetIdWithRect(*this, hint, focusType, rect);
  return NameControlIfPending(id, focusType);
}

bool GuiState::SetNextControlName(const char* name) {
  CoreString* copy = new (std::nothrow) CoreString();
  // The copy is complete before the old name is deleted, so a failure leaves an earlier pending
  // name in place.
  if (copy == nullptr || !copy->Assign(name != nullptr ? name : "")) {
    ENGINE_REPORT(kReportMemoryError, "Could not keep the name of the next GUI control");
    delete copy;
    return false;
  }
  delete pendingControlName;
  pendingControlName = copy;
  return true;
}

void GuiState::FocusNamedControl(const char* name) {
  if (namedControls != nullptr) {
    auto it = namedControls->find(CoreString(name != nullptr ? name : ""));
    if (it != namedControls->end()) {
      keyboardControl = it->second.controlId;
      FocusWindow(it->second.windowId);
      return;
    }
  }
  // An unknown name takes the focus away from the control that had it.
  keyboardControl = 0;
  FocusWindow(-1);
}

CoreString GuiState::GetNameOfFocusedControl() const {
  // The map is keyed by name, so finding an id means walking it; an unnamed control gives an empty
  // string.
  if (namedControls != nullptr) {
    for (const auto& [name, control] : *namedControls) {
      if (control.controlId == keyboardControl) return name;
    }
  }
  return CoreString();
}

void GuiState::CycleKeyboardFocus(ControlIdList* const* lists, int32_t count, bool forward) {
  keyboardControl = CycleControlFocus(lists, count, forward);
}
