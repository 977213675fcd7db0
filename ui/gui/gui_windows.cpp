/*
 * Keeps the GUI's windows between events, orders them by depth and runs their functions.
 * BeginWindow only records a declaration; the functions run later through CallWindow, from
 * WindowEventStep for input, from WindowFinishStep for repaint and layout, and from
 * DrawModalWindow for the modal window's repaint. The steps share one GuiWindowList, where index 0
 * is the front window after a sort and the modal window is held outside the array. A layout event
 * clears the declared marks in WindowEventStep, and WindowFinishStep destroys the windows that
 * were not declared again in between.
 */
#include "ui/gui/gui_windows.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/input/input_event.h"
#include "foundation/reporting/report.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/exceptions/script_exception_info.h"
#include "ui/gui/gui_script_entries.h"
#include "ui/gui/gui_style.h"

namespace {

// While this is set it runs in place of the managed entry for each window, even for one without a
// function handle.
GuiWindowFunctionCaller g_windowCaller = nullptr;
// One record serves all windows, since only the control that holds hotControl reads it: a press
// fills it and the drags that follow use it.
GuiWindowDrag g_drag;

// Event types a window under the pointer takes besides the pointer's own.
constexpr int32_t kEventDragUpdated = 9;
constexpr int32_t kEventDragPerformed = 10;
constexpr int32_t kEventContextClick = 15;

// A field owns one handle at a time, so the old one has to be released here or it would leak with
// each new declaration.
void ReplaceHandle(uint32_t& handle, ManagedObject* object) {
  ReleaseScriptObjectHandle(handle);
  handle = CreateScriptObjectHandle(object);
}

// Windows are declared in every layout event, mostly with the title they had: that costs no copy.
bool KeepText(WideBuffer& kept, const WideBuffer& given) {
  // Equal text counts as kept only if the buffer owns its units; a borrowed one goes on to Assign.
  // The length is tested first, so memcmp is not reached for empty text.
  if (kept.length == given.length &&
      (given.length == 0 || (kept.owns && std::memcmp(kept.units, given.units, given.length * sizeof(char16_t)) == 0))) {
    return true;
  }
  if (kept.units == nullptr) kept.label = kMemoryTagGuiText;
  return kept.Assign(given);
}

bool HasFunction(const GuiWindow& window) {
  return window.function != kNoScriptObjectHandle || g_windowCaller != nullptr;
}

// What a window step changes of the state and puts back when it ends.
struct SavedLook {
  // Callers take this before CallWindow or FindWindowUnderPointer, as both leave another matrix
  // behind. Restore must run while the same event is current, because the matrix goes back through
  // SetMatrix together with the event.
  explicit SavedLook(const GuiState& state) : matrix(state.clipStack.matrix), enabled(state.enabled) {
    std::memcpy(colour, state.colour, sizeof colour);
    std::memcpy(backgroundColour, state.backgroundColour, sizeof backgroundColour);
    std::memcpy(contentColour, state.contentColour, sizeof contentColour);
  }
  void Restore(GuiState& state) const {
    state.clipStack.SetMatrix(*state.currentEvent, matrix);
    std::memcpy(state.colour, colour, sizeof colour);
    std::memcpy(state.backgroundColour, backgroundColour, sizeof backgroundColour);
    std::memcpy(state.contentColour, contentColour, sizeof contentColour);
    state.enabled = enabled;
  }
  Matrix44 matrix;
  float colour[4];
  float backgroundColour[4];
  float contentColour[4];
  int32_t enabled;
};

void TakeWindowLook(GuiState& state, const GuiWindow& window) {
  std::memcpy(state.colour, window.colour, sizeof window.colour);
  std::memcpy(state.backgroundColour, window.backgroundColour, sizeof window.backgroundColour);
  std::memcpy(state.contentColour, window.contentColour, sizeof window.contentColour);
  state.enabled = window.enabled;
}

// The arguments must be added in the order the managed entry takes them. Without that entry the
// call is silently skipped.
void InvokeManagedWindowFunction(GuiWindow& window) {
  GuiScriptEntryPoints* entries = GetGuiScriptEntryPoints();
  if (entries == nullptr || entries->callWindow == nullptr) return;
  ManagedMethodCall call;
  call.Construct(entries->callWindow, false);
  // Logging inside the call is off because the exception comes back through Invoke: the filter
  // sees it first, and it is logged below only if the filter does not claim it.
  call.logExceptions = 0;
  call.AddManagedObject(GetScriptObjectFromHandle(window.function));
  call.AddInt(window.id);
  call.AddManagedObject(GetScriptObjectFromHandle(window.skin));
  call.AddBool(window.layoutFlag != 0);
  call.AddValueKind2(window.rect.width);
  call.AddValueKind2(window.rect.height);
  call.AddManagedObject(GetScriptObjectFromHandle(window.style));
  ManagedObject* exception = nullptr;
  call.Invoke(&exception);
  if (exception != nullptr && !CallGuiExceptionFilter(exception)) LogScriptException(exception, 0, nullptr);
}

}  // namespace

