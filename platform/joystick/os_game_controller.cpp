/*
 * Keeps up to four evdev gamepads in slots and turns their keys and axes into pad records. Slots
 * are filled by OpenOsGamepads from the input node list and later by OnOsGamepadDeviceChange, both
 * through TakeSlot. State is pulled: GetOsGamepadState drains the device, then replays the values
 * it now holds through ApplyGamepadEvent as if they were fresh events. Everything shares gSlots
 * without a lock, and device changes are ignored until OpenOsGamepads has run.
 */
#include "platform/joystick/os_game_controller.h"

#include <linux/input.h>

#include <algorithm>
#include <cstring>

#include "platform/joystick/os_joystick.h"

namespace {

// A slot is free exactly when device is null. Assigning Slot() only forgets the pointer, so
// CloseOsJoystick has to run first.
struct Slot {
  OsJoystick* device = nullptr;
  OsGamepadState state = {};
  GamepadAxisRanges ranges;
  // Set by a store that altered the state and cleared by the next SYN_REPORT, so it has to live as
  // long as the slot.
  bool changed = false;
};
Slot gSlots[kGameControllerSlots];
bool gOpen = false;

// Maps the raw range to -1..1, then to 16 bits. With a range of 0 to 255, 255 gives 32767, 0 gives
// -32768, and 0 inverted gives 32767. An empty range gives 0 instead of a division by zero.
int16_t ScaleStick(int32_t value, const GamepadAxisRanges& ranges, bool invert) {
  if (ranges.stickMaximum <= ranges.stickMinimum) return 0;
  double unit = (static_cast<double>(value) - ranges.stickMinimum) / (ranges.stickMaximum - ranges.stickMinimum);
  unit = std::clamp(unit * 2.0 - 1.0, -1.0, 1.0);
  if (invert) unit = -unit;  // the pad counts up as positive, evdev counts down
  // The negative side of int16_t has one step more than the positive, so each side has its own
  // factor and both ends can be reached.
  const double scaled = unit < 0 ? unit * 32768.0 : unit * 32767.0;
  return static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

// Rounds to the nearest step: with a range of 0 to 1023, 512 gives 127.6, and adding 0.5 before
// the cast makes it 128.
uint8_t ScaleTrigger(int32_t value, const GamepadAxisRanges& ranges) {
  if (ranges.triggerMaximum <= ranges.triggerMinimum) return 0;
  const double unit = (static_cast<double>(value) - ranges.triggerMinimum) / (ranges.triggerMaximum - ranges.triggerMinimum);
  return static_cast<uint8_t>(std::clamp(unit, 0.0, 1.0) * 255.0 + 0.5);
}

// Gives 0 for a code without a pad bit, which the caller takes as nothing to do. BTN_TL2 and
// BTN_TR2 are absent because the pad keeps triggers as levels, not bits.
uint16_t ButtonBit(uint16_t code) {
  switch (code) {
    case BTN_SOUTH: return kPadA;
    case BTN_EAST: return kPadB;
    case BTN_X: return kPadX;
    case BTN_Y: return kPadY;
    case BTN_TL: return kPadLeftShoulder;
    case BTN_TR: return kPadRightShoulder;
    case BTN_SELECT: return kPadBack;
    case BTN_START: return kPadStart;
    case BTN_THUMBL: return kPadLeftThumb;
    case BTN_THUMBR: return kPadRightThumb;
    case BTN_DPAD_UP: return kPadDpadUp;
    case BTN_DPAD_DOWN: return kPadDpadDown;
    case BTN_DPAD_LEFT: return kPadDpadLeft;
    case BTN_DPAD_RIGHT: return kPadDpadRight;
    default: return 0;
  }
}

template <class T>
void Store(T& field, T value, bool* changed) {
  // The flag is raised here but never lowered, so several stores before one SYN_REPORT count as a
  // single change.
  if (field != value) *changed = true;
  field = value;
}

void SetBits(OsGamepadState& state, uint16_t bits, bool on, bool* changed) {
  // The operands are promoted to int, so the result is cast back for Store to deduce one type.
  Store(state.buttons, static_cast<uint16_t>(on ? state.buttons | bits : state.buttons & ~bits), changed);
}

// ABS_X speaks for all four stick axes and ABS_Z for both triggers. When the device lacks one of
// them, the defaults of GamepadAxisRanges stay.
void ReadRanges(Slot& slot) {
  int32_t minimum = 0, maximum = 0;
  if (GetOsJoystickAxisRange(slot.device, ABS_X, &minimum, &maximum)) {
    slot.ranges.stickMinimum = minimum;
    slot.ranges.stickMaximum = maximum;
  }
  if (GetOsJoystickAxisRange(slot.device, ABS_Z, &minimum, &maximum)) {
    slot.ranges.triggerMinimum = minimum;
    slot.ranges.triggerMaximum = maximum;
  }
}

// The state from the device's own record of its keys and axes, after draining what arrived.
void Refresh(Slot& slot) {
  // A false answer means the device is gone. The slot is closed and emptied here, so the caller
  // has to look at slot.device again afterwards.
  if (!SyncOsJoystick(slot.device)) {
    CloseOsJoystick(slot.device);
    slot = Slot();
    return;
  }
  static const uint16_t kButtons[] = {BTN_SOUTH, BTN_EAST, BTN_X, BTN_Y, BTN_TL, BTN_TR, BTN_SELECT, BTN_START,
                                      BTN_THUMBL, BTN_THUMBR, BTN_DPAD_UP, BTN_DPAD_DOWN, BTN_DPAD_LEFT,
                                      BTN_DPAD_RIGHT, BTN_TL2, BTN_TR2};
  static const uint16_t kAxes[] = {ABS_X, ABS_Y, ABS_RX, ABS_RY, ABS_Z, ABS_RZ, ABS_HAT0X, ABS_HAT0Y};
  int32_t value = 0;
  for (uint16_t code : kButtons) {
    // Codes the device does not have are skipped, so their fields keep the zeros of a new slot.
    if (GetOsJoystickValue(slot.device, EV_KEY, code, &value)) ApplyGamepadEvent(slot.state, slot.ranges, EV_KEY, code, value, &slot.changed);
  }
  // Axes follow the keys, so where a device reports a trigger or the dpad both ways, the axis
  // value is the one that remains.
  for (uint16_t code : kAxes) {
    if (GetOsJoystickValue(slot.device, EV_ABS, code, &value)) ApplyGamepadEvent(slot.state, slot.ranges, EV_ABS, code, value, &slot.changed);
  }
  // The closing marker raises the packet number at most once per refresh, and leaves it alone when
  // no store altered a field.
  ApplyGamepadEvent(slot.state, slot.ranges, EV_SYN, SYN_REPORT, 0, &slot.changed);
}

// True when the path holds a slot afterwards. All slots are searched for the path before a free
// one is used, so a repeated arrival does not take a second slot.
bool TakeSlot(const char* path) {
  for (Slot& slot : gSlots) {
    if (slot.device != nullptr && std::strcmp(GetOsJoystickPath(slot.device), path) == 0) return true;
  }
  for (Slot& slot : gSlots) {
    if (slot.device != nullptr) continue;
    // The node is opened only once a free slot is found; with four pads present nothing is opened.
    OsJoystick* device = OpenOsJoystick(path);
    if (device == nullptr) return false;
    if (!IsOsJoystickGamepad(device)) {
      CloseOsJoystick(device);
      return false;
    }
    // Starting from a new Slot keeps an earlier pad's ranges and packet number from carrying over.
    slot = Slot();
    slot.device = device;
    ReadRanges(slot);
    return true;
  }
  return false;
}

}  // namespace

void ApplyGamepadEvent(OsGamepadState& state, const GamepadAxisRanges& ranges, uint16_t type, uint16_t code,
                       int32_t value, bool* changed) {
  if (type == EV_SYN) {
    if (code == SYN_REPORT && *changed) {
      ++state.packetNumber;
      *changed = false;
    }
    return;
  }
  if (type == EV_KEY) {
    if (code == BTN_TL2 || code == BTN_TR2) {
      // Digital triggers: fully pressed or released.
      Store(code == BTN_TL2 ? state.leftTrigger : state.rightTrigger, static_cast<uint8_t>(value != 0 ? 255 : 0), changed);
      return;
    }
    // Any nonzero value is a press, so an autorepeat value of 2 keeps the button on.
    if (const uint16_t bit = ButtonBit(code)) SetBits(state, bit, value != 0, changed);
    return;
  }
  if (type != EV_ABS) return;
  switch (code) {
    case ABS_X: Store(state.thumbLX, ScaleStick(value, ranges, false), changed); break;
    case ABS_Y: Store(state.thumbLY, ScaleStick(value, ranges, true), changed); break;
    case ABS_RX: Store(state.thumbRX, ScaleStick(value, ranges, false), changed); break;
    case ABS_RY: Store(state.thumbRY, ScaleStick(value, ranges, true), changed); break;
    case ABS_Z: Store(state.leftTrigger, ScaleTrigger(value, ranges), changed); break;
    case ABS_RZ: Store(state.rightTrigger, ScaleTrigger(value, ranges), changed); break;
    case ABS_HAT0X:
      // One hat value drives two opposite bits, and both are written each time: going from -1 to 1
      // clears left as it sets right.
      SetBits(state, kPadDpadLeft, value < 0, changed);
      SetBits(state, kPadDpadRight, value > 0, changed);
      break;
    case ABS_HAT0Y:
      SetBits(state, kPadDpadUp, value < 0, changed);
      SetBits(state, kPadDpadDown, value > 0, changed);
      break;
    default: break;
  }
}

// A second call changes nothing and does not scan again; later pads come in through
// OnOsGamepadDeviceChange.
bool OpenOsGamepads() {
  if (gOpen) return true;
  gOpen = true;
  char paths[64][kOsDevicePathLength];
  const int32_t count = ListOsInputDevices(paths, 64);
  for (int32_t i = 0; i < count; ++i) TakeSlot(paths[i]);
  return true;
}

void CloseOsGamepads() {
  for (Slot& slot : gSlots) {
    // Free slots pass null here, which CloseOsJoystick ignores.
    CloseOsJoystick(slot.device);
    slot = Slot();
  }
  gOpen = false;
}

uint32_t GetOsGamepadState(uint32_t index, OsGamepadState* state) {
  if (index >= static_cast<uint32_t>(kGameControllerSlots) || state == nullptr) return kControllerNotConnected;
  Slot& slot = gSlots[index];
  if (slot.device == nullptr) return kControllerNotConnected;
  Refresh(slot);
  // Refresh may just have emptied the slot because the device went away.
  if (slot.device == nullptr) return kControllerNotConnected;
  *state = slot.state;
  return 0;
}

bool IsOsGamepadDevice(const char* devicePath) {
  OsJoystick* device = OpenOsJoystick(devicePath);
  // If the open failed, device is null: this gives false and the close below does nothing.
  const bool gamepad = IsOsJoystickGamepad(device);
  CloseOsJoystick(device);
  return gamepad;
}

bool IsOsGamepadInSlot(const char* devicePath) {
  if (!gOpen || devicePath == nullptr) return false;
  for (const Slot& slot : gSlots) {
    if (slot.device != nullptr && std::strcmp(GetOsJoystickPath(slot.device), devicePath) == 0) return true;
  }
  return false;
}

void OnOsGamepadDeviceChange(const char* devicePath, bool arrival) {
  if (!gOpen || devicePath == nullptr) return;
  if (arrival) {
    // The result is not needed: a node that is no gamepad, or finds no free slot, is simply left
    // out.
    TakeSlot(devicePath);
    return;
  }
  for (Slot& slot : gSlots) {
    if (slot.device != nullptr && std::strcmp(GetOsJoystickPath(slot.device), devicePath) == 0) {
      CloseOsJoystick(slot.device);
      slot = Slot();
    }
  }
}
