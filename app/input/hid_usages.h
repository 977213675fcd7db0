// Which HID top-level collections, by usage page and usage, are game controllers and which are the
// system's or the consumer keys' own controls.
#pragma once

#include <cstdint>

// Joysticks and game pads of the generic desktop page, and every simulation control.
bool IsGameControllerUsage(uint16_t usagePage, uint16_t usage);
// The generic desktop page's system control and the consumer page's consumer control.
bool IsSystemOrConsumerControlUsage(uint16_t usagePage, uint16_t usage);
