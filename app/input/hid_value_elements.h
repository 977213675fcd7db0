// A controller's value elements, ordered before they are given axis slots, and the store of one
// axis value from a report.
#pragma once

#include <cstdint>

#include "platform/joystick/hid_report_descriptor.h"

class HidDevice;

enum HidValueElementKind : uint16_t { kHidAxisElement = 0, kHidSliderElement = 1, kHidHatElement = 2 };

struct HidValueElement {
  uint16_t kind;      // HidValueElementKind
  uint16_t position;  // within its kind
  uint16_t dataIndex;
  int32_t minimum, maximum;  // logical range
};

// By kind, then position; a strict order, so a stable sort keeps equal elements as they came.
bool HidValueElementLess(const HidValueElement& a, const HidValueElement& b);

// Stores item's value, clamped to [minimum, maximum] and scaled to [-1, 1], in axis slot slot of
// the device's joystick state; a slot outside the state's axes changes nothing.
void StoreNormalizedAxisValue(HidDevice& device, const HidData& item, int32_t slot, int32_t minimum, int32_t maximum);
