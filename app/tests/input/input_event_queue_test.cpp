/*
 * Checks the queue between event producers and consumers: which events Push accepts, how events
 * are found and erased by position, and that PopFront returns them in the order they came. The
 * display index doubles as a serial number in the order checks.
 */
#include "app/input/input_event_queue.h"

#include <gtest/gtest.h>

namespace {
InputEvent Event(int32_t type, int32_t display, const char* text = nullptr) {
  InputEvent event(display);
  event.type = type;
  if (text != nullptr) event.SetText(text);
  return event;
}
}  // namespace

TEST(InputEventQueueTest, PushSkipsIgnoredKindsAndFindsTheLastOfADisplay) {
  InputEventQueue queue;
  queue.Push(Event(kInputEventIgnore, 0));
  queue.Push(Event(kInputEventNotQueued, 0));
  EXPECT_EQ(queue.GetCount(), 0u);
  queue.Push(Event(kInputEventKeyDown, 0));
  queue.Push(Event(kInputEventKeyDown, 1));
  queue.Push(Event(kInputEventKeyUp, 0));
  ASSERT_EQ(queue.GetCount(), 3u);
  InputEvent* last = queue.FindLastForDisplay(0);
  ASSERT_NE(last, nullptr);
  // The returned pointer refers to the queued event itself, not to a copy.
  EXPECT_EQ(last, &queue.At(2));
  EXPECT_EQ(queue.FindLastForDisplay(5), nullptr);
  // Erasing the middle event closes the gap, so the key up moves from position 2 to 1.
  queue.EraseAt(1);
  ASSERT_EQ(queue.GetCount(), 2u);
  EXPECT_EQ(queue.At(1).type, kInputEventKeyUp);
  queue.Clear();
  EXPECT_EQ(queue.GetCount(), 0u);
  queue.Push(Event(kInputEventScroll, 2));
  EXPECT_EQ(queue.GetCount(), 1u);
}

TEST(InputEventQueueTest, PoppingMovesTheTextWithoutDuplicatingItAndGrowthKeepsOrder) {
  InputEventQueue queue;
  for (int i = 0; i < 40; ++i) queue.Push(Event(kInputEventKeyDown, i, i % 3 == 0 ? "typed" : nullptr));
  InputEvent out(0);
  // The receiver already holds text, which the first pop has to replace; a later event without
  // text must leave it null.
  out.SetText("old");
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(queue.PopFront(out));
    EXPECT_EQ(out.displayIndex, i);
    if (i % 3 == 0) {
      EXPECT_STREQ(out.text, "typed");
    } else {
      EXPECT_EQ(out.text, nullptr);
    }
  }
  // A ring that wraps and then grows keeps the order.
  int next = 0, expected = 0;
  for (int i = 0; i < 10; ++i) queue.Push(Event(kInputEventKeyUp, next++));
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(queue.PopFront(out));
    EXPECT_EQ(out.displayIndex, expected++);
  }
  // Five of ten events have been popped, so these 30 bring the waiting count to 35.
  for (int i = 0; i < 30; ++i) queue.Push(Event(kInputEventKeyUp, next++));
  while (queue.PopFront(out)) EXPECT_EQ(out.displayIndex, expected++);
  EXPECT_EQ(expected, next);
  EXPECT_FALSE(queue.PopFront(out));
  EXPECT_EQ(out.displayIndex, next - 1);  // unchanged by the failed pop
}