// Tests replace the window-call runner here; `game` runs the managed entry.
void SetGuiWindowFunctionCaller(GuiWindowFunctionCaller caller) { g_windowCaller = caller; }
GuiWindowDrag& GetGuiWindowDrag() { return g_drag; }

// The record pointer is cleared along with the handle, so it cannot outlive the style it came
// from. CallWindow then draws no frame until a declaration sets the style again.
void GuiWindow::ReleaseStyleHandle() {
  ReleaseScriptObjectHandle(style);
  style = kNoScriptObjectHandle;
  styleRecord = nullptr;
}

void GuiWindow::ReleaseHandles() {
  ReleaseScriptObjectHandle(function);
  ReleaseScriptObjectHandle(skin);
  function = skin = kNoScriptObjectHandle;
  ReleaseStyleHandle();
}

// Frees the window itself, so it must come from new, and the caller has to take it out of its list
// or slot.
void GuiWindow::Destroy() {
  ReleaseHandles();
  title.Clear();
  delete this;
}

// The modal window is tried last, as it is not in the array. Null means that no window has this
// id.
GuiWindow* GuiWindowList::Find(int32_t id) const {
  for (GuiWindow* window : windows) {
    if (window->id == id) return window;
  }
  return modalWindow != nullptr && modalWindow->id == id ? modalWindow : nullptr;
}

void GuiWindowList::Sort() {
  // An insertion sort: stable, so that windows of one depth (new ones at -1) keep their declaration
  // order, and it takes no memory (a window list is short, and sorted on every click).
  for (size_t i = 1; i < windows.size; ++i) {
    GuiWindow* window = windows[i];
    size_t j = i;
    // Strictly greater, so equal depths are not swapped. For depths 0, 1 and -1 the third window
    // moves to the front and the other two shift back by one.
    for (; j > 0 && windows[j - 1]->depth > window->depth; --j) windows[j] = windows[j - 1];
    windows[j] = window;
  }
  // Afterwards each depth equals its index, from 0 at the front, which is why a depth of -1 is
  // enough to bring a window before all others.
  for (size_t i = 0; i < windows.size; ++i) windows[i]->depth = static_cast<int32_t>(i);
  orderDirty = 0;
}

// Closes the gap without destroying the window, which the caller still owns. The index must be
// below the size, or the byte count would wrap around.
void GuiWindowList::Remove(size_t index) {
  std::memmove(static_cast<void*>(windows.data + index), static_cast<const void*>(windows.data + index + 1),
               (windows.size - index - 1) * sizeof(GuiWindow*));
  --windows.size;
}

void GuiWindowList::ReleaseStyleHandles() {
  for (GuiWindow* window : windows) window->ReleaseStyleHandle();
  if (modalWindow != nullptr) modalWindow->ReleaseStyleHandle();
}

