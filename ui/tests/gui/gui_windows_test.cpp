// GUI windows through the GUI pass, with native participants and a native window function: where the
// windows' turn falls among the participants, focus and order on clicks, dragging, windows dropped
// when not declared again, the modal window, and the errors of misplaced declarations and drags.
#include <string>
#include <vector>

#include "app/input/input_event_queue.h"
#include "foundation/tests/memory/allocation_counter.h"
#include "ui/gui/gui_content.h"
#include "ui/gui/gui_windows.h"
#include "ui/gui/immediate_gui_manager.h"
#include "ui/tests/gui/gui_manager_fixture.h"

namespace {

// Runs GUI windows through whole passes of the manager and records who was called with what. The
// participant marked as host declares the windows from the test's list in each layout event;
// WindowFunction, called for a window, looks it up in the same list to decide how to behave. Both
// write name and event type into one log, so a test compares the order of calls as text. The
// callbacks are plain functions that reach the test's data through globals, which SetUp points at
// the fixture's members. Two tests call the state directly instead, to check errors, order and
// bounds.
struct WindowDeclaration {
  int32_t id;
  FloatRect rect;
  bool modal = false;
  bool draggable = false;
  bool usesPointer = false;  // a control over the whole window takes pointer-downs
};

// Null turns recording off, for the repaint hover list as well; the allocation test relies on
// this.
std::vector<std::string>* g_log = nullptr;
std::vector<WindowDeclaration>* g_declarations = nullptr;
std::vector<std::pair<int32_t, int32_t>> g_repaintHover;  // (window id, hover allowed) per drawn window

const WindowDeclaration* DeclarationOf(int32_t id) {
  for (const WindowDeclaration& d : *g_declarations) {
    if (d.id == id) return &d;
  }
  return nullptr;
}

void WindowFunction(GuiState& state, GuiWindow& window) {
  InputEvent& event = *state.currentEvent;
  // Read before anything below can mark the event as used, so the log shows the type the window
  // was called with.
  const int32_t type = event.type;
  if (type == kInputEventRepaintPass && g_log != nullptr) g_repaintHover.emplace_back(window.id, state.shared->hoverAllowed);
  const WindowDeclaration* declaration = DeclarationOf(window.id);
  if (declaration != nullptr && declaration->draggable) {
    state.DragWindowByArea(FloatRect{0.0f, 0.0f, window.rect.width, 20.0f});
  }
  // This keyboard control is what gives a window an entry in its control list, which the
  // dropped-window and Tab tests look for.
  const int32_t id = state.GetControlId(7, kGuiFocusKeyboard);
  if (declaration != nullptr && declaration->usesPointer &&
      GetEventTypeForControl(state, event, id) == kInputEventPointerDown) {
    event.type = kInputEventUsed;
  }
  if (type != kInputEventLayoutPass && g_log != nullptr) {
    g_log->push_back("w" + std::to_string(window.id) + ":" + std::to_string(type));
  }
}

// A layout participant; the one marked host declares the test's windows in every layout event.
struct Participant {
  GuiParticipant node;  // first: the call function finds the participant from it
  std::string name;
  int32_t depth = 0;
  bool host = false;
  bool usesDown = false;
  ControlIdList list;

