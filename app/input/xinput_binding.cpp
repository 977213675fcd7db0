#include "app/input/xinput_binding.h"

#include "foundation/reporting/report.h"

namespace {
XInputGetStateEntry gEntry = nullptr;
bool gLayerOpen = false;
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

bool IsXInputDevicePath(const char* devicePath) { return devicePath != nullptr && IsOsGamepadDevice(devicePath); }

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