void GuiWindowList::Destroy() {
  for (GuiWindow* window : windows) window->Destroy();
  windows.FreeStorage();
  if (modalWindow != nullptr) modalWindow->Destroy();
  delete this;
}

// Creates or updates the window of this id and returns the rectangle the caller should go on with,
// which differs from the given one after a move. Where the window cannot be made, the given
// rectangle comes back unchanged.
FloatRect GuiState::BeginWindow(int32_t id, const FloatRect& rect, ManagedObject* function, const GuiContent& content,
                                ManagedObject* style, const GuiStyle* styleRecord, ManagedObject* skin,
                                bool layoutFlag, bool modal) {
  // 1
  if (windows == nullptr) {
    windows = new (std::nothrow) GuiWindowList();
    if (windows == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "The GUI could not keep its windows; window %d is not declared", id);
      return rect;
    }
  }
  GuiWindowList& list = *windows;
  // 2
  if (list.currentWindow != nullptr) {
    // CallWindow sets currentWindow for as long as a window function runs, so a nested declaration
    // ends here with an empty rectangle.
    ENGINE_ERROR("A GUI window cannot be declared inside a window function (window %d)", id);
    return FloatRect{0.0f, 0.0f, 0.0f, 0.0f};
  }
  // 3
  GuiWindow* window = list.Find(id);
  if (window == nullptr) {
    // Only a new window is refused here. A window that already exists and now asks to be modal is
    // dealt with in step 4.
    if (modal && list.modalWindow != nullptr) {
      ENGINE_ERROR("Only one modal GUI window can exist; window %d is not declared", id);
      return rect;
    }
    window = new (std::nothrow) GuiWindow();
    // A modal window is not pushed, as its slot is set below. If the allocation failed PushBack is
    // not tried, and deleting a null pointer does nothing.
    if (window == nullptr || (!modal && list.windows.PushBack(window) == nullptr)) {
      ENGINE_REPORT(kReportMemoryError, "The GUI could not make window %d", id);
      delete window;
      return rect;
    }
    window->id = id;
    if (modal) {
      list.modalWindow = window;
    } else {
      list.orderDirty = 1;
    }
  }
  // 4
  if (modal && list.modalWindow == nullptr) {
    // A normal window that turns modal moves from the array to the slot as the same object, so it
    // keeps its control ids and its focus.
    for (size_t i = 0; i < list.windows.size; ++i) {
      if (list.windows[i] == window) {
        list.Remove(i);
        break;
      }
    }
    list.modalWindow = window;
    list.orderDirty = 1;
  } else if (modal && list.modalWindow != window) {
    ENGINE_ERROR("Only one modal GUI window can exist; window %d is declared as a normal one", id);
  }
  // 5
  if (window->moved != 0) {
    // The window was moved since its last declaration, and the caller may still pass the old
    // rectangle. Skipping it once keeps the move, and the return value hands the new rectangle to
    // the caller.
    window->moved = 0;
  } else {
    window->rect = rect;
  }
  // 6
  if (!KeepText(window->title.text, content.text) || !KeepText(window->title.tooltip, content.tooltip)) {
    // Not fatal: the window stays declared, and its function still runs.
    ENGINE_REPORT(kReportMemoryError, "The title of GUI window %d could not be kept", id);
  }
  window->title.image = content.image;
  ReplaceHandle(window->function, function);
  ReplaceHandle(window->skin, skin);
  ReplaceHandle(window->style, style);
  // With a style object the record is kept only if a handle was made to hold that object;
  // otherwise the pointer could dangle. With no style object the record is taken as given.
  window->styleRecord = window->style != kNoScriptObjectHandle || style == nullptr ? styleRecord : nullptr;
  window->declared = 1;
  // The look is copied now because the function runs later, when the state may hold other colours
  // and another matrix.
  window->enabled = static_cast<uint8_t>(enabled);
  std::memcpy(window->colour, colour, sizeof colour);
  std::memcpy(window->backgroundColour, backgroundColour, sizeof backgroundColour);
  std::memcpy(window->contentColour, contentColour, sizeof contentColour);
  window->matrix = clipStack.matrix;
  window->layoutFlag = layoutFlag ? 1 : 0;
  // 7
  return window->rect;
}

