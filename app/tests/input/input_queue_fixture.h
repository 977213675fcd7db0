// A fixture for the input layers' tests: the test's own input configuration in its slot and an
// empty event queue, both let go again after each test.
#pragma once

#include <gtest/gtest.h>

#include "app/input/input_config.h"
#include "app/input/input_event_queue.h"
#include "foundation/memory/memory_manager.h"
#include "objects/interfaces/global_slots.h"

class InputQueueTest : public testing::Test {
 protected:
  void SetUp() override {
    SetGlobalSlot(kSlotInputConfig, &input);
    GetInputEventQueue().Clear();
  }
  void TearDown() override {
    SetGlobalSlot(kSlotInputConfig, nullptr);
    GetInputEventQueue().Clear();
  }

  InputConfig input{kMemoryTagDefault, 0};
};
