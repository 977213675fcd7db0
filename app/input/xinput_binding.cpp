#include "app/input/xinput_binding.h"

#include "foundation/reporting/report.h"
#include "platform/joystick/os_hid.h"

namespace {
XInputGetStateEntry gEntry = nullptr;
bool gLayerOpen = false;

// A HID node is a slot's pad when the HID device behind it also has an evdev gamepad in a slot.
bool HasGamepadInSlot(const char* devicePath) {
  if (!IsOsHidDevicePath(devicePath)) return IsOsGamepadDevice(devicePath);
  char nodes[8][kOsDevicePathLength];
  const int32_t count = ListOsHidInputNodes(devicePath, nodes, 8);
  for (int32_t i = 0; i < count; ++i) {
    if (IsOsGamepadInSlot(nodes[i])) return true;
  }
  return false;
}
XInputDevicePathCheck gPathCheck = &HasGamepadInSlot;
}  // namespace

bool BindXInput() {
  if (!OpenOsGamepads()) {
    LogFormatted("No game controller layer: pads are read as plain joysticks\n");
    return false;
  }
  gLayerOpen = true;
  gEntry = &GetOsGamepadState;
  return true;
}

// Tests replace the state query here; `game` binds the controller layer's own (BindXInput).
void BindXInputEntry(XInputGetStateEntry entry) { gEntry = entry; }

void UnbindXInput() {
  gEntry = nullptr;
  if (gLayerOpen) CloseOsGamepads();
  gLayerOpen = false;
}

bool IsXInputBound() { return gEntry != nullptr; }

uint32_t XInputGetStateOrError(uint32_t index, OsGamepadState* state) {
  return gEntry != nullptr ? gEntry(index, state) : kControllerNotConnected;
}

bool IsXInputDevicePath(const char* devicePath) { return devicePath != nullptr && gPathCheck(devicePath); }

// Tests replace the device check here; `game` uses the controller layer's own.
void BindXInputDevicePathCheck(XInputDevicePathCheck check) { gPathCheck = check != nullptr ? check : &HasGamepadInSlot; }

bool FindFreeXInputSlot(uint32_t usedMask, uint32_t* index) {
  if (gEntry == nullptr) return false;
  for (uint32_t slot = 0; slot < static_cast<uint32_t>(kGameControllerSlots); ++slot) {
    if (usedMask & (1u << slot)) continue;
    OsGamepadState scratch = {};
    if (gEntry(slot, &scratch) == 0) {
      *index = slot;
      return true;
    }
  }
  return false;
}
