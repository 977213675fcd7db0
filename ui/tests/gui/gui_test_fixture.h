// The GUI tests' fixture: the eight display states for each test, a current event and the reports.
#pragma once

#include <gtest/gtest.h>

#include "foundation/input/input_event.h"
#include "foundation/tests/report_capture.h"
#include "ui/gui/control_id_list.h"
#include "ui/gui/gui_state.h"

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateGuiStates());
    state = GetGuiState(0);
  }
  void TearDown() override { DestroyGuiStates(); }

  // Makes the state's current event one of type at the pointer, with the clip stack reset for it.
  void StartEvent(int32_t type, float x = 0.0f, float y = 0.0f, uint16_t key = 0, uint32_t modifiers = 0) {
    InputEvent event(0);
    event.type = type;
    event.positionX = x;
    event.positionY = y;
    event.keyCode = key;
    event.modifiers = modifiers;
    state->BeginEvent(event);
    state->clipStack.Reset(*state->currentEvent);
  }

  GuiState* state = nullptr;
  ReportCapture reports;
};
