/*
 * Follows input from its sources (key symbols, mouse packets, HID reports and window events) to
 * the input configuration. A RawInputManager collects events during a frame, and Update hands them
 * over and clears them, so the tests feed one side and read keys, motion and axes on the other.
 * Window positions are converted through the display manager, which is why the fixture installs
 * one of fixed size. Most tests use a local manager; the window event test needs the global one,
 * because HandleWindowInput and the touch functions work through it.
 */
#include "app/input/raw_input_manager.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/input/input_config.h"
#include "app/input/input_event_queue.h"
#include "app/input/window_input.h"
#include "app/tests/input/fake_hid_devices.h"
#include "app/tests/input/input_queue_fixture.h"
#include "app/window/display_manager.h"
#include "objects/interfaces/global_slots.h"

namespace {

// A display manager of a fixed screen and picture viewport.
class FixedScreen : public DisplayManager {
 public:
  FixedScreen(int32_t width, int32_t height, LetterboxViewport view) : width_(width), height_(height), view_(view) {}
  bool SetResolution(int32_t, int32_t, bool, int32_t) override { return true; }
  int32_t GetWidth() const override { return width_; }
  int32_t GetHeight() const override { return height_; }
  bool IsFullScreen() const override { return false; }
  LetterboxViewport GetPictureViewport() const override { return view_; }
  float GetDpi() const override { return 96.0f; }

