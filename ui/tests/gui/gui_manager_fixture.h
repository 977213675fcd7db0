// The fixture of the GUI manager tests: the display states, a manager, and native participants of
// the test's own record standing for script components (the record starts with its GuiParticipant
// node, and has name, depth and static Call and List functions).
#pragma once

#include <memory>
#include <vector>

#include "app/frame/frame_hooks.h"
#include "app/input/input_event_queue.h"
#include "foundation/containers/pool_allocator.h"
#include "ui/gui/immediate_gui_manager.h"
#include "ui/tests/gui/gui_test_fixture.h"

template <class Participant>
class GuiManagerTest : public GuiTest {
 protected:
  void SetUp() override {
    CreatePoolAllocatorRegistry();
    GuiTest::SetUp();
    ASSERT_TRUE(CreateImmediateGuiManager());
    manager = GetImmediateGuiManager();
  }
  void TearDown() override {
    DestroyImmediateGuiManager();
    participants.clear();
    GetInputEventQueue().Clear();
    ClearFrameHooks();
    GuiTest::TearDown();
  }
  // A new participant added to the manager; configure is called on it before it is added.
  template <class Configure>
  Participant& AddParticipant(const char* name, int32_t depth, bool usesLayout, Configure configure) {
    participants.push_back(std::make_unique<Participant>());
    Participant& p = *participants.back();
    p.name = name;
    p.depth = depth;
    p.node.call = &Participant::Call;
    p.node.getList = &Participant::List;
    p.node.usesLayout = usesLayout ? 1 : 0;
    configure(p);
    manager->AddParticipant(p.node);
    return p;
  }

  ImmediateGuiManager* manager = nullptr;
  std::vector<std::unique_ptr<Participant>> participants;
};
