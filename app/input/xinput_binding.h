// Game controllers of the common pad model, read through the controller layer's state query
// rather than as plain joysticks: the raw-input layer asks for a free controller slot for each pad
// it recognises and then reads its state here. Without the layer bound, every query answers "not
// connected". Main thread only.
#pragma once

#include <cstdint>

#include "platform/joystick/os_game_controller.h"

// The state query: 0 with the state, or a not-connected code.
using XInputGetStateEntry = uint32_t (*)(uint32_t index, OsGamepadState* state);

// Binds the controller layer's state query; false (logged) when the layer cannot be opened.
bool BindXInput();
// Binds a given state query instead (another controller feed, and tests); null unbinds.
void BindXInputEntry(XInputGetStateEntry entry);
void UnbindXInput();
// Entry point for tests' checks: whether a state query is bound; game asks the slots instead.
bool IsXInputBound();
// The entry's answer, or kControllerNotConnected (1167) while nothing is bound.
uint32_t XInputGetStateOrError(uint32_t index, OsGamepadState* state);
// Whether the device node is a pad the controller slots serve: for a HID node, whether the HID
// device behind it also has an evdev gamepad in a slot.
bool IsXInputDevicePath(const char* devicePath);
// Replaces that check (another controller feed, and tests); null restores it.
using XInputDevicePathCheck = bool (*)(const char* devicePath);
void BindXInputDevicePathCheck(XInputDevicePathCheck check);
// The first slot 0-3 not in the used mask that has a connected controller; false when none or
// nothing is bound. Masked slots are never asked.
bool FindFreeXInputSlot(uint32_t usedMask, uint32_t* index);
