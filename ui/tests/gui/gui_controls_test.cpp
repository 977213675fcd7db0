// Buttons and toggles: pressing and releasing, Space on the focused control, the disabled GUI, and
// the tooltips a drawn control records.
#include "ui/gui/gui_content.h"
#include "ui/gui/gui_controls.h"
#include "ui/gui/gui_style.h"
#include "ui/tests/gui/gui_test_fixture.h"

namespace {

class GuiControlsTest : public GuiTest {
 protected:
  void Event(int32_t type, float x, float y, uint16_t key = 0) {
    StartEvent(type, x, y, key);
    state->BeginGui(&list);
  }
  bool Button() {
    bool clicked = DoButton(*state, kRect, content, style);
    state->EndGui();
    return clicked;
  }
  static constexpr FloatRect kRect{10, 10, 50, 20};
  ControlIdList list;
  GuiContent content;
  GuiStyle style;
};

TEST_F(GuiControlsTest, AButtonClicksOnlyWhenReleasedOverIt) {
  Event(kInputEventPointerDown, 20, 15);
  EXPECT_FALSE(Button());
  const int32_t id = state->shared->hotControl;
  EXPECT_NE(id, 0);
  EXPECT_EQ(state->currentEvent->type, kInputEventUsed);

  Event(kInputEventPointerUp, 200, 15);  // released outside: used, not clicked
  EXPECT_FALSE(Button());
  EXPECT_EQ(state->shared->hotControl, 0);
  EXPECT_EQ(state->currentEvent->type, kInputEventUsed);
  EXPECT_EQ(state->changed, 0);

  Event(kInputEventPointerDown, 20, 15);
  Button();
  Event(kInputEventPointerUp, 21, 16);
  EXPECT_TRUE(Button());
  EXPECT_EQ(state->changed, 1);
}

TEST_F(GuiControlsTest, SpaceFlipsTheFocusedToggleWhereverThePointerIs) {
  Event(kInputEventKeyDown, 500, 500, kGuiKeySpace);
  const int32_t id = state->GetControlIdWithRect(kGuiButtonHint, kGuiFocusPassive, kRect);
  state->keyboardControl = id;
  EXPECT_TRUE(DoToggle(*state, kRect, false, content, style, id));
  EXPECT_EQ(state->currentEvent->type, kInputEventUsed);
  state->EndGui();
  // Another key, or Space on a control without the focus, changes nothing.
  Event(kInputEventKeyDown, 500, 500, 'a');
  EXPECT_TRUE(DoToggle(*state, kRect, true, content, style, id));
  state->EndGui();
  Event(kInputEventKeyDown, 500, 500, kGuiKeySpace);
  EXPECT_FALSE(DoToggle(*state, kRect, false, content, style, id + 1));
  state->EndGui();
}

TEST_F(GuiControlsTest, ADisabledGuiIgnoresPressesAndADrawnControlKeepsItsTooltip) {
  Event(kInputEventPointerDown, 20, 15);
  state->enabled = 0;
  EXPECT_FALSE(Button());
  EXPECT_EQ(state->shared->hotControl, 0);
  EXPECT_EQ(state->currentEvent->type, kInputEventPointerDown);

  char16_t tip[3] = {u't', u'i', u'p'};
  content.tooltip.units = tip;
  content.tooltip.length = 3;
  Event(kInputEventRepaintPass, 20, 15);
  Button();  // the pointer is over it: the tooltip is the hover tooltip (copied; cleared by EndGui)
  Event(kInputEventRepaintPass, 20, 15);
  DrawControl(style, *state, kRect, content, 5, false);
  ASSERT_NE(state->hoverTooltip, nullptr);
  EXPECT_EQ(state->hoverTooltip->length, 3u);
  EXPECT_NE(state->hoverTooltip->units, tip);
  EXPECT_EQ(state->mouseOverGui, 1);
  state->EndGui();
  content.tooltip = WideBuffer{};
}

}  // namespace
