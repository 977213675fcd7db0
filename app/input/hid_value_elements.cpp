/*
 * Sorts value elements by a packed key and writes normalized axis values into a device's joystick
 * state.
 */
#include "app/input/hid_value_elements.h"

#include "app/input/hid_device.h"
#include "platform/joystick/hid_axis_value.h"

namespace {
// The 16-bit position cannot spill into the kind: slider 0 gives 65536, above axis 65535.
uint32_t Key(const HidValueElement& element) { return static_cast<uint32_t>(element.kind) * 65536u + element.position; }
}  // namespace

bool HidValueElementLess(const HidValueElement& a, const HidValueElement& b) { return Key(a) < Key(b); }

void StoreNormalizedAxisValue(HidDevice& device, const HidData& item, int32_t slot, int32_t minimum, int32_t maximum) {
  JoystickState* state = device.GetState();
  if (slot < 0 || slot >= kJoystickAxisSlots || state == nullptr) return;
  state->axes[slot] = NormalizeHidAxisValue(item.rawValue, minimum, maximum);
}