 private:
  int32_t width_, height_;
  LetterboxViewport view_;
};

struct RawInput : InputQueueTest {
  void SetUp() override {
    InputQueueTest::SetUp();
    SetDisplayManager(&screen);
  }
  void TearDown() override {
    // Also runs after tests that never created the global manager, or have destroyed it already,
    // so it has to accept that there is none.
    DestroyRawInputManager();
    SetDisplayManager(nullptr);
    InputQueueTest::TearDown();
  }
  FixedScreen screen{800, 600, {0, 0, 800, 600, 1.0f, 1.0f}};
};

RawInputPacket Motion(int32_t x, int32_t y) {
  RawInputPacket packet = {};
  packet.lastX = x;
  packet.lastY = y;
  return packet;
}
// A full wheel step is 120, which reaches scrollDelta as 1.
RawInputPacket Wheel(int16_t delta) {
  RawInputPacket packet = {};
  packet.buttonFlags = kRawMouseWheel;
  packet.buttonData = delta;
  return packet;
}
// The reader callback for ReadRawInput: context points to one packet, which is copied to the
// buffer, and size reports how many bytes were written.
int32_t CopyOne(void* context, void* buffer, uint32_t* size) {
  std::memcpy(buffer, context, sizeof(RawInputPacket));
  *size = sizeof(RawInputPacket);
  return 0;
}
// The packet is this call's own copy, so the pointer handed on is valid only until ReadRawInput
// returns.
void Read(RawInputManager& manager, RawInputPacket packet) { manager.ReadRawInput(&CopyOne, &packet); }

std::vector<int32_t> Codes(const RawInputManager& manager) {
  std::vector<int32_t> codes;
  for (const RawKeyEvent& event : manager.KeyEvents()) codes.push_back(event.code);
  return codes;
}

TEST_F(RawInput, KeysTranslateThroughTheOneTable) {
  struct Case {
    uint32_t keysym;
    std::vector<int32_t> codes;
  };
  // A symbol can give several codes or none: XK_Alt_R gives 313 and then 307, and a symbol without
  // an entry gives an empty list. XK_A gives 97, the code of the lower-case letter.
  const Case cases[] = {
      {XK_Control_R, {305}},  {XK_Control_L, {306}},       {XK_ISO_Level3_Shift, {313, 307}},
      {XK_Alt_R, {313, 307}}, {XK_Alt_L, {308}},           {XK_Shift_L, {304}},
      {XK_Shift_R, {303}},    {XK_KP_Enter, {271}},        {XK_Return, {13}},
      {XK_A, {97}},           {XK_F15, {296}},             {0x1234567, {}},
      {XK_Super_L, {310}},    {XK_Super_R, {309}},         {XK_KP_7, {263}},
  };
  RawInputManager manager;
  manager.SetEnabled(true);
  for (const Case& c : cases) {
    manager.Update(true);  // clears the frame's events
    manager.OnKeyEvent(c.keysym, true);
    EXPECT_EQ(Codes(manager), c.codes) << std::hex << c.keysym;
  }
}

TEST_F(RawInput, TheFrameUpdateHandsEventsToTheInputManagerOnce) {
  RawInputManager manager;
  manager.SetEnabled(true);
  manager.OnKeyEvent(XK_Control_R, true);
  manager.OnKeyEvent(XK_a, true);
  manager.OnKeyEvent(XK_a, false);
  manager.OnMouseButton(2, true);
  for (const RawInputPacket& packet : {Motion(4, 6), Motion(2, 0), Wheel(120)}) Read(manager, packet);
  ASSERT_TRUE(manager.Update(false));
  EXPECT_TRUE(input.GetKey(305));
  // The key went down and up within one frame, and both edges have to survive: the release must
  // not cancel the press.
  EXPECT_TRUE(input.GetKeyDown(97));
  EXPECT_TRUE(input.GetKeyUp(97));
  EXPECT_TRUE(input.GetKey(325));
  // The two packets add up to 4 + 2 = 6 across and 6 + 0 = 6 down, and half of each sum arrives as
  // motion.
  EXPECT_FLOAT_EQ(input.mouseMotion.x, 3.0f);
  EXPECT_FLOAT_EQ(input.mouseMotion.y, -3.0f);  // the window system's down is the engine's minus
  EXPECT_FLOAT_EQ(input.scrollDelta.y, 1.0f);
  EXPECT_TRUE(manager.KeyEvents().empty());
  EXPECT_FLOAT_EQ(manager.MouseDeltaX(), 0.0f);

  // Paused: nothing reaches the input manager, and the events are still cleared.
  input.ResetFrameInput();
  manager.OnKeyEvent(XK_b, true);
  manager.Update(true);
  // 98 is the code of XK_b, whose event was dropped by the paused update and not kept for a later
  // one.
  EXPECT_FALSE(input.GetKey(98));
  EXPECT_TRUE(manager.KeyEvents().empty());

  // Keys are dropped while input is consumed.
  input.SetInputConsumed(true);
  manager.OnKeyEvent(XK_b, true);
  manager.Update(false);
  EXPECT_FALSE(input.GetKey(98));

  // Disabling releases every key.
  manager.SetEnabled(false);
  // 305 and 325 have been held since the first update, with no release event for either, so these
  // edges come from disabling alone.
  EXPECT_TRUE(input.GetKeyUp(305));
  EXPECT_TRUE(input.GetKeyUp(325));
}

TEST_F(RawInput, JoystickNamesAndFrameState) {
  RawInputManager manager;
  // The old entry shows that the list is emptied even when there are no joysticks.
  std::vector<CoreString> names = {"stale"};
  manager.GetJoystickNames(names);
  EXPECT_TRUE(names.empty());

  // A joystick of 32 buttons and one axis: buttons past the 20 the keys cover are not handed over.
  FakeHidDevices fakes;
  fakes.Add("/fake/stick", {0x05, 0x01, 0x09, 0x04, 0xA1, 0x01, 0x05, 0x09, 0x19, 0x01, 0x29, 0x20, 0x15, 0x00,
                            0x25, 0x01, 0x75, 0x01, 0x95, 0x20, 0x81, 0x02, 0x05, 0x01, 0x09, 0x31, 0x15, 0x00,
                            0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0},
            "Stick");
  ASSERT_TRUE(manager.OnDeviceChange("/fake/stick", true));
  manager.GetJoystickNames(names);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_STREQ(names[0].CStr(), "Stick");

  manager.SetEnabled(true);
  // Buttons 2 and 25, the axis at 0.
  ASSERT_TRUE(fakes.Send("/fake/stick", {0x04, 0x00, 0x00, 0x02, 0x00}));
  manager.Update(false);
  // An axis byte of 0 is the low end and reads as -1. The 0 expected after disabling is therefore
  // a real reset and not the last report again.
  EXPECT_FLOAT_EQ(input.GetJoystickAxis(1, 0), -1.0f);  // the one axis takes slot 0
  // One press sets two keys, the one shared by all joysticks and the joystick's own.
  EXPECT_TRUE(input.GetKey(kFirstAnyJoystickButtonKey + 2));
  EXPECT_TRUE(input.GetKey(kFirstJoystickButtonKey + 2));  // joystick 1's button 2
  EXPECT_TRUE(manager.JoystickStates().at(0)->buttonEvents.empty());

  manager.SetEnabled(false);
  EXPECT_FLOAT_EQ(input.GetJoystickAxis(1, 0), 0.0f);
  EXPECT_FLOAT_EQ(manager.JoystickStates().at(0)->axes[0], 0.0f);
  EXPECT_TRUE(input.GetKeyUp(kFirstAnyJoystickButtonKey + 2));
}

TEST_F(RawInput, WindowPositionsAreBottomUpThroughTheLetterbox) {
  float x = -1, y = -1;
  ASSERT_TRUE(WindowToScreenPosition(1, 0, 0, false, &x, &y));
  EXPECT_FLOAT_EQ(x, 0.0f);
  // Rows are flipped within the height of 600: row 0 becomes 600 - 1 - 0 = 599, and row 599
  // becomes 0.
  EXPECT_FLOAT_EQ(y, 599.0f);
  ASSERT_TRUE(WindowToScreenPosition(1, 799, 599, false, &x, &y));
  EXPECT_FLOAT_EQ(x, 799.0f);
  EXPECT_FLOAT_EQ(y, 0.0f);
  // Window 0 stands for no window and is refused.
  EXPECT_FALSE(WindowToScreenPosition(0, 0, 0, false, &x, &y));

  // 1280 x 1024 scaled on 1920 x 1080: bars of 285 left and right.
  FixedScreen scaled(1280, 1024, ComputeLetterbox(1920, 1080, 1280, 1024));
  SetDisplayManager(&scaled);
  // Column 10 lies inside the left bar. The fourth argument chooses between reporting it as
  // negative and clamping it to the picture.
  ASSERT_TRUE(WindowToScreenPosition(1, 10, 540, false, &x, &y));
  EXPECT_LT(x, 0.0f);  // the left bar lies outside the picture
  ASSERT_TRUE(WindowToScreenPosition(1, 10, 540, true, &x, &y));
  EXPECT_FLOAT_EQ(x, 0.0f);  // touches are held to it
  // The picture is 1280 * 1080 / 1024 = 1350 wide on the screen, so 285 + 675 is its middle, and
  // 1280 / 2 = 640. The top row becomes 1024 - 1 = 1023.
  ASSERT_TRUE(WindowToScreenPosition(1, 285 + 675, 0, false, &x, &y));
  EXPECT_FLOAT_EQ(x, 640.0f);
  EXPECT_FLOAT_EQ(y, 1023.0f);
}

TEST_F(RawInput, WindowEventsReachTheInputState) {
  CreateRawInputManager(1);
  ASSERT_TRUE(HasRawInputManager());
  OsInputEvent event;
  // The same event object serves the whole test, so fields that a step does not set keep their
  // values from earlier steps.
  event.window = 1;
  event.kind = OsInputEventKind::kMotion;
  EXPECT_EQ(input.mousePosition.y, 0.0f);
  HandleWindowInput(event);
  EXPECT_FLOAT_EQ(input.mousePosition.y, 599.0f);

  event.kind = OsInputEventKind::kButtonDown;
  event.button = 2;  // the middle button
  HandleWindowInput(event);
  EXPECT_TRUE(input.GetKey(325));
  // X11 uses buttons 4 to 7 for the wheel, so the numbers above them do not map straight on to
  // keys: 9 becomes 327.
  event.button = 9;
  HandleWindowInput(event);
  EXPECT_TRUE(input.GetKey(327));
  event.button = 5;  // the wheel toward the player
  HandleWindowInput(event);

  event.kind = OsInputEventKind::kKeyDown;
  event.keysym = XK_Control_R;
  HandleWindowInput(event);
  // The code waits in the manager's list until an update hands it over.
  EXPECT_EQ(Codes(*GetRawInputManager()), std::vector<int32_t>{305});
  event.kind = OsInputEventKind::kFocusOut;
  HandleWindowInput(event);
  EXPECT_TRUE(input.GetKeyUp(325));  // focus loss lets go of everything
  event.kind = OsInputEventKind::kKeyDown;
  HandleWindowInput(event);
  // Key events that arrive without focus are dropped and not stored. After the focus returns, the
  // same event gets through and the update sets key 305.
  EXPECT_TRUE(GetRawInputManager()->KeyEvents().empty());
  event.kind = OsInputEventKind::kFocusIn;
  HandleWindowInput(event);
  event.kind = OsInputEventKind::kKeyDown;
  HandleWindowInput(event);
  UpdateRawInputDevices(false);
  EXPECT_TRUE(input.GetKey(305));

  // The user interface saw the buttons, the wheel and the keys.
  EXPECT_GE(GetInputEventQueue().GetCount(), 5u);

  // Touches reach the tracker at clamped positions; with multi-touch off only the first finger
  // down counts until it lifts.
  SetRawMultiTouchEnabled(false);
  auto touchAt = [&](OsInputEventKind kind, int32_t id, int32_t x) {
    event.kind = kind;
    event.touchId = id;
    event.x = x;
    event.y = 0;
    HandleWindowInput(event);
  };
  // Finger 7 comes down first and becomes the primary one, so finger 8 adds nothing to the count
  // of 1 below.
  touchAt(OsInputEventKind::kTouchBegin, 7, -20);
  touchAt(OsInputEventKind::kTouchBegin, 8, 50);
  touchAt(OsInputEventKind::kTouchUpdate, 8, 60);
  AdvanceTouchFrame();
  ASSERT_EQ(GetRawTouchCount(), 1);
  EndRawInputFrame();
  EXPECT_TRUE(input.GetKey(323));  // the touch acts as the left button
  Touch touch = {};
  ASSERT_TRUE(GetRawTouch(0, touch));
  // The touch began at -20, outside the window, and was held to the picture's edge at 0.
  EXPECT_FLOAT_EQ(touch.positionX, 0.0f);
  EXPECT_TRUE(IsTouchSupported());
  touchAt(OsInputEventKind::kTouchUpdate, 8, 70);  // a later frame: still not the primary finger
  AdvanceTouchFrame();
  EXPECT_EQ(GetRawTouchCount(), 1);
  touchAt(OsInputEventKind::kTouchEnd, 7, 0);
  AdvanceTouchFrame();
  // Finger 7 has lifted, so a new finger can take over as the primary one.
  touchAt(OsInputEventKind::kTouchBegin, 9, 90);
  AdvanceTouchFrame();
  bool second = false;
  // Looks for the new finger by position at whatever index it has, so the check does not depend on
  // how many touches are listed.
  for (int32_t n = 0; n < GetRawTouchCount(); ++n) {
    if (GetRawTouch(n, touch) && touch.positionX == 90.0f) second = true;
  }
  EXPECT_TRUE(second);

  DestroyRawInputManager();
  EXPECT_FALSE(IsTouchSupported());
  EXPECT_EQ(GetRawTouchCount(), 0);
  // Without a manager the window's keys go straight to the input manager.
  event.kind = OsInputEventKind::kKeyDown;
  event.keysym = XK_Tab;
  HandleWindowInput(event);
  EXPECT_TRUE(input.GetKey(9));
}

}  // namespace