// Needs a window list and a current event. It leaves the matrix of the last window tested in the
// clip stack, so callers restore their own through SavedLook. The modal window is tried first,
// then the array from front to back, which finds the topmost window only if the array is sorted.
GuiWindow* GuiState::FindWindowUnderPointer() {
  GuiWindowList& list = *windows;
  InputEvent& event = *currentEvent;
  auto under = [&](GuiWindow* window) {
    // The event's position is read after this, so it is compared with the rectangle in the
    // window's own space.
    clipStack.SetMatrix(event, window->matrix);
    return GuiRectContains(window->rect, Float2{event.positionX, event.positionY});
  };
  if (list.modalWindow != nullptr && under(list.modalWindow)) return list.modalWindow;
  for (GuiWindow* window : list.windows) {
    if (under(window)) return window;
  }
  return nullptr;
}

// Draws the frame, then runs the function inside the window's clip with its own control ids. The
// clip stack, control list and focus scope are put back here, but the look is not: callers hold a
// SavedLook for that.
void GuiState::CallWindow(GuiWindow& window) {
  GuiWindowList& list = *windows;
  InputEvent& event = *currentEvent;
  // 1
  TakeWindowLook(*this, window);
  clipStack.SetMatrix(event, window.matrix);
  list.currentWindow = &window;
  // 2
  const bool pointerInside = GuiRectContains(window.rect, Float2{event.positionX, event.positionY});
  if (event.type == kInputEventRepaintPass && pointerInside) mouseOverGui = 1;
  // 3
  const int32_t savedScope = focusScope;
  const bool focused = list.focusedWindow == window.id;
  // The frame is drawn as focused only if the window has the focus and the scope around it was
  // active; inside the function the window's own focus decides alone.
  focusScope = focused && savedScope != 0 ? 1 : 0;
  // 4
  if (window.styleRecord != nullptr && event.type == kInputEventRepaintPass) {
    window.styleRecord->Draw(*this, window.rect, window.title, pointerInside, false, focused, false);
  }
  // 5
  const size_t clipDepth = clipStack.entries.size();
  // Pushed after the frame is drawn, since the frame's rectangle is in the coordinates outside
  // this clip.
  clipStack.Push(event, window.rect, 0.0f, 0.0f, Float2{0.0f, 0.0f}, false);
  ControlIdList* previousList = controlIds;
  BeginGui(&window.controls);
  // BeginGui starts every call with the default look; a window draws with the look of its declaration.
  TakeWindowLook(*this, window);
  // 6
  focusScope = focused ? 1 : 0;
  if (g_windowCaller != nullptr) {
    g_windowCaller(*this, window);
  } else {
    InvokeManagedWindowFunction(window);
  }
  // 7: clips a failed window function left pushed are dropped with the window's own.
  EndGui();
  controlIds = previousList;
  while (clipStack.entries.size() > clipDepth + 1) clipStack.entries.pop_back();
  // If the stack had 2 entries, the window's clip makes 3; should the function leave 5, the loop
  // drops back to 3 and this Pop returns to 2. If the function popped too many, nothing more is
  // taken off.
  if (clipStack.entries.size() == clipDepth + 1) clipStack.Pop(event);
  list.currentWindow = nullptr;
  focusScope = savedScope;
}

