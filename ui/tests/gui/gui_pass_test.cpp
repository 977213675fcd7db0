// The GUI pass with native participants standing for script components: who is called in which
// order for input and repaint, what a used event does to the queue, the display without
// participants, the keyboard control a stray mouse-down clears, and Tab through the call list.
#include <string>
#include <vector>

#include "app/input/input_event_queue.h"
#include "foundation/containers/pool_allocator.h"
#include "ui/gui/immediate_gui_manager.h"
#include "ui/tests/gui/gui_manager_fixture.h"

namespace {

struct TestParticipant {
  GuiParticipant node;  // first: the call function finds the participant from it
  std::string name;
  int32_t depth = 0;
  bool answersUsed = false;
  float usedBelowX = -1.0f;  // input events left of this x are used
  std::vector<int32_t> hints;  // keyboard-focusable controls the GUI method declares
  std::vector<std::string>* log = nullptr;
  ControlIdList list;

  static bool Call(GuiParticipant* p, bool layout, int32_t, int32_t) {
    auto* self = reinterpret_cast<TestParticipant*>(p);
    GuiState* state = GetCurrentGuiState();
    state->BeginGui(&self->list);
    state->depth = self->depth;
    const int32_t type = state->currentEvent->type;
    for (int32_t hint : self->hints) state->GetControlId(hint, kGuiFocusKeyboard);
    state->EndGui();
    if (type == kInputEventLayoutPass) return false;
    self->log->push_back(self->name + (type == kInputEventRepaintPass ? ":draw" : layout ? ":input" : ":plain"));
    if (type == kInputEventRepaintPass) return false;
    return self->answersUsed || state->currentEvent->positionX < self->usedBelowX;
  }
  static ControlIdList* List(GuiParticipant* p) { return &reinterpret_cast<TestParticipant*>(p)->list; }
};

class GuiPassTest : public GuiManagerTest<TestParticipant> {
 protected:
  TestParticipant& Add(const char* name, int32_t depth, bool layout = true) {
    return AddParticipant(name, depth, layout, [&](TestParticipant& p) { p.log = &log; });
  }
  static InputEvent Event(int32_t type, float x = 0.0f, uint16_t key = 0, uint32_t modifiers = 0, int32_t display = 0) {
    InputEvent event(display);
    event.type = type;
    event.positionX = x;
    event.keyCode = key;
    event.modifiers = modifiers;
    return event;
  }

