// The axis value in [-1, 1] of a raw HID value of logical range [minimum, maximum]: the raw value,
// read as signed, is clamped to the range first, and an empty or inverted range reads 0.
#pragma once

#include <cstdint>

float NormalizeHidAxisValue(uint32_t raw, int32_t minimum, int32_t maximum);