  static bool Call(GuiParticipant* p, bool, int32_t, int32_t) {
    auto* self = reinterpret_cast<Participant*>(p);
    GuiState* state = GetCurrentGuiState();
    const int32_t type = state->currentEvent->type;
    state->BeginGui(&self->list);
    // BeginGui puts the depth back to 1, so the participant's own has to be set after it.
    state->depth = self->depth;
    state->GetControlId(3, kGuiFocusKeyboard);
    state->EndGui();
    if (type == kInputEventLayoutPass) {
      if (self->host) {
        GuiContent title;
        for (const WindowDeclaration& d : *g_declarations) {
          // A window lives on by being declared again in each layout, so this loop decides which
          // windows exist; taking an entry out of the list drops its window.
          state->BeginWindow(d.id, d.rect, nullptr, title, nullptr, nullptr, nullptr, false, d.modal);
        }
      }
      return false;
    }
    if (g_log != nullptr) g_log->push_back(self->name + ":" + std::to_string(type));
    if (type == kInputEventRepaintPass) return false;
    if (self->usesDown && type == kInputEventPointerDown) {
      state->currentEvent->type = kInputEventUsed;
      return true;
    }
    return false;
  }
  static ControlIdList* List(GuiParticipant* p) { return &reinterpret_cast<Participant*>(p)->list; }
};

class GuiWindowsTest : public GuiManagerTest<Participant> {
 protected:
  void SetUp() override {
    GuiManagerTest::SetUp();
    g_log = &log;
    g_declarations = &declarations;
    g_repaintHover.clear();
    SetGuiWindowFunctionCaller(&WindowFunction);
  }
  void TearDown() override {
    SetGuiWindowFunctionCaller(nullptr);
    GuiManagerTest::TearDown();
  }
  Participant& Add(const char* name, int32_t depth, bool host = false) {
    return AddParticipant(name, depth, true, [&](Participant& p) { p.host = host; });
  }
  // Gives back the type after processing: an event that was consumed shows as kInputEventUsed,
  // since ProcessEvent works on this local record.
  int32_t Input(int32_t type, float x, float y, uint16_t key = 0) {
    InputEvent event(0);
    event.type = type;
    event.positionX = x;
    event.positionY = y;
    event.keyCode = key;
    manager->ProcessEvent(event, true);
    return event.type;
  }
  // A repaint has no input event of its own, so the pointer position goes into the display's
  // latest event, from which the repaint takes it.
  void Repaint(float x, float y) {
    manager->latestEvents[0].positionX = x;
    manager->latestEvents[0].positionY = y;
    manager->RepaintDisplay(0);
  }
  GuiWindowList* Windows() const { return manager->records[0].windows; }
  // The list is ordered front first. A modal window is not in it; it is held apart in modalWindow.
  std::vector<int32_t> FrontToBack() const {
    std::vector<int32_t> ids;
    for (GuiWindow* window : Windows()->windows) ids.push_back(window->id);
    return ids;
  }

