/*
 * Checks how mouse state and touches become pointer events in the input queue.
 * PostPointerEventsFromKeyState works from the button keys and motion in the input configuration,
 * while UpdatePointerFromTouches first derives a mouse position and buttons from the touch
 * tracker. The layer remembers held buttons between frames, so the fixture resets its state around
 * each test as well as installing a fixed display height and its own tracker.
 */
#include "app/input/pointer_layer.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/input/input_config.h"
#include "app/input/input_event_queue.h"
#include "app/tests/input/input_queue_fixture.h"
#include "app/input/touch_tracker.h"
#include "objects/interfaces/global_slots.h"

namespace {

constexpr uint64_t kMs = 1000;
int32_t DisplayHeight(int32_t) { return 600; }
const PointerDisplayServices kDisplay = {&DisplayHeight};

struct Posted {
  int32_t type, button, clickCount;
  float x, y;
};

class Pointer : public InputQueueTest {
 protected:
  void SetUp() override {
    InputQueueTest::SetUp();
    SetPointerDisplayServices(&kDisplay);
    SetPointerTouchTracker(&touches);
    ResetPointerLayerState();
  }
  void TearDown() override {
    SetPointerDisplayServices(nullptr);
    SetPointerTouchTracker(nullptr);
    ResetPointerLayerState();
    InputQueueTest::TearDown();
  }
  // Empties the queue in posting order, so each call returns only the events posted since the last
  // one.
  std::vector<Posted> Drain() {
    std::vector<Posted> posted;
    InputEvent event;
    while (GetInputEventQueue().PopFront(event)) {
      posted.push_back({event.type, event.button, event.clickCount, event.positionX, event.positionY});
    }
    return posted;
  }
  // One frame of the shared-memory feed: the button state and motion, then the events.
  std::vector<Posted> KeyStateFrame(bool button0, float motionX) {
    input.SetKeyState(MouseButtonKey(0), button0);
    input.mouseMotion = {motionX, 0.0f};
    PostPointerEventsFromKeyState(0);
    // Comes after posting, because posting reads the motion that this clears.
    input.ResetFrameInput();
    return Drain();
  }

  TouchTracker touches;
};

TEST_F(Pointer, StillMouseGivesOnlyButtonEventsAndEveryUpIsFollowedByOneOffDisplay) {
  input.mousePosition = {10.0f, 150.0f};
  std::vector<Posted> posted = KeyStateFrame(true, 0.0f);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].type, kInputEventPointerDown);
  EXPECT_EQ(posted[0].x, 10.0f);
  // The display is 600 high, so 150 from the top becomes 600 - 150 = 450.
  EXPECT_EQ(posted[0].y, 450.0f);  // counted from the bottom of the display
  EXPECT_EQ(posted[0].clickCount, 1);
  // A button that is merely held, without motion, posts nothing.
  EXPECT_TRUE(KeyStateFrame(true, 0.0f).empty());
  posted = KeyStateFrame(false, 0.0f);
  // The first release carries the real position. The second, with click count 0, moves the pointer
  // off the display.
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].type, kInputEventPointerUp);
  EXPECT_EQ(posted[0].y, 450.0f);
  EXPECT_EQ(posted[1].type, kInputEventPointerUp);
  EXPECT_EQ(posted[1].button, 0);
  EXPECT_EQ(posted[1].x, kPointerReleasePosition);
  EXPECT_EQ(posted[1].y, kPointerReleasePosition);
  EXPECT_EQ(posted[1].clickCount, 0);
}

