/*
 * Matches a usage page and usage pair against fixed HID constants; no pair passes both tests, and
 * a keyboard's (0x01, 0x06) passes neither.
 */
#include "app/input/hid_usages.h"

namespace {
constexpr uint16_t kGenericDesktopPage = 0x01;
constexpr uint16_t kSimulationControlsPage = 0x02;
constexpr uint16_t kConsumerPage = 0x0C;
constexpr uint16_t kJoystickUsage = 0x04;
constexpr uint16_t kGamePadUsage = 0x05;
constexpr uint16_t kSystemControlUsage = 0x80;
constexpr uint16_t kConsumerControlUsage = 0x01;
}  // namespace

bool IsGameControllerUsage(uint16_t usagePage, uint16_t usage) {
  // On page 0x02 the usage is ignored, so (0x02, 0x00) passes too.
  return (usagePage == kGenericDesktopPage && (usage == kJoystickUsage || usage == kGamePadUsage)) ||
         usagePage == kSimulationControlsPage;
}

bool IsSystemOrConsumerControlUsage(uint16_t usagePage, uint16_t usage) {
  return (usagePage == kGenericDesktopPage && usage == kSystemControlUsage) ||
         (usagePage == kConsumerPage && usage == kConsumerControlUsage);
}