  std::vector<WindowDeclaration> declarations;
  std::vector<std::string> log;
};

using Log = std::vector<std::string>;

TEST_F(GuiWindowsTest, TheWindowsTakeTheirTurnBetweenTheDepthsOfTheParticipants) {
  Add("three", 3);
  Add("minus-two", -2, true);
  Add("zero", 0);
  declarations = {{1, {0, 0, 100, 100}}};
  // Input runs from the lowest depth up, with the windows after depth 0 and before depth 3. The
  // repaint further down goes the opposite way, so what gets input first is drawn last, on top.
  Input(kInputEventPointerDown, 10, 10);
  EXPECT_EQ(log, (Log{"minus-two:0", "zero:0", "w1:0", "three:0"}));
  log.clear();
  Repaint(500, 500);
  EXPECT_EQ(log, (Log{"three:7", "w1:7", "zero:7", "minus-two:7"}));
  EXPECT_EQ(GetGuiSlotDepth(), 0);
}

TEST_F(GuiWindowsTest, WithNoParticipantDeeperThanZeroTheWindowsComeBeforeTheLastOne) {
  Add("minus-two", -2, true);
  Add("zero", 0);
  declarations = {{1, {0, 0, 100, 100}}};
  Input(kInputEventPointerDown, 10, 10);
  // No depth above 0 marks the place for the windows, so they go ahead of the last participant,
  // which here is zero itself.
  EXPECT_EQ(log, (Log{"minus-two:0", "w1:0", "zero:0"}));
}

TEST_F(GuiWindowsTest, AClickBringsTheWindowBehindToTheFrontWithFocusAndEmptySpaceTakesFocusAway) {
  Add("host", 0, true);
  declarations = {{1, {0, 0, 100, 100}}, {2, {50, 50, 100, 100}}};
  Input(kInputEventKeyDown, 500, 500);
  EXPECT_EQ(FrontToBack(), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Windows()->focusedWindow, -1);
  log.clear();
  // The point 120, 120 is inside window 2 (50 to 150) but outside window 1 (0 to 100), so window 2
  // is hit although it lies behind. It does not use the event, which therefore goes on to the
  // host.
  Input(kInputEventPointerDown, 120, 120);
  EXPECT_EQ(FrontToBack(), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(Windows()->focusedWindow, 2);
  EXPECT_EQ(log, (Log{"w2:0", "host:0"}));
  // Where both overlap, the window now in front is the one hit.
  log.clear();
  Input(kInputEventPointerDown, 90, 90);
  EXPECT_EQ(log, (Log{"w2:0", "host:0"}));
  Input(kInputEventPointerDown, 400, 400);
  EXPECT_EQ(Windows()->focusedWindow, -1);
  EXPECT_EQ(FrontToBack(), (std::vector<int32_t>{2, 1}));
  // Repaint draws back to front, with hover only on the front window under the pointer.
  g_repaintHover.clear();
  Repaint(90, 90);
  EXPECT_EQ(g_repaintHover, (std::vector<std::pair<int32_t, int32_t>>{{1, 0}, {2, 1}}));
}

TEST_F(GuiWindowsTest, ADraggedWindowKeepsItsPlaceAgainstOneDeclarationThenFollowsTheScript) {
  Add("host", 0, true);
  WindowDeclaration window{1, {0, 0, 100, 100}};
  window.draggable = true;
  declarations = {window};
  EXPECT_EQ(Input(kInputEventPointerDown, 10, 10), kInputEventUsed);
  EXPECT_NE(GetGuiSharedState()->hotControl, 0);
  // The pointer went from 10, 10 to 40, 30, so the window moves by 30 and 20 while its size stays.
  EXPECT_EQ(Input(kInputEventPointerDrag, 40, 30), kInputEventUsed);
  EXPECT_FLOAT_EQ(Windows()->Find(1)->rect.x, 30.0f);
  EXPECT_FLOAT_EQ(Windows()->Find(1)->rect.y, 20.0f);
  EXPECT_FLOAT_EQ(Windows()->Find(1)->rect.width, 100.0f);
  // The release's layout declares the old rect: the dragged place stays once.
  EXPECT_EQ(Input(kInputEventPointerUp, 40, 30), kInputEventUsed);
  EXPECT_EQ(GetGuiSharedState()->hotControl, 0);
  EXPECT_FLOAT_EQ(Windows()->Find(1)->rect.x, 30.0f);
  // The next declaration is the script's again.
  Input(kInputEventKeyDown, 500, 500);
  EXPECT_FLOAT_EQ(Windows()->Find(1)->rect.x, 0.0f);
  EXPECT_FLOAT_EQ(Windows()->Find(1)->rect.y, 0.0f);
}

TEST_F(GuiWindowsTest, AWindowNotDeclaredAgainIsGoneWithItsFocusAtTheNextLayout) {
  Add("host", 0, true);
  declarations = {{1, {0, 0, 100, 100}}, {2, {200, 0, 100, 100}}};
  Input(kInputEventPointerDown, 210, 10);
  EXPECT_EQ(Windows()->focusedWindow, 2);
  ASSERT_NE(Windows()->Find(2), nullptr);
  EXPECT_NE(Windows()->Find(2)->controls.entries.size, 0u);
  declarations = {{1, {0, 0, 100, 100}}};
  log.clear();
  // The same point as before, but the layout ahead of this event no longer declares window 2, so
  // the click finds nothing there and goes to the host alone.
  Input(kInputEventPointerDown, 210, 10);
  EXPECT_EQ(Windows()->Find(2), nullptr);
  EXPECT_EQ(FrontToBack(), (std::vector<int32_t>{1}));
  EXPECT_EQ(Windows()->focusedWindow, -1);
  EXPECT_EQ(log, (Log{"host:0"}));
}

TEST_F(GuiWindowsTest, WithAModalWindowAMouseDownOutsideItReachesNothingBehind) {
  Participant& behind = Add("behind", 0, true);
  behind.usesDown = true;
  WindowDeclaration normal{1, {0, 0, 100, 100}};
  // Window 1 and the participant would both use a pointer-down they received, so an event that got
  // past the modal window would come back as used instead of ignored.
  normal.usesPointer = true;
  declarations = {normal, {3, {200, 200, 50, 50}, true}};
  Input(kInputEventKeyDown, 500, 500);
  ASSERT_NE(Windows()->modalWindow, nullptr);
  EXPECT_EQ(Windows()->modalWindow->id, 3);
  log.clear();
  EXPECT_EQ(Input(kInputEventPointerDown, 10, 10), kInputEventIgnore);
  // The modal window comes first and alone; the window and the participant behind it see type 11.
  EXPECT_EQ(log, (Log{"w3:0", "behind:11"}));
  // Repaint draws the modal window last, with hover.
  log.clear();
  g_repaintHover.clear();
  Repaint(210, 210);
  EXPECT_EQ(log, (Log{"behind:7", "w1:7", "w3:7"}));
  EXPECT_EQ(g_repaintHover, (std::vector<std::pair<int32_t, int32_t>>{{1, 0}, {3, 1}}));
}

TEST_F(GuiWindowsTest, TabMovesFocusWithinTheFocusedWindowAlone) {
  Add("host", 0, true);
  declarations = {{1, {0, 0, 100, 100}}};
  Input(kInputEventPointerDown, 10, 10);
  ASSERT_EQ(Windows()->focusedWindow, 1);
  ASSERT_EQ(Windows()->Find(1)->controls.entries.size, 1u);
  const int32_t windowControl = Windows()->Find(1)->controls.entries[0].id;
  // The host has a keyboard control too, so focus could land there; it has to stay with the
  // window's single control.
  Input(kInputEventKeyDown, 10, 10, 9);
  EXPECT_EQ(manager->records[0].keyboardControl, windowControl);
}

TEST_F(GuiWindowsTest, MisplacedDeclarationsAndDragsAreReported) {
  StartEvent(kInputEventLayoutPass);
  GuiContent title;
  const FloatRect given{5, 6, 7, 8};
  EXPECT_EQ(state->BeginWindow(1, {0, 0, 10, 10}, nullptr, title, nullptr, nullptr, nullptr, false, true).width, 10.0f);
  reports.Clear();
  // A second modal window in the same layout is refused with an error: the caller gets its own
  // rectangle back, but no window is made, as the zero width read for window 2 shows.
  const FloatRect second = state->BeginWindow(2, given, nullptr, title, nullptr, nullptr, nullptr, false, true);
  EXPECT_EQ(second.x, 5.0f);
  EXPECT_EQ(second.height, 8.0f);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.reports[0].flags & kReportError, 0u);
  EXPECT_EQ(state->GetWindowRect(2).width, 0.0f) << "the second modal window is not declared";

  reports.Clear();
  state->DragWindowByArea(given);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.reports[0].flags & kReportError, 0u);

