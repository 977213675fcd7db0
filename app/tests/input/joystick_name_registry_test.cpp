/*
 * Checks how joystick names map to numbers, how system joysticks push the named ones up, and how
 * controller slots are searched. The registry tests run on a clock that reads gNow, so time passes
 * only when a test adds to it. The clock is installed before the registry is created and removed
 * after it is destroyed. The slot test binds its own query function in place of the real one.
 */
#include "app/input/joystick_name_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/input/raw_input_manager.h"
#include "app/input/xinput_binding.h"
#include "app/tests/input/fake_hid_devices.h"

namespace {

double gNow = 0.0;

struct JoystickNames : ::testing::Test {
  void SetUp() override {
    gNow = 10.0;
    SetJoystickNameClock([] { return gNow; });
    CreateJoystickNameRegistry();
  }
  void TearDown() override {
    DestroyJoystickNameRegistry();
    DestroyRawInputManager();
    SetJoystickNameClock(nullptr);
  }
};

std::vector<std::string> Texts(const std::vector<CoreString>& names) {
  std::vector<std::string> out;
  for (const CoreString& name : names) out.push_back(name.CStr());
  return out;
}

TEST_F(JoystickNames, NamedJoysticksKeepTheirNumbers) {
  EXPECT_EQ(FindOrAddJoystick(nullptr), -1);
  EXPECT_EQ(FindOrAddJoystick("left hand"), 0);
  EXPECT_EQ(FindOrAddJoystick("left hand"), 0);
  EXPECT_EQ(FindOrAddJoystick("right hand"), 1);
  EXPECT_EQ(FindJoystick("head"), -1);
  EXPECT_EQ(GetJoystickNameRegistry()->namedJoysticks.size(), 2u);
  EXPECT_EQ(FindJoystick("left han"), -1);  // the whole name, not a prefix

  // A disconnected joystick keeps its number, so "right hand" stays at 1. Its place in the list is
  // held by an empty string.
  SetJoystickConnected("left hand", false);
  EXPECT_EQ(FindJoystick("left hand"), 0);
  // The old entry shows that the call replaces the list's contents and does not add to them.
  std::vector<CoreString> names = {"stale"};
  AppendJoystickNames(names);
  EXPECT_EQ(Texts(names), (std::vector<std::string>{"", "right hand"}));
}

TEST_F(JoystickNames, SystemJoysticksComeFirstAndAreReadAtMostOnceASecond) {
  FakeHidDevices fakes;
  const std::vector<uint8_t> pad = {0x05, 0x01, 0x09, 0x05, 0xA1, 0x01, 0x09, 0x30, 0x15, 0x00, 0x25, 0x7F,
                                    0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0};
  fakes.Add("/fake/pad", pad, "Pad");
  fakes.Add("/fake/wheel", pad, "Wheel");
  CreateRawInputManager(0);
  GetRawInputManager()->OnDeviceChange("/fake/pad", true);
  // "Pad" holds number 0, so the first named joystick gets 1.
  EXPECT_EQ(FindOrAddJoystick("feed"), 1);

  // A second system joystick appears; the list is re-read only after a second.
  GetRawInputManager()->OnDeviceChange("/fake/wheel", true);
  gNow += 0.5;
  EXPECT_EQ(FindJoystick("feed"), 1);
  // 0.5 seconds after the list was read the old one still counts, with one system joystick before
  // "feed". At 1.1 seconds it is read again, finds two, and "feed" moves from 1 to 2.
  gNow += 0.6;
  EXPECT_EQ(FindJoystick("feed"), 2);
  EXPECT_EQ(FindJoystick("unknown"), -1);

  std::vector<CoreString> names;
  GetAllJoystickNames(names);
  EXPECT_EQ(Texts(names), (std::vector<std::string>{"Pad", "Wheel", "feed"}));

  // Without the registry every look-up answers -1.
  DestroyJoystickNameRegistry();
  EXPECT_EQ(FindOrAddJoystick("feed"), -1);
  // The three names from above are still in the list, so this also shows that it is emptied when
  // there is no registry.
  AppendJoystickNames(names);
  EXPECT_TRUE(names.empty());
}

// Controllers connected in slots 0 and 2; every query is counted.
int32_t gQueries = 0;
uint32_t TwoPads(uint32_t index, OsGamepadState* state) {
  ++gQueries;
  if (index != 0 && index != 2) return kControllerNotConnected;
  *state = {};
  // Makes the answering slot recognisable: slot 2 reports packet 3.
  state->packetNumber = index + 1;
  return 0;
}

TEST(ControllerSlots, FreeSlotsAndTheUnboundAnswer) {
  UnbindXInput();
  OsGamepadState state = {};
  uint32_t slot = 9;
  EXPECT_EQ(XInputGetStateOrError(0, &state), kControllerNotConnected);
  EXPECT_FALSE(FindFreeXInputSlot(0, &slot));

  BindXInputEntry(&TwoPads);
  // The first argument is a bit mask of slots already taken, and the answer is the lowest
  // connected slot outside it. Mask 1 rules out slot 0 and gives 2; mask 1 | 4 rules out both pads
  // and leaves only the unconnected slots 1 and 3, so the search fails.
  EXPECT_TRUE(FindFreeXInputSlot(0, &slot));
  EXPECT_EQ(slot, 0u);
  EXPECT_TRUE(FindFreeXInputSlot(1, &slot));
  EXPECT_EQ(slot, 2u);
  EXPECT_FALSE(FindFreeXInputSlot(1 | 4, &slot));
  gQueries = 0;
  EXPECT_FALSE(FindFreeXInputSlot(0xF, &slot));
  EXPECT_EQ(gQueries, 0);  // nothing asked when every slot is taken
  EXPECT_EQ(XInputGetStateOrError(2, &state), 0u);
  EXPECT_EQ(state.packetNumber, 3u);
  EXPECT_EQ(XInputGetStateOrError(1, &state), kControllerNotConnected);

  // The evdev layer on a machine without pads: bound, and every slot not connected.
  UnbindXInput();
  ASSERT_TRUE(BindXInput());
  EXPECT_TRUE(IsXInputBound());
  for (uint32_t index = 0; index < 4; ++index) {
    const uint32_t answer = XInputGetStateOrError(index, &state);
    EXPECT_TRUE(answer == 0 || answer == kControllerNotConnected) << answer;  // 0 only with a pad attached
  }
  EXPECT_FALSE(IsXInputDevicePath("/dev/null"));
  EXPECT_FALSE(IsXInputDevicePath(nullptr));
  UnbindXInput();
  EXPECT_EQ(XInputGetStateOrError(0, &state), kControllerNotConnected);
}

}  // namespace
