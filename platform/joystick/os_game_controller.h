// Game controllers in the common pad model (two sticks, two analog triggers, a dpad and fourteen
// buttons) over evdev gamepads, in four numbered slots. The state record has the published pad
// layout: a packet number that changes with every change, then the pad fields. Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kGameControllerSlots = 4;
// The answer for a slot without a controller.
constexpr uint32_t kControllerNotConnected = 1167;

struct OsGamepadState {
  uint32_t packetNumber;
  uint16_t buttons;
  uint8_t leftTrigger, rightTrigger;
  int16_t thumbLX, thumbLY, thumbRX, thumbRY;
};
static_assert(sizeof(OsGamepadState) == 16);

enum OsGamepadButton : uint16_t {
  kPadDpadUp = 0x0001,
  kPadDpadDown = 0x0002,
  kPadDpadLeft = 0x0004,
  kPadDpadRight = 0x0008,
  kPadStart = 0x0010,
  kPadBack = 0x0020,
  kPadLeftThumb = 0x0040,
  kPadRightThumb = 0x0080,
  kPadLeftShoulder = 0x0100,
  kPadRightShoulder = 0x0200,
  kPadA = 0x1000,
  kPadB = 0x2000,
  kPadX = 0x4000,
  kPadY = 0x8000,
};

// The raw ranges of the axes the pad reads (sticks, triggers, hat), as the device reports them.
struct GamepadAxisRanges {
  int32_t stickMinimum = -32768, stickMaximum = 32767;
  int32_t triggerMinimum = 0, triggerMaximum = 255;
};

// One evdev event (type, code, value) into the pad state; a report marker (EV_SYN) advances the
// packet number when something changed since the previous one. *changed carries that between calls.
void ApplyGamepadEvent(OsGamepadState& state, const GamepadAxisRanges& ranges, uint16_t type, uint16_t code,
                       int32_t value, bool* changed);

// Looks for gamepads among the input devices and gives each a slot, in device order. True when the
// device layer is usable (even with no controller attached).
bool OpenOsGamepads();
void CloseOsGamepads();
// 0 with the slot's current state, kControllerNotConnected for a slot without a controller.
uint32_t GetOsGamepadState(uint32_t slot, OsGamepadState* state);
// Whether the device node is a game controller (a joystick with gamepad buttons).
bool IsOsGamepadDevice(const char* devicePath);
// Whether the device node's gamepad holds a slot now.
bool IsOsGamepadInSlot(const char* devicePath);
// Hot-plug: a gamepad that arrived takes the first free slot; a removed one frees its slot.
void OnOsGamepadDeviceChange(const char* devicePath, bool arrival);
