#include "graphics/device/device_resource_events.h"

namespace {
CallbackList gLost;
CallbackList gRestored;
}  // namespace

CallbackList& GetDeviceResourcesLostCallbacks() { return gLost; }
CallbackList& GetDeviceResourcesRestoredCallbacks() { return gRestored; }