// Picks at most one target window for an input event and runs its function. For repaint and layout
// it only prepares the hover flag or the declared marks that WindowFinishStep relies on.
void GuiState::WindowEventStep(bool resetClip, bool noModal) {
  // 1
  if (windows == nullptr) return;
  GuiWindowList& list = *windows;
  InputEvent& event = *currentEvent;
  const SavedLook saved(*this);
  if (resetClip) clipStack.Reset(event);
  // The search under the pointer trusts the array order, so a pending sort has to come first.
  if (list.orderDirty != 0) list.Sort();
  const bool modal = list.modalWindow != nullptr && !noModal;
  // 2
  GuiWindow* target = nullptr;
  switch (event.type) {
    case kInputEventPointerDown:
      // Dropped before the search, so a press outside all windows leaves none focused.
      list.focusedWindow = -1;
      target = modal ? list.modalWindow : FindWindowUnderPointer();
      if (target != nullptr) {
        // Sorted depths start at 0, so -1 puts the pressed window in front, and the sort applies
        // it before the function runs.
        target->depth = -1;
        list.focusedWindow = target->id;
        list.Sort();
      }
      break;
    case kInputEventPointerUp:
    case kInputEventPointerMove:
    case kInputEventPointerDrag:
      if (modal) {
        target = list.modalWindow;
      } else if (shared->hotControl != 0) {
        // While a control holds the pointer, its window keeps getting these events even when the
        // pointer has left it.
        target = list.Find(list.focusedWindow);
      } else {
        target = FindWindowUnderPointer();
      }
      break;
    case kInputEventScroll:
    case kEventDragUpdated:
    case kEventDragPerformed:
    case kEventContextClick:
      target = modal ? list.modalWindow : FindWindowUnderPointer();
      break;
    case kInputEventRepaintPass:
      // Controls outside the windows may show hover only where no window covers the pointer.
      shared->hoverAllowed = modal || FindWindowUnderPointer() != nullptr ? 0 : 1;
      break;
    case kInputEventLayoutPass:
      for (GuiWindow* window : list.windows) window->declared = 0;
      // A modal window that is left out by noModal keeps its mark, just as WindowFinishStep then
      // does not remove it.
      if (modal) list.modalWindow->declared = 0;
      break;
    default:
      target = modal ? list.modalWindow : list.Find(list.focusedWindow);
      break;
  }
  // 3
  if (target != nullptr && HasFunction(*target)) CallWindow(*target);
  if (modal) {
    // Read again, because the window function may have used the event. What it left is ignored so
    // that nothing behind the modal window reacts, except that releases, moves and drags pass
    // while a control holds the pointer and has to follow them.
    const int32_t type = event.type;
    if (type == kInputEventPointerDown || type == kInputEventScroll ||
        (type >= kInputEventPointerUp && type <= kInputEventPointerDrag && shared->hotControl == 0)) {
      event.type = kInputEventIgnore;
    }
  }
  // 4
  saved.Restore(*this);
  if (resetClip) clipStack.End(event);
}

