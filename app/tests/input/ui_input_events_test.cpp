/*
 * Turns window-layer messages into InputEvents and checks the fields that come out. Build converts
 * a message directly, while QueueInputEventFromMessage and CommitTypedText go through the shared
 * queue; type 11 marks a message that yields no usable event. Pointer positions are not in the
 * message: they come from the input manager's mousePosition, flipped with the height from the
 * screen service. The previous mouse position survives between calls, so the order of builds
 * within a test matters.
 */
#include "app/input/ui_input_events.h"

#include <gtest/gtest.h>

#include "app/input/input_config.h"
#include "app/input/input_event_queue.h"
#include "app/tests/input/input_queue_fixture.h"
#include "app/input/keysym_key_codes.h"
#include "objects/interfaces/global_slots.h"

namespace {

int32_t ScreenHeight() { return 600; }
const UiInputServices kScreen = {&ScreenHeight};

class UiEvents : public InputQueueTest {
 protected:
  void SetUp() override {
    InputQueueTest::SetUp();
    SetUiInputServices(&kScreen);
    // Forgets the previous mouse position, so the first move of each test measures its delta from
    // the origin.
    ResetUiInputEventState();
  }
  void TearDown() override {
    SetUiInputServices(nullptr);
    ResetUiInputEventState();
    InputQueueTest::TearDown();
  }
  static UiMessage Key(UiMessageKind kind, uint32_t keysym) {
    UiMessage message;
    message.kind = kind;
    message.keysym = keysym;
    return message;
  }
  // The button argument names the one that changed, while held is a bit mask of the buttons down
  // during a move.
  static UiMessage Pointer(UiMessageKind kind, int32_t button = 0, uint32_t held = 0) {
    UiMessage message;
    message.kind = kind;
    message.button = button;
    message.heldButtons = held;
    return message;
  }
  // Skips the queue, so a test can also inspect an event that would not be queued.
  InputEvent Build(const UiMessage& message) {
    InputEvent event;
    BuildInputEvent(event, message);
    return event;
  }
};

TEST_F(UiEvents, HomeIsAFunctionKeyDownAndTypingAGivesAKeyAndACharacterWithoutThatBit) {
  const InputEvent home = Build(Key(UiMessageKind::kKeyDown, 0xff50));
  EXPECT_EQ(home.type, 4);
  EXPECT_EQ(home.keyCode, 278);
  EXPECT_EQ(home.modifiers & kInputModifierFunctionKey, kInputModifierFunctionKey);
  EXPECT_EQ(home.character, 0);
  EXPECT_EQ(home.pressure, 0.0f);

  const InputEvent keyA = Build(Key(UiMessageKind::kKeyDown, 'a'));
  EXPECT_EQ(keyA.type, 4);
  EXPECT_EQ(keyA.keyCode, 97);
  EXPECT_EQ(keyA.modifiers, 0u);
  // Typing a letter takes two messages, and both give type 4. The key event has a code and no
  // character, the character event the reverse, so those fields are what tells them apart.
  const InputEvent charA = Build(UiCharacterMessage(0x61));
  EXPECT_EQ(charA.type, 4);
  EXPECT_EQ(charA.character, 0x61);
  EXPECT_EQ(charA.keyCode, 0);
  EXPECT_EQ(charA.modifiers, 0u);
}

TEST_F(UiEvents, KeyMessagesCarryCodesModifiersAndRepeat) {
  struct Case {
    UiMessageKind kind;
    uint32_t keysym, modifiers;
    bool repeat;
    int32_t type;
    uint16_t keyCode;
    uint32_t eventModifiers;
  };
  // Keysym 'A' gives 97 just as 'a' does, so only the shift modifier carries the letter's case.
  // The function bit depends on the key: right control gets it, left shift and keypad enter do
  // not. The row without an engine code loses its shift modifier as well.
  const Case cases[] = {
      {UiMessageKind::kKeyUp, 'A', kInputModifierShift | kInputModifierFunctionKey, false, 5, 97, kInputModifierShift},  // the layer cannot claim the function bit
      {UiMessageKind::kKeyDown, 0xff08, 0, true, 4, 8, kInputModifierFunctionKey},  // backspace, held
      {UiMessageKind::kKeyDown, 0xffbe, kInputModifierControl | kInputModifierAlt, false, 4, 282,
       kInputModifierControl | kInputModifierAlt | kInputModifierFunctionKey},  // F1
      {UiMessageKind::kKeyDown, 0xff8d, kInputModifierCommand | kInputModifierCapsLock, false, 4, 271,
       kInputModifierCommand | kInputModifierCapsLock},  // keypad enter
      {UiMessageKind::kKeyDown, 0xffe1, 0, false, 4, 304, 0},  // left shift
      {UiMessageKind::kKeyDown, 0xffe4, 0, false, 4, 305, kInputModifierFunctionKey},  // right control
      {UiMessageKind::kKeyDown, 0x1008ff13, kInputModifierShift, false, 11, 0, 0},  // no engine code
  };
  for (const Case& c : cases) {
    UiMessage message = Key(c.kind, c.keysym);
    message.modifiers = c.modifiers;
    message.repeat = c.repeat;
    const InputEvent event = Build(message);
    EXPECT_EQ(event.type, c.type) << std::hex << c.keysym;
    EXPECT_EQ(event.keyCode, c.keyCode) << std::hex << c.keysym;
    EXPECT_EQ(event.modifiers, c.eventModifiers) << std::hex << c.keysym;
    EXPECT_EQ(event.repeat, c.type == 11 ? 0 : (c.repeat ? 1 : 0)) << std::hex << c.keysym;
  }
}

TEST_F(UiEvents, ControlCharactersAreNoTextAndReturnBecomesLineFeed) {
  struct Case {
    uint32_t unit;
    int32_t type;
    uint16_t character;
  };
  // The character field holds 16 bits, so 0x10000 is refused here; text beyond that range has to
  // arrive as two surrogate units.
  const Case cases[] = {{13, 4, 10}, {10, 4, 10}, {9, 4, 9}, {8, 11, 0}, {27, 11, 0},
                        {0x7f, 11, 0}, {0x20, 4, 0x20}, {0x3042, 4, 0x3042}, {0x10000, 11, 0}};
  for (const Case& c : cases) {
    const InputEvent event = Build(UiCharacterMessage(c.unit));
    EXPECT_EQ(event.type, c.type) << c.unit;
    EXPECT_EQ(event.character, c.character) << c.unit;
  }
}

TEST_F(UiEvents, PointerEventsAreTopDownWithDeltasFromThePreviousMouseEvent) {
  // The manager counts y from the bottom: 200 on a 600 high screen becomes 600 - 200 = 400 from
  // the top.
  input.mousePosition = {100.0f, 200.0f};
  InputEvent move = Build(Pointer(UiMessageKind::kPointerMove));
  EXPECT_EQ(move.type, 2);
  EXPECT_EQ(move.positionX, 100.0f);
  EXPECT_EQ(move.positionY, 400.0f);
  EXPECT_EQ(move.deltaX, 100.0f);
  EXPECT_EQ(move.deltaY, 400.0f);
  EXPECT_EQ(move.pressure, 1.0f);

  // A move that leaves the pointer where the previous mouse event was is not queued.
  QueueInputEventFromMessage(0, Pointer(UiMessageKind::kPointerMove));
  EXPECT_EQ(GetInputEventQueue().GetCount(), 0u);

  // Moving down from 200 to 190 raises the top-down y from 400 to 410, hence a delta of +10.
  input.mousePosition = {110.0f, 190.0f};
  const InputEvent drag = Build(Pointer(UiMessageKind::kPointerMove, 0, kUiHeldRight | kUiHeldMiddle));
  EXPECT_EQ(drag.type, 3);
  // With right and middle both held the button is 3, which is neither right (1) nor middle (2)
  // alone.
  EXPECT_EQ(drag.button, 3);
  EXPECT_EQ(drag.deltaX, 10.0f);
  EXPECT_EQ(drag.deltaY, 10.0f);
  EXPECT_EQ(Build(Pointer(UiMessageKind::kPointerMove, 0, kUiHeldLeft)).type, 11);  // same place again

  // A double click is an ordinary press, type 0, with a click count of 2. Unlike a move, it makes
  // an event although the pointer has stayed put.
  const InputEvent doubleRight = Build(Pointer(UiMessageKind::kButtonDoubleClick, 1));
  EXPECT_EQ(doubleRight.type, 0);
  EXPECT_EQ(doubleRight.button, 1);
  EXPECT_EQ(doubleRight.clickCount, 2);
  const InputEvent upMiddle = Build(Pointer(UiMessageKind::kButtonUp, 2));
  EXPECT_EQ(upMiddle.type, 1);
  EXPECT_EQ(upMiddle.button, 2);
  EXPECT_EQ(upMiddle.clickCount, 1);
  EXPECT_EQ(Build(Pointer(UiMessageKind::kButtonDown, 5)).type, 11);
}

TEST_F(UiEvents, WheelsScrollWithoutTouchingTheMoveDeltas) {
  input.mousePosition = {10.0f, 10.0f};
  UiMessage horizontal = Pointer(UiMessageKind::kHorizontalWheel);
  horizontal.wheelNotches = 1.0f;
  const InputEvent right = Build(horizontal);
  EXPECT_EQ(right.type, 6);
  // Only the sign is checked, so the distance scrolled per notch can change without breaking this
  // test.
  EXPECT_GT(right.deltaX, 0.0f);
  EXPECT_EQ(right.deltaY, 0.0f);

  UiMessage vertical = Pointer(UiMessageKind::kWheel);
  vertical.wheelNotches = 1.0f;  // away from the player scrolls up the page
  // The vertical sign is reversed: a positive notch count gives a negative deltaY, while the
  // horizontal wheel keeps its sign.
  const InputEvent up = Build(vertical);
  EXPECT_EQ(up.type, 6);
  EXPECT_EQ(up.deltaX, 0.0f);
  EXPECT_LT(up.deltaY, 0.0f);

  // The wheel still became the previous mouse event: a move to the same place is nothing.
  EXPECT_EQ(Build(Pointer(UiMessageKind::kPointerMove)).type, 11);
}

TEST_F(UiEvents, CommittedTextQueuesEveryUnitAndAppendsItAsTypedText) {
  CommitTypedText(0, "a\xc3\xa9\xf0\x9f\x98\x80");  // a, e acute, a character beyond 16 bits
  // The last character is 0x1F600. Less 0x10000 that is 0xF600, whose upper bits 0x3D and lower
  // ten bits 0x200 give the pair 0xD83D, 0xDE00.
  const uint16_t expected[] = {0x61, 0xe9, 0xd83d, 0xde00};
  ASSERT_EQ(GetInputEventQueue().GetCount(), 4u);
  for (uint32_t n = 0; n < 4; ++n) EXPECT_EQ(GetInputEventQueue().At(n).character, expected[n]);
  // The two halves must be joined before encoding to give these four bytes; one half alone has no
  // valid UTF-8 form.
  EXPECT_STREQ(input.inputString.CStr(), "a\xc3\xa9\xf0\x9f\x98\x80");

  // The unmatched half must not spoil what follows: the euro sign after it is still appended, as
  // three bytes.
  AppendUnitToTypedText(0xd800);  // half a pair is no text
  AppendUnitToTypedText(u'\u20ac');
  EXPECT_STREQ(input.inputString.CStr(), "a\xc3\xa9\xf0\x9f\x98\x80\xe2\x82\xac");
}

TEST_F(UiEvents, WithoutAnInputManagerNothingIsTypedAndEventsSitAtTheOrigin) {
  // The fixture's input object outlives its slot entry, so its empty string at the end shows that
  // nothing was written to it.
  SetGlobalSlot(kSlotInputConfig, nullptr);
  AppendUnitToTypedText(u'x');
  const InputEvent event = Build(Key(UiMessageKind::kKeyDown, 'x'));
  EXPECT_EQ(event.type, 4);
  EXPECT_EQ(event.positionX, 0.0f);
  EXPECT_STREQ(input.inputString.CStr(), "");
}

}  // namespace
