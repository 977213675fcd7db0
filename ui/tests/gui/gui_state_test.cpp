// Display states and the slot stack: the current state, nesting past the stack's room, the per-call
// resets, tooltips and lent events.
#include "foundation/text/wide_buffer.h"
#include "ui/gui/gui_participant_call.h"
#include "ui/tests/gui/gui_test_fixture.h"

namespace {

// Checks the GUI states kept per display and the slot stack that selects the current one. Pushing
// a slot makes that display's state current, popping goes back to the slot below, and an empty
// stack stands for display 0. BeginGui and EndGui bracket one participant's turn on a state,
// resetting its drawing settings and dropping its pending name and tooltips. The state's current
// event is either a copy it owns, made by BeginEvent, or a lent record it merely points at, set by
// SetCurrentGuiEvent; the last tests follow who frees which.
TEST_F(GuiTest, EmptySlotStackMeansDisplayZeroAndAPushPastTheRoomIsRefused) {
  EXPECT_EQ(GetCurrentGuiSlot(), 0);
  EXPECT_EQ(GetCurrentGuiState(), GetGuiState(0));
  ASSERT_TRUE(PushGuiSlot(3));
  EXPECT_EQ(GetCurrentGuiState(), GetGuiState(3));
  EXPECT_EQ(GetCurrentGuiState()->display, 3);
  // Slot 3 already takes one place, so the loop starts at 1 to fill the stack exactly; the modulo
  // keeps the pushed display numbers in range.
  for (int i = 1; i < kGuiSlotStackCapacity; ++i) ASSERT_TRUE(PushGuiSlot(i % kGuiDisplayCount));
  ASSERT_EQ(GetGuiSlotDepth(), kGuiSlotStackCapacity);
  int32_t top = GetCurrentGuiSlot();
  reports.Clear();
  EXPECT_FALSE(PushGuiSlot(5));
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(GetGuiSlotDepth(), kGuiSlotStackCapacity);
  EXPECT_EQ(GetCurrentGuiSlot(), top);
  EXPECT_EQ(PopGuiSlot(), top);
  while (GetGuiSlotDepth() > 1) PopGuiSlot();
  // The refused push left no trace, so the bottom entry is still the first one pushed.
  EXPECT_EQ(PopGuiSlot(), 3);
  EXPECT_EQ(GetCurrentGuiState(), GetGuiState(0));
}

TEST_F(GuiTest, StatesShareOneRecordAndStartAsDescribed) {
  EXPECT_EQ(sizeof(GuiSharedState), 12u);
  for (int32_t display = 0; display < kGuiDisplayCount; ++display) {
    GuiState* s = GetGuiState(display);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->shared, GetGuiSharedState());
    EXPECT_EQ(s->currentEvent->type, kInputEventIgnore);
    EXPECT_EQ(s->currentEvent->displayIndex, display);
    EXPECT_EQ(s->scale, 1.0f);
  }
  EXPECT_EQ(GetGuiSharedState()->nextControlId, 1);
  EXPECT_EQ(GetGuiSharedState()->hoverAllowed, 1);
  EXPECT_EQ(GetGuiState(kGuiDisplayCount), nullptr);
}

TEST_F(GuiTest, BeginGuiResetsWhatTheLastParticipantChanged) {
  ControlIdList first;
  state->BeginGui(&first);
  state->colour[0] = 0.25f;
  state->contentColour[3] = 0.5f;
  state->enabled = 0;
  state->depth = 7;
  state->changed = 1;
  ASSERT_TRUE(state->SetNextControlName("pending"));
  WideBuffer tip;
  ASSERT_TRUE(tip.ConstructFromUtf8("tip", kMemoryTagDefault));
  ASSERT_TRUE(state->SetTooltip(tip));
  ASSERT_TRUE(state->SetFocusTooltip(tip));
  ASSERT_EQ(state->hoverTooltip->length, 3u);
  // The state holds its own copy of the text, which is why tip can be destroyed while the tooltip
  // is still set.
  EXPECT_NE(state->hoverTooltip->units, tip.units);
  tip.Destroy();
  state->EndGui();
  EXPECT_EQ(state->pendingControlName, nullptr);
  EXPECT_EQ(state->hoverTooltip, nullptr);
  EXPECT_EQ(state->focusTooltip, nullptr);
  EXPECT_EQ(state->controlIds, nullptr);
  EXPECT_EQ(state->nesting, 0);

  ControlIdList second;
  state->BeginGui(&second);
  EXPECT_EQ(state->colour[0], 1.0f);
  EXPECT_EQ(state->contentColour[3], 1.0f);
  EXPECT_EQ(state->enabled, 1);
  EXPECT_EQ(state->depth, 1);
  EXPECT_EQ(state->changed, 0);
  EXPECT_EQ(state->nesting, 1);
  state->EndGui();
}

TEST_F(GuiTest, BeginEventCopiesTheTextAndALentEventIsNotFreed) {
  InputEvent event(0);
  event.type = kInputEventKeyDown;
  ASSERT_TRUE(event.SetText("submit"));
  ASSERT_TRUE(state->BeginEvent(event));
  EXPECT_EQ(state->currentEvent->type, kInputEventKeyDown);
  ASSERT_NE(state->currentEvent->text, nullptr);
  EXPECT_NE(state->currentEvent->text, event.text);
  EXPECT_STREQ(state->currentEvent->text, "submit");

  InputEvent lent(2);
  lent.type = kInputEventPointerDown;
  SetCurrentGuiEvent(&lent);
  EXPECT_EQ(GetGuiState(2)->currentEvent, &lent);
  EXPECT_EQ(GetGuiState(2)->ownsCurrentEvent, 0);
  // The lent event went to display 2, taken from its own index, so display 0 keeps the event it
  // copied.
  EXPECT_EQ(state->currentEvent->type, kInputEventKeyDown);
  // The lent record stays the caller's: destroying the states must not free it.
  DestroyGuiState(2);
  EXPECT_EQ(lent.type, kInputEventPointerDown);
}

}  // namespace

// A managed event deleted while its display still uses it as the current event: the state takes a
// copy of its own first, so it never reads freed memory.
TEST_F(GuiTest, DeletingTheLentEventGivesTheStateItsOwnCopy) {
  InputEvent* record = nullptr;
  NewGuiEventRecord(&record, 1);
  ASSERT_NE(record, nullptr);
  record->type = kInputEventKeyDown;
  record->keyCode = 9;
  SetCurrentGuiEvent(record);
  ASSERT_EQ(GetGuiState(1)->currentEvent, record);
  // The display still pointing at the record has to receive its copy before the record is freed;
  // the key code 9 below shows that the contents came along, not just the type.
  DeleteGuiEventRecord(&record);
  EXPECT_EQ(record, nullptr);
  GuiState* display1 = GetGuiState(1);
  EXPECT_EQ(display1->ownsCurrentEvent, 1);
  EXPECT_EQ(display1->currentEvent->type, kInputEventKeyDown);
  EXPECT_EQ(display1->currentEvent->keyCode, 9);
}
