/*
 * Feeds pointer events with hand-picked timestamps to a TouchTracker and reads the touches back
 * frame by frame. OnPointerEvent updates the touches of the current frame; AdvanceFrame moves to
 * the next one, where a held-back end appears, an unmoved touch turns stationary and deltas return
 * to zero. Time comes only from the tick arguments, so nothing here waits on a real clock.
 */
#include "app/input/touch_tracker.h"

#include <gtest/gtest.h>

namespace {
constexpr uint64_t kMs = 1000;  // the window layer's ticks are milliseconds

Touch First(TouchTracker& tracker) {
  Touch touch{};
  EXPECT_TRUE(tracker.GetTouch(0, touch));
  return touch;
}
}  // namespace

TEST(TouchTrackerTest, ATapWithinOneFrameShowsBeganThenEnded) {
  TouchTracker tracker;
  tracker.OnPointerEvent(7, 100, 100, kTouchDown, 1000, kMs);
  // The press has not been shown for a frame yet, so the release waits for AdvanceFrame; a
  // once-per-frame reader would otherwise miss the press.
  tracker.OnPointerEvent(7, 100, 100, kTouchUp, 1010, kMs);
  EXPECT_EQ(tracker.GetTouchCount(), 1);
  EXPECT_EQ(First(tracker).phase, kTouchBegan);
  tracker.AdvanceFrame();
  EXPECT_EQ(First(tracker).phase, kTouchEnded);
  EXPECT_EQ(tracker.GetActiveTouchCount(), 0);
  tracker.AdvanceFrame();
  EXPECT_EQ(tracker.GetTouchCount(), 0);  // no longer updated, but kept for a second tap
}

TEST(TouchTrackerTest, QuickNearTapsCountUpAndSlowOnesRestart) {
  TouchTracker tracker;
  tracker.OnPointerEvent(1, 50, 50, kTouchDown, 1000, kMs);
  tracker.AdvanceFrame();
  tracker.OnPointerEvent(1, 50, 50, kTouchUp, 1100, kMs);
  tracker.AdvanceFrame();
  tracker.OnPointerEvent(1, 52, 51, kTouchDown, 1300, kMs);  // 0.2 s later, 2 px away
  EXPECT_EQ(First(tracker).tapCount, 2);
  tracker.AdvanceFrame();
  tracker.OnPointerEvent(1, 52, 51, kTouchUp, 1350, kMs);
  tracker.AdvanceFrame();
  tracker.OnPointerEvent(1, 52, 51, kTouchDown, 1900, kMs);  // 0.55 s after the last event
  // Same place, so the time alone restarts the count. The two gaps only bracket the limit: 0.2 s
  // still counts as a repeat, 0.55 s does not.
  EXPECT_EQ(First(tracker).tapCount, 1);
}

TEST(TouchTrackerTest, FingerIdsCancellationMultiTouchAndTheLimit) {
  TouchTracker tracker;
  tracker.OnPointerEvent(10, 0, 0, kTouchDown, 1000, kMs);
  tracker.OnPointerEvent(11, 5, 5, kTouchDown, 1000, kMs);
  tracker.OnPointerEvent(12, 9, 9, kTouchDown, 1000, kMs);
  Touch touch{};
  ASSERT_TRUE(tracker.GetTouch(2, touch));
  // Finger ids are the lowest free small numbers, not the pointer numbers: pointers 10, 11 and 12
  // become 0, 1 and 2.
  EXPECT_EQ(touch.fingerId, 2);
  tracker.AdvanceFrame();
  tracker.OnPointerEvent(11, 5, 5, kTouchUp, 1100, kMs);
  tracker.AdvanceFrame();
  tracker.OnPointerEvent(13, 30, 30, kTouchDown, 2000, kMs);  // the ended touch expired: id 1 is free
  EXPECT_EQ(tracker.GetTouchCount(), 3);
  bool foundId1 = false;
  // GetTouch fails past the last touch, which ends the loop. Position 30 tells the new touch from
  // the ended one, which had id 1 at position 5.
  for (int i = 0; tracker.GetTouch(i, touch); ++i) foundId1 |= touch.fingerId == 1 && touch.positionX == 30;
  EXPECT_TRUE(foundId1);

  tracker.AdvanceFrame();
  tracker.OnPointerEvent(10, 0, 0, kTouchCancel, 2100, kMs);
  tracker.AdvanceFrame();
  EXPECT_EQ(tracker.GetActiveTouchCount(), 0);  // the cancel took every other live touch with it

  TouchTracker single;
  single.SetMultiTouchEnabled(false);
  single.OnPointerEvent(1, 0, 0, kTouchDown, 1000, kMs);
  single.OnPointerEvent(2, 5, 5, kTouchDown, 1000, kMs);
  EXPECT_EQ(single.GetTouchCount(), 1);

  TouchTracker many;
  for (int pointer = 0; pointer < 33; ++pointer) many.OnPointerEvent(pointer, pointer, 0, kTouchDown, 1000, kMs);
  EXPECT_EQ(many.GetActiveTouchCount(), kMaxTouches);  // the 33rd is dropped
}

TEST(TouchTrackerTest, MovesAndDeltasAndTimestampsInMicroseconds) {
  TouchTracker tracker;
  tracker.OnPointerEvent(4, 10, 10, kTouchDown, 1000, kMs);
  tracker.AdvanceFrame();
  EXPECT_EQ(First(tracker).phase, kTouchStationary);
  tracker.OnPointerEvent(4, 20, 14, kTouchMove, 1050, kMs);
  Touch moved = First(tracker);
  EXPECT_EQ(moved.phase, kTouchMoved);
  EXPECT_EQ(moved.deltaX, 10.0f);
  EXPECT_EQ(moved.deltaY, 4.0f);
  // 50 ticks at 1000 per second give 0.05 s.
  EXPECT_FLOAT_EQ(moved.deltaTime, 0.05f);
  EXPECT_EQ(moved.startX, 10.0f);
  tracker.AdvanceFrame();
  EXPECT_EQ(First(tracker).deltaX, 0.0f);
}