  // Declaring from inside a running window function gives a zero rect.
  state->windows->currentWindow = state->windows->modalWindow;
  reports.Clear();
  const FloatRect inside = state->BeginWindow(4, given, nullptr, title, nullptr, nullptr, nullptr, false, false);
  EXPECT_EQ(inside.width, 0.0f);
  EXPECT_EQ(reports.Count(), 1u);
  state->windows->currentWindow = nullptr;
}

TEST_F(GuiWindowsTest, OrderMovesAndBounds) {
  StartEvent(kInputEventLayoutPass);
  GuiContent title;
  EXPECT_EQ(state->GetWindowsBounds().width, 0.0f);
  for (int32_t id : {1, 2, 3}) {
    state->BeginWindow(id, {10.0f * id, 0, 10, 10 * static_cast<float>(id)}, nullptr, title, nullptr, nullptr,
                       nullptr, false, false);
  }
  state->windows->Sort();
  state->SendWindowToBack(1);
  state->RaiseWindow(3);
  // The list is compared after this second Sort, which brings it in line with the two moves: 3 in
  // front, 1 at the back.
  state->windows->Sort();
  std::vector<int32_t> order;
  for (GuiWindow* window : state->windows->windows) order.push_back(window->id);
  EXPECT_EQ(order, (std::vector<int32_t>{3, 2, 1}));
  // This is the rectangle window 2 already has: nothing changes, and false says so. False is also
  // the answer for window 9, which does not exist.
  EXPECT_FALSE(state->MoveWindow(2, {20, 0, 10, 20}));
  EXPECT_TRUE(state->MoveWindow(2, {-5, -5, 10, 20}));
  EXPECT_EQ(state->windows->Find(2)->moved, 1);
  EXPECT_FALSE(state->MoveWindow(9, {0, 0, 1, 1}));
  const FloatRect bounds = state->GetWindowsBounds();
  EXPECT_FLOAT_EQ(bounds.x, -5.0f);
  EXPECT_FLOAT_EQ(bounds.y, -5.0f);
  // From window 2's new left and top at -5 to window 3's right edge at 40 and bottom at 30: 45 x
  // 35.
  EXPECT_FLOAT_EQ(bounds.width, 45.0f);
  EXPECT_FLOAT_EQ(bounds.height, 35.0f);
  // A window focused through its id; -1 takes focus away.
  state->FocusWindow(2);
  EXPECT_EQ(state->GetFocusedWindow()->id, 2);
  state->FocusWindow(-1);
  EXPECT_EQ(state->GetFocusedWindow(), nullptr);
}

