/*
 * Checks the code-to-number arithmetic, the axis scaling, the refusal of nodes that are not
 * joysticks, and the folding of evdev events into a pad record. The mapping tests feed literal
 * events, so they need no hardware. Each burst goes through ApplyGamepadEvent with one state and
 * one changed flag, and its closing SYN_REPORT settles the packet number. The slot test opens the
 * real controller layer and so allows for a pad being attached.
 */
#include "platform/joystick/os_joystick.h"

#include <gtest/gtest.h>
#include <linux/input.h>

#include "platform/joystick/os_game_controller.h"

namespace {

TEST(JoystickCodes, ButtonsAndAxesGetTheirNumbers) {
  EXPECT_EQ(JoystickButtonForCode(BTN_SOUTH), 0);
  // Both blocks count from their first code: BTN_THUMBR is 0x13e - 0x130 = 14 and BTN_DEAD is
  // 0x12f - 0x120 = 15, so gamepad and joystick buttons share numbers.
  EXPECT_EQ(JoystickButtonForCode(BTN_THUMBR), 14);
  EXPECT_EQ(JoystickButtonForCode(BTN_TRIGGER), 0);
  EXPECT_EQ(JoystickButtonForCode(BTN_DEAD), 15);
  EXPECT_EQ(JoystickButtonForCode(BTN_DPAD_RIGHT), 19);
  EXPECT_EQ(JoystickButtonForCode(KEY_A), -1);
  EXPECT_EQ(JoystickButtonForCode(BTN_LEFT), -1);  // a mouse button
  EXPECT_EQ(JoystickAxisForCode(ABS_X), 0);
  EXPECT_EQ(JoystickAxisForCode(ABS_BRAKE), 10);
  // ABS_HAT3Y is code 23 but axis 18, because the numbers run on across the gap in the codes after
  // ABS_BRAKE.
  EXPECT_EQ(JoystickAxisForCode(ABS_HAT3Y), 18);
  EXPECT_EQ(JoystickAxisForCode(ABS_MISC), 25);
  EXPECT_EQ(JoystickAxisForCode(ABS_MT_POSITION_X), -1);
  // These sweeps check the upper bound only; a code without a number gives -1 and passes.
  for (uint32_t code = 0; code <= ABS_MAX; ++code) EXPECT_LT(JoystickAxisForCode(code), kOsJoystickAxisCount);
  for (uint32_t code = 0; code <= KEY_MAX; ++code) EXPECT_LT(JoystickButtonForCode(code), kOsJoystickButtonCount);

  EXPECT_FLOAT_EQ(NormalizeJoystickAxis(0, 0, 255), -1.0f);
  EXPECT_FLOAT_EQ(NormalizeJoystickAxis(255, 0, 255), 1.0f);
  EXPECT_FLOAT_EQ(NormalizeJoystickAxis(0, -100, 100), 0.0f);
  // A value outside its range is held at the end, and the range 7 to 7 below gives 0 instead of
  // dividing by zero.
  EXPECT_FLOAT_EQ(NormalizeJoystickAxis(500, -100, 100), 1.0f);
  EXPECT_FLOAT_EQ(NormalizeJoystickAxis(5, 7, 7), 0.0f);
}

TEST(JoystickDevices, NonJoysticksAndMissingNodesDoNotOpen) {
  EXPECT_EQ(OpenOsJoystick(nullptr), nullptr);
  EXPECT_EQ(OpenOsJoystick("/nonexistent/event0"), nullptr);
  EXPECT_EQ(OpenOsJoystick("/dev/null"), nullptr);  // not an input device
  EXPECT_FALSE(IsOsGamepadDevice("/dev/null"));
  // Reading from a null joystick gives the same -1 as a device that went away.
  EXPECT_EQ(ReadOsJoystickEvents(nullptr, nullptr, 0), -1);
  EXPECT_STREQ(GetOsJoystickName(nullptr), "");
}

// A recorded burst from a pad: A and the right shoulder pressed, the left stick pushed up and
// right, the right trigger half-way, the hat to the left; then everything released.
struct Recorded {
  uint16_t type, code;
  int32_t value;
};
constexpr Recorded kPress[] = {{EV_KEY, BTN_SOUTH, 1},  {EV_KEY, BTN_TR, 1},    {EV_ABS, ABS_X, 32767},
                               {EV_ABS, ABS_Y, -32768}, {EV_ABS, ABS_RZ, 128},  {EV_ABS, ABS_HAT0X, -1},
                               {EV_KEY, BTN_X, 1},      {EV_SYN, SYN_REPORT, 0}};
constexpr Recorded kRelease[] = {{EV_KEY, BTN_SOUTH, 0}, {EV_KEY, BTN_TR, 0},   {EV_ABS, ABS_X, 0},
                                 {EV_ABS, ABS_Y, 0},     {EV_ABS, ABS_RZ, 0},   {EV_ABS, ABS_HAT0X, 0},
                                 {EV_KEY, BTN_X, 0},     {EV_SYN, SYN_REPORT, 0}};

TEST(GamepadMapping, RecordedEventsFillThePadRecord) {
  OsGamepadState state = {};
  GamepadAxisRanges ranges;
  bool changed = false;
  for (const Recorded& event : kPress) ApplyGamepadEvent(state, ranges, event.type, event.code, event.value, &changed);
  // Seven changes closed by one SYN_REPORT count as one packet.
  EXPECT_EQ(state.packetNumber, 1u);
  EXPECT_EQ(state.buttons, kPadA | kPadRightShoulder | kPadDpadLeft | kPadX);
  EXPECT_EQ(state.thumbLX, 32767);
  // Flipping -32768 would give 32768, one more than a signed 16-bit value holds, so 32767 is
  // expected.
  EXPECT_EQ(state.thumbLY, 32767);  // up is positive in the pad record
  EXPECT_EQ(state.rightTrigger, 128);
  EXPECT_EQ(state.leftTrigger, 0);

  // A report without a change keeps the packet number.
  ApplyGamepadEvent(state, ranges, EV_KEY, BTN_SOUTH, 1, &changed);
  ApplyGamepadEvent(state, ranges, EV_SYN, SYN_REPORT, 0, &changed);
  EXPECT_EQ(state.packetNumber, 1u);

  for (const Recorded& event : kRelease) ApplyGamepadEvent(state, ranges, event.type, event.code, event.value, &changed);
  EXPECT_EQ(state.packetNumber, 2u);
  EXPECT_EQ(state.buttons, 0);
  EXPECT_EQ(state.thumbLX, 0);
  EXPECT_EQ(state.thumbLY, 0);

  // A pad with 0-255 sticks, 0-1023 triggers and digital trigger buttons.
  ranges = {0, 255, 0, 1023};
  OsGamepadState other = {};
  ApplyGamepadEvent(other, ranges, EV_ABS, ABS_RX, 0, &changed);
  ApplyGamepadEvent(other, ranges, EV_ABS, ABS_Z, 1023, &changed);
  ApplyGamepadEvent(other, ranges, EV_KEY, BTN_TR2, 1, &changed);
  // The stick's raw 0 is the low end of 0-255 and stretches to -32768, while trigger value 1023
  // shrinks to 255.
  EXPECT_EQ(other.thumbRX, -32768);
  EXPECT_EQ(other.leftTrigger, 255);
  // BTN_TR2 has no travel to report, so a press counts as a fully pulled trigger.
  EXPECT_EQ(other.rightTrigger, 255);
}

TEST(GamepadSlots, WithoutControllersEverySlotIsNotConnected) {
  ASSERT_TRUE(OpenOsGamepads());
  OsGamepadState state = {};
  // Slots 4 and 5 lie past the last controller slot and must report not connected even with pads
  // attached.
  for (uint32_t slot = 0; slot < 6; ++slot) {
    if (slot < 4 && GetOsGamepadState(slot, &state) == 0) continue;  // a machine with a pad attached
    EXPECT_EQ(GetOsGamepadState(slot, &state), kControllerNotConnected);
  }
  CloseOsGamepads();
  EXPECT_EQ(GetOsGamepadState(0, &state), kControllerNotConnected);
}

}  // namespace
