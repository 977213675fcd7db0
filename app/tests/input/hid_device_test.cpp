// HID controllers and the manager's device half on fake devices: slot layout from hand-written
// report descriptors, reports into axes, buttons and hats, bad descriptors, hot-plug and joystick
// numbering, and raw mouse packets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "app/input/hid_device.h"
#include "app/input/input_config.h"
#include "app/input/raw_input_manager.h"
#include "app/input/xinput_binding.h"
#include "app/tests/input/fake_hid_devices.h"
#include "foundation/tests/report_capture.h"
#include "objects/interfaces/global_slots.h"

namespace {

// A controller's descriptor: `buttons` one-bit buttons (padded to bytes), then 8-bit values of the
// given generic-desktop usages, then a 4-bit hat of the given range (none when 0) and padding.
std::vector<uint8_t> Descriptor(uint8_t usage, int buttons, const std::vector<uint8_t>& values, int hatRange = 8,
                                int valueMax = 255) {
  std::vector<uint8_t> d = {0x05, 0x01, 0x09, usage, 0xA1, 0x01};
  if (buttons > 0) {
    d.insert(d.end(), {0x05, 0x09, 0x19, 0x01, 0x29, static_cast<uint8_t>(buttons), 0x15, 0x00, 0x25, 0x01, 0x75,
                       0x01, 0x95, static_cast<uint8_t>(buttons), 0x81, 0x02});
    if (buttons % 8 != 0) d.insert(d.end(), {0x75, static_cast<uint8_t>(8 - buttons % 8), 0x95, 0x01, 0x81, 0x01});
  }
  if (!values.empty()) {
    d.insert(d.end(), {0x05, 0x01});
    for (uint8_t value : values) d.insert(d.end(), {0x09, value});
    d.insert(d.end(), {0x15, 0x00, 0x26, static_cast<uint8_t>(valueMax & 0xFF), static_cast<uint8_t>(valueMax >> 8),
                       0x75, 0x08, 0x95, static_cast<uint8_t>(values.size()), 0x81, 0x02});
  }
  if (hatRange > 0) {
    d.insert(d.end(), {0x05, 0x01, 0x09, 0x39, 0x15, 0x00, 0x25, static_cast<uint8_t>(hatRange - 1), 0x75, 0x04, 0x95,
                       0x01, 0x81, 0x42, 0x75, 0x04, 0x95, 0x01, 0x81, 0x01});
  }
  d.push_back(0xC0);
  return d;
}

struct HidTest : ::testing::Test {
  void SetUp() override { SetGlobalSlot(kSlotInputConfig, &input); }
  void TearDown() override {
    DestroyRawInputManager();
    BindXInputEntry(nullptr);
    BindXInputDevicePathCheck(nullptr);
    SetGlobalSlot(kSlotInputConfig, nullptr);
  }
  InputConfig input{kMemoryTagDefault, 0};
  FakeHidDevices fakes;
};

// Reports of the given kind raised so far in the capture's scope.
size_t CountReports(uint32_t flags) {
  size_t count = 0;
  for (const CapturedReport& report : ReportCapture::Reports()) count += report.flags == flags ? 1 : 0;
  return count;
}

int32_t SlotOf(const HidDevice& device, uint16_t dataIndex, HidDevice::Handler expected) {
  int32_t slot = -1;
  return device.GetHandler(dataIndex, &slot) == expected ? slot : -100;
}

TEST_F(HidTest, AxesSlidersAndHatsTakeSlotsInSortedOrderAndButtonsAtLeastTwenty) {
  // X, Y, Rz, a slider and a hat: slots 0, 1, 2, 3 and 4-5, whatever the usages' numbers.
  fakes.Add("/fake/pad", Descriptor(0x05, 5, {0x30, 0x31, 0x35, 0x36}), "Pad");
  HidDevice pad(0);
  ASSERT_TRUE(pad.Open("/fake/pad", 0));
  EXPECT_EQ(pad.GetProductName(), "Pad");
  for (uint16_t i = 0; i < 5; ++i) EXPECT_EQ(SlotOf(pad, i, HidDevice::Handler::kButton), i);
  for (uint16_t i = 0; i < 4; ++i) EXPECT_EQ(SlotOf(pad, 5 + i, HidDevice::Handler::kAxis), i);
  EXPECT_EQ(SlotOf(pad, 9, HidDevice::Handler::kHat), 4);
  EXPECT_EQ(pad.GetButtonBitCount(), 20u);

  // The order of the usages in the report does not matter: Rz first still lands after X and Y.
  fakes.Add("/fake/reordered", Descriptor(0x04, 32, {0x35, 0x30, 0x31}, 0), "Stick");
  HidDevice stick(1);
  ASSERT_TRUE(stick.Open("/fake/reordered", 0));
  EXPECT_EQ(stick.GetButtonBitCount(), 32u);
  EXPECT_EQ(SlotOf(stick, 32, HidDevice::Handler::kAxis), 2);
  EXPECT_EQ(SlotOf(stick, 33, HidDevice::Handler::kAxis), 0);
  EXPECT_EQ(SlotOf(stick, 34, HidDevice::Handler::kAxis), 1);

  // A third slider-type value, and hats whose range is not eight, get no slot.
  fakes.Add("/fake/extra", Descriptor(0x04, 0, {0x36, 0x37, 0x38}, 9), "Extra");
  HidDevice extra(2);
  ASSERT_TRUE(extra.Open("/fake/extra", 0));
  EXPECT_EQ(SlotOf(extra, 0, HidDevice::Handler::kAxis), 0);
  EXPECT_EQ(SlotOf(extra, 1, HidDevice::Handler::kAxis), 1);
  EXPECT_EQ(SlotOf(extra, 2, HidDevice::Handler::kNone), -1);
  EXPECT_EQ(SlotOf(extra, 3, HidDevice::Handler::kNone), -1);
}

TEST_F(HidTest, ReportsBecomeAxesButtonEventsAndHatDirections) {
  fakes.Add("/fake/pad", Descriptor(0x05, 5, {0x30, 0x31, 0x35, 0x36}), "Pad");
  HidDevice pad(0);
  ASSERT_TRUE(pad.Open("/fake/pad", 0));
  JoystickState* state = pad.GetState();
  ASSERT_NE(state, nullptr);
  // Buttons 0 and 2, X 0, Y 128, Rz 255, slider 64, hat 2 (right).
  ASSERT_TRUE(fakes.Send("/fake/pad", {0x05, 0, 128, 255, 64, 0x02}));
  // A report of the wrong length is not read.
  ASSERT_TRUE(fakes.Send("/fake/pad", {0x1F, 0, 0}));
  ASSERT_TRUE(pad.Poll());
  EXPECT_FLOAT_EQ(state->axes[0], -1.0f);
  EXPECT_NEAR(state->axes[1], 1.0f / 255.0f, 1e-6f);
  EXPECT_FLOAT_EQ(state->axes[2], 1.0f);
  EXPECT_FLOAT_EQ(state->axes[4], 1.0f);
  EXPECT_FLOAT_EQ(state->axes[5], 0.0f);
  ASSERT_EQ(state->buttonEvents.size(), 2u);
  EXPECT_EQ(state->buttonEvents[0].code, 0);
  EXPECT_EQ(state->buttonEvents[1].code, 2);
  EXPECT_EQ(state->buttonEvents[1].down, 1);
  state->buttonEvents.clear();
  // Button 2 released (absent from the report), the hat centred (outside its range).
  ASSERT_TRUE(fakes.Send("/fake/pad", {0x01, 0, 128, 255, 64, 0x0F}));
  ASSERT_TRUE(pad.Poll());
  ASSERT_EQ(state->buttonEvents.size(), 1u);
  EXPECT_EQ(state->buttonEvents[0].code, 2);
  EXPECT_EQ(state->buttonEvents[0].down, 0);
  EXPECT_FLOAT_EQ(state->axes[4], 0.0f);
  // Going inactive clears what the buttons held: the same report then presses button 0 again.
  state->buttonEvents.clear();
  pad.Reset(false);
  ASSERT_TRUE(fakes.Send("/fake/pad", {0x01, 0, 128, 255, 64, 0x0F}));
  ASSERT_TRUE(pad.Poll());
  ASSERT_EQ(state->buttonEvents.size(), 1u);
  EXPECT_EQ(state->buttonEvents[0].code, 0);

  // Unplugging: the next poll fails, closes the device and warns once.
  ReportCapture reports;
  fakes.Unplug("/fake/pad");
  EXPECT_FALSE(pad.Poll());
  EXPECT_FALSE(pad.IsOpen());
  EXPECT_EQ(CountReports(kReportWarning), 1u);
  EXPECT_TRUE(pad.Poll());  // closed: nothing to do
}

TEST_F(HidTest, AControllerInASlotTakesItsTriggersFromTheSlot) {
  BindXInputDevicePathCheck([](const char*) { return true; });
  static uint8_t left = 255;
  BindXInputEntry([](uint32_t index, OsGamepadState* state) -> uint32_t {
    if (index != 1) return kControllerNotConnected;
    state->leftTrigger = left;
    state->rightTrigger = 51;
    return 0;
  });
  fakes.Add("/fake/pad", Descriptor(0x05, 5, {0x30}), "Pad");
  HidDevice pad(0);
  ASSERT_TRUE(pad.Open("/fake/pad", 0x1));  // slot 0 is taken
  ASSERT_EQ(pad.GetState()->isXInput, 1);
  EXPECT_EQ(pad.GetState()->xinputUserIndex, 1);
  ASSERT_TRUE(fakes.Send("/fake/pad", {0, 0, 0}));
  ASSERT_TRUE(pad.Poll());
  EXPECT_FLOAT_EQ(pad.GetState()->axes[8], 1.0f);
  EXPECT_FLOAT_EQ(pad.GetState()->axes[9], 0.2f);
  BindXInputEntry([](uint32_t, OsGamepadState*) -> uint32_t { return kControllerNotConnected; });
  ASSERT_TRUE(fakes.Send("/fake/pad", {0, 0, 0}));
  ASSERT_TRUE(pad.Poll());
  EXPECT_FLOAT_EQ(pad.GetState()->axes[8], 0.0f);
  EXPECT_FLOAT_EQ(pad.GetState()->axes[9], 0.0f);
}

TEST_F(HidTest, BadDescriptorsAndOtherDevicesAreNeverControllers) {
  // A value of logical range 0 would divide by zero: it gets no slot, the other one does.
  fakes.Add("/fake/flat", Descriptor(0x04, 0, {0x30}, 0, 0), "Flat");
  HidDevice flat(0);
  if (flat.Open("/fake/flat", 0)) {
    EXPECT_EQ(SlotOf(flat, 0, HidDevice::Handler::kNone), -1);
  }
  std::vector<uint8_t> truncated = Descriptor(0x05, 5, {0x30});
  truncated.resize(truncated.size() - 7);
  fakes.Add("/fake/truncated", truncated, "Cut");
  fakes.Add("/fake/keyboard", Descriptor(0x06, 8, {0x30}), "Keyboard");
  fakes.Add("/fake/mouse", Descriptor(0x02, 3, {0x30, 0x31}), "Mouse");
  fakes.Deny("/fake/held");
  ReportCapture reports;
  HidDevice device(0);
  EXPECT_FALSE(device.Open("/fake/truncated", 0));
  EXPECT_EQ(CountReports(kReportError), 1u);  // named, with the reason
  EXPECT_FALSE(device.IsOpen());
  EXPECT_FALSE(device.Open("/fake/keyboard", 0));
  EXPECT_FALSE(device.Open("/fake/mouse", 0));
  EXPECT_FALSE(device.Open("/fake/held", 0));  // access denied: no report
  EXPECT_FALSE(device.Open("/fake/missing", 0));
  EXPECT_EQ(CountReports(kReportError), 1u);
  // System and consumer controls are never controllers.
  fakes.Add("/fake/power", {0x05, 0x01, 0x09, 0x80, 0xA1, 0x01, 0x09, 0x81, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95,
                            0x01, 0x81, 0x02, 0x75, 0x07, 0x95, 0x01, 0x81, 0x01, 0xC0},
            "Power");
  fakes.Add("/fake/volume", {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x09, 0xE9, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95,
                             0x01, 0x81, 0x02, 0x75, 0x07, 0x95, 0x01, 0x81, 0x01, 0xC0},
            "Volume");
  EXPECT_FALSE(device.Open("/fake/power", 0));
  EXPECT_FALSE(device.Open("/fake/volume", 0));
  EXPECT_EQ(CountReports(kReportError), 1u);
}

TEST_F(HidTest, ASignedAxisReadsOverItsOwnLogicalRange) {
  // One 8-bit X axis of logical range -127..127.
  fakes.Add("/fake/signed", {0x05, 0x01, 0x09, 0x04, 0xA1, 0x01, 0x09, 0x30, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95,
                             0x01, 0x81, 0x02, 0xC0},
            "Signed");
  HidDevice stick(0);
  ASSERT_TRUE(stick.Open("/fake/signed", 0));
  struct Case {
    uint8_t byte;
    float value;
  };
  for (const Case& c : {Case{0x81, -1.0f}, Case{0x00, 0.0f}, Case{0x7F, 1.0f}, Case{0x80, -1.0f}, Case{0xC1, -63.0f / 127.0f}}) {
    ASSERT_TRUE(fakes.Send("/fake/signed", {c.byte}));
    ASSERT_TRUE(stick.Poll());
    EXPECT_FLOAT_EQ(stick.GetState()->axes[0], c.value) << int(c.byte);
  }
}

TEST_F(HidTest, JoystickNumbersAreNeverReusedAndAReturningDeviceKeepsItsNumber) {
  for (const char* path : {"/fake/a", "/fake/b", "/fake/c"}) fakes.Add(path, Descriptor(0x05, 5, {0x30, 0x31}), path + 6);
  CreateRawInputManager(1);
  RawInputManager* manager = GetRawInputManager();
  ASSERT_NE(manager, nullptr);
  ASSERT_TRUE(manager->OnDeviceChange("/fake/a", true));
  ASSERT_TRUE(manager->OnDeviceChange("/fake/b", true));
  ASSERT_TRUE(manager->OnDeviceChange("/fake/missing", true));  // not opened: no number taken
  ASSERT_TRUE(manager->OnDeviceChange("/fake/c", true));
  EXPECT_EQ(manager->NextJoystickNumber(), 3);
  ASSERT_TRUE(fakes.Send("/fake/b", {0, 0, 255, 0x0F}));
  manager->PollDevices();
  EXPECT_FLOAT_EQ(manager->JoystickStates().at(1)->axes[1], 1.0f);

  // 0 and 2 open, 1 unplugged: three names, the middle one empty.
  ASSERT_TRUE(manager->OnDeviceChange("/fake/b", false));
  std::vector<CoreString> names;
  ASSERT_TRUE(manager->GetJoystickNames(names));
  ASSERT_EQ(names.size(), 3u);
  EXPECT_STREQ(names[0].CStr(), "a");
  EXPECT_STREQ(names[1].CStr(), "");
  EXPECT_STREQ(names[2].CStr(), "c");

  // It comes back at its path in other letters: number 1, its name, and a fresh state.
  ASSERT_TRUE(manager->OnDeviceChange("/FAKE/B", true));
  EXPECT_EQ(manager->NextJoystickNumber(), 3);
  ASSERT_TRUE(manager->GetJoystickNames(names));
  EXPECT_STREQ(names[1].CStr(), "b");
  EXPECT_FLOAT_EQ(manager->JoystickStates().at(1)->axes[1], 0.0f);
  EXPECT_EQ(manager->Devices().size(), 3u);

  // The frame hands the axes and buttons to the input configuration under 1-based numbers.
  ASSERT_TRUE(fakes.Send("/fake/c", {0x01, 255, 0, 0x0F}));
  manager->SetEnabled(true);
  UpdateRawInputDevices(false);
  EXPECT_FLOAT_EQ(input.GetJoystickAxis(3, 0), 1.0f);
  EXPECT_TRUE(input.GetKey(kFirstAnyJoystickButtonKey));
  EXPECT_TRUE(input.GetKey(kFirstJoystickButtonKey + 20 * 2));
  // Going inactive lets go of the buttons and axes.
  UnacquireRawInput();
  EXPECT_FLOAT_EQ(input.GetJoystickAxis(3, 0), 0.0f);
  EXPECT_TRUE(input.GetKeyUp(kFirstAnyJoystickButtonKey));
}

// A source that hands out one packet of the given size, after asking once for a larger buffer.
struct PacketFeed {
  std::vector<uint8_t> bytes;
  int32_t calls = 0;
  bool everGrowing = false;
};
int32_t Feed(void* context, void* buffer, uint32_t* size) {
  auto* feed = static_cast<PacketFeed*>(context);
  ++feed->calls;
  const uint32_t wanted = static_cast<uint32_t>(feed->bytes.size()) + (feed->everGrowing ? feed->calls : 0);
  if (*size < wanted) {
    *size = wanted;
    return kRawInputBufferTooSmall;
  }
  std::memcpy(buffer, feed->bytes.data(), feed->bytes.size());
  *size = static_cast<uint32_t>(feed->bytes.size());
  return 0;
}

PacketFeed MousePacket(uint16_t flags, uint16_t buttonFlags, int16_t wheel, int32_t x, int32_t y, size_t size = 32) {
  RawInputPacket packet = {};
  packet.type = kRawInputTypeMouse;
  packet.flags = flags;
  packet.buttonFlags = buttonFlags;
  packet.buttonData = wheel;
  packet.lastX = x;
  packet.lastY = y;
  PacketFeed feed;
  feed.bytes.resize(std::max(size, sizeof packet));
  std::memcpy(feed.bytes.data(), &packet, sizeof packet);
  return feed;
}

TEST_F(HidTest, MousePacketsAddMotionAndAtMostOneWheelNotchEach) {
  RawInputManager manager;
  manager.SetEnabled(true);
  struct Case {
    uint16_t flags, buttonFlags;
    int16_t wheel;
    int32_t x, y;
    float vertical, horizontal, motionX;
  };
  const Case cases[] = {
      {0, kRawMouseWheel, 120, 0, 0, 1.0f, 0.0f, 0.0f},
      {0, kRawMouseWheel, -240, 0, 0, -1.0f, 0.0f, 0.0f},
      {0, kRawMouseWheel, 0, 0, 0, 0.0f, 0.0f, 0.0f},
      {0, kRawMouseHorizontalWheel, 120, 3, 4, 0.0f, 1.0f, 3.0f},
      {kRawMouseAbsolute, kRawMouseWheel, 120, 500, 500, 1.0f, 0.0f, 0.0f},  // wheel, no motion
  };
  for (const Case& c : cases) {
    manager.Update(true);  // forgets what came before
    PacketFeed feed = MousePacket(c.flags, c.buttonFlags, c.wheel, c.x, c.y);
    EXPECT_EQ(manager.ReadRawInput(&Feed, &feed), 0);
    EXPECT_FLOAT_EQ(manager.WheelVertical(), c.vertical) << c.wheel;
    EXPECT_FLOAT_EQ(manager.WheelHorizontal(), c.horizontal);
    EXPECT_FLOAT_EQ(manager.MouseDeltaX(), c.motionX);
  }
  // A 1,500-byte packet is read through a heap buffer of its size.
  manager.Update(true);
  PacketFeed large = MousePacket(0, 0, 0, 7, -2, 1500);
  manager.ReadRawInput(&Feed, &large);
  EXPECT_EQ(large.calls, 2);
  EXPECT_FLOAT_EQ(manager.MouseDeltaX(), 7.0f);
  EXPECT_FLOAT_EQ(manager.MouseDeltaY(), -2.0f);
  // One that keeps asking for more is given up after 1,000 attempts.
  PacketFeed growing = MousePacket(0, 0, 0, 1, 1, 1500);
  growing.everGrowing = true;
  manager.ReadRawInput(&Feed, &growing);
  EXPECT_EQ(growing.calls, kRawInputReadAttempts);
  // The frame hands motion and wheel over and clears them.
  PacketFeed wheel = MousePacket(0, kRawMouseWheel, 120, 4, 6);
  manager.ReadRawInput(&Feed, &wheel);
  ASSERT_TRUE(manager.Update(false));
  EXPECT_FLOAT_EQ(input.scrollDelta.y, 1.0f);
  EXPECT_FLOAT_EQ(input.mouseMotion.x, (7.0f + 4.0f) * kHorizontalMouseMotionFactor);
  EXPECT_FLOAT_EQ(manager.WheelVertical(), 0.0f);
}

}  // namespace