  std::vector<std::string> log;
};

using Log = std::vector<std::string>;

TEST_F(GuiPassTest, InputGoesUpTheDepthsAndRepaintComesDownThem) {
  Add("three", 3);
  Add("minus-two", -2);
  Add("zero", 0);
  InputEvent down = Event(kInputEventPointerDown);
  manager->ProcessEvent(down, true);
  EXPECT_EQ(log, (Log{"minus-two:input", "zero:input", "three:input"}));
  EXPECT_EQ(down.type, kInputEventPointerDown);
  log.clear();
  manager->RepaintDisplay(0);
  EXPECT_EQ(log, (Log{"three:draw", "zero:draw", "minus-two:draw"}));
  EXPECT_EQ(GetGuiSlotDepth(), 0);
}

TEST_F(GuiPassTest, AUsedAnswerStopsEveryLaterCall) {
  Add("layout-low", -5);
  Add("plain-a", 0, false).answersUsed = true;
  Add("plain-b", 0, false);
  InputEvent down = Event(kInputEventPointerDown);
  manager->ProcessEvent(down, true);
  EXPECT_EQ(log, (Log{"plain-a:plain"}));
  EXPECT_EQ(down.type, kInputEventUsed);

  // Among layout participants the first that uses the event is the last called.
  log.clear();
  participants[1]->answersUsed = false;
  participants[0]->answersUsed = true;
  Add("layout-high", 4);
  InputEvent up = Event(kInputEventPointerUp);
  manager->ProcessEvent(up, true);
  EXPECT_EQ(log, (Log{"plain-a:plain", "plain-b:plain", "layout-low:input"}));
  EXPECT_EQ(up.type, kInputEventUsed);
}

TEST_F(GuiPassTest, UsedEventsLeaveTheQueueAfterTheFrameAndUnusedOnesStay) {
  Add("left-half", 0).usedBelowX = 100.0f;
  InputEventQueue& queue = GetInputEventQueue();
  const float xs[5] = {10, 150, 20, 160, 30};
  for (float x : xs) ASSERT_TRUE(queue.Push(Event(kInputEventPointerDown, x)));
  ASSERT_TRUE(queue.Push(Event(kInputEventPointerMove, 5)));  // never reaches the GUI
  ProcessQueuedGuiEvents();
  EXPECT_EQ(log.size(), 5u);
  ASSERT_EQ(queue.GetCount(), 3u);
  EXPECT_EQ(queue.At(0).positionX, 150.0f);
  EXPECT_EQ(queue.At(1).positionX, 160.0f);
  EXPECT_EQ(queue.At(2).type, kInputEventPointerMove);
  // The latest event of the display is the last one queued, whatever its kind.
  EXPECT_EQ(manager->latestEvents[0].type, kInputEventPointerMove);
}

TEST_F(GuiPassTest, ADisplayWithoutParticipantsLeavesTheEventAndClearsMouseOver) {
  Add("display-one-only", 0).node.displayMask = 2;
  manager->mouseOverGui = 1;
  InputEvent down = Event(kInputEventPointerDown, 5);
  manager->ProcessEvent(down, true);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(down.type, kInputEventPointerDown);
  // The mask keeps display 0 out; an empty list ends the pass before the cursor and layout steps.
  DestroyImmediateGuiManager();
  participants.clear();
  ASSERT_TRUE(CreateImmediateGuiManager());
  manager = GetImmediateGuiManager();
  manager->mouseOverGui = 1;
  InputEvent key = Event(kInputEventKeyDown, 5, 9);
  manager->ProcessEvent(key, true);
  EXPECT_EQ(key.type, kInputEventKeyDown);
  EXPECT_EQ(key.positionX, 5.0f);
  EXPECT_EQ(manager->mouseOverGui, 0);
}

TEST_F(GuiPassTest, AMouseDownNothingUsedClearsTheKeyboardControlOfItsDisplay) {
  Add("idle", 0);
  manager->records[0].keyboardControl = 7;
  manager->records[1].keyboardControl = 7;
  InputEvent down = Event(kInputEventPointerDown);
  manager->ProcessEvent(down, true);
  EXPECT_EQ(manager->records[0].keyboardControl, 0);
  EXPECT_EQ(manager->records[1].keyboardControl, 7);
}

TEST_F(GuiPassTest, TabAndKey25MoveFocusForwardAndShiftTabBackAcrossTheParticipants) {
  TestParticipant& first = Add("first", 0);
  TestParticipant& second = Add("second", 1);
  first.hints = {1, 2};
  second.hints = {1};
  InputEvent layout = Event(kInputEventPointerUp);
  manager->ProcessEvent(layout, true);
  const int32_t a1 = first.list.entries[0].id;
  const int32_t a2 = first.list.entries[1].id;
  const int32_t b1 = second.list.entries[0].id;
  manager->records[0].keyboardControl = a1;
  struct Case {
    uint16_t key;
    uint32_t modifiers;
    int32_t expected;
  };
  for (const Case& c : {Case{9, 0, a2}, Case{25, 0, b1}, Case{9, 0, a1}, Case{9, kInputModifierShift, b1}}) {
    InputEvent key = Event(kInputEventKeyDown, 0, c.key, c.modifiers);
    manager->ProcessEvent(key, true);
    EXPECT_EQ(manager->records[0].keyboardControl, c.expected) << "key " << c.key;
  }
}

TEST_F(GuiPassTest, TheCallListNodesComeFromTheRegisteredPoolSizedByTheNode) {
  PoolAllocator* pool = GetGuiCallNodePool();
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->blockSize, sizeof(GuiCallNode));
  EXPECT_EQ(sizeof(GuiCallNode), 48u);
  EXPECT_EQ(pool->label, kMemoryTagPools);
}

TEST_F(GuiPassTest, TheModuleDriversAreInstalledAsFrameHooks) {
  EXPECT_EQ(GetFrameHook(kGuiFrameHookSlot), &GuiFrameHook);
  EXPECT_EQ(GetFrameExtensionHooks().perDisplay[kGuiRepaintExtensionHook], &RepaintGuiForDisplay);
  Add("drawn", 0);
  CallExtensionHook5(0);
  EXPECT_EQ(log, (Log{"drawn:draw"}));
}

// A GUI method that repaints its display from inside the pass, again and again: the passes nest until
// the slot stack is full, the next is refused with a report, and everything unwinds to an empty stack
// with the display's record intact.
bool RepaintFromInside(GuiParticipant*, bool layout, int32_t, int32_t display) {
  if (!layout) return false;
  GuiState* state = GetCurrentGuiState();
  if (state->currentEvent->type == kInputEventLayoutPass) return false;
  RepaintGuiForDisplay(display);
  return false;
}

TEST_F(GuiPassTest, ARepaintFromInsideAPassStaysWithinTheSlotStack) {
  TestParticipant& p = Add("recursive", 0);
  p.node.call = &RepaintFromInside;
  Add("after", 1);
  auto* names = new GuiNamedControlMap();
  (*names)[CoreString("kept")] = GuiNamedControl{5, -1};
  manager->records[0].namedControls = names;
  manager->records[0].keyboardControl = 5;
  InputEvent key = Event(kInputEventKeyDown, 0, 65);
  manager->ProcessEvent(key, true);
  EXPECT_EQ(GetGuiSlotDepth(), 0);
  EXPECT_GE(reports.Count(), 1u);
  EXPECT_EQ(manager->records[0].namedControls, names);
  EXPECT_EQ(manager->records[0].keyboardControl, 5);
  EXPECT_EQ(manager->displayPasses[0], 0);
  // The nested passes kept their own call lists: the outermost still reaches the later participant.
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "after:input");
  EXPECT_EQ(manager->callCount, 2);
}

}  // namespace
