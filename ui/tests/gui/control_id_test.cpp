// Control ids from hints, Tab and Shift+Tab over participants' lists, control names, and which event
// a control may see.
#include <vector>

#include "ui/tests/gui/gui_test_fixture.h"

namespace {

// The code of the horizontal tab character.
constexpr uint16_t kTabKey = 9;

// Runs one complete pass over a list and gives the ids in the order of the hints. StartEvent must
// have been called before, since the event type decides whether ids are handed out and what the
// list records.
std::vector<int32_t> RunControls(GuiState& state, ControlIdList& list, const std::vector<int32_t>& hints,
                                 int32_t focusType = kGuiFocusKeyboard) {
  std::vector<int32_t> ids;
  state.BeginGui(&list);
  for (int32_t hint : hints) ids.push_back(state.GetControlId(hint, focusType));
  state.EndGui();
  return ids;
}

TEST_F(GuiTest, SameHintsKeepTheirIdsAndANewHintRenumbersEveryLaterControl) {
  ControlIdList list;
  StartEvent(kInputEventLayoutPass);
  std::vector<int32_t> first = RunControls(*state, list, {10, 20, 30});
  StartEvent(kInputEventRepaintPass);
  std::vector<int32_t> second = RunControls(*state, list, {10, 20, 30});
  EXPECT_EQ(first, second);
  // With a fresh counter the three hints take 1, 2 and 3, and the repaint finds the entries the
  // layout made.
  EXPECT_EQ(first, (std::vector<int32_t>{1, 2, 3}));

  // Hint 10 is found and keeps 1. Hint 15 has no entry and takes the counter's next value, 4.
  // Hints 20 and 30 come after the new one and must not get 2 and 3 back, though their ids still
  // rise.
  std::vector<int32_t> inserted = RunControls(*state, list, {10, 15, 20, 30});
  EXPECT_EQ(inserted[0], first[0]);
  EXPECT_EQ(inserted[1], 4);
  EXPECT_NE(inserted[2], first[1]);
  EXPECT_NE(inserted[3], first[2]);
  EXPECT_GT(inserted[3], inserted[2]);

  // A used event hands out -1 and records nothing.
  StartEvent(kInputEventUsed);
  EXPECT_EQ(RunControls(*state, list, {99}), (std::vector<int32_t>{-1}));
  // Outside any call ids come straight from the counter.
  int32_t next = GetGuiSharedState()->nextControlId;
  EXPECT_EQ(state->GetControlId(10, kGuiFocusKeyboard), next);
  EXPECT_EQ(GetGuiSharedState()->nextControlId, next + 1);
}

class GuiFocusTest : public GuiTest {
 protected:
  // One key-down delivered to every list in order, then the focus cycled.
  int32_t Tab(std::vector<ControlIdList*> lists, const std::vector<std::vector<int32_t>>& hints, bool forward,
              int32_t focusType = kGuiFocusKeyboard) {
    StartEvent(kInputEventKeyDown, 0, 0, kTabKey, forward ? 0 : kInputModifierShift);
    // The controls have to run during the key event before the focus moves, because the lists note
    // their focusable controls while ids are handed out. lists and hints must be equally long.
    for (size_t i = 0; i < lists.size(); ++i) RunControls(*state, *lists[i], hints[i], focusType);
    state->CycleKeyboardFocus(lists.data(), static_cast<int32_t>(lists.size()), forward);
    // The focus stays in the state, so each further call goes on from the previous result.
    return state->keyboardControl;
  }
  ControlIdList a;
  ControlIdList b;
};

TEST_F(GuiFocusTest, TabMovesPastTheEndOfAListToTheNextListAndWrapsWithOne) {
  StartEvent(kInputEventLayoutPass);
  // Both lists use the same hints, yet their ids differ because they share one counter: a gets 1
  // and 2, b gets 3 and 4. From 1, the forward steps give 2, 3, 4 and then 1 again, and the step
  // back from 1 gives 4.
  std::vector<int32_t> idsA = RunControls(*state, a, {1, 2});
  std::vector<int32_t> idsB = RunControls(*state, b, {1, 2});

  state->keyboardControl = idsA[0];
  EXPECT_EQ(Tab({&a, &b}, {{1, 2}, {1, 2}}, true), idsA[1]);
  EXPECT_EQ(Tab({&a, &b}, {{1, 2}, {1, 2}}, true), idsB[0]);
  EXPECT_EQ(Tab({&a, &b}, {{1, 2}, {1, 2}}, true), idsB[1]);
  EXPECT_EQ(Tab({&a, &b}, {{1, 2}, {1, 2}}, true), idsA[0]);
  // Backwards from the first of the first list: the last of the last list.
  EXPECT_EQ(Tab({&a, &b}, {{1, 2}, {1, 2}}, false), idsB[1]);

  // With one list the next list is the same one, so Tab on its last control comes back to its
  // first.
  state->keyboardControl = idsA[1];
  EXPECT_EQ(Tab({&a}, {{1, 2}}, true), idsA[0]);
}

TEST_F(GuiFocusTest, ShiftTabWithoutFocusTakesTheLastControlAndNothingFocusableGivesZero) {
  StartEvent(kInputEventLayoutPass);
  RunControls(*state, a, {1, 2});
  std::vector<int32_t> idsB = RunControls(*state, b, {1, 2, 3});
  // 0 means that no control has the keyboard.
  state->keyboardControl = 0;
  EXPECT_EQ(Tab({&a, &b}, {{1, 2}, {1, 2, 3}}, false), idsB[2]);

  state->keyboardControl = 0;
  // The same hints as before but with a focus type that is no Tab stop, so there is nothing to
  // move to.
  EXPECT_EQ(Tab({&a, &b}, {{1, 2}, {1, 2, 3}}, true, kGuiFocusPassive), 0);
  state->keyboardControl = 0;
  EXPECT_EQ(Tab({&a, &b}, {{1, 2}, {1, 2, 3}}, false, kGuiFocusNative), 0);
}

TEST_F(GuiFocusTest, TabBookkeepingNeedsAnEnabledGui) {
  StartEvent(kInputEventKeyDown, 0, 0, kTabKey);
  state->BeginGui(&a);
  state->enabled = 0;
  state->GetControlId(1, kGuiFocusKeyboard);
  state->EndGui();
  // -1 in first and last means that the list has noted no focusable control, although the key
  // event was a Tab and an id was asked for.
  EXPECT_EQ(a.first, -1);
  EXPECT_EQ(a.last, -1);
}

TEST_F(GuiTest, ANameGivenToASecondControlMovesToIt) {
  ControlIdList list;
  StartEvent(kInputEventLayoutPass);
  state->BeginGui(&list);
  ASSERT_TRUE(state->SetNextControlName("field"));
  int32_t first = state->GetControlId(1, kGuiFocusKeyboard);
  ASSERT_TRUE(state->SetNextControlName("other"));
  int32_t native = state->GetControlId(2, kGuiFocusNative);  // never named: the name waits
  // Replaces "other", which is still waiting, so that name ends up on no control.
  ASSERT_TRUE(state->SetNextControlName("field"));
  int32_t second = state->GetControlId(3, kGuiFocusKeyboard);
  state->EndGui();
  ASSERT_NE(first, second);

  state->FocusNamedControl("field");
  EXPECT_EQ(state->keyboardControl, second);
  EXPECT_STREQ(state->GetNameOfFocusedControl().CStr(), "field");
  state->keyboardControl = first;
  // The first control lost the name when the second took it, so a name belongs to one control at a
  // time.
  EXPECT_STREQ(state->GetNameOfFocusedControl().CStr(), "");
  state->keyboardControl = native;
  EXPECT_STREQ(state->GetNameOfFocusedControl().CStr(), "");
  state->FocusNamedControl("missing");
  // An unknown name does not leave the focus where it was: it drops from the native control to 0.
  EXPECT_EQ(state->keyboardControl, 0);
}

TEST_F(GuiTest, RectanglesAreStoredOutsideLayoutAndUsedEvents) {
  ControlIdList list;
  StartEvent(kInputEventLayoutPass);
  state->BeginGui(&list);
  state->GetControlIdWithRect(1, kGuiFocusKeyboard, FloatRect{1, 2, 3, 4});
  state->EndGui();
  // The layout pass makes the entry but leaves its rectangle unset.
  EXPECT_EQ(list.entries[0].rect.x, kControlRectUnset);
  StartEvent(kInputEventRepaintPass);
  state->BeginGui(&list);
  state->GetControlIdWithRect(1, kGuiFocusKeyboard, FloatRect{1, 2, 3, 4});
  state->GetControlIdWithRect(2, kGuiFocusPassive, FloatRect{5, 6, 7, 8});
  state->EndGui();
  EXPECT_EQ(list.entries[0].rect.x, 1.0f);
  EXPECT_EQ(list.entries[0].rect.height, 4.0f);
  // The second control is passive. It gets an entry, but its rectangle is not kept even in a
  // repaint.
  EXPECT_EQ(list.entries[1].rect.x, kControlRectUnset);
}

// Event filtering while control A is hot: the pointer is outside the only clip pushed.
TEST_F(GuiTest, AHotControlAloneSeesPointerEventsOutsideTheClip) {
  constexpr int32_t kHot = 41;
  constexpr int32_t kFocused = 42;
  constexpr int32_t kOther = 43;
  // The hot control is kept in the state shared by the displays, the keyboard focus in the
  // display's own state.
  GetGuiSharedState()->hotControl = kHot;
  state->keyboardControl = kFocused;
  // One row per event type, with the type that the hot, the focused and an unrelated control
  // should each see.
  struct Case {
    int32_t type;
    int32_t hot;
    int32_t focused;
    int32_t other;
  } cases[] = {
      {kInputEventPointerUp, kInputEventPointerUp, kInputEventIgnore, kInputEventIgnore},
      {kInputEventPointerDrag, kInputEventPointerDrag, kInputEventIgnore, kInputEventIgnore},
      {kInputEventKeyDown, kInputEventKeyDown, kInputEventKeyDown, kInputEventIgnore},
      {kInputEventRepaintPass, kInputEventRepaintPass, kInputEventRepaintPass, kInputEventRepaintPass},
  };
  for (const Case& c : cases) {
    StartEvent(c.type, 500.0f, 500.0f);
    // Pushed after StartEvent, since the clip is tested against the current event's pointer: 500,
    // 500 lies outside a clip of 100 by 100.
    state->clipStack.Push(*state->currentEvent, FloatRect{0, 0, 100, 100}, 0, 0, Float2{0, 0}, false);
    // The table is about a pointer outside the clip, so its rows would prove nothing if this did
    // not hold.
    ASSERT_FALSE(state->clipStack.pointerInside);
    EXPECT_EQ(GetEventTypeForControl(*state, *state->currentEvent, kHot), c.hot) << c.type;
    EXPECT_EQ(GetEventTypeForControl(*state, *state->currentEvent, kFocused), c.focused) << c.type;
    EXPECT_EQ(GetEventTypeForControl(*state, *state->currentEvent, kOther), c.other) << c.type;
  }
  // Nobody hot: a mouse-up outside is ignored, a move is not.
  GetGuiSharedState()->hotControl = 0;
  StartEvent(kInputEventPointerUp, 500.0f, 500.0f);
  state->clipStack.Push(*state->currentEvent, FloatRect{0, 0, 100, 100}, 0, 0, Float2{0, 0}, false);
  EXPECT_EQ(GetEventTypeForControl(*state, *state->currentEvent, kOther), kInputEventIgnore);
  StartEvent(kInputEventPointerMove, 500.0f, 500.0f);
  state->clipStack.Push(*state->currentEvent, FloatRect{0, 0, 100, 100}, 0, 0, Float2{0, 0}, false);
  EXPECT_EQ(GetEventTypeForControl(*state, *state->currentEvent, kOther), kInputEventPointerMove);
}

TEST_F(GuiTest, ADisabledGuiLetsOnlyRepaintLayoutAndUsedThrough) {
  for (int32_t type : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 16}) {
    StartEvent(type, 10.0f, 10.0f);
    state->enabled = 0;
    // 7, 8 and 12 are the repaint, layout and used types of the test's name.
    bool passes = type == 7 || type == 8 || type == 12;
    EXPECT_EQ(GetEventTypeForFocus(*state, *state->currentEvent), passes ? type : kInputEventIgnore) << type;
    // The same event is asked about again with the GUI enabled, which shows that the switch alone
    // made the difference.
    state->enabled = 1;
    EXPECT_EQ(GetEventTypeForFocus(*state, *state->currentEvent), type) << type;
  }
}

}  // namespace
