/*
 * Keeps the five lists as file-local objects behind accessors that return references, so
 * registering and invoking code work on the same lists.
 */
#include "graphics/device/device_resource_events.h"

namespace {
CallbackList gLost;
CallbackList gRestored;
CallbackList gRelease;
CallbackList gRebuild;
CallbackList gVolatile;
}  // namespace

CallbackList& GetDeviceResourcesLostCallbacks() { return gLost; }
CallbackList& GetDeviceResourcesRestoredCallbacks() { return gRestored; }
CallbackList& GraphicsReleaseList() { return gRelease; }
CallbackList& GraphicsRebuildList() { return gRebuild; }
CallbackList& GetVolatileResourceCallbacks() { return gVolatile; }
