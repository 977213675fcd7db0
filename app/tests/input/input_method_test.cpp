/*
 * Drives HandleInputMethodEvent with hand-built events and checks the composition string, the
 * typed text, the queued character events and the handled result. The calls it makes to its
 * services land in stubs that write to file-level variables, which SetUp resets before each test.
 * Send passes in one event and returns the answer, while QueuedCharacters drains the queue, so a
 * later count sees only what was posted after it.
 */
#include "app/input/input_method.h"

#include <gtest/gtest.h>

#include "app/input/input_config.h"
#include "app/input/input_event_queue.h"
#include "app/tests/input/input_queue_fixture.h"
#include "objects/interfaces/global_slots.h"

namespace {

bool gFullScreen = false;
int32_t gResets = 0;
int32_t gSpotX = -1, gSpotY = -1;
bool IsFullScreen() { return gFullScreen; }
void Reset(OsWindow) { ++gResets; }
void RecordSpot(OsWindow, int32_t x, int32_t y) {
  gSpotX = x;
  gSpotY = y;
}
const InputMethodServices kServices = {&IsFullScreen, &Reset, &RecordSpot};

class InputMethod : public InputQueueTest {
 protected:
  void SetUp() override {
    InputQueueTest::SetUp();
    SetInputMethodServices(&kServices);
    ResetInputMethodState();
    // Cleared after ResetInputMethodState, so a stub call made during that reset could not show up
    // in a test's counts.
    gFullScreen = false;
    gResets = 0;
    gSpotX = gSpotY = -1;
  }
  void TearDown() override {
    SetInputMethodServices(nullptr);
    ResetInputMethodState();
    InputQueueTest::TearDown();
  }
  bool Send(InputMethodEventKind kind, const char* text = nullptr, int32_t first = 0, int32_t length = 0) {
    InputMethodEvent event;
    event.kind = kind;
    event.text = text;
    event.first = first;
    event.length = length;
    // Consumed events are expected to write 0 here, so a 7 that is still there afterwards shows
    // that the handler left the result alone.
    handled = 7;
    return HandleInputMethodEvent(1, event, &handled);
  }
  std::u16string QueuedCharacters() {
    std::u16string units;
    InputEvent event;
    while (GetInputEventQueue().PopFront(event)) {
      EXPECT_EQ(event.type, 4);
      units.push_back(event.character);
    }
    return units;
  }

  int32_t handled = 0;
};

TEST_F(InputMethod, CompositionIsShownByTheInterfaceAndRedrawnOnEveryChange) {
  EXPECT_TRUE(Send(InputMethodEventKind::kPreeditStart));
  EXPECT_EQ(handled, 0);
  input.compositionCursorPosition = {40.7f, 12.2f};
  EXPECT_TRUE(Send(InputMethodEventKind::kPreeditDraw, "\xe3\x81\x8b"));  // ka
  EXPECT_TRUE(Send(InputMethodEventKind::kPreeditDraw, "\xe3\x81\x8d", 1, 0));  // ki after it
  // The range counts characters, not bytes: each kana takes three UTF-8 bytes, yet 1, 0 inserts
  // after the first and 0, 1 replaces just that one, which leaves ku, ki.
  EXPECT_TRUE(Send(InputMethodEventKind::kPreeditDraw, "\xe3\x81\x8f", 0, 1));  // ku replaces ka
  EXPECT_EQ(handled, 0);
  EXPECT_STREQ(input.compositionString.CStr(), "\xe3\x81\x8f\xe3\x81\x8d");
  EXPECT_EQ(QueuedCharacters(), std::u16string(3, u'\0'));  // one redraw per change
  // The cursor position is cut to whole pixels, not rounded: 40.7 gives 40.
  EXPECT_EQ(gSpotX, 40);
  EXPECT_EQ(gSpotY, 12 + kCandidateOffsetY);

  // A change past the end is clamped to the text; erasing everything needs no redraw.
  EXPECT_TRUE(Send(InputMethodEventKind::kPreeditDraw, "", 1, 99));
  EXPECT_STREQ(input.compositionString.CStr(), "\xe3\x81\x8f");
  // One character is left, so a range from -3 of length 5 shrinks to that character, and null text
  // counts as empty.
  EXPECT_TRUE(Send(InputMethodEventKind::kPreeditDraw, nullptr, -3, 5));
  EXPECT_STREQ(input.compositionString.CStr(), "");
  EXPECT_EQ(GetInputEventQueue().GetCount(), 1u);  // only the clamped change had text

  EXPECT_FALSE(Send(InputMethodEventKind::kPreeditDone));
  EXPECT_EQ(input.compositionString.Size(), 0u);
  EXPECT_STREQ(input.inputString.CStr(), "");
}

TEST_F(InputMethod, CommittedTextBecomesCharactersAndTypedText) {
  EXPECT_TRUE(Send(InputMethodEventKind::kCommit, "\xe6\x97\xa5!"));
  EXPECT_EQ(handled, 0);
  // Four UTF-8 bytes give two events: the first three form one UTF-16 unit. inputString keeps the
  // bytes as they came.
  EXPECT_EQ(QueuedCharacters(), u"\u65e5!");
  EXPECT_STREQ(input.inputString.CStr(), "\xe6\x97\xa5!");
  EXPECT_FALSE(input.nativeInput);
}

TEST_F(InputMethod, AClickCommitsThePendingCompositionBeforeItIsProcessed) {
  EXPECT_FALSE(Send(InputMethodEventKind::kButtonDown));  // nothing pending: nothing to do
  EXPECT_EQ(gResets, 0);

  Send(InputMethodEventKind::kPreeditDraw, "ab");
  // Drops the redraw that the composition queued, so that only the committed characters are read
  // below.
  GetInputEventQueue().Clear();
  EXPECT_FALSE(Send(InputMethodEventKind::kButtonDown));
  EXPECT_EQ(handled, 7);  // not consumed: the click goes on
  EXPECT_EQ(QueuedCharacters(), u"ab");
  EXPECT_STREQ(input.inputString.CStr(), "ab");
  EXPECT_STREQ(input.compositionString.CStr(), "");
  EXPECT_EQ(GetPendingComposition(), "");
  EXPECT_EQ(gResets, 1);
}

TEST_F(InputMethod, CandidateWindowsAreKeptOutOfFullScreenOnly) {
  for (InputMethodEventKind kind : {InputMethodEventKind::kCandidateChanged, InputMethodEventKind::kCandidateClosed,
                                    InputMethodEventKind::kCandidateOpened}) {
    gFullScreen = false;
    EXPECT_FALSE(Send(kind));
    gFullScreen = true;
    EXPECT_TRUE(Send(kind));
    EXPECT_EQ(handled, 0);
  }
}

TEST_F(InputMethod, WithoutAnInputManagerNothingIsConsumed) {
  // Empties the slot the fixture filled, which is how the handler finds out that there is no input
  // manager.
  SetGlobalSlot(kSlotInputConfig, nullptr);
  EXPECT_FALSE(Send(InputMethodEventKind::kPreeditStart));
  EXPECT_FALSE(Send(InputMethodEventKind::kCommit, "x"));
  int32_t x = 0, y = 0;
  EXPECT_FALSE(QueryCandidatePosition(&x, &y));
  EXPECT_EQ(GetInputEventQueue().GetCount(), 0u);
}

}  // namespace