TEST_F(Pointer, MovingWithAButtonHeldDragsFromTheSecondFrame) {
  // In the frame of the press the move is posted before the button goes down, so it is still a
  // plain move. Only the next frame finds the button already held and turns the motion into a
  // drag.
  std::vector<Posted> posted = KeyStateFrame(true, 2.0f);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].type, kInputEventPointerMove);
  EXPECT_EQ(posted[1].type, kInputEventPointerDown);
  posted = KeyStateFrame(true, 2.0f);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].type, kInputEventPointerDrag);
  EXPECT_EQ(posted[0].button, 0);

  // Button 1 held too: its drag wins.
  input.SetKeyState(MouseButtonKey(1), true);
  PostPointerEventsFromKeyState(0);
  // Throws away the press of button 1. From the next call on it counts as held, and a single drag
  // is posted for both buttons.
  Drain();
  input.mouseMotion = {0.0f, 1.0f};
  PostPointerEventsFromKeyState(0);
  posted = Drain();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].type, kInputEventPointerDrag);
  EXPECT_EQ(posted[0].button, 1);

  // Scrolling alone counts as moving.
  input.ResetFrameInput();
  input.scrollDelta = {0.0f, 1.0f};
  PostPointerEventsFromKeyState(0);
  EXPECT_EQ(Drain().size(), 1u);
}

TEST_F(Pointer, TouchesMoveTheMouseToTheirAverageAndPressButtons) {
  touches.OnPointerEvent(1, 100, 200, kTouchDown, 1000, kMs);
  touches.OnPointerEvent(2, 300, 400, kTouchDown, 1000, kMs);
  UpdatePointerFromTouches(0);
  // The average of both touches: (100 + 300) / 2 = 200 and (200 + 400) / 2 = 300.
  EXPECT_EQ(input.mousePosition.x, 200.0f);
  EXPECT_EQ(input.mousePosition.y, 300.0f);
  EXPECT_EQ(input.mouseMotion.x, 200.0f);  // from the first average (0, 0)
  // Each touch holds one button, counted from 0, so two touches leave button 2 up.
  EXPECT_TRUE(input.GetKey(MouseButtonKey(0)));
  EXPECT_TRUE(input.GetKey(MouseButtonKey(1)));
  EXPECT_FALSE(input.GetKey(MouseButtonKey(2)));
  std::vector<Posted> posted = Drain();
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[0].type, kInputEventPointerMove);
  EXPECT_EQ(posted[1].type, kInputEventPointerDown);
  EXPECT_EQ(posted[1].button, 0);
  EXPECT_EQ(posted[2].type, kInputEventPointerDown);
  EXPECT_EQ(posted[2].button, 1);

  touches.AdvanceFrame();
  touches.OnPointerEvent(2, 300, 400, kTouchUp, 1100, kMs);
  // Once the frame after the lift begins, one touch is left: button 0 stays held and button 1 is
  // released.
  touches.AdvanceFrame();
  UpdatePointerFromTouches(0);
  EXPECT_TRUE(input.GetKey(MouseButtonKey(0)));
  EXPECT_TRUE(input.GetKeyUp(MouseButtonKey(1)));
}

TEST_F(Pointer, WithoutPointerAsMouseTouchesStillMoveAndPostButLeaveTheKeys) {
  input.pointerAsMouse = false;
  touches.OnPointerEvent(1, 100, 200, kTouchDown, 1000, kMs);
  UpdatePointerFromTouches(0);
  EXPECT_EQ(input.mousePosition.x, 100.0f);
  // The press is posted below although no key is set, so the events do not depend on the keys.
  EXPECT_FALSE(input.AnyKey());
  std::vector<Posted> posted = Drain();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[1].type, kInputEventPointerDown);
}

TEST_F(Pointer, DoubleTapGivesClickCountTwo) {
  touches.OnPointerEvent(1, 50, 50, kTouchDown, 1000, kMs);
  UpdatePointerFromTouches(0);
  touches.AdvanceFrame();
  touches.OnPointerEvent(1, 50, 50, kTouchUp, 1100, kMs);
  UpdatePointerFromTouches(0);
  touches.AdvanceFrame();
  // Removes the first tap's events, so the last event below belongs to the second tap.
  Drain();
  // Lands 200 after the lift at 1100 and one pixel to the side, which still joins it to the first
  // tap.
  touches.OnPointerEvent(1, 51, 50, kTouchDown, 1300, kMs);
  UpdatePointerFromTouches(0);
  std::vector<Posted> posted = Drain();
  ASSERT_FALSE(posted.empty());
  EXPECT_EQ(posted.back().type, kInputEventPointerDown);
  EXPECT_EQ(posted.back().clickCount, 2);
}

}  // namespace