void GuiState::WindowFinishStep(bool noModal) {
  // 1
  if (windows == nullptr) return;
  GuiWindowList& list = *windows;
  InputEvent& event = *currentEvent;
  const SavedLook saved(*this);
  // Kept before any function runs, since a window may change the event's type and the tests below
  // need the one the step began with.
  const int32_t type = event.type;
  if (type == kInputEventRepaintPass) {
    // 2
    const bool hasModal = list.modalWindow != nullptr;
    GuiWindow* front = hasModal ? list.modalWindow : FindWindowUnderPointer();
    // From back to front, so that the front window is painted last and covers the others. Only the
    // window under the pointer may show hover, and none of these while a modal window exists.
    for (size_t i = list.windows.size; i-- > 0;) {
      GuiWindow* window = list.windows[i];
      shared->hoverAllowed = window == front && !hasModal ? 1 : 0;
      if (HasFunction(*window)) CallWindow(*window);
    }
    shared->hoverAllowed = noModal || !hasModal ? 1 : 0;
  } else if (type == kInputEventLayoutPass) {
    // 3
    for (size_t i = list.windows.size; i-- > 0;) {
      GuiWindow* window = list.windows[i];
      if (window->declared != 0) continue;
      list.Remove(i);
      window->Destroy();
      list.orderDirty = 1;
    }
    if (!noModal && list.modalWindow != nullptr && list.modalWindow->declared == 0) {
      list.modalWindow->Destroy();
      list.modalWindow = nullptr;
    }
    // The focused window may just have been destroyed, and a later window with the same id should
    // not inherit its focus.
    if (list.Find(list.focusedWindow) == nullptr) list.focusedWindow = -1;
    if (list.orderDirty != 0) list.Sort();
    // Layout runs the modal window first and then the others from front to back, the reverse of
    // the painting order.
    if (!noModal && list.modalWindow != nullptr && HasFunction(*list.modalWindow)) CallWindow(*list.modalWindow);
    for (size_t i = 0; i < list.windows.size; ++i) {
      if (HasFunction(*list.windows[i])) CallWindow(*list.windows[i]);
    }
  }
  // 4
  saved.Restore(*this);
  // The style handles outlive a layout event. With a modal window still to be drawn they are kept
  // too, as DrawModalWindow needs its style and releases them afterwards.
  if (type != kInputEventLayoutPass && (noModal || list.modalWindow == nullptr)) list.ReleaseStyleHandles();
}

// A pass of its own, to be run after WindowFinishStep, so that the modal window is painted over
// everything else.
void GuiState::DrawModalWindow() {
  if (windows == nullptr || windows->modalWindow == nullptr) return;
  GuiWindowList& list = *windows;
  const int32_t type = currentEvent->type;
  if (type == kInputEventRepaintPass) {
    const SavedLook saved(*this);
    shared->hoverAllowed = 1;
    if (HasFunction(*list.modalWindow)) CallWindow(*list.modalWindow);
    saved.Restore(*this);
  }
  if (type != kInputEventLayoutPass) list.ReleaseStyleHandles();
}

// Works only while a window function runs. The area is compared with the event's position inside
// the window, while the move itself is worked out from the clip stack's pointer.
void GuiState::DragWindowByArea(const FloatRect& area) {
  if (windows == nullptr || windows->currentWindow == nullptr) {
    ENGINE_ERROR("A GUI window can only be dragged from inside its window function");
    return;
  }
  GuiWindow& window = *windows->currentWindow;
  InputEvent& event = *currentEvent;
  // Taken for every event type, so that the press, the drags and the release compare hotControl
  // with the same control's id.
  const int32_t id = GetControlId(0, kGuiFocusNative);
  const Float2 pointer = clipStack.pointer;
  switch (GetEventTypeForControl(*this, event, id)) {
    case kInputEventPointerDown:
      if (GuiRectContains(area, Float2{event.positionX, event.positionY})) {
        shared->hotControl = id;
        event.type = kInputEventUsed;
        // The offset is from the window's mapped corner to the pointer: a corner at (100, 50)
        // pressed at (110, 58) gives (10, 8). With an identity matrix a drag to (150, 80) then
        // puts the corner at (140, 72).
        const Float2 corner = MapGuiPoint(window.matrix, Float2{window.rect.x, window.rect.y});
        g_drag.offset = Float2{pointer.x - corner.x, pointer.y - corner.y};
        g_drag.size = Float2{window.rect.width, window.rect.height};
      }
      break;
    case kInputEventPointerUp:
      if (shared->hotControl == id) {
        shared->hotControl = 0;
        event.type = kInputEventUsed;
      }
      break;
    case kInputEventPointerDrag:
      if (shared->hotControl == id) {
        Matrix44 inverse;
        // A matrix without an inverse falls back to identity, so the corner stays a usable number.
        if (!InvertMatrixFull(window.matrix, inverse)) inverse.SetIdentity();
        const Float2 corner = MapGuiPoint(inverse, Float2{pointer.x - g_drag.offset.x, pointer.y - g_drag.offset.y});
        window.rect = FloatRect{corner.x, corner.y, g_drag.size.x, g_drag.size.y};
        // Makes the next BeginWindow keep this rectangle instead of the one it is given.
        window.moved = 1;
        event.type = kInputEventUsed;
      }
      break;
    default:
      break;
  }
}