TEST_F(GuiWindowsTest, AWarmPassAllocatesNothingPerEvent) {
  Add("host", 0, true);
  Add("deep", 3);
  WindowDeclaration dragged{1, {0, 0, 100, 100}};
  dragged.draggable = true;
  declarations = {dragged, {2, {150, 0, 100, 100}}, {3, {300, 300, 40, 40}, true}};
  g_log = nullptr;  // nothing of the test's own may allocate while it counts
  InputEventQueue& queue = GetInputEventQueue();
  // The GUI's share of a frame: the queue's own filling and emptying is left out of the count.
  auto frame = [&] {
    const int32_t types[4] = {kInputEventPointerDown, kInputEventPointerDrag, kInputEventPointerUp, kInputEventKeyDown};
    for (int32_t type : types) {
      InputEvent event(0);
      event.type = type;
      event.positionX = 310;
      event.positionY = 310;
      // This is the key code the Tab test sends, so the key-down's focus move is part of what is
      // measured.
      event.keyCode = 9;
      queue.Push(event);
    }
    const size_t before = GetEngineAllocationCount();
    ProcessQueuedGuiEvents();
    manager->RepaintDisplay(0);
    const size_t made = GetEngineAllocationCount() - before;
    queue.Clear();
    return made;
  };
  for (int i = 0; i < 3; ++i) frame();  // the pools, arrays and window records are made
  size_t made = 0;
  for (int i = 0; i < 20; ++i) made += frame();
  EXPECT_EQ(made, 0u) << "allocations in 20 frames of 4 events and a repaint";
  ASSERT_NE(Windows(), nullptr);
  // Three windows are declared, but the modal one is kept outside this list.
  EXPECT_EQ(Windows()->windows.size, 2u);
  EXPECT_NE(Windows()->modalWindow, nullptr);
}

}  // namespace
