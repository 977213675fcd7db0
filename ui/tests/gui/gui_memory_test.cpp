// What the GUI does when memory cannot be had, on the real heaps so that the system allocator's
// failure hook is reached: a control id that cannot be recorded is refused with a report, and the
// list and the shared counter stay as they were.
#include <gtest/gtest.h>

#include "foundation/input/input_event.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/tests/report_capture.h"
#include "ui/gui/control_id_list.h"
#include "ui/gui/gui_state.h"
#include "ui/gui/immediate_gui_manager.h"
#include "app/frame/frame_hooks.h"
#include "foundation/containers/pool_allocator.h"


namespace {

// Blocks this large come from the system allocator on the real heaps.
constexpr size_t kLimit = size_t{16} << 20;
// Below the call-list pool's chunk.
constexpr size_t kCallNodeChunkLimit = 0x4000;

TEST(GuiMemory, AControlIdWithoutRoomIsRefusedAndChangesNothing) {
  ASSERT_TRUE(CreateGuiStates());
  GuiState* state = GetGuiState(0);
  state->currentEvent->type = kInputEventLayoutPass;
  ControlIdList list;
  state->BeginGui(&list);
  int32_t hint = 0;
  while (!(list.entries.size == list.entries.Capacity() &&
           list.entries.Capacity() * 2 * sizeof(ControlIdEntry) > kLimit)) {
    ASSERT_GT(state->GetControlId(hint++, kGuiFocusKeyboard), 0);
  }
  const size_t entries = list.entries.size;
  const int32_t next = state->shared->nextControlId;
  ReportCapture reports;
  {
    FailAllocationsAbove failing(kLimit);
    EXPECT_EQ(state->GetControlId(hint, kGuiFocusKeyboard), 0);
  }
  EXPECT_GE(reports.Count(), 1u);
  EXPECT_EQ(list.entries.size, entries);
  EXPECT_EQ(state->shared->nextControlId, next);
  // With room again the same hint gets the next id.
  EXPECT_EQ(state->GetControlId(hint, kGuiFocusKeyboard), next);
  state->EndGui();
  DestroyGuiStates();
}

// The manager's call list needs its first pool chunk: without it nothing is made or installed.
TEST(GuiMemory, AManagerWithoutItsCallListIsNotMadeAndInstallsNothing) {
  CreatePoolAllocatorRegistry();
  ClearFrameHooks();
  ReportCapture reports;
  {
    FailAllocationsAbove failing(kCallNodeChunkLimit);
    EXPECT_FALSE(CreateImmediateGuiManager());
  }
  EXPECT_GE(reports.Count(), 1u);
  EXPECT_EQ(GetImmediateGuiManager(), nullptr);
  EXPECT_EQ(GetFrameHook(kGuiFrameHookSlot), nullptr);
  EXPECT_EQ(GetFrameExtensionHooks().perDisplay[kGuiRepaintExtensionHook], nullptr);
  ASSERT_TRUE(CreateImmediateGuiManager());
  EXPECT_EQ(GetFrameHook(kGuiFrameHookSlot), &GuiFrameHook);
  DestroyImmediateGuiManager();
  EXPECT_EQ(GetFrameHook(kGuiFrameHookSlot), nullptr);
}

}  // namespace