// Only marks the order as dirty; the next step that sorts applies it. From depths 0, 1 and 2 the
// window gets -1, and a second window raised before the sort gets -2 and lands ahead of it. The
// modal window has no place in this order.
void GuiState::RaiseWindow(int32_t id) {
  if (windows == nullptr) return;
  GuiWindow* window = windows->Find(id);
  if (window == nullptr || window == windows->modalWindow) return;
  int32_t lowest = 0;
  for (GuiWindow* w : windows->windows) lowest = std::min(lowest, w->depth);
  window->depth = lowest - 1;
  windows->orderDirty = 1;
}

void GuiState::SendWindowToBack(int32_t id) {
  if (windows == nullptr) return;
  GuiWindow* window = windows->Find(id);
  if (window == nullptr || window == windows->modalWindow) return;
  int32_t highest = 0;
  for (GuiWindow* w : windows->windows) highest = std::max(highest, w->depth);
  window->depth = highest + 1;
  windows->orderDirty = 1;
}

// An open modal window lets only its own id take the focus. The id need not exist yet, but the
// next layout finish resets one that matches no window to -1.
void GuiState::FocusWindow(int32_t windowId) {
  if (windows == nullptr) return;
  if (windows->modalWindow == nullptr || windows->modalWindow->id == windowId) windows->focusedWindow = windowId;
}

// True only if the rectangle really changed. The moved mark then protects it from the next
// declaration, as after a drag.
bool GuiState::MoveWindow(int32_t id, const FloatRect& rect) {
  GuiWindow* window = windows != nullptr ? windows->Find(id) : nullptr;
  if (window == nullptr) return false;
  const FloatRect& r = window->rect;
  if (r.x == rect.x && r.y == rect.y && r.width == rect.width && r.height == rect.height) return false;
  window->rect = rect;
  window->moved = 1;
  return true;
}

FloatRect GuiState::GetWindowRect(int32_t id) const {
  GuiWindow* window = windows != nullptr ? windows->Find(id) : nullptr;
  return window != nullptr ? window->rect : FloatRect{0.0f, 0.0f, 0.0f, 0.0f};
}

FloatRect GuiState::GetWindowsBounds() const {
  if (windows == nullptr) return FloatRect{0.0f, 0.0f, 0.0f, 0.0f};
  bool any = false;
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
  auto add = [&](const GuiWindow* window) {
    const FloatRect& r = window->rect;
    // The first window sets the bounds, so the origin does not count unless a window reaches it.
    // Windows at x 50 with width 100 and x 200 with width 50 give a left of 50 and a width of 200.
    // Window matrices are not applied.
    if (!any) {
      left = r.x;
      top = r.y;
      right = r.x + r.width;
      bottom = r.y + r.height;
      any = true;
      return;
    }
    left = std::min(left, r.x);
    top = std::min(top, r.y);
    right = std::max(right, r.x + r.width);
    bottom = std::max(bottom, r.y + r.height);
  };
  for (const GuiWindow* window : windows->windows) add(window);
  if (windows->modalWindow != nullptr) add(windows->modalWindow);
  return FloatRect{left, top, right - left, bottom - top};
}

GuiWindow* GuiState::GetFocusedWindow() const {
  return windows != nullptr ? windows->Find(windows->focusedWindow) : nullptr;
}

bool GuiState::HasModalWindow() const { return windows != nullptr && windows->modalWindow != nullptr; }

// Gives -1 outside a window function, the same value that stands for no focused window.
int32_t GuiState::GetRunningWindowId() const {
  return windows != nullptr && windows->currentWindow != nullptr ? windows->currentWindow->id : -1;
}
