/*
 * Checks that an InputEvent starts out cleared and that its text belongs to it alone. The text is
 * set through SetText and then followed through copy construction, assignment and self-assignment,
 * while the plain fields are expected to travel along unchanged.
 */
#include "foundation/input/input_event.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(InputEventTest, InitClearsEverythingAndKeepsTheDisplay) {
  InputEvent event(3);
  EXPECT_EQ(event.type, kInputEventIgnore);
  EXPECT_EQ(event.displayIndex, 3);
  EXPECT_EQ(event.text, nullptr);
  EXPECT_EQ(event.clickCount, 0);
  EXPECT_EQ(event.pressure, 0.0f);
}

TEST(InputEventTest, CopiesOwnTheirText) {
  // On the heap, so that it can be destroyed while the copy is still in use.
  auto* source = new InputEvent(1);
  source->type = kInputEventKeyDown;
  source->keyCode = 97;
  ASSERT_TRUE(source->SetText("typed"));
  InputEvent copy(*source);
  ASSERT_NE(copy.text, nullptr);
  EXPECT_NE(copy.text, source->text);
  delete source;  // the copy's block is its own
  EXPECT_STREQ(copy.text, "typed");
  EXPECT_EQ(copy.type, kInputEventKeyDown);
  EXPECT_EQ(copy.keyCode, 97);
}

TEST(InputEventTest, AssignmentReplacesOrClearsTheText) {
  InputEvent withText(0);
  ASSERT_TRUE(withText.SetText("old"));
  InputEvent without(2);
  without.type = kInputEventScroll;
  withText = without;
  EXPECT_EQ(withText.text, nullptr);
  EXPECT_EQ(withText.type, kInputEventScroll);
  EXPECT_EQ(withText.displayIndex, 2);

  InputEvent other(0);
  ASSERT_TRUE(other.SetText("new"));
  withText = other;
  EXPECT_STREQ(withText.text, "new");
}

TEST(InputEventTest, SelfAssignmentKeepsTheText) {
  InputEvent event(0);
  ASSERT_TRUE(event.SetText("keep me"));
  event.keyCode = 5;
  InputEvent& alias = event;
  // Source and target share one text block here, so an assignment that freed the old text before
  // copying would lose it.
  event = alias;
  ASSERT_NE(event.text, nullptr);
  EXPECT_STREQ(event.text, "keep me");
  EXPECT_EQ(event.keyCode, 5);
}
