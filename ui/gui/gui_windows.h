// GUI windows: rectangles with a title, a style and a managed window function that the GUI calls to
// fill them. Scripts declare their windows anew in every layout event; the display's window list keeps
// each window's place, order and focus between events and drops the ones not declared again. At most
// one modal window per display: while it exists the others get no input. Main thread only; every step
// works on the GuiState of the current display.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "ui/gui/control_id_list.h"
#include "ui/gui/gui_content.h"
#include "ui/gui/gui_state.h"

class GuiStyle;


struct GuiWindow {
  int32_t id = 0;
  ControlIdList controls;
  FloatRect rect{0.0f, 0.0f, 0.0f, 0.0f};
  int32_t depth = -1;  // lower is in front; -1 for a new window
  GuiContent title;
  uint8_t declared = 0;
  uint8_t moved = 0;  // dragged or moved since the last declaration: the next declaration keeps the rect
  uint8_t layoutFlag = 0;
  uint32_t function = kNoScriptObjectHandle;
  uint32_t skin = kNoScriptObjectHandle;
  uint32_t style = kNoScriptObjectHandle;
  // The native record of the style object, valid while the style handle holds that object.
  const GuiStyle* styleRecord = nullptr;
  float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float backgroundColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float contentColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  Matrix44 matrix;
  uint8_t enabled = 1;

  GuiWindow() { matrix.SetIdentity(); }
  GuiWindow(const GuiWindow&) = delete;
  GuiWindow& operator=(const GuiWindow&) = delete;
  void ReleaseHandles();
  void ReleaseStyleHandle();
  // Frees the handles, the title and the control list, then the window itself.
  void Destroy();
};

struct GuiWindowList {
  DynamicArray<GuiWindow*> windows{nullptr, kMemoryTagGui, 0, 0};  // the non-modal ones
  int32_t focusedWindow = -1;
  uint8_t orderDirty = 0;
  GuiWindow* currentWindow = nullptr;  // the window whose function runs
  GuiWindow* modalWindow = nullptr;    // not in windows

  GuiWindow* Find(int32_t id) const;
  // Front to back by depth, renumbered 0, 1, 2 ...; the order is clean again.
  void Sort();
  void Remove(size_t index);
  void ReleaseStyleHandles();
  // Frees every window and the list itself.
  void Destroy();
};

// How a window's function is run; null (the default) runs the managed window-call entry. Tests give a
// native one, which then stands in for every window's function.
using GuiWindowFunctionCaller = void (*)(GuiState& state, GuiWindow& window);
void SetGuiWindowFunctionCaller(GuiWindowFunctionCaller caller);

// The process-wide state of a window drag: the pointer's offset from the window's corner and the
// window's size when the drag began.
struct GuiWindowDrag {
  Float2 offset{0.0f, 0.0f};
  Float2 size{0.0f, 0.0f};
};
GuiWindowDrag& GetGuiWindowDrag();
