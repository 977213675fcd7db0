// Joysticks and game controllers over Linux evdev, and device arrival and removal through a libudev
// monitor. A device is a joystick when it reports absolute axes together with joystick or gamepad
// buttons. The translation of evdev codes into button and axis numbers is plain arithmetic, so it
// is testable without devices. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kOsJoystickButtonCount = 20;
constexpr int32_t kOsJoystickAxisCount = 28;
constexpr size_t kOsDevicePathLength = 256;

// The button number (0-19) of an evdev key code of a joystick or gamepad; -1 for other keys.
int32_t JoystickButtonForCode(uint32_t code);
// The axis number (0-27) of an evdev absolute-axis code; -1 for codes without a slot.
int32_t JoystickAxisForCode(uint32_t code);
// A raw axis value on [minimum, maximum] as -1..1; 0 for an empty range.
float NormalizeJoystickAxis(int32_t value, int32_t minimum, int32_t maximum);

enum class OsJoystickEventKind : int32_t { kButton, kAxis };
struct OsJoystickEvent {
  OsJoystickEventKind kind;
  int32_t index;  // button or axis number
  bool down;      // buttons
  float value;    // axes, -1..1
};

struct OsJoystick;
// Opens the device node when it is a joystick; null otherwise (not readable, not a joystick).
OsJoystick* OpenOsJoystick(const char* devicePath);
void CloseOsJoystick(OsJoystick* joystick);
// entry point for tests' checks: a device's name; game has no reader.
const char* GetOsJoystickName(const OsJoystick* joystick);
const char* GetOsJoystickPath(const OsJoystick* joystick);
// Whether the device has gamepad buttons (the controller slots take those).
bool IsOsJoystickGamepad(const OsJoystick* joystick);
// Reads what arrived without waiting; at most capacity events. -1 when the device went away.
// entry point for callers outside the engine that read raw joystick events; game syncs each device's state through
// SyncOsJoystick.
int32_t ReadOsJoystickEvents(OsJoystick* joystick, OsJoystickEvent* events, int32_t capacity);
// The raw range of an absolute axis code; false when the device has no such axis.
bool GetOsJoystickAxisRange(const OsJoystick* joystick, uint32_t code, int32_t* minimum, int32_t* maximum);
// The raw state of a key or absolute-axis code (evdev's type and code), for the controller slots.
bool GetOsJoystickValue(const OsJoystick* joystick, uint32_t type, uint32_t code, int32_t* value);
// Drains pending events into the device's state without turning them into joystick events.
bool SyncOsJoystick(OsJoystick* joystick);

// The input device nodes present now (/dev/input/event*), sorted; at most capacity.
int32_t ListOsInputDevices(char (*paths)[kOsDevicePathLength], int32_t capacity);

// The entries of folder whose names begin with prefix, as full paths, sorted; at most capacity.
int32_t ListOsDeviceNodes(const char* folder, const char* prefix, char (*paths)[kOsDevicePathLength], int32_t capacity);
// names sorted and copied into paths; at most capacity (names longer than a path are cut).
int32_t CopySortedOsDevicePaths(std::vector<std::string>& names, char (*paths)[kOsDevicePathLength], int32_t capacity);

// Hot-plug: a monitor of the input subsystem. False when libudev gives none (no udev running).
bool OpenOsDeviceMonitor();
void CloseOsDeviceMonitor();
// The next device change without waiting: its node and whether it arrived; false when none.
bool ReadOsDeviceChange(char* path, size_t size, bool* arrival);
